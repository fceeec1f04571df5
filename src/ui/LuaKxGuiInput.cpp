// Methods of the Lua class "KxGui" that read or set input state (mouse, keys, captured bindings),
// reach the program around the interface (fonts, textures, data paths, sounds, the world view's
// switches) and the attributes with the screen size.

#include "ui/LuaKxGuiArgs.h"
#include "lua/LuaUtils.h"

#include "filesystem/FileSystem.h"
#include "filesystem/Paths.h"
#include "graphics/Renderer.h"
#include "input/InputManager.h"
#include "lua/LuaInputConversions.h"
#include "lua/LuaMetaType.h"
#include "lua/LuaObject.h"
#include "sound/Sound.h"
#include "ui/Instance.h"
#include "ui/KeyCapture.h"
#include "ui/RenderSVG.h"
#include "ui/ScriptServices.h"

#include <imgui_internal.h>

#include <SDL_keyboard.h>

#include <string>

// Defined with the class's registration.
template <>
const char *LuaObject<KxGui::Instance>::s_type;

namespace KxGui::Lua {

	namespace {

		// nil while nothing is captured; true, nil on Escape; true and the binding (pushed by
		// pushBinding) once one is captured.
		template <typename PushBinding>
		int PushCaptureResult(lua_State *l, CaptureResult result, PushBinding pushBinding)
		{
			if (result == CaptureResult::Nothing) {
				lua_pushnil(l);
				return 1;
			}
			lua_pushboolean(l, true);
			if (result == CaptureResult::Escape)
				lua_pushnil(l);
			else
				pushBinding();
			return 2;
		}

		int l_get_key_binding(lua_State *l)
		{
			InputBindings::KeyChord chord;
			LuaInput::PullKeyChord(l, 1, chord);
			const CaptureResult result = CaptureKeyChord(ImGui::GetIO(), GetScriptServices().input, chord);
			return PushCaptureResult(l, result, [&] { LuaInput::PushKeyChord(l, chord); });
		}

		int l_get_axis_binding(lua_State *l)
		{
			InputBindings::JoyAxis axis;
			const CaptureResult result = CaptureJoyAxis(ImGui::GetIO(), GetScriptServices().input, axis);
			return PushCaptureResult(l, result, [&] { LuaInput::PushJoyAxis(l, axis); });
		}

		int l_is_mouse_released(lua_State *l)
		{
			lua_pushboolean(l, ImGui::IsMouseReleased(CheckMouseButton(l, 1)));
			return 1;
		}

		int l_is_mouse_clicked(lua_State *l)
		{
			lua_pushboolean(l, ImGui::IsMouseClicked(CheckMouseButton(l, 1), false));
			return 1;
		}

		int l_is_mouse_double_clicked(lua_State *l)
		{
			lua_pushboolean(l, ImGui::IsMouseDoubleClicked(CheckMouseButton(l, 1)));
			return 1;
		}

		int l_is_mouse_down(lua_State *l)
		{
			lua_pushboolean(l, ImGui::IsMouseDown(CheckMouseButton(l, 1)));
			return 1;
		}

		int l_is_mouse_hovering_rect(lua_State *l)
		{
			const ImVec2 min = PullVec2(l, 1), max = PullVec2(l, 2);
			lua_pushboolean(l, ImGui::IsMouseHoveringRect(min, max, lua_toboolean(l, 3)));
			return 1;
		}

		int l_get_mouse_pos(lua_State *l)
		{
			PushVec2(l, ImGui::GetMousePos());
			return 1;
		}

		int l_get_mouse_wheel(lua_State *l)
		{
			lua_pushnumber(l, ImGui::GetIO().MouseWheel);
			return 1;
		}

		int l_get_mouse_clicked_pos(lua_State *l)
		{
			PushVec2(l, ImGui::GetIO().MouseClickedPos[CheckMouseButton(l, 1)]);
			return 1;
		}

		// key is an SDL key code; this ImGui keeps key state by scan code.
		int l_is_key_released(lua_State *l)
		{
			const SDL_Scancode scancode = SDL_GetScancodeFromKey(SDL_Keycode(kx_lua_check_int32(l, 1)));
			lua_pushboolean(l, scancode != SDL_SCANCODE_UNKNOWN && ImGui::IsKeyReleased(int(scancode)));
			return 1;
		}

		int l_capture_mouse_from_app(lua_State *l)
		{
			ImGui::CaptureMouseFromApp(lua_toboolean(l, 1));
			return 0;
		}

		int l_clear_mouse(lua_State *)
		{
			if (Input::Manager *input = GetScriptServices().input)
				input->ClearMouse();
			return 0;
		}

		int l_set_mouse_button_state(lua_State *l)
		{
			const lua_Integer button = kx_lua_check_int32(l, 1);
			luaL_argcheck(l, button >= 0 && button <= 5, 1, "mouse button must be 0 to 5");
			if (Input::Manager *input = GetScriptServices().input)
				input->mouseButton[size_t(button)] = lua_toboolean(l, 2);
			return 0;
		}

		int l_disable_mouse_facing(lua_State *l)
		{
			const bool disable = lua_toboolean(l, 1);
			if (GetScriptServices().disableMouseFacing)
				GetScriptServices().disableMouseFacing(disable);
			return 0;
		}

		int l_play_sfx(lua_State *l)
		{
			const std::string name = luaL_checkstring(l, 1);
			const float left = float(luaL_optnumber(l, 2, 1.0));
			const float right = float(luaL_optnumber(l, 3, left));
			Sound::PlaySfx(name, left, right, 0);
			return 0;
		}

		int l_data_dir_path(lua_State *l)
		{
			luaL_checktype(l, 1, LUA_TTABLE);
			std::string path = FileSystem::GetDataDir();
			const size_t n = lua_rawlen(l, 1);
			for (size_t i = 1; i <= n; i++) {
				lua_rawgeti(l, 1, lua_Integer(i));
				path = FileSystem::JoinPath(path, luaL_checkstring(l, -1));
				lua_pop(l, 1);
			}
			lua_pushlstring(l, path.data(), path.size());
			return 1;
		}

		int l_user_dir_path(lua_State *l)
		{
			const std::string path = FileSystem::GetUserDir();
			lua_pushlstring(l, path.data(), path.size());
			return 1;
		}

		int l_should_draw_ui(lua_State *l)
		{
			const auto &f = GetScriptServices().shouldDrawUI;
			lua_pushboolean(l, f ? f() : true);
			return 1;
		}

		int l_should_show_labels(lua_State *l)
		{
			const auto &f = GetScriptServices().shouldShowLabels;
			lua_pushboolean(l, f ? f() : true);
			return 1;
		}

		// The body projections live with the game's bodies, above this layer.
		int CallGameHook(lua_State *l, const Seam<int(lua_State *)> &hook, const char *name)
		{
			if (!hook)
				return luaL_error(l, "%s: no game is running", name);
			return hook(l);
		}

		int l_get_projected_bodies(lua_State *l)
		{
			return CallGameHook(l, GetScriptServices().projectedBodies, "GetProjectedBodies");
		}

		int l_get_projected_bodies_grouped(lua_State *l)
		{
			return CallGameHook(l, GetScriptServices().projectedBodiesGrouped, "GetProjectedBodiesGrouped");
		}

		int l_get_targets_nearby(lua_State *l)
		{
			return CallGameHook(l, GetScriptServices().targetsNearby, "GetTargetsNearby");
		}

		// Method-call syntax: the instance is argument 1.
		int l_push_font(lua_State *l)
		{
			KxGui::Instance *ui = LuaObject<KxGui::Instance>::CheckFromLua(1);
			const std::string name = luaL_checkstring(l, 2);
			const int size = int(kx_lua_check_int32(l, 3));
			// The instance treats a font it has no definition of as a fault of the program; from
			// a script it is only a font that cannot be pushed.
			const bool known = ui->GetFontDefinitions().count(name) != 0;
			ImFont *font = known ? ui->GetFont(name, size) : nullptr;
			if (font)
				ImGui::PushFont(font);
			lua_pushboolean(l, font != nullptr);
			return 1;
		}

		// ImGui's default font stays at the bottom.
		int l_pop_font(lua_State *)
		{
			if (CanPopFont())
				ImGui::PopFont();
			return 0;
		}

		// Method-call syntax; the object itself is not needed.
		int l_load_texture_from_svg(lua_State *l)
		{
			const std::string file = luaL_checkstring(l, 2);
			const int width = int(kx_lua_check_int32(l, 3));
			const int height = int(kx_lua_check_int32(l, 4));
			Graphics::Renderer *renderer = GetScriptServices().renderer;
			Graphics::Texture *texture = renderer ? KxGui::RenderSVG(renderer, file, width, height) : nullptr;
			if (!texture)
				return luaL_error(l, "LoadTextureFromSVG: error loading file %s", file.c_str());
			lua_pushlightuserdata(l, texture);
			return 1;
		}

		int l_attr_screen_width(lua_State *l)
		{
			const Graphics::Renderer *renderer = GetScriptServices().renderer;
			lua_pushinteger(l, renderer ? renderer->GetWindowWidth() : 0);
			return 1;
		}

		int l_attr_screen_height(lua_State *l)
		{
			const Graphics::Renderer *renderer = GetScriptServices().renderer;
			lua_pushinteger(l, renderer ? renderer->GetWindowHeight() : 0);
			return 1;
		}

		// __index of the module table: an attribute's value (upvalue 1: the attribute table), nil
		// for any other name.
		int l_module_attribute(lua_State *l)
		{
			if (lua_type(l, 2) != LUA_TSTRING) {
				lua_pushnil(l);
				return 1;
			}
			lua_pushvalue(l, 2);
			lua_rawget(l, lua_upvalueindex(1));
			if (!lua_isfunction(l, -1)) {
				lua_pushnil(l);
				return 1;
			}
			lua_pushvalue(l, 1);
			lua_call(l, 1, 1);
			return 1;
		}

	} // namespace

	void AddInputMethods(lua_State *l, int tableIndex)
	{
		static const luaL_Reg methods[] = {
			{ "GetKeyBinding", l_get_key_binding },
			{ "GetAxisBinding", l_get_axis_binding },
			{ "IsMouseReleased", l_is_mouse_released },
			{ "IsMouseClicked", l_is_mouse_clicked },
			{ "IsMouseDoubleClicked", l_is_mouse_double_clicked },
			{ "IsMouseDown", l_is_mouse_down },
			{ "IsMouseHoveringRect", l_is_mouse_hovering_rect },
			{ "GetMousePos", l_get_mouse_pos },
			{ "GetMouseWheel", l_get_mouse_wheel },
			{ "GetMouseClickedPos", l_get_mouse_clicked_pos },
			{ "IsKeyReleased", l_is_key_released },
			{ "CaptureMouseFromApp", l_capture_mouse_from_app },
			{ "ClearMouse", l_clear_mouse },
			{ "SetMouseButtonState", l_set_mouse_button_state },
			{ "DisableMouseFacing", l_disable_mouse_facing },
			{ "PlaySfx", l_play_sfx },
			{ "DataDirPath", l_data_dir_path },
			{ "UserDirPath", l_user_dir_path },
			{ "ShouldDrawUI", l_should_draw_ui },
			{ "ShouldShowLabels", l_should_show_labels },
			{ "GetTargetsNearby", l_get_targets_nearby },
			{ "GetProjectedBodies", l_get_projected_bodies },
			{ "GetProjectedBodiesGrouped", l_get_projected_bodies_grouped },
			{ "PushFont", l_push_font },
			{ "PopFont", l_pop_font },
			{ "LoadTextureFromSVG", l_load_texture_from_svg },
			{ nullptr, nullptr },
		};
		lua_pushvalue(l, tableIndex);
		luaL_setfuncs(l, methods, 0);
		lua_pop(l, 1);
	}

	void AddScreenAttributes(lua_State *l)
	{
		static const luaL_Reg attrs[] = {
			{ "screen_width", l_attr_screen_width },
			{ "screen_height", l_attr_screen_height },
			{ nullptr, nullptr },
		};
		const int top = lua_gettop(l);
		if (LuaMetaType::GetMetatableFromName(l, LuaObject<KxGui::Instance>::s_type)) {
			lua_getfield(l, -1, "attrs");
			luaL_setfuncs(l, attrs, 0);
			// The scripts' module is the class's method table, not an object: its fields that are
			// no method read the attributes too (ui.screen_width), which ignore the object.
			const int attrTable = lua_gettop(l);
			lua_getfield(l, attrTable - 1, "methods");
			if (lua_getmetatable(l, -1)) {
				lua_pushvalue(l, attrTable);
				lua_pushcclosure(l, l_module_attribute, 1);
				lua_setfield(l, -2, "__index");
			}
		}
		lua_settop(l, top);
	}

} // namespace KxGui::Lua
