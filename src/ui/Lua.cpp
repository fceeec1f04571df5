#include "ui/Lua.h"

#include "core/Log.h"
#include "lua/LuaColor.h"
#include "lua/LuaEvent.h"
#include "lua/LuaImport.h"
#include "lua/LuaManager.h"
#include "lua/LuaObject.h"
#include "lua/LuaUtils.h"
#include "lua/LuaVector2.h"
#include "ui/Face.h"
#include "ui/Image.h"
#include "ui/Instance.h"
#include "ui/LuaFlags.h"
#include "ui/LuaKxGuiArgs.h"
#include "ui/ModelSpinner.h"
#include "ui/RadarWidget.h"
#include "ui/compat/StackRecovery.h"

#include <imgui/imgui.h>

// Written with the class's methods.
template <>
void LuaObject<KxGui::Instance>::RegisterClass();

namespace KxGui {

	namespace {
		LuaRef s_handlers;
		LuaRef s_themes;
		LuaRef s_eventQueue;
		// The queue's "_Emit" as made: scripts may assign the queue's fields.
		LuaRef s_emit;

		lua_State *State() { return ::Lua::manager->GetLuaState(); }

		struct StyleKey {
			const char *name;
			float ImGuiStyle::*number;
			ImVec2 ImGuiStyle::*vector;
			bool isVector;
		};

		// In reading order. The separator-text fields have no place in the linked ImGui's style:
		// their values are still checked, then left unused.
		const StyleKey s_styleKeys[] = {
			{ "Alpha", &ImGuiStyle::Alpha, nullptr, false },
			{ "WindowPadding", nullptr, &ImGuiStyle::WindowPadding, true },
			{ "WindowRounding", &ImGuiStyle::WindowRounding, nullptr, false },
			{ "WindowBorderSize", &ImGuiStyle::WindowBorderSize, nullptr, false },
			{ "WindowMinSize", nullptr, &ImGuiStyle::WindowMinSize, true },
			{ "WindowTitleAlign", nullptr, &ImGuiStyle::WindowTitleAlign, true },
			{ "ChildRounding", &ImGuiStyle::ChildRounding, nullptr, false },
			{ "ChildBorderSize", &ImGuiStyle::ChildBorderSize, nullptr, false },
			{ "PopupRounding", &ImGuiStyle::PopupRounding, nullptr, false },
			{ "PopupBorderSize", &ImGuiStyle::PopupBorderSize, nullptr, false },
			{ "FramePadding", nullptr, &ImGuiStyle::FramePadding, true },
			{ "CellPadding", nullptr, &ImGuiStyle::CellPadding, true },
			{ "FrameRounding", &ImGuiStyle::FrameRounding, nullptr, false },
			{ "FrameBorderSize", &ImGuiStyle::FrameBorderSize, nullptr, false },
			{ "ItemSpacing", nullptr, &ImGuiStyle::ItemSpacing, true },
			{ "ItemInnerSpacing", nullptr, &ImGuiStyle::ItemInnerSpacing, true },
			{ "IndentSpacing", &ImGuiStyle::IndentSpacing, nullptr, false },
			{ "ScrollbarSize", &ImGuiStyle::ScrollbarSize, nullptr, false },
			{ "ScrollbarRounding", &ImGuiStyle::ScrollbarRounding, nullptr, false },
			{ "GrabMinSize", &ImGuiStyle::GrabMinSize, nullptr, false },
			{ "GrabRounding", &ImGuiStyle::GrabRounding, nullptr, false },
			{ "TabRounding", &ImGuiStyle::TabRounding, nullptr, false },
			{ "TabBorderSize", &ImGuiStyle::TabBorderSize, nullptr, false },
			{ "ButtonTextAlign", nullptr, &ImGuiStyle::ButtonTextAlign, true },
			{ "SelectableTextAlign", nullptr, &ImGuiStyle::SelectableTextAlign, true },
			{ "SeparatorTextBorderSize", nullptr, nullptr, false },
			{ "SeparatorTextAlign", nullptr, nullptr, true },
			{ "SeparatorTextPadding", nullptr, nullptr, true },
		};
	} // namespace

	void Lua::Init()
	{
		lua_State *l = State();
		const int top = lua_gettop(l);

		LuaObject<KxGui::Instance>::RegisterClass();
		Image::RegisterLuaClass();
		Face::RegisterLuaClass();
		ModelSpinner::RegisterLuaClass();
		RadarWidget::RegisterLuaClass();

		lua_newtable(l);
		s_handlers = LuaRef(l, -1);
		// Scripts that have no UI instance at hand (the game's screens, loaded at start-up)
		// register their handlers through the class: require('KxGui').handlers.
		luaL_getsubtable(l, LUA_REGISTRYINDEX, "CoreImports");
		lua_getfield(l, -1, "KxGui");
		if (lua_istable(l, -1)) {
			s_handlers.PushCopyToStack();
			lua_setfield(l, -2, "handlers");
		}
		lua_settop(l, top);
		lua_newtable(l);
		s_themes = LuaRef(l, -1);
		lua_settop(l, top);

		if (kx_lua_import(l, "Event")) {
			lua_getfield(l, -1, "New");
			kx_lua_protected_call(l, 0, 1);
			s_eventQueue = LuaRef(l, -1);
			s_emit = LuaEvent::EntryPoint(s_eventQueue, "_Emit");
		}
		lua_settop(l, top);
	}

	void Lua::Uninit()
	{
		s_handlers.Unref();
		s_themes.Unref();
		s_eventQueue.Unref();
		s_emit.Unref();
	}

	LuaRef GetHandlers() { return s_handlers; }
	LuaRef GetThemes() { return s_themes; }
	LuaRef GetEventQueue() { return s_eventQueue; }

	// What the handler left open (a window without its end, a push without its pop) is ended as
	// it returns, back to where it began, and logged; the handler's pops and ends stop there
	// meanwhile (HandlerScope). ImGui asserts on stacks left unbalanced at a window's end or the
	// frame's. A handler's error still ends the program.
	void RunHandler(double delta, const std::string &name)
	{
		if (!s_handlers.IsValid())
			return;
		lua_State *l = State();
		const int top = lua_gettop(l);
		s_handlers.PushCopyToStack();
		lua_getfield(l, -1, name.c_str());
		if (lua_toboolean(l, -1)) {
			const Lua::HandlerScope scope;
			const ImGuiCompat::StackState began = Lua::HandlerFloor();
			lua_pushnumber(l, delta);
			kx_lua_protected_call(l, 1, 1);
			std::string text;
			ImGuiCompat::RecoverStackState(began, &text);
			Lua::LogStackRecovery(text);
		}
		lua_settop(l, top);
	}

	void EmitEvents()
	{
		if (!s_eventQueue.IsValid())
			return;
		lua_State *l = State();
		const int top = lua_gettop(l);
		if (!s_emit.IsValid())
			return;
		s_emit.PushCopyToStack();
		kx_lua_protected_call(l, 0, 1);
		lua_settop(l, top);
	}

	void LoadThemeFromDisk(const std::string &name)
	{
		if (!s_themes.IsValid())
			return;
		lua_State *l = State();
		const int top = lua_gettop(l);
		if (kx_lua_import(l, "kxgui.themes." + name)) {
			s_themes.PushCopyToStack();
			lua_pushvalue(l, -2);
			lua_setfield(l, -2, name.c_str());
		}
		lua_settop(l, top);
	}

	namespace {
		// [theme style] -> reads the theme table into the style (a light userdata); raises the
		// argument error of a value of the wrong type.
		int ReadTheme(lua_State *l)
		{
			ImGuiStyle &style = *static_cast<ImGuiStyle *>(lua_touserdata(l, 2));
			const int theme = 1;

			// Every colour goes through 8 bits per channel, named or not.
			for (ImVec4 &c : style.Colors)
				c = ImVec4(int(c.x * 255.f) / 255.f, int(c.y * 255.f) / 255.f, int(c.z * 255.f) / 255.f, int(c.w * 255.f) / 255.f);
			lua_getfield(l, theme, "colors");
			if (lua_istable(l, -1)) {
				for (const KxGui::Lua::FlagName &e : KxGui::Lua::colEnum.Entries()) {
					lua_getfield(l, -1, e.name);
					if (!lua_isnil(l, -1)) {
						const Color c = *LuaColor::CheckFromLua(l, -1);
						if (e.imgui >= 0) // a colour the linked ImGui lacks is checked, then unused
							style.Colors[e.imgui] = ImVec4(c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f);
					}
					lua_pop(l, 1);
				}
			}
			lua_pop(l, 1);

			lua_getfield(l, theme, "styles");
			if (lua_istable(l, -1)) {
				for (const StyleKey &k : s_styleKeys) {
					lua_getfield(l, -1, k.name);
					if (!lua_isnil(l, -1)) {
						if (k.isVector) {
							const vector2d v = *LuaVector2::CheckFromLua(l, -1);
							if (k.vector)
								style.*k.vector = ImVec2(float(v.x), float(v.y));
						} else {
							const float f = float(luaL_checknumber(l, -1));
							if (k.number)
								style.*k.number = f;
						}
					}
					lua_pop(l, 1);
				}
			}
			return 0;
		}
	} // namespace

	void LoadTheme(ImGuiStyle &style, const std::string &name)
	{
		if (!s_themes.IsValid())
			return;
		lua_State *l = State();
		const int top = lua_gettop(l);
		s_themes.PushCopyToStack();
		lua_getfield(l, -1, name.c_str());
		if (!lua_istable(l, -1)) {
			if (lua_toboolean(l, -1))
				Log::Error("Theme {} is not a table; the style is unchanged", name);
			else
				Log::LogPrintf(Log::Severity::Info, "Unable to load theme %s from lua!\n", name);
			lua_settop(l, top);
			return;
		}
		// Read into a copy under a protected call: a value of the wrong type names the theme in
		// the log and leaves the live style as it was.
		ImGuiStyle read = style;
		lua_pushcfunction(l, ReadTheme);
		lua_insert(l, -2);
		lua_pushlightuserdata(l, &read);
		if (lua_pcall(l, 2, 0, 0) == LUA_OK)
			style = read;
		else
			Log::Error("Theme {}: {}; the style is unchanged", name, lua_tostring(l, -1));
		lua_settop(l, top);
	}

} // namespace KxGui
