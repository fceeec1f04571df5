#include "ui/compat/StackRecovery.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace ImGuiCompat {

	namespace {

		struct Recovery {
			std::string *log;
			bool clean = true;

			void Note(const char *fmt, ...) IM_FMTARGS(2)
			{
				clean = false;
				if (!log)
					return;
				char line[256];
				va_list args;
				va_start(args, fmt);
				std::vsnprintf(line, sizeof(line), fmt, args);
				va_end(args);
				*log += line;
				*log += '\n';
			}
		};

		// Where the id is on the window's id stack above the window's own id; -1 when it is not.
		int IdPosition(const ImGuiWindow *window, ImGuiID id)
		{
			for (int i = window->IDStack.Size - 1; i >= 1; --i)
				if (window->IDStack[i] == id)
					return i;
			return -1;
		}

		// What the window held when it began, as ImGui checks it at the window's end; its tables
		// all end with it, and its layout stacks are left to ImGui.
		StackState BeginState(const ImGuiStackSizes &begin)
		{
			StackState to;
			to.idStack = 1;
			to.colorStack = begin.SizeOfColorStack;
			to.styleVarStack = begin.SizeOfStyleVarStack;
			to.fontStack = begin.SizeOfFontStack;
			to.focusScopeStack = begin.SizeOfFocusScopeStack;
			to.groupStack = begin.SizeOfGroupStack;
			to.itemFlagsStack = begin.SizeOfItemFlagsStack;
			to.disabledStack = begin.SizeOfDisabledStack;
			to.itemWidthStack = -1;
			to.textWrapPosStack = -1;
			return to;
		}

		// The current tab bar when it is beyond the given depth and was begun in the window: a
		// tab bar keeps its id on the id stack of the window it is in.
		// Above: only a tab bar whose id is above that position of the id stack.
		ImGuiTabBar *OpenTabBar(const ImGuiWindow *window, int depth, int above = 0)
		{
			ImGuiContext &g = *GImGui;
			if (!g.CurrentTabBar || g.CurrentTabBarStack.Size <= depth || IdPosition(window, g.CurrentTabBar->ID) <= above)
				return nullptr;
			return g.CurrentTabBar;
		}

		// Ends the window's tab bars beyond the depth. When the tab bar's id (or that of its open
		// tab item) is on top of the id stack, the real ends run; under anything else pushed later
		// (a tree, an id) the tab bar only leaves the tab-bar stack, and the id stack is unwound
		// by count afterwards, as the ends would pop in the wrong order.
		void EndTabBars(Recovery &r, ImGuiWindow *window, int depth, int above = 0)
		{
			ImGuiContext &g = *GImGui;
			while (ImGuiTabBar *bar = OpenTabBar(window, depth, above)) {
				const int item = bar->LastTabItemIdx;
				if (item >= 0 && item < bar->Tabs.Size && window->IDStack.back() == bar->Tabs[item].ID) {
					r.Note("Recovered from missing EndTabItem() in '%s'", window->Name);
					ImGui::EndTabItem();
				}
				r.Note("Recovered from missing EndTabBar() in '%s'", window->Name);
				const int before = g.CurrentTabBarStack.Size;
				if (window->IDStack.back() == bar->ID)
					ImGui::EndTabBar();
				if (g.CurrentTabBarStack.Size == before) {
					g.CurrentTabBarStack.pop_back();
					if (g.CurrentTabBarStack.empty()) {
						g.CurrentTabBar = nullptr;
					} else {
						const ImGuiPtrOrIndex &ref = g.CurrentTabBarStack.back();
						g.CurrentTabBar = ref.Ptr ? static_cast<ImGuiTabBar *>(ref.Ptr) : g.TabBars.GetByIndex(ref.Index);
					}
				}
			}
		}

		void UnwindWindow(Recovery &r, const StackState &to);

		ImGuiID TableId(const ImGuiTable *table) { return table->ID + ImGuiID(table->InstanceCurrent); }

		// Before the current table (of the current window) is ended: its end pops the table's own
		// id and checks that it was on top, and a table with a scrolling region ends that region's
		// window, which checks it as any window's end does. So what the table's window holds above
		// the table's id is ended (tab bars, trees and IDs: the trees' ids popped as IDs), and an id
		// of the table's that was popped is put back.
		void MendTable(Recovery &r)
		{
			ImGuiContext &g = *GImGui;
			ImGuiTable *table = g.CurrentTable;
			ImGuiWindow *window = table->InnerWindow;
			const int at = IdPosition(window, TableId(table));
			if (table->InnerWindow != table->OuterWindow) {
				StackState to = BeginState(g.CurrentWindowStack.back().StackSizesOnBegin);
				to.idStack = int16_t(at >= 0 ? at + 1 : 1);
				UnwindWindow(r, to);
			} else if (at >= 0) {
				EndTabBars(r, window, 0, at);
				while (window->IDStack.Size > at + 1) {
					r.Note("Recovered from missing PopID() in '%s'", window->Name);
					ImGui::PopID();
				}
			}
			if (IdPosition(window, TableId(table)) < 0) {
				r.Note("Recovered from a PopID() of the table's own id in '%s'", window->Name);
				ImGui::PushOverrideID(TableId(table));
			}
		}

		// Ends what the current window holds beyond the given depths: its tables, tab bars, trees,
		// groups, IDs and disabled blocks, then the colour, item-flag, style, focus-scope and font
		// pushes, and the layout stacks where the depths give them.
		void UnwindWindow(Recovery &r, const StackState &to)
		{
			ImGuiContext &g = *GImGui;
			ImGuiWindow *window = g.CurrentWindow;
			while (g.CurrentTable && g.TablesTempDataStacked > to.tableStack && g.CurrentTable->InnerWindow == window &&
				g.CurrentTable->OuterWindow == window) {
				r.Note("Recovered from missing EndTable() in '%s'", window->Name);
				MendTable(r);
				ImGui::EndTable();
			}
			EndTabBars(r, window, to.tabBarStack);
			while (window->DC.TreeDepth > to.treeDepth) {
				r.Note("Recovered from missing TreePop() in '%s'", window->Name);
				// A tree whose id went with an end above it (a table's) keeps only its depth.
				if (window->IDStack.Size > std::max<int>(to.idStack, 1)) {
					ImGui::TreePop();
				} else {
					window->DC.TreeDepth--;
					window->DC.TreeJumpToParentOnPopMask &= (1 << window->DC.TreeDepth) - 1;
				}
			}
			while (g.GroupStack.Size > to.groupStack) {
				r.Note("Recovered from missing EndGroup() in '%s'", window->Name);
				ImGui::EndGroup();
			}
			while (window->IDStack.Size > to.idStack) {
				r.Note("Recovered from missing PopID() in '%s'", window->Name);
				ImGui::PopID();
			}
			while (g.DisabledStackSize > to.disabledStack) {
				r.Note("Recovered from missing EndDisabled() in '%s'", window->Name);
				ImGui::EndDisabled();
			}
			while (g.ColorStack.Size > to.colorStack) {
				r.Note("Recovered from missing PopStyleColor() in '%s' for ImGuiCol_%s", window->Name,
					ImGui::GetStyleColorName(g.ColorStack.back().Col));
				ImGui::PopStyleColor();
			}
			while (g.ItemFlagsStack.Size > to.itemFlagsStack) {
				r.Note("Recovered from missing PopItemFlag() in '%s'", window->Name);
				ImGui::PopItemFlag();
			}
			while (g.StyleVarStack.Size > to.styleVarStack) {
				r.Note("Recovered from missing PopStyleVar() in '%s'", window->Name);
				ImGui::PopStyleVar();
			}
			while (g.FocusScopeStack.Size > to.focusScopeStack) {
				r.Note("Recovered from missing PopFocusScope() in '%s'", window->Name);
				ImGui::PopFocusScope();
			}
			while (g.FontStack.Size > to.fontStack) {
				r.Note("Recovered from missing PopFont() in '%s'", window->Name);
				ImGui::PopFont();
			}
			// The window's own layout stacks, which ImGui clears at the window's next begin and
			// never checks: unwound only to a saved state (-1: left as they are).
			while (to.itemWidthStack >= 0 && window->DC.ItemWidthStack.Size > to.itemWidthStack) {
				r.Note("Recovered from missing PopItemWidth() in '%s'", window->Name);
				ImGui::PopItemWidth();
			}
			while (to.textWrapPosStack >= 0 && window->DC.TextWrapPosStack.Size > to.textWrapPosStack) {
				r.Note("Recovered from missing PopTextWrapPos() in '%s'", window->Name);
				ImGui::PopTextWrapPos();
			}
		}

	} // namespace

	StackState SaveStackState()
	{
		StackState s;
		ImGuiContext *g = ImGui::GetCurrentContext();
		if (!g || !g->WithinFrameScope || !g->CurrentWindow)
			return s;
		s.windowStack = int16_t(g->CurrentWindowStack.Size);
		s.idStack = int16_t(g->CurrentWindow->IDStack.Size);
		s.treeDepth = int16_t(g->CurrentWindow->DC.TreeDepth);
		s.colorStack = int16_t(g->ColorStack.Size);
		s.styleVarStack = int16_t(g->StyleVarStack.Size);
		s.fontStack = int16_t(g->FontStack.Size);
		s.focusScopeStack = int16_t(g->FocusScopeStack.Size);
		s.groupStack = int16_t(g->GroupStack.Size);
		s.itemFlagsStack = int16_t(g->ItemFlagsStack.Size);
		s.beginPopupStack = int16_t(g->BeginPopupStack.Size);
		s.disabledStack = int16_t(g->DisabledStackSize);
		s.tabBarStack = int16_t(g->CurrentTabBarStack.Size);
		s.tableStack = int16_t(g->TablesTempDataStacked);
		s.itemWidthStack = int16_t(g->CurrentWindow->DC.ItemWidthStack.Size);
		s.textWrapPosStack = int16_t(g->CurrentWindow->DC.TextWrapPosStack.Size);
		return s;
	}

	bool RecoverStackState(const StackState &state, std::string *log)
	{
		ImGuiContext *ctx = ImGui::GetCurrentContext();
		if (!ctx || !ctx->WithinFrameScope || state.windowStack <= 0)
			return true;
		ImGuiContext &g = *ctx;
		Recovery r { log };
		while (g.CurrentWindowStack.Size > state.windowStack) {
			ImGuiWindow *window = g.CurrentWindow;
			// A table with its own scrolling region is a child window: ending the table ends it.
			if (g.CurrentTable && g.CurrentTable->InnerWindow == window && g.CurrentTable->OuterWindow != window) {
				r.Note("Recovered from missing EndTable() in '%s'", g.CurrentTable->OuterWindow->Name);
				MendTable(r);
				ImGui::EndTable();
				continue;
			}
			// Down to what the window began with, so that ending it finds its stacks balanced.
			UnwindWindow(r, BeginState(g.CurrentWindowStack.back().StackSizesOnBegin));
			if (window->Flags & ImGuiWindowFlags_ChildWindow) {
				r.Note("Recovered from missing EndChild() for '%s'", window->Name);
				ImGui::EndChild();
			} else {
				r.Note("Recovered from missing End() for '%s'", window->Name);
				ImGui::End();
			}
		}
		// The window the state was saved in: only what was pushed since.
		if (g.CurrentWindowStack.Size == state.windowStack)
			UnwindWindow(r, state);
		return r.clean;
	}

	bool RecoverWindowState(std::string *log)
	{
		ImGuiContext *ctx = ImGui::GetCurrentContext();
		if (!ctx || !ctx->WithinFrameScope || ctx->CurrentWindowStack.Size <= 0)
			return true;
		Recovery r { log };
		UnwindWindow(r, BeginState(ctx->CurrentWindowStack.back().StackSizesOnBegin));
		return r.clean;
	}

	bool RecoverTableState(std::string *log)
	{
		ImGuiContext *ctx = ImGui::GetCurrentContext();
		if (!ctx || !ctx->WithinFrameScope || !ctx->CurrentTable || ctx->CurrentTable->InnerWindow != ctx->CurrentWindow)
			return true;
		Recovery r { log };
		MendTable(r);
		return r.clean;
	}

} // namespace ImGuiCompat
