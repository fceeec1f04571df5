/*
 * Turns script arguments into text and enumeration values for the ImGui bindings, and decides
 * whether a script's end or pop may reach ImGui. A HandlerScope records the stack depths on entry
 * as the floor, and the CanEnd, CanPop and Poppable checks compare ImGui's live stacks with it, so
 * a handler cannot close what was open before it began. The checks change nothing: the binding
 * asks first, then makes the ImGui call. They read GImGui without a null test, so a context must
 * exist by then.
 */
#include "ui/LuaKxGuiArgs.h"

#include "core/Log.h"
#include "ui/Instance.h"

#include <imgui_internal.h>

#include <algorithm>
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
		// Only the part before "##" is drawn, so only that part is scanned: for "Save##2" it is
		// "Save". The whole label is still returned, as ImGui needs the rest for the id.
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
		// A value with no table entry at all is a Lua error, which does not return, so name is set
		// below. A listed value that ImGui lacks yields -1 for the caller to handle.
		const FlagName *name = e.FindValue(v);
		if (!name)
			luaL_error(l, "%s %d is not available", e.TypeName().c_str(), int(v));
		// Keyed by table and value and kept for the whole run, so a script that repeats the call
		// each frame logs one warning.
		static std::set<std::pair<const LuaFlags *, int32_t>> warned;
		if (warned.emplace(&e, v).second)
			Log::Warning("{} {} is not in this build's ImGui; ignored", e.TypeName(), name->name);
		return -1;
	}

	namespace {
		// A table with its own scrolling region is a child window that only its table ends.
		bool IsTableWindow(const ImGuiContext &g, const ImGuiWindow *window)
		{
			// Without scrolling the table's inner and outer windows are the same, and the last
			// test keeps that window from counting as the table's own.
			return g.CurrentTable && g.CurrentTable->InnerWindow == window && g.CurrentTable->OuterWindow != window;
		}
	} // namespace

	namespace {
		ImGuiCompat::StackState s_floor;
		bool s_inHandler = false;

		// The current window is the one the running handler began in.
		bool InFloorWindow(const ImGuiContext &g)
		{
			// Told by depth: with a floor of 2, a window begun since makes it 3. The floor's id,
			// tree, item width and wrap depths belong to this window alone, so elsewhere they must
			// not be applied.
			return s_inHandler && g.CurrentWindowStack.Size == s_floor.windowStack;
		}
	} // namespace

	const ImGuiCompat::StackState &HandlerFloor()
	{
		static const ImGuiCompat::StackState bottom;
		return s_inHandler ? s_floor : bottom;
	}

	// The previous floor is copied before it is overwritten, so scopes can nest and must end in
	// reverse order.
	HandlerScope::HandlerScope() :
		m_outer(s_floor),
		m_hadOuter(s_inHandler)
	{
		s_floor = ImGuiCompat::SaveStackState();
		s_inHandler = true;
	}

	HandlerScope::~HandlerScope()
	{
		s_floor = m_outer;
		s_inHandler = m_hadOuter;
	}

	void LogStackRecovery(const std::string &text)
	{
		if (!text.empty())
			Log::Debug("ImGui error handler cleaned up:\n\n{}\n", text);
	}

	void RecoverBeforeWindowEnd()
	{
		std::string text;
		ImGuiCompat::RecoverWindowState(&text);
		LogStackRecovery(text);
	}

	bool CanEndWindow()
	{
		const ImGuiContext &g = *GImGui;
		// The frame's implicit window stays; a child window is ended by EndChild.
		return g.CurrentWindowStack.Size > std::max<int>(1, HandlerFloor().windowStack) &&
			!(g.CurrentWindow->Flags & ImGuiWindowFlags_ChildWindow);
	}

	bool CanEndChild()
	{
		const ImGuiContext &g = *GImGui;
		const ImGuiWindow *window = g.CurrentWindow;
		// Popups and a table's scrolling region can carry the child flag too, but they are left to
		// EndPopup and EndTable.
		return window && (window->Flags & ImGuiWindowFlags_ChildWindow) && !(window->Flags & ImGuiWindowFlags_Popup) &&
			!IsTableWindow(g, window) && g.CurrentWindowStack.Size > HandlerFloor().windowStack;
	}

	bool CanEndGroup()
	{
		const ImGuiContext &g = *GImGui;
		return g.GroupStack.Size > std::max<int>(0, HandlerFloor().groupStack) && g.CurrentWindow &&
			g.GroupStack.back().WindowID == g.CurrentWindow->ID;
	}

	bool CanEndPopup()
	{
		const ImGuiContext &g = *GImGui;
		return g.BeginPopupStack.Size > 0 && g.CurrentWindow && (g.CurrentWindow->Flags & ImGuiWindowFlags_Popup) &&
			g.BeginPopupStack.back().Window == g.CurrentWindow && g.CurrentWindowStack.Size > HandlerFloor().windowStack;
	}

	bool CanEndTable()
	{
		const ImGuiContext &g = *GImGui;
		return g.CurrentTable && g.CurrentTable->InnerWindow == g.CurrentWindow &&
			g.TablesTempDataStacked > HandlerFloor().tableStack;
	}

	bool CanEndTabBar()
	{
		const ImGuiContext &g = *GImGui;
		const ImGuiTabBar *bar = g.CurrentTabBar;
		if (!bar || g.CurrentTabBarStack.Size <= HandlerFloor().tabBarStack)
			return false;
		// Its end pops its id from the current window: a tab bar of another window is not ended here.
		const ImGuiWindow *window = g.CurrentWindow;
		// Searches below the top as well, since ids may have been pushed after the tab bar's;
		// index 0 is the window's own id.
		for (int i = window->IDStack.Size - 1; i >= 1; --i)
			if (window->IDStack[i] == bar->ID)
				return true;
		return false;
	}

	// With 5 colours on the stack and a floor of 2, 3 may be popped. The result is never negative,
	// which the callers' std::clamp needs of its upper bound.
	int PoppableColors() { return std::max(0, GImGui->ColorStack.Size - HandlerFloor().colorStack); }
	int PoppableStyleVars() { return std::max(0, GImGui->StyleVarStack.Size - HandlerFloor().styleVarStack); }
	bool CanPopFont() { return GImGui->FontStack.Size > HandlerFloor().fontStack; }

	bool CanPopID()
	{
		const ImGuiContext &g = *GImGui;
		const ImGuiWindow *window = g.CurrentWindow;
		// The window's own id stays at the bottom.
		const int bottom = InFloorWindow(g) ? std::max<int>(1, s_floor.idStack) : 1;
		if (window->IDStack.Size <= bottom)
			return false;
		const ImGuiID top = window->IDStack.back();
		const ImGuiTable *table = g.CurrentTable;
		// An id on top that belongs to the open table or tab bar is popped by its own end, so a
		// plain pop must leave it.
		if (table && table->InnerWindow == window && top == table->ID + ImGuiID(table->InstanceCurrent))
			return false;
		return !(g.CurrentTabBar && top == g.CurrentTabBar->ID);
	}

	bool CanTreePop()
	{
		const ImGuiContext &g = *GImGui;
		// A tree pop also takes an id off the stack, so both depths must allow it.
		return g.CurrentWindow->DC.TreeDepth > (InFloorWindow(g) ? s_floor.treeDepth : 0) && CanPopID();
	}

	bool CanPopItemWidth()
	{
		const ImGuiContext &g = *GImGui;
		const ImGuiWindow *window = g.CurrentWindow;
		int bottom = InFloorWindow(g) ? s_floor.itemWidthStack : 0;
		// A table's end checks that its window's item widths are no fewer than at its begin.
		const ImGuiTable *table = g.CurrentTable;
		// The higher limit wins: with a floor of 1 and 3 widths at the table's begin, a pop needs
		// at least 4.
		if (table && table->OuterWindow == window && table->TempData)
			bottom = std::max(bottom, table->TempData->HostBackupItemWidthStackSize);
		return window->DC.ItemWidthStack.Size > bottom;
	}

	bool CanPopTextWrapPos()
	{
		const ImGuiContext &g = *GImGui;
		return g.CurrentWindow->DC.TextWrapPosStack.Size > (InFloorWindow(g) ? s_floor.textWrapPosStack : 0);
	}

} // namespace KxGui::Lua
