/*
 * Builds the Lua module "Input", through which scripts inspect, register and save key and axis
 * bindings, query joysticks and create input frames. Most functions fetch the game's input manager
 * through RequireManager and hand scripts small wrapper objects built from an id or an index,
 * while the bindings themselves stay in the manager. Script functions connected to input signals
 * are recorded by ConnectCallback in a shared Lua table, keyed by the function, so that
 * DisconnectCallback can find them again. Register must run first, as it creates that table and
 * the classes; Uninit disconnects whatever is still recorded and releases the table.
 */
#include "game/LuaInput.h"
#include "lua/LuaUtils.h"

#include "core/Log.h"
#include "core/files/GameConfig.h"
#include "game/Kx.h"
#include "game/LuaInputAction.h"
#include "game/LuaInputFrame.h"
#include "game/LuaJoystickInfo.h"
#include "game/LuaModuleTable.h"
#include "input/InputManager.h"
#include "input/Joysticks.h"
#include "lua/LuaInputConversions.h"
#include "lua/LuaMetaType.h"
#include "lua/LuaObject.h"
#include "lua/LuaTrustForms.h"

#include <SDL_keyboard.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// CreateClass passes this string to LuaMetaType as the type's name, so each wrapper class needs
// its own distinct one.
template <>
const char *LuaObject<LuaInputAction>::s_type = "LuaInputAction";
template <>
const char *LuaObject<LuaInputAxis>::s_type = "LuaInputAxis";
template <>
const char *LuaObject<LuaInputFrame>::s_type = "LuaInputFrame";
template <>
const char *LuaObject<LuaInputCallback>::s_type = "LuaInputCallback";
template <>
const char *LuaObject<LuaJoystickInfo>::s_type = "LuaJoystickInfo";

// Maps each script function to an array of LuaInputCallback objects, one per connection made with
// it. Valid from Register until Uninit; DisconnectCallback does nothing outside that span.
LuaRef LuaInput::callbackTable;

// clang-format off
const LuaInput::KeyName LuaInput::keyNames[kKeyNameCount] = {
	{ "exclaim", SDLK_EXCLAIM }, { "quotedbl", SDLK_QUOTEDBL }, { "hash", SDLK_HASH },
	{ "percent", SDLK_PERCENT }, { "dollar", SDLK_DOLLAR }, { "ampersand", SDLK_AMPERSAND },
	{ "quote", SDLK_QUOTE }, { "leftparen", SDLK_LEFTPAREN }, { "rightparen", SDLK_RIGHTPAREN },
	{ "asterisk", SDLK_ASTERISK }, { "plus", SDLK_PLUS }, { "comma", SDLK_COMMA },
	{ "minus", SDLK_MINUS }, { "period", SDLK_PERIOD }, { "slash", SDLK_SLASH },
	{ "colon", SDLK_COLON }, { "semicolon", SDLK_SEMICOLON }, { "less", SDLK_LESS },
	{ "equals", SDLK_EQUALS }, { "greater", SDLK_GREATER }, { "question", SDLK_QUESTION },
	{ "at", SDLK_AT }, { "leftbracket", SDLK_LEFTBRACKET }, { "backslash", SDLK_BACKSLASH },
	{ "rightbracket", SDLK_RIGHTBRACKET }, { "caret", SDLK_CARET }, { "underscore", SDLK_UNDERSCORE },
	{ "backquote", SDLK_BACKQUOTE }, { "return", SDLK_RETURN }, { "escape", SDLK_ESCAPE },
	{ "backspace", SDLK_BACKSPACE }, { "tab", SDLK_TAB }, { "space", SDLK_SPACE },
	{ "capslock", SDLK_CAPSLOCK }, { "printscreen", SDLK_PRINTSCREEN }, { "scrolllock", SDLK_SCROLLLOCK },
	{ "pause", SDLK_PAUSE }, { "insert", SDLK_INSERT }, { "home", SDLK_HOME },
	{ "pageup", SDLK_PAGEUP }, { "delete", SDLK_DELETE }, { "end", SDLK_END },
	{ "pagedown", SDLK_PAGEDOWN }, { "right", SDLK_RIGHT }, { "left", SDLK_LEFT },
	{ "down", SDLK_DOWN }, { "up", SDLK_UP }, { "numlockclear", SDLK_NUMLOCKCLEAR },
	{ "kp_divide", SDLK_KP_DIVIDE }, { "kp_multiply", SDLK_KP_MULTIPLY }, { "kp_minus", SDLK_KP_MINUS },
	{ "kp_plus", SDLK_KP_PLUS }, { "kp_enter", SDLK_KP_ENTER }, { "kp_1", SDLK_KP_1 },
	{ "kp_2", SDLK_KP_2 }, { "kp_3", SDLK_KP_3 }, { "kp_4", SDLK_KP_4 },
	{ "kp_5", SDLK_KP_5 }, { "kp_6", SDLK_KP_6 }, { "kp_7", SDLK_KP_7 },
	{ "kp_8", SDLK_KP_8 }, { "kp_9", SDLK_KP_9 }, { "kp_0", SDLK_KP_0 },
	{ "kp_period", SDLK_KP_PERIOD }, { "lctrl", SDLK_LCTRL }, { "lshift", SDLK_LSHIFT },
	{ "lalt", SDLK_LALT }, { "lgui", SDLK_LGUI }, { "rctrl", SDLK_RCTRL },
	{ "rshift", SDLK_RSHIFT }, { "ralt", SDLK_RALT }, { "rgui", SDLK_RGUI },
	{ "f1", SDLK_F1 }, { "f2", SDLK_F2 }, { "f3", SDLK_F3 }, { "f4", SDLK_F4 },
	{ "f5", SDLK_F5 }, { "f6", SDLK_F6 }, { "f7", SDLK_F7 }, { "f8", SDLK_F8 },
	{ "f9", SDLK_F9 }, { "f10", SDLK_F10 }, { "f11", SDLK_F11 }, { "f12", SDLK_F12 },
	{ "a", SDLK_a }, { "b", SDLK_b }, { "c", SDLK_c }, { "d", SDLK_d }, { "e", SDLK_e },
	{ "f", SDLK_f }, { "g", SDLK_g }, { "h", SDLK_h }, { "i", SDLK_i }, { "j", SDLK_j },
	{ "k", SDLK_k }, { "l", SDLK_l }, { "m", SDLK_m }, { "n", SDLK_n }, { "o", SDLK_o },
	{ "p", SDLK_p }, { "q", SDLK_q }, { "r", SDLK_r }, { "s", SDLK_s }, { "t", SDLK_t },
	{ "u", SDLK_u }, { "v", SDLK_v }, { "w", SDLK_w }, { "x", SDLK_x }, { "y", SDLK_y },
	{ "z", SDLK_z },
	{ "0", SDLK_0 }, { "1", SDLK_1 }, { "2", SDLK_2 }, { "3", SDLK_3 }, { "4", SDLK_4 },
	{ "5", SDLK_5 }, { "6", SDLK_6 }, { "7", SDLK_7 }, { "8", SDLK_8 }, { "9", SDLK_9 },
};
// clang-format on

Input::Manager &LuaInput::RequireManager(lua_State *l, const char *function)
{
	// luaL_error does not return, so the dereference below is reached only with a manager present.
	// The function name passed in becomes the prefix of the script's error message.
	if (!Kx::input)
		luaL_error(l, "%s: the program has no game input manager", function);
	return *Kx::input;
}

namespace {

	using Input::Manager;

	// Tells a missing argument from an explicit nil: f() has a stack top of 0 and gives false for
	// index 1, while f(nil) has a top of 1 and gives true.
	bool Present(lua_State *l, int index)
	{
		return lua_gettop(l) >= index;
	}

	int PushBool(lua_State *l, bool value)
	{
		lua_pushboolean(l, value);
		return 1;
	}

	// An index into the joystick list, read as an unsigned 32-bit number; -1 when out of range.
	int JoystickIndex(lua_State *l, int arg)
	{
		// The cast folds the negative check into the upper bound: -1 becomes 4294967295, which is
		// never below the list's size. Indices count from 0, unlike Lua arrays, so with two
		// joysticks 0 and 1 are accepted and 2 gives -1.
		const uint32_t index = uint32_t(kx_lua_check_int32(l, arg));
		return index < Input::GetJoysticks().size() ? int(index) : -1;
	}

	int l_input_enable_bindings(lua_State *l)
	{
		Manager &input = LuaInput::RequireManager(l, "Input.EnableBindings");
		// Called without an argument this enables the bindings. An explicit nil counts as present
		// and converts to false, so it disables them.
		input.enableBindings = !Present(l, 1) || lua_toboolean(l, 1);
		return 0;
	}

	int l_input_get_binding_pages(lua_State *l)
	{
		// A copy: each push allocates, and a finaliser run there may register bindings.
		const std::map<std::string, Input::BindingPage> pages = LuaInput::RequireManager(l, "Input.GetBindingPages").bindingPages;
		// The result is an array of page tables, each with "id" and "type" fields beside its
		// groups at 1, 2, 3 and so on; groups hold their bindings the same way. Pages come out in
		// the map's order, sorted by id, not in the order of registration.
		lua_newtable(l);
		lua_Integer pageIndex = 0;
		for (const auto &[pageId, page] : pages) {
			lua_newtable(l);
			LuaPush(l, pageId);
			lua_setfield(l, -2, "id");
			lua_pushliteral(l, "page");
			lua_setfield(l, -2, "type");
			lua_Integer groupIndex = 0;
			for (const auto &[groupId, group] : page) {
				lua_newtable(l);
				LuaPush(l, groupId);
				lua_setfield(l, -2, "id");
				lua_pushliteral(l, "group");
				lua_setfield(l, -2, "type");
				lua_Integer bindingIndex = 0;
				for (const auto &[bindingId, kind] : group) {
					// The group stores just the id and its kind, so the kind decides which wrapper
					// class the script receives.
					if (kind == Input::BINDING_AXIS)
						LuaObject<LuaInputAxis>::PushToLua(LuaInputAxis(bindingId));
					else
						LuaObject<LuaInputAction>::PushToLua(LuaInputAction(bindingId));
					// Stores the wrapper in the group table, now one below the top, and pops it,
					// which leaves the group table on top for the next binding.
					lua_rawseti(l, -2, ++bindingIndex);
				}
				lua_rawseti(l, -2, ++groupIndex);
			}
			lua_rawseti(l, -2, ++pageIndex);
		}
		return 1;
	}

	int l_input_get_action_binding(lua_State *l)
	{
		const std::string id = luaL_checkstring(l, 1);
		// An unknown id gives nil rather than an error, so scripts can use this call to test
		// whether an action is registered.
		if (!LuaInput::RequireManager(l, "Input.GetActionBinding").HasActionBinding(id)) {
			lua_pushnil(l);
			return 1;
		}
		LuaObject<LuaInputAction>::PushToLua(LuaInputAction(id));
		return 1;
	}

	int l_input_get_axis_binding(lua_State *l)
	{
		const std::string id = luaL_checkstring(l, 1);
		if (!LuaInput::RequireManager(l, "Input.GetAxisBinding").HasAxisBinding(id)) {
			lua_pushnil(l);
			return 1;
		}
		LuaObject<LuaInputAxis>::PushToLua(LuaInputAxis(id));
		return 1;
	}

	int l_input_get_key_name(lua_State *l)
	{
		// Takes the numeric codes found in Input.keys. SDL's codes for keys without a character,
		// such as the arrows, are large numbers with a high bit set, but they still fit a signed
		// 32-bit integer.
		lua_pushstring(l, SDL_GetKeyName(SDL_Keycode(int32_t(kx_lua_check_int32(l, 1)))));
		return 1;
	}

	int l_input_get_joystick_count(lua_State *l)
	{
		lua_pushinteger(l, lua_Integer(Input::GetJoysticks().size()));
		return 1;
	}

	int l_input_get_joystick_name(lua_State *l)
	{
		const int index = JoystickIndex(l, 1);
		if (index < 0) {
			lua_pushnil(l);
			return 1;
		}
		LuaPush(l, Input::JoystickName(index));
		return 1;
	}

	int l_input_is_joystick_connected(lua_State *l)
	{
		const int index = JoystickIndex(l, 1);
		// A list entry may have a null handle, so an index that GetJoystickCount covers can still
		// be reported as not connected. An index out of range gives false, not nil.
		return PushBool(l, index >= 0 && Input::GetJoysticks()[size_t(index)].joystick != nullptr);
	}

	int l_input_get_joystick(lua_State *l)
	{
		const int index = JoystickIndex(l, 1);
		if (index < 0) {
			lua_pushnil(l);
			return 1;
		}
		LuaObject<LuaJoystickInfo>::PushToLua(LuaJoystickInfo(index));
		return 1;
	}

	int l_input_save_joystick_config(lua_State *l)
	{
		const int index = JoystickIndex(l, 1);
		if (!Kx::config)
			return luaL_error(l, "Input.SaveJoystickConfig: the program has no game configuration");
		// An index out of range is ignored silently, whereas a missing configuration has already
		// raised an error above.
		if (index >= 0)
			Input::SaveJoystickConfig(index, *Kx::config);
		return 0;
	}

	int l_input_save_binding(lua_State *l)
	{
		Manager &input = LuaInput::RequireManager(l, "Input.SaveBinding");
		// The argument's class selects the branch. A value that is neither an action nor an axis
		// object is ignored without an error.
		if (LuaInputAction *action = LuaObject<LuaInputAction>::GetFromLua(1))
			input.SaveActionBinding(*input.GetActionBinding(action->id), action->id);
		else if (LuaInputAxis *axis = LuaObject<LuaInputAxis>::GetFromLua(1))
			input.SaveAxisBinding(*input.GetAxisBinding(axis->id), axis->id);
		return 0;
	}

	int l_input_get_mouse_y_inverted(lua_State *l)
	{
		return PushBool(l, LuaInput::RequireManager(l, "Input.GetMouseYInverted").mouseYInverted);
	}

	int l_input_set_mouse_y_inverted(lua_State *l)
	{
		Manager &input = LuaInput::RequireManager(l, "Input.SetMouseYInverted");
		// Omitting the argument is an error here, unlike in EnableBindings, but an explicit nil
		// passes the test and is stored as false.
		if (!Present(l, 1))
			return luaL_error(l, "SetMouseYInverted takes one boolean argument");
		input.SetMouseYInverted(lua_toboolean(l, 1));
		return 0;
	}

	int l_input_get_joystick_enabled(lua_State *l)
	{
		return PushBool(l, LuaInput::RequireManager(l, "Input.GetJoystickEnabled").joystickEnabled);
	}

	int l_input_set_joystick_enabled(lua_State *l)
	{
		Manager &input = LuaInput::RequireManager(l, "Input.SetJoystickEnabled");
		if (!Present(l, 1))
			return luaL_error(l, "SetJoystickEnabled takes one boolean argument");
		input.SetJoystickEnabled(lua_toboolean(l, 1));
		return 0;
	}

	// What untrusted scripts get in place of the functions that store the player's settings.
	int l_input_refuse_players_setting(lua_State *l)
	{
		// One function stands in for several entries of the untrusted list, so the name for the
		// message is looked up from the running call instead of being written here.
		return luaL_error(l, "%s: the player's bindings and devices are the player's settings", kx_lua_guarded_name(l));
	}

	int l_input_get_mouse_captured(lua_State *l)
	{
		return PushBool(l, LuaInput::RequireManager(l, "Input.GetMouseCaptured").mouseCaptured);
	}

	int l_input_create_input_frame(lua_State *l)
	{
		const std::string id = luaL_checkstring(l, 1);
		Manager &input = LuaInput::RequireManager(l, "Input.CreateInputFrame");
		// Frames are not modal unless the second argument is given and true; as usual in Lua, 0
		// and the empty string count as true.
		const bool modal = !lua_isnoneornil(l, 2) && lua_toboolean(l, 2);
		LuaObject<LuaInputFrame>::PushToLua(LuaInputFrame(&input, id, modal));
		return 1;
	}

	// The group a registration goes into: the first two segments of the dotted path, page and
	// group, created when missing. Null for a path that names no group.
	Input::BindingGroup *FindGroup(Manager &input, const std::string &path)
	{
		// Runs of dots are one separator; a leading dot names the page with the empty id, and
		// segments after the group are ignored.
		std::vector<std::string> parts;
		// For "a..b.c" the loop takes "a", skips both dots, takes "b" and stops, leaving c unread.
		// For "a." it finds nothing after the dot and ends with one part, so the result is null.
		size_t at = 0;
		if (!path.empty() && path[0] == '.')
			parts.emplace_back();
		while (parts.size() < 2 && at < path.size()) {
			const size_t begin = path.find_first_not_of('.', at);
			if (begin == std::string::npos)
				break;
			// find gives npos when no dot follows; clamping it to the path's length lets the last
			// segment run to the end and makes the loop condition stop there.
			const size_t end = std::min(path.find('.', begin), path.size());
			parts.push_back(path.substr(begin, end - begin));
			at = end;
		}
		if (parts.size() < 2)
			return nullptr;
		// The subscripts insert a missing page or group, so calling this changes the manager. The
		// register functions call it after reading their chords, so an error raised while reading
		// those creates no empty group.
		return &input.bindingPages[parts[0]][parts[1]];
	}

	int l_input_register_action_binding(lua_State *l)
	{
		const char *name = "Input.RegisterActionBinding";
		const std::string id = luaL_checkstring(l, 1);
		const std::string path = luaL_checkstring(l, 2);
		Manager &input = LuaInput::RequireManager(l, name);
		// The first registration wins: a later call with the same id gets the existing action
		// back, and its path and chords have no effect.
		if (input.HasActionBinding(id)) {
			Log::Info("LuaInput: action binding {} already exists, not overwriting.", id);
			LuaObject<LuaInputAction>::PushToLua(LuaInputAction(id));
			return 1;
		}
		InputBindings::KeyChord binding, binding2;
		// An omitted or nil chord keeps its default-constructed value, so a script can pass nil
		// here and still give a second chord as argument 4.
		if (lua_gettop(l) > 2 && !lua_isnil(l, 3))
			LuaInput::PullKeyChord(l, 3, binding);
		if (lua_gettop(l) > 3 && !lua_isnil(l, 4))
			LuaInput::PullKeyChord(l, 4, binding2);
		Input::BindingGroup *group = FindGroup(input, path);
		if (!group)
			return luaL_error(l, "%s: '%s' names no group (a page and a group joined by '.')", name, path.c_str());
		// The manager tracks actions and axes separately, but a group has one kind per id. Without
		// this test an id already listed here as an axis could be registered as an action too.
		// Other groups are not searched.
		auto held = group->find(id);
		if (held != group->end() && held->second != Input::BINDING_ACTION)
			return luaL_error(l, "%s: '%s' is an axis in group '%s'", name, id.c_str(), path.c_str());
		input.AddActionBinding(id, *group, InputBindings::Action(binding, binding2));
		LuaObject<LuaInputAction>::PushToLua(LuaInputAction(id));
		return 1;
	}

	int l_input_register_axis_binding(lua_State *l)
	{
		const char *name = "Input.RegisterAxisBinding";
		const std::string id = luaL_checkstring(l, 1);
		const std::string path = luaL_checkstring(l, 2);
		Manager &input = LuaInput::RequireManager(l, name);
		// As with actions, an existing axis is returned unchanged and the remaining arguments are
		// not applied.
		if (input.HasAxisBinding(id)) {
			Log::Info("LuaInput: axis binding {} already exists, not overwriting.", id);
			LuaObject<LuaInputAxis>::PushToLua(LuaInputAxis(id));
			return 1;
		}
		// Scripts pass the positive chord, the negative chord and then the joystick axis as
		// arguments 3 to 5, while the Axis constructor further down takes the joystick axis first.
		// Each may be nil or left out.
		InputBindings::KeyChord positive, negative;
		InputBindings::JoyAxis axis;
		if (lua_gettop(l) > 2 && !lua_isnil(l, 3))
			LuaInput::PullKeyChord(l, 3, positive);
		if (lua_gettop(l) > 3 && !lua_isnil(l, 4))
			LuaInput::PullKeyChord(l, 4, negative);
		if (lua_gettop(l) > 4 && !lua_isnil(l, 5))
			LuaInput::PullJoyAxis(l, 5, axis);
		Input::BindingGroup *group = FindGroup(input, path);
		if (!group)
			return luaL_error(l, "%s: '%s' names no group (a page and a group joined by '.')", name, path.c_str());
		auto held = group->find(id);
		if (held != group->end() && held->second != Input::BINDING_AXIS)
			return luaL_error(l, "%s: '%s' is an action in group '%s'", name, id.c_str(), path.c_str());
		input.AddAxisBinding(id, *group, InputBindings::Axis(axis, positive, negative));
		LuaObject<LuaInputAxis>::PushToLua(LuaInputAxis(id));
		return 1;
	}

	// Disconnects each callback object in the array at the given stack index but leaves the array
	// itself as it was; dropping it from callbackTable is up to the caller. Leaves the stack
	// balanced.
	void DisconnectList(lua_State *l, int list)
	{
		const lua_Integer n = lua_Integer(lua_rawlen(l, list));
		for (lua_Integer i = 1; i <= n; ++i) {
			lua_rawgeti(l, list, i);
			if (LuaInputCallback *callback = LuaObject<LuaInputCallback>::GetFromLua(l, -1))
				callback->connection.disconnect();
			lua_pop(l, 1);
		}
	}

	// Undoes all connections recorded for the function in argument 2, whichever signals they
	// belong to; argument 1 is not read. Functions match by identity, so a script must pass the
	// same function value it connected, not a new closure with the same body.
	int l_input_disconnect_callback(lua_State *l)
	{
		if (!LuaInput::callbackTable.IsValid() || lua_isnoneornil(l, 2))
			return 0;
		LuaInput::callbackTable.PushCopyToStack(l);
		const int table = lua_gettop(l);
		lua_pushvalue(l, 2);
		lua_rawget(l, table);
		if (lua_istable(l, -1)) {
			// The connections must be cut before the entry is cleared, because the entry is how
			// they are found. Clearing it also lets the table stop holding the function, and a
			// later connect starts a fresh list.
			DisconnectList(l, lua_gettop(l));
			lua_pushvalue(l, 2);
			lua_pushnil(l);
			lua_rawset(l, table);
		}
		lua_settop(l, table - 1);
		return 0;
	}

	// Registers T under its s_type name. A null addMembers creates a class without members.
	template <typename T>
	void CreateClass(lua_State *l, void (*addMembers)(LuaMetaType &))
	{
		LuaMetaType metaType(LuaObject<T>::s_type);
		metaType.CreateMetaType(l);
		if (addMembers) {
			metaType.BeginMembers();
			addMembers(metaType);
			metaType.EndMembers();
		}
		LuaObjectBase::CreateClassFromMetaType(metaType);
	}

} // namespace

// Records a connection just made for the script function at stack index 2, so that
// DisconnectCallback and Uninit can cut it later. The caller must have that function at index 2;
// the stack is restored before returning.
void LuaInput::ConnectCallback(lua_State *l, const sigc::connection &connection)
{
	// Until the callback table records the connection, an error raised here (a memory error at an
	// allocation) disconnects it: a slot that no callback object records would keep its function's
	// reference beyond the state, whose close never reaches it, and a call that failed would leave
	// its function connected.
	struct Pending {
		sigc::connection connection;
		~Pending() { connection.disconnect(); }
	} pending { connection };
	luaL_checkstack(l, 6, "keeping an input callback");
	callbackTable.PushCopyToStack(l);
	const int table = lua_gettop(l);
	lua_pushvalue(l, 2);
	lua_rawget(l, table);
	// The first connection for this function creates its list. The list is pushed a second time
	// because lua_rawset pops the key and the value, and one reference must stay on top for the
	// code below.
	if (!lua_istable(l, -1)) {
		lua_pop(l, 1);
		lua_newtable(l);
		lua_pushvalue(l, 2);
		lua_pushvalue(l, -2);
		lua_rawset(l, table);
	}
	const int list = lua_gettop(l);
	// The object goes to Lua empty and gets its connection afterwards, through the pointer to the
	// instance Lua holds. Copies of a sigc::connection refer to the same slot, so disconnecting
	// through this one cuts the original.
	LuaObject<LuaInputCallback>::PushToLua(l, LuaInputCallback());
	LuaObject<LuaInputCallback>::GetFromLua(l, -1)->connection = connection;
	// Appends at length plus one, so a function connected twice has entries 1 and 2, and a single
	// DisconnectCallback cuts both.
	lua_rawseti(l, list, lua_Integer(lua_rawlen(l, list)) + 1);
	// Must stay after the append, which can still fail while allocating. Swapping in an empty
	// connection turns the guard's disconnect into a no-op, so the recorded connection survives
	// the return.
	pending.connection = sigc::connection();
	lua_settop(l, table - 1);
}

void LuaInput::Register()
{
	lua_State *l = Lua::manager->GetLuaState();
	static const luaL_Reg functions[] = {
		{ "EnableBindings", l_input_enable_bindings },
		{ "GetBindingPages", l_input_get_binding_pages },
		{ "GetActionBinding", l_input_get_action_binding },
		{ "GetAxisBinding", l_input_get_axis_binding },
		{ "GetKeyName", l_input_get_key_name },
		{ "GetJoystickCount", l_input_get_joystick_count },
		{ "GetJoystickName", l_input_get_joystick_name },
		{ "IsJoystickConnected", l_input_is_joystick_connected },
		{ "GetJoystick", l_input_get_joystick },
		{ "SaveJoystickConfig", l_input_save_joystick_config },
		{ "SaveBinding", l_input_save_binding },
		{ "GetMouseYInverted", l_input_get_mouse_y_inverted },
		{ "SetMouseYInverted", l_input_set_mouse_y_inverted },
		{ "GetJoystickEnabled", l_input_get_joystick_enabled },
		{ "SetJoystickEnabled", l_input_set_joystick_enabled },
		{ "GetMouseCaptured", l_input_get_mouse_captured },
		{ "CreateInputFrame", l_input_create_input_frame },
		{ "RegisterActionBinding", l_input_register_action_binding },
		{ "RegisterAxisBinding", l_input_register_axis_binding },
		{ "DisconnectCallback", l_input_disconnect_callback },
		{ nullptr, nullptr },
	};
	// The player's bindings and devices are the player's settings: untrusted scripts (mods, the
	// console) register and use bindings but do not store them into "config.ini".
	static const luaL_Reg untrusted[] = {
		{ "SaveJoystickConfig", l_input_refuse_players_setting },
		{ "SaveBinding", l_input_refuse_players_setting },
		{ "SetMouseYInverted", l_input_refuse_players_setting },
		{ "SetJoystickEnabled", l_input_refuse_players_setting },
		{ nullptr, nullptr },
	};
	// Fetches the CoreImports table from the registry, creating it if it does not exist yet. It
	// stays on the stack below the module until the final pop of this block.
	luaL_getsubtable(l, LUA_REGISTRYINDEX, "CoreImports");
	LuaObjectBase::CreateObject("Input", functions, nullptr, nullptr, false, untrusted);
	// Builds Input.keys, which maps names to SDL key codes. The two lua_setfield calls after the
	// loop work from the inside out: the first puts the keys table into the module, the second
	// puts the module into CoreImports.
	lua_createtable(l, 0, kKeyNameCount);
	for (const KeyName &key : keyNames) {
		lua_pushinteger(l, key.code);
		lua_setfield(l, -2, key.name);
	}
	lua_setfield(l, -2, "keys");
	lua_setfield(l, -2, "Input");
	lua_pop(l, 1);

	lua_newtable(l);
	// The reference keeps the table alive after the pop below, and scripts get no access to it
	// through the module.
	callbackTable = LuaRef(l, -1);
	lua_pop(l, 1);

	// Has no members: its instances sit in callbackTable and serve to carry a connection.
	CreateClass<LuaInputCallback>(l, nullptr);
	CreateClass<LuaInputAction>(l, &LuaInputAction::AddMembers);
	CreateClass<LuaInputAxis>(l, &LuaInputAxis::AddMembers);
	CreateClass<LuaJoystickInfo>(l, &LuaJoystickInfo::AddMembers);
	CreateClass<LuaInputFrame>(l, &LuaInputFrame::AddMembers);
}

// Cuts the recorded connections while the Lua state is still usable, so this has to run before the
// state is closed. A second call, or one without Register, returns at once.
void LuaInput::Uninit()
{
	if (!callbackTable.IsValid())
		return;
	lua_State *l = callbackTable.GetLua();
	callbackTable.PushCopyToStack();
	const int table = lua_gettop(l);
	lua_pushnil(l);
	// lua_next needs the previous key on top, so each round pops just the value. DisconnectList
	// does not modify this table, which keeps the traversal valid.
	while (lua_next(l, table)) {
		if (lua_istable(l, -1))
			DisconnectList(l, lua_gettop(l));
		lua_pop(l, 1);
	}
	lua_settop(l, table - 1);
	// Comes last because the walk above needs the table. From here on IsValid is false, so a late
	// DisconnectCallback returns without touching anything.
	callbackTable.Unref();
}
