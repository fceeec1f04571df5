#include "ui/compat/StackRecovery.h"

#include <imgui.h>
#include <imgui_internal.h>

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

		// The current tab bar when it is beyond the given depth and was begun in the window: a
		// tab bar keeps its id on the id stack of the window it is in.
		ImGuiTabBar *OpenTabBar(const ImGuiWindow *window, int depth)
		{
			ImGuiContext &g = *GImGui;
			if (!g.CurrentTabBar || g.CurrentTabBarStack.Size <= depth || IdPosition(window, g.CurrentTabBar->ID) < 0)
				return nullptr;
			return g.CurrentTabBar;
		}

		// Ends the window's tab bars beyond the depth. When the tab bar's id (or that of its open
		// tab item) is on top of the id stack, the real ends run; under anything else pushed later
		// (a tree, an id) the tab bar only leaves the tab-bar stack, and the id stack is unwound
		// by count afterwards, as the ends would pop in the wrong order.
		void EndTabBars(Recovery &r, ImGuiWindow *window, int depth)
		{
			ImGuiContext &g = *GImGui;
			while (ImGuiTabBar *bar = OpenTabBar(window, depth)) {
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

		// Ends what the current window holds beyond the given depths: its tables, tab bars, trees,
		// groups, IDs and disabled blocks, then the colour, item-flag, style, focus-scope and font
		// pushes.
		void UnwindWindow(Recovery &r, const StackState &to)
		{
			ImGuiContext &g = *GImGui;
			ImGuiWindow *window = g.CurrentWindow;
			while (g.CurrentTable && g.CurrentTable->InnerWindow == window && g.CurrentTable->OuterWindow == window) {
				r.Note("Recovered from missing EndTable() in '%s'", window->Name);
				ImGui::EndTable();
			}
			EndTabBars(r, window, to.tabBarStack);
			while (window->DC.TreeDepth > to.treeDepth) {
				r.Note("Recovered from missing TreePop() in '%s'", window->Name);
				ImGui::TreePop();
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
				ImGui::EndTable();
				continue;
			}
			// Down to what the window began with, so that ending it finds its stacks balanced.
			const ImGuiStackSizes &begin = g.CurrentWindowStack.back().StackSizesOnBegin;
			StackState to;
			to.idStack = 1;
			to.colorStack = begin.SizeOfColorStack;
			to.styleVarStack = begin.SizeOfStyleVarStack;
			to.fontStack = begin.SizeOfFontStack;
			to.focusScopeStack = begin.SizeOfFocusScopeStack;
			to.groupStack = begin.SizeOfGroupStack;
			to.itemFlagsStack = begin.SizeOfItemFlagsStack;
			to.disabledStack = begin.SizeOfDisabledStack;
			UnwindWindow(r, to);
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

} // namespace ImGuiCompat
