/*
 * Writes the running game into one JSON document and builds a new game from such a document.
 * Saving goes from GameSave::Save through SaveGameManager to Game::ToJson, loading from
 * GameSave::Load to the constructor that takes a document. The script data and the player entry
 * name bodies by index, so the numbering is settled before the first script table is written, and
 * on loading the world is built before the script data is read. The serializer's table references
 * are open only in between, and are released on the normal and the failing path alike.
 */
#include "game/GameSave.h"

#include "core/Log.h"
#include "core/SavedGameCorruptException.h"
#include "galaxy/Economy.h"
#include "galaxy/Galaxy.h"
#include "galaxy/SavedGameExceptions.h"
#include "galaxy/StarSystem.h"
#include "game/Game.h"
#include "game/GameAmbientSounds.h"
#include "game/GameLog.h"
#include "game/GameViews.h"
#include "game/Kx.h"
#include "game/SaveGameManager.h"
#include "game/WorldViewStats.h"
#include "lua/LuaImport.h"
#include "lua/LuaManager.h"
#include "lua/LuaSerializer.h"
#include "lua/bindings/LuaBody.h"
#include "ship/HyperspaceCloud.h"
#include "ship/Player.h"
#include "ship/Ship.h"
#include "ship/ShipType.h"
#include "ui/PerfInfo.h"
#include "views/ViewCamera.h"
#include "views/WorldView.h"
#include "world/Body.h"
#include "world/Space.h"

#include <fmt/format.h>
#include <lua.hpp>
#include <nlohmann/json.hpp>

#include <cmath>

namespace {

	// The keys the loading constructor reads, each of which a game's document must hold.
	constexpr const char *kRequiredKeys[] = { "version", "galaxy_generator", "time", "state", "want_hyperspace",
		"hyperspace_progress", "hyperspace_duration", "hyperspace_end_time", "space", "player", "hyperspace_clouds",
		"sector_view", "world_view", "game_info" };

	// The world's bodies as the Lua serializer addresses them: by their index in the saved list.
	class SpaceBodies : public LuaSerializer::Bodies {
	public:
		explicit SpaceBodies(Space &space) :
			m_space(space) {}
		LuaWrappable *GetBodyByIndex(uint32_t index) override
		{
			// Index 0 stands for no body, so it is answered here and not looked up in the world.
			return index == 0 ? nullptr : m_space.GetBodyByIndex(index);
		}
		void CreateLuaObject(LuaWrappable *body) override
		{
			// The push is wanted for its effect alone, so the value is popped at once. The cast is
			// unchecked: body must really be a Body.
			LuaObject<Body>::PushToLua(static_cast<Body *>(body));
			lua_pop(Lua::manager->GetLuaState(), 1);
		}

	private:
		Space &m_space;
	};

	const char *FlightStateName(ShipFlightState state)
	{
		switch (state) {
		case ShipFlightState::FLYING: return "flying";
		case ShipFlightState::DOCKING: return "docking";
		case ShipFlightState::UNDOCKING: return "undocking";
		case ShipFlightState::DOCKED: return "docked";
		case ShipFlightState::LANDED: return "landed";
		case ShipFlightState::JUMPING: return "jumping";
		case ShipFlightState::HYPERSPACE: return "hyperspace";
		}
		return "unknown";
	}

	// PlayerState.GetMoney(). A script that fails here must not end the program in the middle of
	// a save: the failure is logged and the summary says 0.
	double PlayerMoney(lua_State *l)
	{
		// The height is noted first because the paths below leave different numbers of values on
		// the stack; the lua_settop at the end drops them whichever path was taken.
		const int top = lua_gettop(l);
		double money = 0.0;
		if (kx_lua_import(l, "PlayerState")) {
			if (lua_istable(l, -1)) {
				lua_getfield(l, -1, "GetMoney");
				// A missing GetMoney is pushed as nil; the protected call then fails with an error
				// message, which takes the warning path instead of a Lua panic.
				if (lua_pcall(l, 0, 1, 0) != LUA_OK)
					Log::Warning("Saving: PlayerState.GetMoney failed: {}\n", luaL_tolstring(l, -1, nullptr));
				else if (lua_isnumber(l, -1) && std::isfinite(lua_tonumber(l, -1)))
					money = lua_tonumber(l, -1);
				else
					Log::Warning("Saving: PlayerState.GetMoney gave no finite number\n");
			}
		}
		lua_settop(l, top);
		return money;
	}

	// Character.persistent.player.name; empty when the script keeps none.
	std::string CharacterName(lua_State *l)
	{
		const int top = lua_gettop(l);
		std::string name;
		if (kx_lua_import(l, "Character") && lua_istable(l, -1)) {
			lua_getfield(l, -1, "persistent");
			if (lua_istable(l, -1)) {
				lua_getfield(l, -1, "player");
				if (lua_istable(l, -1)) {
					lua_getfield(l, -1, "name");
					// The type is tested directly because lua_isstring would accept a number too.
					// The text is copied into name before lua_settop pops the value that owns it.
					if (lua_type(l, -1) == LUA_TSTRING)
						name = lua_tostring(l, -1);
				}
			}
		}
		lua_settop(l, top);
		return name;
	}

	// Reads key of document as T; a value of another type is corrupt, naming the key.
	template <typename T>
	T Read(const Json &document, const char *key)
	{
		// A missing key makes at() throw the JSON library's own exception, which the loading
		// constructor turns into SavedGameCorruptException.
		const Json &value = document.at(key);
		const char *wanted = std::is_same_v<T, bool> ? "a boolean" : std::is_integral_v<T> ? "an integer"
																						   : "a number";
		// An integer is accepted where a double is wanted, so a time of 5 reads as 5.0, but 1.0 is
		// refused for an integer and 1 for a boolean.
		const bool fits = std::is_same_v<T, bool> ? value.is_boolean() : std::is_integral_v<T> ? value.is_number_integer()
																							   : value.is_number();
		if (!fits)
			throw SavedGameCorruptException(
				fmt::format("saved game: \"{}\" holds a {} value, not {}", key, value.type_name(), wanted));
		return value.get<T>();
	}

} // namespace

double Game::GetPlayingTime() const
{
	// steady_clock does not jump when the system's clock is set. Only whole seconds count: with
	// 100 from earlier sessions and 59.9 since m_startInstant the result is 159.
	const auto elapsed = std::chrono::steady_clock::now() - m_startInstant;
	return m_earlierPlayingTime + double(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

void Game::ToJson(Json &document)
{
	LuaSerializer *serializer = Kx::luaSerializer;
	lua_State *l = Lua::manager ? Lua::manager->GetLuaState() : nullptr;
	// The Lua parts of a save need scripts; a game run without them saves its world only.
	if (!l)
		serializer = nullptr;
	if (serializer) {
		serializer->InitTableRefs();
	}
	// The camera's temporary frame is not part of the world: it goes for the save and comes back.
	CameraContext *camera = nullptr;
	if (auto *world = m_views ? dynamic_cast<WorldView *>(m_views->Get(GameViews::Index::World)) : nullptr)
		camera = world->GetCameraContext();
	const bool cameraFrame = camera && camera->GetTempFrame() != kNoFrame;
	// The scripts that run during the save make no body: it would be missing from the saved world.
	m_space->SetBeingSaved(true);
	try {
		if (serializer) {
			// The persistent tables are written before the world and name its bodies by the
			// numbers the world is written with: bodies added since the last numbering count.
			m_space->RebuildBodyIndex();
			serializer->SavePersistentObjects(document);
		}
		document["version"] = SaveGameManager::CurrentSaveVersion();
		m_galaxy->ToJson(document);
		Economy::SaveToJson(document);
		document["time"] = time;
		document["state"] = int32_t(m_state);
		document["want_hyperspace"] = m_wantHyperspace;
		document["hyperspace_progress"] = m_hyperspaceProgress;
		document["hyperspace_duration"] = m_hyperspaceDuration;
		document["hyperspace_end_time"] = m_hyperspaceEndTime;
		if (cameraFrame)
			camera->EndFrame();
		m_space->ToJson(document);
		document["player"] = m_space->GetIndexForBody(GetPlayer());
		Json clouds = Json::array();
		for (HyperspaceCloud *cloud : m_hyperspaceClouds) {
			Json entry = Json::object();
			cloud->ToJson(entry, m_space.get());
			clouds.push_back(std::move(entry));
		}
		document["hyperspace_clouds"] = std::move(clouds);
		if (m_views) {
			if (View *sector = m_views->Get(GameViews::Index::Sector))
				sector->SaveToJson(document);
			if (View *world = m_views->Get(GameViews::Index::World))
				world->SaveToJson(document);
		}
		if (serializer) {
			SpaceBodies bodies(*m_space);
			serializer->SaveComponents(document, bodies);
			serializer->ToJson(document);
		}

		Json info = Json::object();
		if (l) {
			// The cast to float keeps about seven significant digits: 16777217 is stored as
			// 16777216. The loading constructor does not read the sum back; of this summary it
			// takes only the duration.
			info["credits"] = double(float(PlayerMoney(l)));
			info["character"] = CharacterName(l);
		} else {
			info["credits"] = 0.0;
			info["character"] = "";
		}
		info["duration"] = GetPlayingTime();
		RefCountedPtr<StarSystem> system = m_space->GetStarSystem();
		info["system"] = system ? system->GetName() : std::string();
		// With no player, or one that is no Ship, the cast gives null and the ship's fields below
		// fall back to empty strings and "unknown".
		const Ship *ship = dynamic_cast<const Ship *>(GetPlayer());
		const ShipType *type = ship ? ship->GetShipType() : nullptr;
		info["shipHull"] = type ? type->name : std::string();
		info["ship"] = type ? type->id : std::string();
		info["shipName"] = ship ? ship->GetShipName() : std::string();
		info["flight_state"] = ship ? FlightStateName(ship->GetFlightState()) : "unknown";
		// docked_at is written only while the ship is docked with a station, so a reader must
		// expect the key to be absent. The station's system body gives the name where there is
		// one, otherwise its label does.
		if (ship && ship->GetFlightState() == ShipFlightState::DOCKED && ship->GetDockedWith()) {
			const SystemBody *station = ship->GetDockedWith()->GetSystemBody();
			info["docked_at"] = station ? station->name : ship->GetDockedWith()->GetLabel();
		}
		document["game_info"] = std::move(info);
	} catch (...) {
		// The game may go on running after a failed save, so the flag is cleared and the table
		// references are released before the exception is passed on.
		m_space->SetBeingSaved(false);
		if (serializer)
			serializer->UninitTableRefs();
		if (cameraFrame)
			camera->BeginFrame();
		throw;
	}
	m_space->SetBeingSaved(false);
	if (serializer)
		serializer->UninitTableRefs();
	if (cameraFrame)
		camera->BeginFrame();
}

Game::Game(const Json &document)
{
	// A loaded game starts paused, in both the current and the requested rate, which the
	// EmitPauseState(true) at the end matches.
	timeAccel = TimeAccel::Paused;
	m_requestedTimeAccel = TimeAccel::Paused;
	if (!document.is_object())
		throw SavedGameCorruptException("saved game: the document is not an object");
	if (!document.contains("version") || !document["version"].is_number_integer())
		throw SavedGameCorruptException("saved game: no integer \"version\"");
	const int version = document["version"].get<int>();
	Log::LogPrintf(Log::Severity::Info, "savefile version: %d\n", version);
	// The version is compared before the other keys are looked for, so a save of another version
	// is reported as that and not as a corrupt one with keys missing.
	if (version != SaveGameManager::CurrentSaveVersion()) {
		Log::LogPrintf(Log::Severity::Info, "can't load savefile, expected version: %d\n",
			SaveGameManager::CurrentSaveVersion());
		throw SavedGameWrongVersionException();
	}
	for (const char *key : kRequiredKeys)
		if (!document.contains(key))
			throw SavedGameCorruptException(fmt::format("saved game: no \"{}\"", key));
	if (!document["game_info"].is_object())
		throw SavedGameCorruptException("saved game: \"game_info\" is not an object");
	if (!document["hyperspace_clouds"].is_array())
		throw SavedGameCorruptException("saved game: \"hyperspace_clouds\" is not an array");
	// The sign is tested here because the index is read as unsigned further down, where -1 would
	// become a huge number.
	if (!document["player"].is_number_integer() || document["player"].get<int64_t>() < 0)
		throw SavedGameCorruptException("saved game: \"player\" is not a body index");

	LuaSerializer *serializer = Lua::manager ? Kx::luaSerializer : nullptr;
	// Tells the handlers whether table references are open, so that they call UninitTableRefs only
	// after InitTableRefs has succeeded.
	bool tableRefs = false;
	try {
		if (serializer) {
			serializer->InitTableRefs();
			tableRefs = true;
			// The scripts' data may name the world's bodies: it is read once the world stands.
			serializer->DeferReferences();
		}
		Economy::LoadFromJson(document);
		m_galaxy = Galaxy::LoadFromJson(document);
		if (!m_galaxy)
			throw SavedGameCorruptException("saved game: \"galaxy_generator\" builds no galaxy");

		time = Read<double>(document, "time");
		const int32_t state = Read<int32_t>(document, "state");
		if (state != int32_t(State::Normal) && state != int32_t(State::Hyperspace))
			throw SavedGameCorruptException(fmt::format("saved game: \"state\" {} is no game state", state));
		m_state = State(state);
		m_wantHyperspace = Read<bool>(document, "want_hyperspace");
		m_hyperspaceProgress = Read<double>(document, "hyperspace_progress");
		m_hyperspaceDuration = Read<double>(document, "hyperspace_duration");
		m_hyperspaceEndTime = Read<double>(document, "hyperspace_end_time");
		for (double v : { time, m_hyperspaceProgress, m_hyperspaceDuration, m_hyperspaceEndTime })
			if (!std::isfinite(v))
				throw SavedGameCorruptException("saved game: a time that is not finite");

		// The time must have been read by now, as the world is built with it.
		m_space = std::make_unique<Space>(this, m_galaxy, document, time);
		// An index naming no body would leave a game without a player: the save is corrupt. So is
		// one naming a ship a cloud carries: the cloud owns it, and would delete it under the game.
		const uint64_t index = document["player"].get<uint64_t>();
		// The range is tested before the index is narrowed to 32 bits: 4294967297 would otherwise
		// wrap to 1 and pick some other body.
		Body *playerBody = index == 0 || index > UINT32_MAX ? nullptr : m_space->GetBodyInWorldByIndex(uint32_t(index));
		if (!playerBody)
			throw SavedGameCorruptException(fmt::format("saved game: \"player\" {} names no body", index));
		// The world keeps the player in its body list; the game owns it.
		auto *playerShip = dynamic_cast<Player *>(playerBody);
		if (!playerShip)
			throw SavedGameCorruptException(fmt::format("saved game: \"player\" {} names no player's ship", index));
		player = playerBody;
		m_player.reset(playerShip);

		for (const Json &entry : document["hyperspace_clouds"]) {
			// The unique_ptr deletes the body if the entry proves to be no cloud; release() gives
			// it up to the list only after that check.
			std::unique_ptr<Body> body(Body::FromJson(entry, nullptr));
			auto *cloud = dynamic_cast<HyperspaceCloud *>(body.get());
			if (!cloud)
				throw SavedGameCorruptException("saved game: an entry of \"hyperspace_clouds\" is no cloud");
			body.release();
			m_hyperspaceClouds.push_back(cloud);
		}
		const Json &info = document["game_info"];
		if (info.contains("duration"))
			m_earlierPlayingTime = Read<double>(info, "duration");

		// The old view is deactivated while Kx::game still has its previous value. Kx::game must
		// then be set before the views are made: GameViews builds the galaxy map, with its saved
		// state, only when a game runs, and a plain view otherwise.
		Kx::SetView(nullptr);
		Kx::game = this;
		Kx::player = dynamic_cast<Player *>(playerBody);
		m_previousContext = &GameContext::Get();
		GameContext::Set(this, "Game");
		m_views = std::make_unique<GameViews>();
		m_views->LoadFromJson(document, Kx::renderer);
		m_ambientSounds =
			std::make_unique<GameAmbientSounds>(dynamic_cast<WorldView *>(m_views->Get(GameViews::Index::World)));
		if (Kx::perfInfo)
			Kx::perfInfo->SetWorldView(WorldViewStats::Available, WorldViewStats::Draw);
		m_log = std::make_unique<GameLog>();

		if (serializer) {
			// In the order the save wrote them; the bodies are found through the game's context.
			serializer->LoadPersistentObjects(document);
			SpaceBodies bodies(*m_space);
			serializer->LoadComponents(document, bodies);
			serializer->FromJson(document);
			// Cleared before the call, so that a throw from UninitTableRefs does not make a
			// handler call it a second time.
			tableRefs = false;
			serializer->UninitTableRefs();
		}
	} catch (const Json::exception &e) {
		// The JSON library's failures, such as a missing key, leave as SavedGameCorruptException,
		// so a caller need not know the library's types. Release() is called by hand because the
		// destructor does not run for an object whose constructor throws.
		if (tableRefs)
			serializer->UninitTableRefs();
		Release();
		throw SavedGameCorruptException(std::string("saved game: ") + e.what());
	} catch (...) {
		if (tableRefs)
			serializer->UninitTableRefs();
		Release();
		throw;
	}
	// The clock starts only once everything is loaded, so the loading itself does not count as
	// playing time.
	m_startInstant = std::chrono::steady_clock::now();
	EmitPauseState(true);
}

namespace GameSave {

	void Save(const std::string &name, Game &game, bool confined)
	{
		if (game.GetState() == Game::State::Hyperspace)
			throw CannotSaveInHyperspace();
		if (game.GetPlayer() && game.GetPlayer()->IsDead())
			throw CannotSaveDeadPlayer();
		const SaveGameManager::DocumentWriter write = [&game](Json &document) { game.ToJson(document); };
		SaveGameManager::SaveGame(name, write, confined);
	}

	Game *Load(const std::string &name)
	{
		// Stays null unless the callback runs to its end; when the constructor throws, the new
		// expression frees the memory itself.
		Game *game = nullptr;
		SaveGameManager::LoadGame(name, [&game](const Json &document) { game = new Game(document); });
		return game;
	}

} // namespace GameSave
