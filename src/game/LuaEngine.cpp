/*
 * Gives Lua scripts the "Engine" module: the player's settings, sound, detail levels, screen
 * projections and a few services and clocks. A setter checks its arguments, stores the value in
 * Kx::config through StoreInt, StoreFloat or SetString, and, where the option has a live
 * counterpart, updates the renderer, the sound system or a Kx variable as well. Getters of stored
 * options read the configuration back, with a default for a key that is not set. No setter writes
 * the file: that is left to SaveSettings. Register ties the functions to their Lua names and names
 * the setters that untrusted scripts are refused.
 */
#include "game/LuaEngine.h"

#include "core/DetailSettings.h"
#include "core/EnumNameTable.h"
#include "core/files/GameConfig.h"
#include "filesystem/OS.h"
#include "game/Game.h"
#include "game/GameViews.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "game/LuaModuleTable.h"
#include "graphics/Graphics.h"
#include "graphics/Renderer.h"
#include "lua/LuaTrustForms.h"
#include "lua/LuaUtils.h"
#include "lua/LuaConstants.h"
#include "lua/LuaManager.h"
#include "lua/LuaObject.h"
#include "lua/LuaRandom.h"
#include "lua/LuaVector.h"
#include "lua/bindings/LuaBody.h"
#include "lua/bindings/LuaModel.h"
#include "scenegraph/Model.h"
#include "ship/Player.h"
#include "sound/MusicPlayer.h"
#include "sound/Sound.h"
#include "ui/Instance.h"
#include "ui/ScreenProjection.h"
#include "views/Cutscene.h"
#include "views/ViewCamera.h"
#include "views/WorldView.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

// Without an initialiser this is a declaration, not a definition, so the value has to be defined
// in one other source file. It must stand before l_attr_kxgui, the first use of the specialisation
// here.
template <>
const char *LuaObject<KxGui::Instance>::s_type;

namespace {

	// Every access to the settings in these bindings goes through here. luaL_error does not
	// return, so the reference is never formed from a null pointer; the function name only serves
	// the error text.
	GameConfig &Config(lua_State *l, const char *function)
	{
		if (!Kx::config)
			luaL_error(l, "%s: the game's configuration is not loaded", function);
		return *Kx::config;
	}

	// A setting's key or text at index: a string, or a number as its text.
	std::string CheckText(lua_State *l, int index, const char *function)
	{
		// The type is tested first because lua_tolstring yields null for other types, and a
		// std::string must not be built from null.
		if (lua_type(l, index) != LUA_TSTRING && lua_type(l, index) != LUA_TNUMBER)
			luaL_error(l, "%s: the key and value must be strings or numbers, got %s", function, luaL_typename(l, index));
		size_t length = 0;
		// For a number, lua_tolstring also turns the stack slot itself into a string, so read the
		// argument as a number before calling this. The length is taken along so that text with
		// embedded zero bytes survives.
		const char *text = lua_tolstring(l, index, &length);
		return std::string(text, length);
	}

	// Never returns, since luaL_error leaves the C function. Callers rely on that: whatever
	// follows a refused store, such as an option's effect, does not run.
	void Refused(lua_State *l, const char *function, const std::string &key)
	{
		luaL_error(l, "%s: the configuration refuses the setting '%s' (it would not read back from the file)", function,
			key.c_str());
	}

	void StoreInt(lua_State *l, const char *function, const std::string &key, int value)
	{
		if (!Config(l, function).SetInt("", key, value))
			Refused(l, function, key);
	}

	void StoreFloat(lua_State *l, const char *function, const std::string &key, float value)
	{
		if (!Config(l, function).SetFloat("", key, value))
			Refused(l, function, key);
	}

	int GetInt(lua_State *l, const char *function, const char *key, int def)
	{
		return Config(l, function).Int("", key, def);
	}

	float GetFloat(lua_State *l, const char *function, const char *key, float def)
	{
		return Config(l, function).Float("", key, def);
	}

	// The one argument of a boolean setter: present (nil counts, as false), else the message.
	bool CheckFlag(lua_State *l, const char *message)
	{
		if (lua_gettop(l) < 1)
			luaL_error(l, "%s", message);
		return lua_toboolean(l, 1);
	}

	// ---- generic settings

	int l_settings_get_bool(lua_State *l)
	{
		// lua_gettop counts an explicit nil as an argument, so this catches only a call with no
		// arguments; a nil key gets past it and is refused by CheckText.
		if (lua_gettop(l) < 1)
			luaL_error(l, "SettingsGetBool takes one string argument");
		// Booleans are kept as integers: 0 or an absent key reads as false, any other number, such
		// as 2 or -1, as true.
		lua_pushboolean(l, Config(l, "SettingsGetBool").Int("", CheckText(l, 1, "SettingsGetBool"), 0) != 0);
		return 1;
	}

	int l_settings_get_int(lua_State *l)
	{
		if (lua_gettop(l) < 1)
			luaL_error(l, "SettingsGetInt takes one string argument");
		lua_pushinteger(l, Config(l, "SettingsGetInt").Int("", CheckText(l, 1, "SettingsGetInt"), 0));
		return 1;
	}

	int l_settings_get_float(lua_State *l)
	{
		if (lua_gettop(l) < 1)
			luaL_error(l, "SettingsGetNumber takes one string argument");
		lua_pushnumber(l, Config(l, "SettingsGetFloat").Float("", CheckText(l, 1, "SettingsGetFloat"), 0.0f));
		return 1;
	}

	int l_settings_get_string(lua_State *l)
	{
		if (lua_gettop(l) < 1)
			luaL_error(l, "SettingsGetString takes one string argument");
		const std::string value = Config(l, "SettingsGetString").String("", CheckText(l, 1, "SettingsGetString"), "");
		// Pushed with its length, so the text is not cut at an embedded zero byte.
		lua_pushlstring(l, value.data(), value.size());
		return 1;
	}

	int l_settings_set_bool(lua_State *l)
	{
		if (lua_gettop(l) < 2)
			luaL_error(l, "SettingsSetBool takes one string and one boolean argument");
		// Lua's truth rules apply: only nil and false store 0. The number 0 and the empty string
		// are true in Lua and store 1.
		StoreInt(l, "SettingsSetBool", CheckText(l, 1, "SettingsSetBool"), lua_toboolean(l, 2) ? 1 : 0);
		return 0;
	}

	int l_settings_set_int(lua_State *l)
	{
		if (lua_gettop(l) < 2)
			luaL_error(l, "SettingsSetInt takes one string and one integer argument");
		const std::string key = CheckText(l, 1, "SettingsSetInt");
		// lua_isnumber also accepts a string that converts, so "12" counts as 12; anything else is
		// stored as 0 rather than raising an error.
		const lua_Number value = lua_isnumber(l, 2) ? lua_tonumber(l, 2) : 0.0;
		// Beyond int's range (and NaN) has no faithful int: the nearer bound, NaN as 0.
		const double clamped = std::isnan(value) ? 0.0 : std::clamp<double>(value, INT32_MIN, INT32_MAX);
		// The clamp has to come before the cast, as converting an out-of-range double to int is
		// undefined. 3000000000 becomes 2147483647, and a fraction is cut towards zero: 2.9 gives
		// 2 and -2.9 gives -2.
		StoreInt(l, "SettingsSetInt", key, int(clamped));
		return 0;
	}

	int l_settings_set_float(lua_State *l)
	{
		if (lua_gettop(l) < 2)
			luaL_error(l, "SettingsSetNumber takes one string and one number argument");
		const std::string key = CheckText(l, 1, "SettingsSetFloat");
		// As with the integer setter, a value that is no number is stored as 0 and raises no
		// error. The narrowing to float means a script may read back a slightly different number
		// than it passed.
		StoreFloat(l, "SettingsSetFloat", key, lua_isnumber(l, 2) ? float(lua_tonumber(l, 2)) : 0.0f);
		return 0;
	}

	int l_settings_set_string(lua_State *l)
	{
		if (lua_gettop(l) < 2)
			luaL_error(l, "SettingsSetString takes two string arguments");
		// Both arguments are copied to C++ strings before the store. A numeric value is accepted
		// and kept as its text, so 5 is stored as "5".
		const std::string key = CheckText(l, 1, "SettingsSetString");
		const std::string value = CheckText(l, 2, "SettingsSetString");
		if (!Config(l, "SettingsSetString").SetString("", key, value))
			Refused(l, "SettingsSetString", key);
		return 0;
	}

	// The setters here change the configuration without calling Save, so a script that wants its
	// changes written must call this afterwards. With nothing changed the file is not touched.
	int l_save_settings(lua_State *l)
	{
		GameConfig &config = Config(l, "SaveSettings");
		if (config.IsDirty())
			config.Save();
		return 0;
	}

	// ---- named options

	// A boolean option: getter and setter over its key, with the setter's effect.
	template <const char *Getter, const char *Setter, const char *Key, int Default, const char *Message, void (*Effect)(bool)>
	struct BoolOption {
		// Reads the stored setting and not the live state that the effect may have changed, so the
		// two agree only as long as changes go through Set.
		static int Get(lua_State *l)
		{
			lua_pushboolean(l, GetInt(l, Getter, Key, Default) != 0);
			return 1;
		}
		static int Set(lua_State *l)
		{
			// The order matters: the argument is checked, then stored, then applied. A missing
			// argument or a refused store raises a Lua error, and the effect is then skipped, so
			// the live state does not run ahead of the setting.
			const bool on = CheckFlag(l, Message);
			StoreInt(l, Setter, Key, on ? 1 : 0);
			Effect(on);
			return 0;
		}
	};

// Defines the names and the BoolOption type for one option. The texts are named arrays because a
// string literal cannot be a template argument, while a constexpr array at namespace scope can.
// Fullscreen, for example, yields kFullscreenGetter holding "GetFullscreen". The macro only
// defines the type: the Lua names come from the table in Register, where each option needs its own
// two rows.
#define KX_BOOL_OPTION(Name, KeyText, Default, MessageText, EffectFn) \
	constexpr char k##Name##Getter[] = "Get" #Name;                   \
	constexpr char k##Name##Setter[] = "Set" #Name;                   \
	constexpr char k##Name##Key[] = KeyText;                          \
	constexpr char k##Name##Message[] = MessageText;                  \
	using Name = BoolOption<k##Name##Getter, k##Name##Setter, k##Name##Key, Default, k##Name##Message, EffectFn>;

	// For options whose setter does nothing beyond storing the value.
	void NoEffect(bool)
	{
	}
	// Without a renderer the choice is only stored.
	void VSyncEffect(bool on)
	{
		if (Kx::renderer)
			Kx::renderer->SetVSyncEnabled(on);
	}
	// This effect and the next two copy the option into a live Kx variable, because storing the
	// setting does not by itself change that variable.
	void NavTunnelEffect(bool on) { Kx::navTunnelDisplayed = on; }
	void SpeedLinesEffect(bool on) { Kx::speedLinesDisplayed = on; }
	void HudTrailsEffect(bool on) { Kx::hudTrailsDisplayed = on; }
	// The cockpit is initialised again for on and off alike, and the activation follows only for
	// on, after InitCockpit. Without a player only the setting is kept; as Set stores first, the
	// new value is already in the configuration when this runs.
	void CockpitEffect(bool on)
	{
		if (!Kx::player)
			return;
		Kx::player->InitCockpit();
		if (on)
			Kx::player->OnCockpitActivated();
	}

	// The second column is the key in the configuration and need not match the option's name:
	// DisplayNavTunnels is kept under "DisplayNavTunnel". Changing a key makes values already
	// stored under the old one go unread. The third column is what the getter reports while the
	// key is not set.
	KX_BOOL_OPTION(Fullscreen, "StartFullscreen", 0, "SetFullscreen takes one boolean argument", NoEffect)
	KX_BOOL_OPTION(DisableScreenshotInfo, "DisableScreenshotInfo", 0, "SetDisableScreenshotInfo takes one boolean argument", NoEffect)
	KX_BOOL_OPTION(VSyncEnabled, "VSync", 1, "SetVSyncEnabled takes one boolean argument", VSyncEffect)
	KX_BOOL_OPTION(TextureCompressionEnabled, "UseTextureCompression", 1, "SetTextureCompressionEnabled takes one boolean argument", NoEffect)
	KX_BOOL_OPTION(GpuJobsEnabled, "EnableGPUJobs", 1, "SetGpuJobsEnabled takes one boolean argument", NoEffect)
	KX_BOOL_OPTION(DisplayNavTunnels, "DisplayNavTunnel", 0, "SetDisplayNavTunnels takes one boolean argument", NavTunnelEffect)
	KX_BOOL_OPTION(DisplaySpeedLines, "SpeedLines", 0, "SetDisplaySpeedLines takes one boolean argument", SpeedLinesEffect)
	KX_BOOL_OPTION(CockpitEnabled, "EnableCockpit", 0, "SetCockpitEnabled takes one boolean argument", CockpitEffect)
	KX_BOOL_OPTION(AnisoFiltering, "UseAnisotropicFiltering", 0, "SetAnisoEnabled takes one boolean argument", NoEffect)
	KX_BOOL_OPTION(AutosaveEnabled, "EnableAutosave", 0, "SetAutosaveEnabled takes one boolean argument", NoEffect)
	KX_BOOL_OPTION(ResetViewOnHyperspaceExit, "ResetViewOnHyperspaceExit", 0, "SetResetViewOnHyperspaceExit takes one boolean argument", NoEffect)
	KX_BOOL_OPTION(DisplayHudTrails, "HudTrails", 0, "SetDisplayHudTrails takes one boolean argument", HudTrailsEffect)
	KX_BOOL_OPTION(ConfirmQuit, "ConfirmQuit", 1, "ConfirmQuit takes one boolean argument", NoEffect)
#undef KX_BOOL_OPTION

	int l_get_multisampling(lua_State *l)
	{
		// 2 is reported while the setting is absent.
		lua_pushinteger(l, GetInt(l, "GetMultisampling", "AntiAliasingMode", 2));
		return 1;
	}

	int l_set_multisampling(lua_State *l)
	{
		StoreInt(l, "SetMultisampling", "AntiAliasingMode", kx_lua_check_int32(l, 1, "SetMultisampling"));
		return 0;
	}

	int l_get_realistic_scattering(lua_State *l)
	{
		lua_pushinteger(l, GetInt(l, "GetRealisticScattering", "RealisticScattering", 0));
		return 1;
	}

	int l_set_realistic_scattering(lua_State *l)
	{
		const int value = kx_lua_check_int32(l, 1, "SetRealisticScattering");
		// An unchanged value ends the call early, which spares the detail level change requested
		// below. The default of 0 matches the getter's, so setting 0 while the key is absent also
		// counts as no change and stores nothing.
		if (value == GetInt(l, "SetRealisticScattering", "RealisticScattering", 0))
			return 0;
		StoreInt(l, "SetRealisticScattering", "RealisticScattering", value);
		Kx::RequestDetailLevelChange();
		return 0;
	}

	// The background's amount of stars and star size: clamped, stored, applied, refreshed.
	int SetBackgroundValue(lua_State *l, const char *function, const char *key, float &target)
	{
		// Out-of-range amounts are pulled in and not refused: 1.7 becomes 1 and -0.2 becomes 0. An
		// argument that is no number raises a Lua error.
		const float value = std::clamp(float(luaL_checknumber(l, 1)), 0.0f, 1.0f);
		// Stored before the live value changes: a refused store leaves both the target and the
		// refresh flag as they were.
		StoreFloat(l, function, key, value);
		target = value;
		// Changing the target alone is not enough; this flag asks for the background to be
		// refreshed with the new value.
		Kx::backgroundRefreshNeeded = true;
		return 0;
	}

	int l_set_amount_stars(lua_State *l)
	{
		return SetBackgroundValue(l, "SetAmountStars", "AmountOfBackgroundStars", Kx::backgroundStarAmount);
	}

	int l_get_amount_stars(lua_State *l)
	{
		// Reads the stored setting, not Kx::backgroundStarAmount; 0.25 stands in while the key is
		// absent.
		lua_pushnumber(l, GetFloat(l, "GetAmountStars", "AmountOfBackgroundStars", 0.25f));
		return 1;
	}

	int l_set_star_field_star_size_factor(lua_State *l)
	{
		return SetBackgroundValue(l, "SetStarFieldStarSizeFactor", "StarFieldStarSizeFactor", Kx::starFieldStarSizeFactor);
	}

	int l_get_star_field_star_size_factor(lua_State *l)
	{
		lua_pushnumber(l, GetFloat(l, "GetStarFieldStarSizeFactor", "StarFieldStarSizeFactor", 0.7f));
		return 1;
	}

	// ---- video and detail

	int l_get_video_mode_list(lua_State *l)
	{
		const std::vector<Graphics::VideoMode> modes = Graphics::GetAvailableVideoModes();
		// The result is an array of tables, each with a width and a height. The size hints only
		// reserve room: one array slot for each mode here, two named fields for each entry below.
		lua_createtable(l, int(modes.size()), 0);
		for (size_t i = 0; i < modes.size(); ++i) {
			lua_createtable(l, 0, 2);
			lua_pushinteger(l, modes[i].width);
			lua_setfield(l, -2, "width");
			lua_pushinteger(l, modes[i].height);
			lua_setfield(l, -2, "height");
			// Lua arrays start at 1, so mode 0 goes to index 1. The call pops the entry's table,
			// which leaves the list on top of the stack for the next round and, in the end, as the
			// result.
			lua_rawseti(l, -2, int(i + 1));
		}
		return 1;
	}

	int l_get_maximum_aa_samples(lua_State *l)
	{
		// 0 is the answer while there is no renderer to ask.
		lua_pushinteger(l, Kx::renderer ? Kx::renderer->GetMaximumNumberAASamples() : 0);
		return 1;
	}

	int l_get_video_resolution(lua_State *l)
	{
		// Two results, width first: a script takes them as two values, not as a table.
		lua_pushinteger(l, GetInt(l, "GetVideoResolution", "ScrWidth", 1280));
		lua_pushinteger(l, GetInt(l, "GetVideoResolution", "ScrHeight", 720));
		return 2;
	}

	int l_set_video_resolution(lua_State *l)
	{
		// Both arguments are read before either is stored, so an error over the height leaves the
		// stored width alone. Only the settings change here; no call resizes the window.
		const int width = kx_lua_check_int32(l, 1, "SetVideoResolution");
		const int height = kx_lua_check_int32(l, 2, "SetVideoResolution");
		StoreInt(l, "SetVideoResolution", "ScrWidth", width);
		StoreInt(l, "SetVideoResolution", "ScrHeight", height);
		return 0;
	}

	// Turns a level into its name in the "DetailLevel" table. For a level without a name or
	// outside 0 to 4 nothing is pushed and the result count is 0, which a script sees as nil in an
	// assignment.
	int PushDetailName(lua_State *l, int value)
	{
		const char *name = EnumNameTable::GetString("DetailLevel", value);
		if (!name || value < 0 || value > 4)
			return 0;
		lua_pushstring(l, name);
		return 1;
	}

	// Shared by the planet and city setters; current refers to the live Kx::detail field, which is
	// compared and then updated in place. The level comes from a "DetailLevel" constant in the
	// first argument and is held within 0 to 4.
	int SetDetail(lua_State *l, const char *function, const char *key, int32_t &current)
	{
		const int value = std::clamp(LuaConstants::GetConstantFromArg(l, "DetailLevel", 1), 0, 4);
		// Choosing the level already in force neither stores anything nor asks for a detail level
		// change.
		if (value == current)
			return 0;
		// Storing comes first, so that a refused setting leaves the live level unchanged and
		// requests nothing.
		StoreInt(l, function, key, value);
		current = value;
		Kx::RequestDetailLevelChange();
		return 0;
	}

	int l_get_planet_detail_level(lua_State *l) { return PushDetailName(l, Kx::detail.planets); }
	int l_set_planet_detail_level(lua_State *l) { return SetDetail(l, "SetPlanetDetailLevel", "DetailPlanets", Kx::detail.planets); }
	int l_get_city_detail_level(lua_State *l) { return PushDetailName(l, Kx::detail.cities); }
	int l_set_city_detail_level(lua_State *l) { return SetDetail(l, "SetCityDetailLevel", "DetailCities", Kx::detail.cities); }

	// ---- sound

	enum class Channel { Master,
		Effects,
		Music };

	// Applies a channel's mute flag and volume to the sound system and stores both; the stored
	// volume stays while muted, so that unmuting restores it.
	void ApplySound(lua_State *l, const char *function, Channel channel, bool muted, float volume)
	{
		// Called only for its check: without a configuration the Lua error comes before the sound
		// system has been touched, not halfway through.
		Config(l, function);
		switch (channel) {
		case Channel::Master:
			// A master volume of exactly 0 pauses the sound just as muting does. The volume is
			// still passed on while muted: muted at 0.6 gives a paused system with a master volume
			// of 0.6, and 0.6 and 1 in the configuration.
			Sound::Pause(muted || volume == 0.0f);
			Sound::SetMasterVolume(volume);
			StoreFloat(l, function, "MasterVolume", volume);
			StoreInt(l, function, "MasterMuted", muted ? 1 : 0);
			break;
		case Channel::Effects:
			// Muting works by sending 0 to the sound system, while the real volume goes to the
			// configuration. Muted at 0.8, the effects play at 0 and "SfxVolume" stays 0.8, which
			// l_set_effects_muted reads back on unmuting.
			Sound::SetSfxVolume(muted ? 0.0f : volume);
			StoreFloat(l, function, "SfxVolume", volume);
			StoreInt(l, function, "SfxMuted", muted ? 1 : 0);
			break;
		case Channel::Music:
			// The music player is switched off both by muting and by a volume of 0, yet is given
			// the true volume either way.
			Kx::musicPlayer.SetEnabled(!muted && volume != 0.0f);
			Kx::musicPlayer.SetVolume(volume);
			StoreFloat(l, function, "MusicVolume", volume);
			StoreInt(l, function, "MusicMuted", muted ? 1 : 0);
			break;
		}
	}

	float CheckVolume(lua_State *l)
	{
		const float v = float(luaL_checknumber(l, 1));
		// NaN needs its own test, because every comparison with it is false and std::clamp would
		// hand it back unchanged. Other values are held within 0 to 1, so 1.5 becomes 1.
		return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
	}

	// The mute getters report the stored flag alone: a channel whose volume is 0 but which was not
	// muted reads as false.
	int l_get_master_muted(lua_State *l)
	{
		lua_pushboolean(l, GetInt(l, "GetMasterMuted", "MasterMuted", 0) != 0);
		return 1;
	}
	int l_get_effects_muted(lua_State *l)
	{
		lua_pushboolean(l, GetInt(l, "GetEffectsMuted", "SfxMuted", 0) != 0);
		return 1;
	}
	int l_get_music_muted(lua_State *l)
	{
		lua_pushboolean(l, GetInt(l, "GetMusicMuted", "MusicMuted", 0) != 0);
		return 1;
	}
	// The volume getters return the stored volume, so a muted channel still reports the level it
	// will come back to and not 0.
	int l_get_master_volume(lua_State *l)
	{
		lua_pushnumber(l, GetFloat(l, "GetMasterVolume", "MasterVolume", 0.8f));
		return 1;
	}
	int l_get_effects_volume(lua_State *l)
	{
		lua_pushnumber(l, GetFloat(l, "GetEffectsVolume", "SfxVolume", 0.8f));
		return 1;
	}
	int l_get_music_volume(lua_State *l)
	{
		lua_pushnumber(l, GetFloat(l, "GetMusicVolume", "MusicVolume", 0.8f));
		return 1;
	}

	int l_set_master_muted(lua_State *l)
	{
		const bool muted = CheckFlag(l, "SetMasterMuted takes one boolean argument");
		// The volume comes from the sound system and not from the configuration as for the other
		// channels. That works because ApplySound sets the master volume even while muted, whereas
		// muted effects are set to 0.
		ApplySound(l, "SetMasterMuted", Channel::Master, muted, Sound::GetMasterVolume());
		return 0;
	}
	int l_set_master_volume(lua_State *l)
	{
		const float volume = CheckVolume(l);
		// The stored mute flag is passed through, so moving the volume of a muted channel does not
		// unmute it.
		ApplySound(l, "SetMasterVolume", Channel::Master, GetInt(l, "SetMasterVolume", "MasterMuted", 0) != 0, volume);
		return 0;
	}
	int l_set_effects_muted(lua_State *l)
	{
		const bool muted = CheckFlag(l, "SetEffectsMuted takes one boolean argument");
		// Unmuting must take the volume from the configuration: the sound system was given 0 when
		// the effects were muted.
		ApplySound(l, "SetEffectsMuted", Channel::Effects, muted, GetFloat(l, "SetEffectsMuted", "SfxVolume", 0.8f));
		return 0;
	}
	int l_set_effects_volume(lua_State *l)
	{
		const float volume = CheckVolume(l);
		// While the effects are muted the new volume is only stored; it is heard once they are
		// unmuted.
		ApplySound(l, "SetEffectsVolume", Channel::Effects, GetInt(l, "SetEffectsVolume", "SfxMuted", 0) != 0, volume);
		return 0;
	}
	int l_set_music_muted(lua_State *l)
	{
		const bool muted = CheckFlag(l, "SetMusicMuted takes one boolean argument");
		ApplySound(l, "SetMusicMuted", Channel::Music, muted, GetFloat(l, "SetMusicMuted", "MusicVolume", 0.8f));
		return 0;
	}
	int l_set_music_volume(lua_State *l)
	{
		const float volume = CheckVolume(l);
		ApplySound(l, "SetMusicVolume", Channel::Music, GetInt(l, "SetMusicVolume", "MusicMuted", 0) != 0, volume);
		return 0;
	}

	// ---- services

	int l_quit(lua_State *)
	{
		// A request only: the call returns to the script, which carries on.
		Kx::RequestQuit();
		return 0;
	}

	int l_set_show_debug_info(lua_State *l)
	{
		Kx::showDebugInfo = lua_gettop(l) < 1 ? !Kx::showDebugInfo : bool(lua_toboolean(l, 1));
		return 0;
	}

	int l_can_browse_user_folder(lua_State *l)
	{
		lua_pushboolean(l, OS::CanBrowseUserFolder());
		return 1;
	}

	int l_open_browse_user_folder(lua_State *)
	{
		OS::OpenUserFolderBrowser();
		return 0;
	}

	int l_get_model(lua_State *l)
	{
		const std::string name = luaL_checkstring(l, 1);
		// Tested after the name, so a bad argument is reported as such even before any models are
		// loaded.
		if (!Kx::modelCache)
			luaL_error(l, "GetModel: no models are loaded");
		LuaObject<SceneGraph::Model>::PushToLua(Kx::FindModel(name, true));
		return 1;
	}

	int l_is_intro_zooming(lua_State *l)
	{
		lua_pushboolean(l, Kx::intro && Kx::intro->GetDist() == Kx::intro->GetZoomEnd());
		return 1;
	}

	int l_get_intro_current_model_name(lua_State *l)
	{
		const SceneGraph::Model *model = Kx::intro ? Kx::intro->GetModel() : nullptr;
		// Without an intro, or with an intro that has no model, the function returns no result.
		if (!model)
			return 0;
		lua_pushstring(l, model->GetName().c_str());
		return 1;
	}

	int l_get_enum_value(lua_State *l)
	{
		const char *enumName = luaL_checkstring(l, 1);
		const char *valueName = luaL_checkstring(l, 2);
		lua_pushinteger(l, EnumNameTable::GetValue(enumName, valueName));
		return 1;
	}

	int l_request_profile_frame(lua_State *l)
	{
		// An argument of nil is treated like a missing one, so scripts can pass an optional path
		// straight on.
		const std::string path = lua_gettop(l) >= 1 && !lua_isnil(l, 1) ? luaL_checkstring(l, 1) : "";
		if (Kx::app)
			Kx::app->RequestProfileFrame(path);
		return 0;
	}

	// ---- projections

	struct Hud {
		// Both pointers are borrowed from the running game. RequireHud fetches them afresh for
		// each call, and they should not be kept beyond it.
		const Body *player;
		WorldView *view;
	};

	// The running game's player ship and world view; a Lua error naming the function without.
	Hud RequireHud(lua_State *l, const char *function)
	{
		WorldView *view = nullptr;
		const Body *player = nullptr;
		if (Kx::game) {
			// Kx::player is preferred, with the game's own player as the fallback.
			player = Kx::player ? Kx::player : Kx::game->GetPlayer();
			if (Kx::game->GetViews())
				view = dynamic_cast<WorldView *>(Kx::game->GetViews()->Get(GameViews::Index::World));
		}
		// Also covers a view that is not a WorldView, for which the dynamic_cast gives null. As
		// the error does not return, callers may use both members without a test.
		if (!player || !view)
			luaL_error(l, "%s: no game is running", function);
		return { player, view };
	}

	// The on-screen test in the world view's own screen, whose size its projections use.
	int PushScreen(lua_State *l, const Hud &hud, const vector3d &projection)
	{
		const CameraContext *camera = hud.view->GetCameraContext();
		// Without a camera context the screen counts as 0 by 0.
		const int width = camera ? int(camera->GetWidth()) : 0;
		const int height = camera ? int(camera->GetHeight()) : 0;
		return KxGui::PushOnScreenPositionDirection(l, projection, width, height);
	}

	int l_world_space_to_ship_space(lua_State *l)
	{
		const vector3d v = *LuaVector::CheckFromLua(l, 1);
		const Hud hud = RequireHud(l, "WorldSpaceToShipSpace");
		// The transpose of a rotation matrix is its inverse, so this undoes the ship's
		// orientation. Only the rotation is undone: the ship's position is not subtracted, so pass
		// a direction or an offset from the ship, not a world position.
		LuaVector::PushToLua(l, hud.player->GetOrient().Transpose() * v);
		return 1;
	}

	int l_ship_space_to_screen_space(lua_State *l)
	{
		const vector3d v = *LuaVector::CheckFromLua(l, 1);
		const Hud hud = RequireHud(l, "ShipSpaceToScreenSpace");
		// The ship's orientation turns the vector out of ship space before the view projects it.
		// The interpolated orientation is used here, unlike in l_world_space_to_ship_space.
		LuaVector::PushToLua(l, hud.view->ProjectRelDirection(hud.player->GetInterpOrient() * v));
		return 1;
	}

	int l_camera_space_to_screen_space(lua_State *l)
	{
		const vector3d v = *LuaVector::CheckFromLua(l, 1);
		const Hud hud = RequireHud(l, "CameraSpaceToScreenSpace");
		LuaVector::PushToLua(l, hud.view->CameraSpaceToScreenSpace(v));
		return 1;
	}

	int l_project_rel_position(lua_State *l)
	{
		const vector3d v = *LuaVector::CheckFromLua(l, 1);
		const Hud hud = RequireHud(l, "ProjectRelPosition");
		// The argument is an offset from the player's ship; the ship's interpolated position is
		// added before the view projects the sum.
		return PushScreen(l, hud, hud.view->ProjectRelPosition(v + hud.player->GetInterpPosition()));
	}

	int l_project_rel_direction(lua_State *l)
	{
		const vector3d v = *LuaVector::CheckFromLua(l, 1);
		const Hud hud = RequireHud(l, "ProjectRelDirection");
		// Only the direction counts, so (0, 0, 5) is projected as (0, 0, 1). A vector shorter than
		// 1e-9 (1e-18 squared) has no usable direction, and normalising it would divide by nearly
		// zero; the x axis stands in.
		const vector3d dir = v.LengthSqr() < 1e-18 ? vector3d(1.0, 0.0, 0.0) : v.Normalized();
		return PushScreen(l, hud, hud.view->ProjectRelDirection(dir));
	}

	int l_get_body_projected_screen_position(lua_State *l)
	{
		const Body *body = LuaObject<Body>::CheckFromLua(1);
		const Hud hud = RequireHud(l, "GetBodyProjectedScreenPosition");
		return PushScreen(l, hud, hud.view->GetBodyProjectedScreenPosition(body));
	}

	int l_get_target_indicator_screen_position(lua_State *l)
	{
		const Body *body = LuaObject<Body>::CheckFromLua(1);
		const Hud hud = RequireHud(l, "GetTargetIndicatorScreenPosition");
		return PushScreen(l, hud, hud.view->GetTargetIndicatorScreenPosition(body));
	}

	// ---- attributes

	int l_attr_rand(lua_State *)
	{
		LuaObject<Random>::PushToLua(&Kx::GetRandom());
		return 1;
	}

	int l_attr_ticks(lua_State *l)
	{
		// Milliseconds since SDL was initialised.
		lua_pushinteger(l, lua_Integer(SDL_GetTicks()));
		return 1;
	}

	int l_attr_time(lua_State *l)
	{
		lua_pushnumber(l, Kx::app ? Kx::app->GetTotalTime() : 0.0);
		return 1;
	}

	int l_attr_now_time(lua_State *l)
	{
		const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
		// Nanoseconds to milliseconds to seconds: 1500000000 becomes 1500 and then 1.5. The steady
		// clock has no fixed starting point, so only the difference between two readings means
		// anything, but it never runs backwards.
		lua_pushnumber(l, double(ns.count()) / 1e6 / 1000.0);
		return 1;
	}

	int l_attr_frame_time(lua_State *l)
	{
		lua_pushnumber(l, Kx::frameTime);
		return 1;
	}

	int l_attr_kxgui(lua_State *l)
	{
		// Scripts get nil while there is no user interface, so they can test for it.
		if (!Kx::ui) {
			lua_pushnil(l);
			return 1;
		}
		LuaObject<KxGui::Instance>::PushToLua(Kx::ui);
		return 1;
	}

	int l_attr_version(lua_State *l)
	{
		lua_pushstring(l, "20260203");
		return 1;
	}

	// The options are the player's: untrusted scripts (mods, the console) read them but do not
	// change them, so nothing of theirs reaches "config.ini" through the options either.
	int l_refuse_players_option(lua_State *l)
	{
		// Takes the place of every setter listed in the untrusted table. One function serves them
		// all because the name in the message is looked up at the time of the call.
		return luaL_error(l, "%s: the game's options are the player's: a script keeps its own settings in a "
							 "section of its own (Game.SetConfig*)",
			kx_lua_guarded_name(l));
	}

} // namespace

void LuaEngine::Register()
{
	// The table ends with a null pair, as luaL_Reg lists do, so new rows go above it. The names
	// are what scripts call and need not match the C++ ones.
	static const luaL_Reg methods[] = {
		{ "Quit", l_quit },
		{ "SetShowDebugInfo", l_set_show_debug_info },
		{ "SettingsGetBool", l_settings_get_bool },
		{ "SettingsGetInt", l_settings_get_int },
		{ "SettingsGetFloat", l_settings_get_float },
		{ "SettingsGetString", l_settings_get_string },
		{ "SettingsSetBool", l_settings_set_bool },
		{ "SettingsSetInt", l_settings_set_int },
		{ "SettingsSetFloat", l_settings_set_float },
		{ "SettingsSetString", l_settings_set_string },
		{ "SaveSettings", l_save_settings },
		{ "GetVideoModeList", l_get_video_mode_list },
		{ "GetMaximumAASamples", l_get_maximum_aa_samples },
		{ "GetVideoResolution", l_get_video_resolution },
		{ "SetVideoResolution", l_set_video_resolution },
		{ "GetFullscreen", Fullscreen::Get },
		{ "SetFullscreen", Fullscreen::Set },
		{ "GetDisableScreenshotInfo", DisableScreenshotInfo::Get },
		{ "SetDisableScreenshotInfo", DisableScreenshotInfo::Set },
		{ "GetVSyncEnabled", VSyncEnabled::Get },
		{ "SetVSyncEnabled", VSyncEnabled::Set },
		{ "GetTextureCompressionEnabled", TextureCompressionEnabled::Get },
		{ "SetTextureCompressionEnabled", TextureCompressionEnabled::Set },
		{ "GetMultisampling", l_get_multisampling },
		{ "SetMultisampling", l_set_multisampling },
		{ "GetGpuJobsEnabled", GpuJobsEnabled::Get },
		{ "SetGpuJobsEnabled", GpuJobsEnabled::Set },
		{ "GetRealisticScattering", l_get_realistic_scattering },
		{ "SetRealisticScattering", l_set_realistic_scattering },
		{ "GetPlanetDetailLevel", l_get_planet_detail_level },
		{ "SetPlanetDetailLevel", l_set_planet_detail_level },
		{ "GetCityDetailLevel", l_get_city_detail_level },
		{ "SetCityDetailLevel", l_set_city_detail_level },
		{ "GetDisplayNavTunnels", DisplayNavTunnels::Get },
		{ "SetDisplayNavTunnels", DisplayNavTunnels::Set },
		{ "GetDisplaySpeedLines", DisplaySpeedLines::Get },
		{ "SetDisplaySpeedLines", DisplaySpeedLines::Set },
		{ "GetCockpitEnabled", CockpitEnabled::Get },
		{ "SetCockpitEnabled", CockpitEnabled::Set },
		{ "GetAnisoFiltering", AnisoFiltering::Get },
		{ "SetAnisoFiltering", AnisoFiltering::Set },
		{ "GetAutosaveEnabled", AutosaveEnabled::Get },
		{ "SetAutosaveEnabled", AutosaveEnabled::Set },
		{ "GetResetViewOnHyperspaceExit", ResetViewOnHyperspaceExit::Get },
		{ "SetResetViewOnHyperspaceExit", ResetViewOnHyperspaceExit::Set },
		{ "GetDisplayHudTrails", DisplayHudTrails::Get },
		{ "SetDisplayHudTrails", DisplayHudTrails::Set },
		{ "GetConfirmQuit", ConfirmQuit::Get },
		{ "SetConfirmQuit", ConfirmQuit::Set },
		{ "SetAmountStars", l_set_amount_stars },
		{ "GetAmountStars", l_get_amount_stars },
		{ "SetStarFieldStarSizeFactor", l_set_star_field_star_size_factor },
		{ "GetStarFieldStarSizeFactor", l_get_star_field_star_size_factor },
		{ "GetMasterMuted", l_get_master_muted },
		{ "SetMasterMuted", l_set_master_muted },
		{ "GetMasterVolume", l_get_master_volume },
		{ "SetMasterVolume", l_set_master_volume },
		{ "GetEffectsMuted", l_get_effects_muted },
		{ "SetEffectsMuted", l_set_effects_muted },
		{ "GetEffectsVolume", l_get_effects_volume },
		{ "SetEffectsVolume", l_set_effects_volume },
		{ "GetMusicMuted", l_get_music_muted },
		{ "SetMusicMuted", l_set_music_muted },
		{ "GetMusicVolume", l_get_music_volume },
		{ "SetMusicVolume", l_set_music_volume },
		{ "CanBrowseUserFolder", l_can_browse_user_folder },
		{ "OpenBrowseUserFolder", l_open_browse_user_folder },
		{ "GetModel", l_get_model },
		{ "IsIntroZooming", l_is_intro_zooming },
		{ "GetIntroCurrentModelName", l_get_intro_current_model_name },
		{ "WorldSpaceToShipSpace", l_world_space_to_ship_space },
		{ "ShipSpaceToScreenSpace", l_ship_space_to_screen_space },
		{ "CameraSpaceToScreenSpace", l_camera_space_to_screen_space },
		{ "ProjectRelPosition", l_project_rel_position },
		{ "ProjectRelDirection", l_project_rel_direction },
		{ "GetBodyProjectedScreenPosition", l_get_body_projected_screen_position },
		{ "GetTargetIndicatorScreenPosition", l_get_target_indicator_screen_position },
		{ "GetEnumValue", l_get_enum_value },
		{ "RequestProfileFrame", l_request_profile_frame },
		{ nullptr, nullptr },
	};
	// These are functions too, not stored values: each pushes one result worked out when it is
	// called.
	static const luaL_Reg attrs[] = {
		{ "rand", l_attr_rand },
		{ "ticks", l_attr_ticks },
		{ "time", l_attr_time },
		{ "nowTime", l_attr_now_time },
		{ "frameTime", l_attr_frame_time },
		{ "kxgui", l_attr_kxgui },
		{ "version", l_attr_version },
		{ nullptr, nullptr },
	};
	// Names here repeat those of setters in the methods table. A new setter for a player's option
	// needs a row in both, or untrusted scripts are not refused it. The getters are left out on
	// purpose, since reading is allowed.
	static const luaL_Reg untrusted[] = {
		{ "SettingsSetBool", l_refuse_players_option },
		{ "SettingsSetInt", l_refuse_players_option },
		{ "SettingsSetFloat", l_refuse_players_option },
		{ "SettingsSetString", l_refuse_players_option },
		{ "SetVideoResolution", l_refuse_players_option },
		{ "SetFullscreen", l_refuse_players_option },
		{ "SetDisableScreenshotInfo", l_refuse_players_option },
		{ "SetVSyncEnabled", l_refuse_players_option },
		{ "SetTextureCompressionEnabled", l_refuse_players_option },
		{ "SetMultisampling", l_refuse_players_option },
		{ "SetGpuJobsEnabled", l_refuse_players_option },
		{ "SetRealisticScattering", l_refuse_players_option },
		{ "SetPlanetDetailLevel", l_refuse_players_option },
		{ "SetCityDetailLevel", l_refuse_players_option },
		{ "SetDisplayNavTunnels", l_refuse_players_option },
		{ "SetDisplaySpeedLines", l_refuse_players_option },
		{ "SetCockpitEnabled", l_refuse_players_option },
		{ "SetAnisoFiltering", l_refuse_players_option },
		{ "SetAutosaveEnabled", l_refuse_players_option },
		{ "SetResetViewOnHyperspaceExit", l_refuse_players_option },
		{ "SetDisplayHudTrails", l_refuse_players_option },
		{ "SetConfirmQuit", l_refuse_players_option },
		{ "SetAmountStars", l_refuse_players_option },
		{ "SetStarFieldStarSizeFactor", l_refuse_players_option },
		{ "SetMasterMuted", l_refuse_players_option },
		{ "SetMasterVolume", l_refuse_players_option },
		{ "SetEffectsMuted", l_refuse_players_option },
		{ "SetEffectsVolume", l_refuse_players_option },
		{ "SetMusicMuted", l_refuse_players_option },
		{ "SetMusicVolume", l_refuse_players_option },
		{ nullptr, nullptr },
	};
	LuaModuleTable::Publish("Engine", methods, attrs, false, untrusted);
}
