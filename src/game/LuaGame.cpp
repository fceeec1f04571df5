#include "game/LuaGame.h"

#include "core/DateTime.h"
#include "core/FormatString.h"
#include "core/Log.h"
#include "core/SavedGameCorruptException.h"
#include "core/files/GameConfig.h"
#include "filesystem/FileSystem.h"
#include "filesystem/Paths.h"
#include "galaxy/SavedGameExceptions.h"
#include "galaxy/StarSystem.h"
#include "game/Game.h"
#include "game/GameSave.h"
#include "game/GameViews.h"
#include "game/Kx.h"
#include "game/LuaFileSystem.h"
#include "game/LuaModuleTable.h"
#include "game/PlayerShipView.h"
#include "game/SaveGameManager.h"
#include "lang/Lang.h"
#include "lua/LuaUtils.h"
#include "lua/LuaEvent.h"
#include "lua/LuaManager.h"
#include "lua/LuaSerializer.h"
#include "lua/LuaTrustForms.h"
#include "lua/bindings/LuaBody.h"
#include "lua/bindings/LuaSectorView.h"
#include "lua/bindings/LuaStarSystem.h"
#include "lua/bindings/LuaSystemPath.h"
#include "lua/bindings/LuaSystemView.h"
#include "ship/Ship.h"
#include "views/View.h"
#include "views/WorldView.h"
#include "world/Body.h"
#include "world/Space.h"

#include <lua.hpp>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

	constexpr const char *kTimeAccelNames[] = { "paused", "1x", "10x", "100x", "1000x", "10000x", "hyperspace" };
	constexpr const char *kCamTypeNames[] = { "internal", "external", "sidereal", "flyby" };

	// Every function below builds its error text in a scope of its own and raises it only once
	// that scope has ended: a Lua error skips the destructors of the frame it leaves.
	int RaisePushed(lua_State *l) { return lua_error(l); }

	void PushText(lua_State *l, const std::string &text) { lua_pushlstring(l, text.data(), text.size()); }

	// The running game, or a Lua error naming the function that needs one.
	Game *RequireGame(lua_State *l, const char *function)
	{
		if (!Kx::game)
			luaL_error(l, "%s: Game is not started", function);
		return Kx::game;
	}

	std::string CoreText(const char *text) { return text; }

	std::string WithArgument(const char *pattern, const char *name, const std::string &value)
	{
		const FormatArgT<std::string> arg(name, value);
		const FormatArg *args[] = { &arg };
		return FormatString(pattern, 1, args);
	}

	// ---- session and saved games

	// A game being made or loaded. Script code can run meanwhile (a finaliser at an allocation
	// while the arguments are read or the game is built; a class's Unserialize, a module's load
	// function and the pause event's handlers while a saved game is read) and call StartGame or
	// LoadGame again: that call finds the game in the making as a running one. SaveGame refuses
	// then too: the game is current from its constructor on, but a save would run the serializer's
	// set-up and tear-down in the middle of the load's reading and write a half-made game.
	bool s_makingGame = false;

	bool GameRunsOrIsMade() { return Kx::game || s_makingGame; }

	struct GameIsRunning {
	};

	int l_game_start_game(lua_State *l)
	{
		const char *const running = "can't start a new game while a game is already running";
		if (GameRunsOrIsMade())
			return luaL_error(l, running);
		const SystemPath *path = LuaObject<SystemPath>::CheckFromLua(1);
		const double start = luaL_checknumber(l, 2);
		const char *ship = luaL_checkstring(l, 3);
		if (!std::isfinite(start))
			return luaL_error(l, "StartGame: the start time must be a finite number");
		// The ship's name may have been converted from a number, which allocates: checked again.
		if (GameRunsOrIsMade())
			return luaL_error(l, running);
		{
			std::string error;
			try {
				const LuaGame::MakingGame making;
				Kx::StartGame(new Game(*path, start, ship));
				return 0;
			} catch (const InvalidGameStartLocation &e) {
				error = e.what();
			} catch (const std::exception &e) {
				error = std::string("StartGame: ") + e.what();
			}
			PushText(l, error);
		}
		return RaisePushed(l);
	}

	// A save name as the script gave it, NUL bytes included: the save manager refuses those,
	// where a C string would have named the save before the first NUL.
	std::string SaveName(lua_State *l, int index)
	{
		size_t length;
		const char *text = luaL_checklstring(l, index, &length);
		return std::string(text, length);
	}

	int l_game_load_game(lua_State *l)
	{
		const char *const running = "can't load a game while a game is already running";
		if (GameRunsOrIsMade())
			return luaL_error(l, running);
		{
			const std::string name = SaveName(l, 1);
			std::string error;
			try {
				// As in StartGame: the name's conversion from a number allocates.
				if (GameRunsOrIsMade())
					throw GameIsRunning();
				const LuaGame::MakingGame making;
				Kx::StartGame(GameSave::Load(name));
				return 0;
			} catch (const GameIsRunning &) {
				error = running;
			} catch (const SavedGameWrongVersionException &) {
				error = CoreText(Lang::GAME_LOAD_WRONG_VERSION);
			} catch (const SavedGameCorruptException &e) {
				Log::Info("LoadGame('{}'): {}\n", name, e.what());
				error = CoreText(Lang::GAME_LOAD_CORRUPT);
			} catch (const CouldNotOpenFileException &) {
				error = WithArgument(Lang::GAME_LOAD_CANNOT_OPEN, "filename", name);
			} catch (const std::invalid_argument &) {
				// A name that climbs out of the save folder names no save of this game.
				error = CoreText(Lang::GAME_SAVE_INVALID_NAME);
			}
			PushText(l, error);
		}
		return RaisePushed(l);
	}

	int l_game_can_load_game(lua_State *l)
	{
		lua_pushboolean(l, SaveGameManager::CanLoadGame(SaveName(l, 1)));
		return 1;
	}

	// ---- what untrusted scripts (mods, the console) may do to saves
	//
	// A script may save under a new name, and replace or delete the saves it made itself in this
	// run, but no other: the player's saves are the player's, and another mod's are that mod's.
	// A save counts as its owner's (kx_lua_caller_owner: the mod, or the console) only while it is
	// the very file that owner wrote (a new file each time, as saves replace their file whole):
	// once the player or another script saves over it, it is theirs.

	struct FileIdentity {
		dev_t device = 0;
		ino_t inode = 0;
		off_t size = 0;
		long long modifiedNs = 0;
		bool operator==(const FileIdentity &) const = default;
	};

	// The save as it is on disk; nothing for a name that names no regular file there.
	std::optional<FileIdentity> IdentityOf(const std::string &name)
	{
		std::string path;
		try {
			if (name.find('\0') != std::string::npos)
				return std::nullopt;
			path = FileSystem::JoinPathBelow(SaveGameManager::GetSaveFolder(), name);
		} catch (const std::invalid_argument &) {
			return std::nullopt;
		}
		struct stat st;
		if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
			return std::nullopt;
		return FileIdentity { st.st_dev, st.st_ino, st.st_size, (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec };
	}

	struct ScriptSave {
		std::string owner;
		FileIdentity file;
	};

	std::map<std::string, ScriptSave> &ScriptSaves()
	{
		static std::map<std::string, ScriptSave> saves;
		return saves;
	}

	bool MadeByScript(const std::string &name, const std::string &owner)
	{
		const auto it = ScriptSaves().find(name);
		const std::optional<FileIdentity> now = IdentityOf(name);
		return it != ScriptSaves().end() && it->second.owner == owner && now && *now == it->second.file;
	}

	// True when a file stands under the name in the save folder (anything else there is no save,
	// and the save manager neither replaces nor deletes it).
	bool Taken(const std::string &name)
	{
		if (name.find('\0') != std::string::npos)
			return false; // no file has such a name: the manager refuses it
		try {
			return FileSystem::userFiles.Lookup(FileSystem::JoinPathBelow("savefiles", name)).IsFile();
		} catch (const std::invalid_argument &) {
			return false;
		}
	}

	int SaveGame(lua_State *l, bool untrusted)
	{
		luaL_checkstring(l, 1);
		if (!s_makingGame && !Kx::game)
			return luaL_error(l, "can't save when no game is running");
		{
			const std::string name = SaveName(l, 1);
			std::string path, error;
			const std::string owner = untrusted ? kx_lua_caller_owner(l) : std::string();
			try {
				// Tested again after the name is read: its conversion from a number allocates,
				// and a finaliser run there may have started or ended a game.
				if (s_makingGame)
					error = "SaveGame: can't save '" + name + "' while a game is being started or loaded";
				else if (!Kx::game || !Kx::game->GetViews())
					// A game whose views are gone is being deleted: it has nothing left to save.
					error = "can't save when no game is running";
				else {
					path = FileSystem::JoinPathBelow(SaveGameManager::GetSaveFolder(), name);
					if (untrusted && Taken(name) && !MadeByScript(name, owner))
						error = "SaveGame: '" + name + "' is a saved game this script did not make: a script saves under a new name or over its own saves";
					else
						// A script's save is written relative to the save folder as opened, without
						// following a link placed there (one to nothing would make a file anywhere).
						GameSave::Save(name, *Kx::game, untrusted);
				}
			} catch (const CannotSaveDuringSave &) {
				error = "SaveGame: can't save '" + name + "' while another save is being written";
			} catch (const CannotSaveInHyperspace &) {
				error = CoreText(Lang::CANT_SAVE_IN_HYPERSPACE);
			} catch (const CannotSaveDeadPlayer &) {
				error = CoreText(Lang::CANT_SAVE_DEAD_PLAYER);
			} catch (const CouldNotOpenFileException &) {
				error = WithArgument(Lang::COULD_NOT_OPEN_FILENAME, "path", path);
			} catch (const CouldNotWriteToFileException &) {
				error = CoreText(Lang::GAME_SAVE_CANNOT_WRITE);
			} catch (const std::invalid_argument &) {
				error = CoreText(Lang::GAME_SAVE_INVALID_NAME);
			} catch (const LuaSerializer::SaveError &e) {
				// A script value that cannot be written: the old save stays, the player is told.
				Log::Warning("SaveGame('{}'): {}\n", name, e.what());
				error = CoreText(Lang::GAME_SAVE_CANNOT_WRITE);
			}
			if (error.empty()) {
				// Whoever saved, the file now is the one this save wrote.
				if (std::optional<FileIdentity> made = untrusted ? IdentityOf(name) : std::nullopt)
					ScriptSaves()[name] = ScriptSave { owner, *made };
				else
					ScriptSaves().erase(name);
			}
			PushText(l, error.empty() ? path : error);
			if (error.empty())
				return 1;
		}
		return RaisePushed(l);
	}

	int l_game_save_game(lua_State *l) { return SaveGame(l, false); }
	int l_game_save_game_untrusted(lua_State *l) { return SaveGame(l, true); }

	int l_game_delete_save(lua_State *l)
	{
		const std::string name = SaveName(l, 1);
		const bool removed = SaveGameManager::DeleteSave(name);
		if (removed)
			ScriptSaves().erase(name);
		lua_pushboolean(l, removed);
		return 1;
	}

	int l_game_delete_save_untrusted(lua_State *l)
	{
		{
			const std::string name = SaveName(l, 1);
			if (!Taken(name) || MadeByScript(name, kx_lua_caller_owner(l)))
				return l_game_delete_save(l);
			PushText(l, "DeleteSave: '" + name + "' is not a saved game this script made: a script deletes only its own saves");
		}
		return RaisePushed(l);
	}

	int l_game_list_saves(lua_State *l)
	{
		const std::vector<FileSystem::FileInfo> saves = SaveGameManager::ListSaves();
		lua_createtable(l, int(saves.size()), 0);
		lua_Integer i = 0;
		for (const FileSystem::FileInfo &info : saves) {
			lua_createtable(l, 0, 2);
			PushText(l, info.GetName());
			lua_setfield(l, -2, "name");
			LuaFileSystem::PushDateTime(l, info.GetModificationTime());
			lua_setfield(l, -2, "mtime");
			lua_rawseti(l, -2, ++i);
		}
		return 1;
	}

	// Only queued, also while a game is being made: the game ends once it runs, never in the
	// middle of its making.
	int l_game_end_game(lua_State *)
	{
		if (GameRunsOrIsMade())
			Kx::RequestEndGame();
		return 0;
	}

	int l_game_in_hyperspace(lua_State *l)
	{
		Game *game = RequireGame(l, "InHyperspace");
		const Ship *ship = dynamic_cast<const Ship *>(game->GetPlayer());
		lua_pushboolean(l, game->GetState() == Game::State::Hyperspace || (ship && ship->GetFlightState() == ShipFlightState::HYPERSPACE));
		return 1;
	}

	void OnSaveGameStats(std::string_view name, const Json &document)
	{
		if (!Lua::manager)
			return;
		lua_State *l = Lua::manager->GetLuaState();
		LuaGame::PushSaveGameStats(l, name, document);
		{
			const LuaRef table(l, -1);
			lua_pop(l, 1);
			if (LuaEvent::GetEventQueue().IsValid()) {
				LuaEvent::Queue(LuaEvent::GetEventQueue(), "onSaveGameStats", table);
				LuaEvent::Emit();
			}
		}
	}

	int l_game_save_game_stats(lua_State *l)
	{
		const std::string name = SaveName(l, 1);
		Lua::manager->ScheduleJob(SaveGameManager::LoadGameToJsonAsync(name, &OnSaveGameStats));
		return 0;
	}

	int l_game_current_save_version(lua_State *l)
	{
		lua_pushinteger(l, SaveGameManager::CurrentSaveVersion());
		return 1;
	}

	// ---- views

	int l_game_switch_view(lua_State *l)
	{
		if (!Kx::game)
			return luaL_error(l, "can't switch view when no game is running");
		const Body *player = Kx::game->GetPlayer();
		const GameViews::Index index = player && player->IsDead() ? GameViews::Index::Death : GameViews::Index::World;
		Kx::SetView(Kx::game->GetViews()->Get(index));
		return 0;
	}

	int l_game_current_view(lua_State *l)
	{
		if (!Kx::currentView)
			lua_pushnil(l);
		else
			PushText(l, Kx::currentView->GetName());
		return 1;
	}

	int l_game_set_view(lua_State *l)
	{
		if (!Kx::game)
			return luaL_error(l, "can't set view when no game is running");
		const char *name = luaL_checkstring(l, 1);
		if (!Kx::SetViewByName(name))
			return luaL_error(l, "Unknown view %s", name);
		return 0;
	}

	// ---- game time and speed

	int PushDateParts(lua_State *l, double seconds, bool secondsFirst)
	{
		const DateTime date = DateTime::FromGameTime(seconds);
		int year, month, day, hour, minute, second;
		date.GetDateParts(&year, &month, &day);
		date.GetTimeParts(&hour, &minute, &second);
		const int parts[] = { year, month, day, hour, minute, second };
		for (int i = 0; i < 6; ++i)
			lua_pushinteger(l, parts[secondsFirst ? 5 - i : i]);
		return 6;
	}

	int l_game_get_date_time(lua_State *l)
	{
		return PushDateParts(l, RequireGame(l, "GetDateTime")->time, false);
	}

	int l_game_get_parts_from_date_time(lua_State *l)
	{
		const double seconds = luaL_checknumber(l, 1);
		// The calendar covers about ±292,000 years around its epoch.
		if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15)
			return luaL_error(l, "GetPartsFromDateTime: %f is not a game time", seconds);
		return PushDateParts(l, seconds, true);
	}

	const char *TimeAccelName(lua_State *l, Game::TimeAccel accel)
	{
		const int value = int(accel);
		if (value < 0 || value > 6)
			luaL_error(l, "TimeAccel value of \"%d\" is outside of Game::TimeAccel enum", value);
		return kTimeAccelNames[value];
	}

	int l_game_set_time_acceleration(lua_State *l)
	{
		Game *game = RequireGame(l, "SetTimeAcceleration");
		const char *name = luaL_checkstring(l, 1);
		const bool force = lua_toboolean(l, 2);
		for (int i = 0; i < 7; ++i) {
			if (std::string_view(name) == kTimeAccelNames[i]) {
				game->RequestTimeAccel(Game::TimeAccel(i), force);
				return 0;
			}
		}
		return luaL_error(l, "Unknown time acceleration %s", name);
	}

	int l_game_get_time_acceleration(lua_State *l)
	{
		lua_pushstring(l, TimeAccelName(l, RequireGame(l, "GetTimeAcceleration")->timeAccel));
		return 1;
	}

	int l_game_get_requested_time_acceleration(lua_State *l)
	{
		lua_pushstring(l, TimeAccelName(l, RequireGame(l, "GetRequestedTimeAcceleration")->GetRequestedTimeAccel()));
		return 1;
	}

	int l_game_get_hyperspace_travelled_percentage(lua_State *l)
	{
		lua_pushnumber(l, RequireGame(l, "GetHyperspaceTravelledPercentage")->GetHyperspaceArrivalProgress());
		return 1;
	}

	// The world view's ship cameras, or a Lua error naming the function.
	ShipViewController &WorldCameras(lua_State *l, const char *function)
	{
		Game *game = RequireGame(l, function);
		auto *world = dynamic_cast<WorldView *>(game->GetViews()->Get(GameViews::Index::World));
		auto *ships = world ? dynamic_cast<PlayerShipView *>(world->GetShipViewController()) : nullptr;
		if (!ships)
			luaL_error(l, "%s: the world view has no ship cameras", function);
		return ships->GetShipView();
	}

	int l_game_set_world_cam_type(lua_State *l)
	{
		const char *name = luaL_checkstring(l, 1);
		for (int i = 0; i < 4; ++i) {
			if (std::string_view(name) == kCamTypeNames[i]) {
				WorldCameras(l, "SetWorldCamType").SetCamType(i);
				return 0;
			}
		}
		return luaL_error(l, "Unknown world cam type %s", name);
	}

	int l_game_get_world_cam_type(lua_State *l)
	{
		const int32_t type = WorldCameras(l, "GetWorldCamType").GetCamType();
		if (type < 0 || type > 3)
			return luaL_error(l, "GetWorldCamType: camera type %d has no name", int(type));
		lua_pushstring(l, kCamTypeNames[type]);
		return 1;
	}

	// Game.FrameWorldCam([step]): puts the outside camera at once at the step of distance that
	// frames the player's ship (0 nearest; by default the one a pilot's switch starts at). The
	// step, or nil for the internal camera.
	int l_game_frame_world_cam(lua_State *l)
	{
		ShipViewController &cameras = WorldCameras(l, "FrameWorldCam");
		const int step = int(luaL_optinteger(l, 1, ShipViewController::kFramedStep));
		if (!cameras.SetFramingStep(step, true))
			return 0;
		lua_pushinteger(l, cameras.GetFramingStep());
		return 1;
	}

	// Game.ZoomWorldCam(steps): the outside camera that many steps of distance closer (negative:
	// farther), the ship kept in view. The new step, or nil for the internal camera.
	int l_game_zoom_world_cam(lua_State *l)
	{
		ShipViewController &cameras = WorldCameras(l, "ZoomWorldCam");
		const int by = int(luaL_checkinteger(l, 1));
		const int step = cameras.GetFramingStep();
		if (step < 0 || !cameras.SetFramingStep(step - by, false))
			return 0;
		lua_pushinteger(l, cameras.GetFramingStep());
		return 1;
	}

	// ---- configuration

	GameConfig *RequireConfig(lua_State *l, const char *function)
	{
		if (!Kx::config)
			luaL_error(l, "%s: the program has no game configuration", function);
		return Kx::config;
	}

	// Section and key of a getter ([section,] key) or a setter ([section,] key, value), and the
	// value's index; false when the arguments are too few. Raises for a section or key that is
	// no string (before anything that a Lua error would leak is made).
	bool ConfigArgs(lua_State *l, bool setter, const char *&section, const char *&key, int &valueIndex)
	{
		const int n = lua_gettop(l);
		const int plain = setter ? 2 : 1;
		if (n < plain)
			return false;
		section = "";
		if (n > plain) {
			section = luaL_checkstring(l, 1);
			key = luaL_checkstring(l, 2);
			valueIndex = 3;
		} else {
			key = luaL_checkstring(l, 1);
			valueIndex = 2;
		}
		return true;
	}

	// A section, key or value that the configuration file would not read back as written.
	bool WritesBack(std::string_view section, std::string_view key, std::string_view value)
	{
		auto has = [](std::string_view s, const char *chars) { return s.find_first_of(chars) != std::string_view::npos; };
		return !has(section, "]\n\r") && !key.empty() && !has(key, "=\n\r") && key[0] != '[' && key[0] != ';' &&
			key[0] != '#' && !has(value, "\n\r");
	}

	enum class Kind { Bool,
		Int,
		Float,
		String };

	template <Kind kind>
	int l_game_get_config(lua_State *l)
	{
		const char *section = "", *key = "";
		int valueIndex = 0;
		if (!ConfigArgs(l, false, section, key, valueIndex))
			return luaL_error(l, "GetConfig takes at least a key argument");
		const GameConfig *config = RequireConfig(l, "GetConfig");
		switch (kind) {
		case Kind::Bool: lua_pushboolean(l, config->Int(section, key, 0) != 0); break;
		case Kind::Int: lua_pushinteger(l, config->Int(section, key, 0)); break;
		case Kind::Float: lua_pushnumber(l, config->Float(section, key, 0.0f)); break;
		case Kind::String: PushText(l, config->String(section, key, "")); break;
		}
		return 1;
	}

	constexpr const char *kSetConfigNames[] = { "SetConfigBool", "SetConfigInt", "SetConfigFloat", "SetConfigString" };

	template <Kind kind>
	int l_game_set_config(lua_State *l)
	{
		const char *function = kSetConfigNames[int(kind)];
		const char *section = "", *key = "";
		int valueIndex = 0;
		if (!ConfigArgs(l, true, section, key, valueIndex))
			return luaL_error(l, "SetConfig takes at least a key and a value argument");
		GameConfig *config = RequireConfig(l, function);
		bool fits = true;
		switch (kind) {
		case Kind::Bool:
			if ((fits = WritesBack(section, key, "")))
				config->SetInt(section, key, lua_toboolean(l, valueIndex) ? 1 : 0);
			break;
		case Kind::Int: {
			const int32_t v = kx_lua_check_int32(l, valueIndex, function);
			if ((fits = WritesBack(section, key, "")))
				config->SetInt(section, key, v);
			break;
		}
		case Kind::Float: {
			const lua_Number v = luaL_checknumber(l, valueIndex);
			if ((fits = WritesBack(section, key, "") && std::isfinite(v)))
				config->SetFloat(section, key, float(v));
			break;
		}
		case Kind::String: {
			const char *v = luaL_checkstring(l, valueIndex);
			if ((fits = WritesBack(section, key, v)))
				config->SetString(section, key, v);
			break;
		}
		}
		if (!fits)
			return luaL_error(l, "%s: the setting would not read back from the configuration file", function);
		return 0;
	}

	// The sections of the configuration the game itself reads: its options (the unnamed section),
	// which mods load, the key bindings and the joysticks. Untrusted scripts keep their settings
	// in sections of their own and may not change these.
	// The section that records which script owns which of the others.
	constexpr const char *kScriptSections = "ScriptSections";

	bool GameSection(std::string_view section)
	{
		return section.empty() || section == "ModLoader" || section == "Input" || section.rfind("Joystick.", 0) == 0 ||
			section == kScriptSections;
	}

	// A section belongs to the script that first wrote it (its owner, kx_lua_caller_owner: the mod's
	// folder, or the console), recorded under [ScriptSections] so that it stays so from run to
	// run; the other scripts may read it but not change it. Sections written before owners were
	// recorded go to the first script that writes them now. Empty when the caller may write the
	// section (claiming it when it was nobody's), else the error.
	std::string ClaimSection(lua_State *l, GameConfig &config, const char *function, const std::string &section)
	{
		const std::string owner = kx_lua_caller_owner(l);
		if (!WritesBack(section, section, owner))
			return std::string(function) + ": the section '" + section + "' cannot be kept as a script's own: a script names its section as a setting would be named";
		const std::string claimed = config.String(kScriptSections, section, "");
		if (claimed.empty()) {
			config.SetString(kScriptSections, section, owner);
			return {};
		}
		if (claimed == owner)
			return {};
		return std::string(function) + ": the section '" + section + "' belongs to another script (" + claimed + "): a script keeps its settings in a section of its own";
	}

	template <Kind kind>
	int l_game_set_config_untrusted(lua_State *l)
	{
		const char *section = "", *key = "";
		int valueIndex = 0;
		if (ConfigArgs(l, true, section, key, valueIndex) && GameSection(section)) {
			const char *function = kSetConfigNames[int(kind)];
			if (!*section)
				return luaL_error(l, "%s: '%s' is one of the game's options, which are the player's: a script keeps its settings in a section of its own", function, key);
			return luaL_error(l, "%s: the section '%s' is the game's own: a script keeps its settings in a section of its own", function, section);
		}
		if (lua_gettop(l) > 2) {
			std::string error;
			{
				const char *function = kSetConfigNames[int(kind)];
				GameConfig *config = RequireConfig(l, function);
				error = ClaimSection(l, *config, function, section);
				if (!error.empty())
					PushText(l, error);
			}
			if (!error.empty())
				return RaisePushed(l);
		}
		return l_game_set_config<kind>(l);
	}

	// ---- attributes

	int l_game_attr_player(lua_State *l)
	{
		if (!Kx::game || !Kx::game->GetPlayer())
			lua_pushnil(l);
		else
			LuaObject<Body>::PushToLua(Kx::game->GetPlayer());
		return 1;
	}

	int l_game_attr_system(lua_State *l)
	{
		RefCountedPtr<StarSystem> system;
		if (Kx::game && Kx::game->GetSpace())
			system = Kx::game->GetSpace()->GetStarSystem();
		if (!system)
			lua_pushnil(l);
		else
			LuaObject<StarSystem>::PushToLua(system.Get());
		return 1;
	}

	int l_game_attr_system_view(lua_State *l)
	{
		SystemView *view = nullptr;
		if (Kx::game && Kx::game->GetViews())
			view = dynamic_cast<SystemView *>(Kx::game->GetViews()->Get(GameViews::Index::System));
		if (!view)
			lua_pushnil(l);
		else
			LuaObject<SystemView>::PushToLua(view);
		return 1;
	}

	int l_game_attr_sector_view(lua_State *l)
	{
		SectorView *view = nullptr;
		if (Kx::game && Kx::game->GetViews())
			view = dynamic_cast<SectorView *>(Kx::game->GetViews()->Get(GameViews::Index::Sector));
		if (!view)
			lua_pushnil(l);
		else
			LuaObject<SectorView>::PushToLua(view);
		return 1;
	}

	int l_game_attr_time(lua_State *l)
	{
		if (!Kx::game)
			lua_pushnil(l);
		else
			lua_pushnumber(l, Kx::game->time);
		return 1;
	}

	int l_game_attr_paused(lua_State *l)
	{
		lua_pushboolean(l, !Kx::game || Kx::game->timeAccel == Game::TimeAccel::Paused);
		return 1;
	}

	// The statistics of a document with "game_info"; JSON type and range errors reach the caller.
	void PushInfoStats(lua_State *l, const Json &document)
	{
		const Json &info = document.at("game_info");
		for (const char *key : { "system", "ship", "flight_state" }) {
			PushText(l, info.at(key).get<std::string>());
			lua_setfield(l, -2, key);
		}
		lua_pushnumber(l, info.at("credits").get<float>());
		lua_setfield(l, -2, "credits");
		for (const char *key : { "docked_at", "shipHull", "shipName" }) {
			if (info.contains(key)) {
				PushText(l, info[key].get<std::string>());
				lua_setfield(l, -2, key);
			}
		}
		if (info.contains("duration")) {
			lua_pushnumber(l, info["duration"].get<double>());
			lua_setfield(l, -2, "duration");
		}
		if (info.contains("character")) {
			PushText(l, info["character"].get<std::string>());
			lua_setfield(l, -2, "character");
		}
	}

	// Saves written before the summary existed: the frame and the ship from the world's bodies.
	void PushBodyStats(lua_State *l, const Json &document)
	{
		const Json &bodies = document.at("space").at("bodies");
		const Json &player = bodies.at(document.at("player").get<size_t>() - 1);
		const size_t frameIndex = player.at("body").at("index_for_frame").get<size_t>();
		PushText(l, bodies.at(frameIndex - 1).at("body").at("label").get<std::string>());
		lua_setfield(l, -2, "frame");
		PushText(l, player.at("model_body").at("model_name").get<std::string>());
		lua_setfield(l, -2, "ship");
	}

} // namespace

LuaGame::MakingGame::MakingGame()
{
	s_makingGame = true;
}

LuaGame::MakingGame::~MakingGame()
{
	s_makingGame = false;
}

bool LuaGame::IsGameBeingMade()
{
	return s_makingGame;
}

void LuaGame::PushSaveGameStats(lua_State *l, std::string_view name, const Json &document)
{
	lua_newtable(l);
	lua_pushlstring(l, name.data(), name.size());
	lua_setfield(l, -2, "filename");
	bool compatible = false;
	const int table = lua_gettop(l);
	try {
		if (document.is_object()) {
			lua_pushnumber(l, document.at("time").get<double>());
			lua_setfield(l, -2, "time");
			if (document.contains("game_info") && document["game_info"].is_object())
				PushInfoStats(l, document);
			else
				PushBodyStats(l, document);
			compatible = document.at("version").get<int>() == SaveGameManager::CurrentSaveVersion();
		}
	} catch (const Json::exception &) {
		// A summary that does not read stops here: what was read stays, the save is incompatible.
		compatible = false;
	}
	lua_settop(l, table);
	lua_pushboolean(l, compatible);
	lua_setfield(l, -2, "compatible");
}

void LuaGame::Register()
{
	static const luaL_Reg methods[] = {
		{ "StartGame", l_game_start_game },
		{ "LoadGame", l_game_load_game },
		{ "CanLoadGame", l_game_can_load_game },
		{ "SaveGame", l_game_save_game },
		{ "DeleteSave", l_game_delete_save },
		{ "ListSaves", l_game_list_saves },
		{ "EndGame", l_game_end_game },
		{ "InHyperspace", l_game_in_hyperspace },
		{ "SaveGameStats", l_game_save_game_stats },
		{ "CurrentSaveVersion", l_game_current_save_version },
		{ "SwitchView", l_game_switch_view },
		{ "CurrentView", l_game_current_view },
		{ "SetView", l_game_set_view },
		{ "GetDateTime", l_game_get_date_time },
		{ "GetPartsFromDateTime", l_game_get_parts_from_date_time },
		{ "SetTimeAcceleration", l_game_set_time_acceleration },
		{ "GetTimeAcceleration", l_game_get_time_acceleration },
		{ "GetRequestedTimeAcceleration", l_game_get_requested_time_acceleration },
		{ "GetHyperspaceTravelledPercentage", l_game_get_hyperspace_travelled_percentage },
		{ "SetWorldCamType", l_game_set_world_cam_type },
		{ "GetWorldCamType", l_game_get_world_cam_type },
		{ "FrameWorldCam", l_game_frame_world_cam },
		{ "ZoomWorldCam", l_game_zoom_world_cam },
		{ "GetConfigBool", l_game_get_config<Kind::Bool> },
		{ "SetConfigBool", l_game_set_config<Kind::Bool> },
		{ "GetConfigInt", l_game_get_config<Kind::Int> },
		{ "SetConfigInt", l_game_set_config<Kind::Int> },
		{ "GetConfigFloat", l_game_get_config<Kind::Float> },
		{ "SetConfigFloat", l_game_set_config<Kind::Float> },
		{ "GetConfigString", l_game_get_config<Kind::String> },
		{ "SetConfigString", l_game_set_config<Kind::String> },
		{ nullptr, nullptr },
	};
	static const luaL_Reg attrs[] = {
		{ "player", l_game_attr_player },
		{ "system", l_game_attr_system },
		{ "systemView", l_game_attr_system_view },
		{ "sectorView", l_game_attr_sector_view },
		{ "time", l_game_attr_time },
		{ "paused", l_game_attr_paused },
		{ nullptr, nullptr },
	};
	// What untrusted scripts (mods, the console) run instead: no save of the player's replaced or
	// deleted, no setting of the game's own changed.
	static const luaL_Reg untrusted[] = {
		{ "SaveGame", l_game_save_game_untrusted },
		{ "DeleteSave", l_game_delete_save_untrusted },
		{ "SetConfigBool", l_game_set_config_untrusted<Kind::Bool> },
		{ "SetConfigInt", l_game_set_config_untrusted<Kind::Int> },
		{ "SetConfigFloat", l_game_set_config_untrusted<Kind::Float> },
		{ "SetConfigString", l_game_set_config_untrusted<Kind::String> },
		{ nullptr, nullptr },
	};
	LuaModuleTable::Publish("Game", methods, attrs, false, untrusted);
}
