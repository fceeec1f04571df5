#pragma once
// Argument readers shared by the files that define the methods of the Lua class "KxGui", and the
// functions that add each file's methods to the class's method table. Every method reads its
// arguments from index 1; flags and enumerations arrive in the scripts' numbering and are
// translated for the linked ImGui.

#include "core/Color.h"
#include "lua/LuaColor.h"
#include "lua/LuaVector2.h"
#include "ui/LuaFlags.h"
#include "ui/compat/StackRecovery.h"

#include <imgui.h>
#include <lua.hpp>

#include <string>

namespace KxGui::Lua {

	inline bool IsAbsent(lua_State *l, int index) { return lua_isnoneornil(l, index); }

	inline ImVec2 PullVec2(lua_State *l, int index)
	{
		const vector2d *v = LuaVector2::CheckFromLua(l, index);
		return ImVec2(float(v->x), float(v->y));
	}

	inline ImVec2 OptVec2(lua_State *l, int index, ImVec2 fallback)
	{
		return IsAbsent(l, index) ? fallback : PullVec2(l, index);
	}

	inline void PushVec2(lua_State *l, const ImVec2 &v) { LuaVector2::PushToLua(l, vector2d(v.x, v.y)); }

	inline ImVec4 PullColor(lua_State *l, int index)
	{
		const Color c = *LuaColor::CheckFromLua(l, index);
		const float k = 1.0f / 255.0f;
		return ImVec4(c.r * k, c.g * k, c.b * k, c.a * k);
	}

	// Each channel times 255, truncated, low byte kept.
	inline void PushColor(lua_State *l, const ImVec4 &c)
	{
		auto byte = [](float f) { return uint8_t(int(f * 255.0f) & 0xFF); };
		LuaColor::PushToLua(l, Color(byte(c.x), byte(c.y), byte(c.z), byte(c.w)));
	}

	// A flag argument read in the scripts' numbering, translated for ImGui; absent means none.
	inline int OptFlags(lua_State *l, int index, const LuaFlags &flags)
	{
		if (lua_isnone(l, index))
			return 0;
		int32_t v = 0;
		PullFlags(l, index, flags, v);
		return flags.ToImGui(v);
	}

	// An enumeration argument translated for ImGui; a value the linked ImGui lacks is an error.
	inline int CheckEnum(lua_State *l, int index, const LuaFlags &e)
	{
		int32_t v = 0;
		PullEnum(l, index, e, v);
		const int32_t imgui = e.ToImGui(v);
		if (imgui < 0)
			luaL_error(l, "%s %d is not available", e.TypeName().c_str(), int(v));
		return imgui;
	}

	// An enumeration argument translated for ImGui; -1 for a name scripts may use that the linked
	// ImGui lacks (warned about once per name for the whole run), for the caller to ignore. A
	// value no name carries is a Lua error.
	int CheckEnumOrMissing(lua_State *l, int index, const LuaFlags &e);

	// While a UI handler runs (KxGui::RunHandler), the depths of ImGui's stacks where it began; a
	// handler run inside another's keeps its own. Outside any handler, the bottom of every stack.
	// A script's ends and pops stop there: what the game began around a handler (the window of a
	// view's controls, a tab bar) is the game's to end, and ImGui asserts when the game's own end
	// finds it gone.
	const ImGuiCompat::StackState &HandlerFloor();
	class HandlerScope {
	public:
		HandlerScope();
		~HandlerScope();
		HandlerScope(const HandlerScope &) = delete;
		HandlerScope &operator=(const HandlerScope &) = delete;

	private:
		ImGuiCompat::StackState m_outer;
		bool m_hadOuter;
	};

	// The text of a recovery (RecoverStackState and the others), logged when there is any: ImGui
	// 1.86 shows no error of its own, and the log stands in for it.
	void LogStackRecovery(const std::string &text);
	// Before a window is ended by a script's end: what the script left open in it is ended and
	// logged (ImGui asserts at a window's end that finds its stacks unbalanced).
	void RecoverBeforeWindowEnd();

	// Whether the current window, group or popup is one that the matching end may end: a script's
	// end beyond its begins, or below the running handler's floor, is ignored (ImGui asserts on it).
	bool CanEndWindow();
	bool CanEndChild();
	bool CanEndGroup();
	bool CanEndPopup();
	bool CanEndTable();
	bool CanEndTabBar();
	// How many colour or style pushes a script's pop may take; whether it may pop a font, an id
	// (not the window's own, nor the id an open table or tab bar of the window keeps on top: their
	// ends assert without it), an item width or a text wrap position.
	int PoppableColors();
	int PoppableStyleVars();
	bool CanPopFont();
	bool CanPopID();
	bool CanTreePop(); // a tree's pop pops its id too
	bool CanPopItemWidth();
	bool CanPopTextWrapPos();

	// A string argument that is drawn as text: its characters the current font lacks are
	// requested from the UI instance, so they show from the next frame on. CheckLabel leaves out
	// what ImGui hides ("##" and after).
	const char *CheckText(lua_State *l, int index);
	const char *CheckLabel(lua_State *l, int index);
	const char *OptText(lua_State *l, int index, const char *fallback);

	// A mouse button index that ImGui's fixed arrays hold (0 to 4); others are Lua errors.
	int CheckMouseButton(lua_State *l, int index);

	// A texture argument (a light userdata, see CheckScriptTexture): another type is an argument
	// error, an id that names no live texture a Lua error naming function; the texture is held
	// until the frame is rendered.
	ImTextureID CheckTexture(lua_State *l, int index, const char *function);

	// Each adds its methods to the class's method table at tableIndex.
	void AddLayoutMethods(lua_State *l, int tableIndex);
	void AddDrawMethods(lua_State *l, int tableIndex);
	void AddWidgetMethods(lua_State *l, int tableIndex);
	void AddInputMethods(lua_State *l, int tableIndex);
	// The attributes "screen_width" and "screen_height", into the class's attribute table.
	void AddScreenAttributes(lua_State *l);

} // namespace KxGui::Lua
