#include "ui/LuaKxGuiArgs.h"

#include "core/Log.h"
#include "ui/Instance.h"

#include <imgui_internal.h>

#include <set>
#include <utility>

namespace KxGui::Lua {

	const char *CheckText(lua_State *l, int index)
	{
		const char *text = luaL_checkstring(l, index);
		Instance::ScanDrawnText(text);
		return text;
	}

	const char *CheckLabel(lua_State *l, int index)
	{
		const char *label = luaL_checkstring(l, index);
		Instance::ScanDrawnText(label, ImGui::FindRenderedTextEnd(label));
		return label;
	}

	const char *OptText(lua_State *l, int index, const char *fallback)
	{
		return IsAbsent(l, index) ? fallback : CheckText(l, index);
	}

	int CheckEnumOrMissing(lua_State *l, int index, const LuaFlags &e)
	{
		int32_t v = 0;
		PullEnum(l, index, e, v);
		const int32_t imgui = e.ToImGui(v);
		if (imgui >= 0)
			return imgui;
		const FlagName *name = e.FindValue(v);
		if (!name)
			luaL_error(l, "%s %d is not available", e.TypeName().c_str(), int(v));
		static std::set<std::pair<const LuaFlags *, int32_t>> warned;
		if (warned.emplace(&e, v).second)
			Log::Warning("{} {} is not in this build's ImGui; ignored", e.TypeName(), name->name);
		return -1;
	}

	namespace {
		// A table with its own scrolling region is a child window that only its table ends.
		bool IsTableWindow(const ImGuiContext &g, const ImGuiWindow *window)
		{
			return g.CurrentTable && g.CurrentTable->InnerWindow == window && g.CurrentTable->OuterWindow != window;
		}
	} // namespace

	bool CanEndWindow()
	{
		const ImGuiContext &g = *GImGui;
		// The frame's implicit window stays; a child window is ended by EndChild.
		return g.CurrentWindowStack.Size > 1 && !(g.CurrentWindow->Flags & ImGuiWindowFlags_ChildWindow);
	}

	bool CanEndChild()
	{
		const ImGuiContext &g = *GImGui;
		const ImGuiWindow *window = g.CurrentWindow;
		return window && (window->Flags & ImGuiWindowFlags_ChildWindow) && !(window->Flags & ImGuiWindowFlags_Popup) &&
			!IsTableWindow(g, window);
	}

	bool CanEndGroup()
	{
		const ImGuiContext &g = *GImGui;
		return g.GroupStack.Size > 0 && g.CurrentWindow && g.GroupStack.back().WindowID == g.CurrentWindow->ID;
	}

	bool CanEndPopup()
	{
		const ImGuiContext &g = *GImGui;
		return g.BeginPopupStack.Size > 0 && g.CurrentWindow && (g.CurrentWindow->Flags & ImGuiWindowFlags_Popup) &&
			g.BeginPopupStack.back().Window == g.CurrentWindow;
	}

} // namespace KxGui::Lua
