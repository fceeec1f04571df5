// Methods of the Lua class "KxGui" that lay out the current window, show text and query the
// window, item and style state. Some adjust ImGui's layout state of the current window directly
// (line heights, padding, right-aligned items), which its internal interface offers.

#define IMGUI_DEFINE_MATH_OPERATORS
#include "ui/LuaKxGuiArgs.h"
#include "lua/LuaUtils.h"

#include "ui/CustomWidgets.h"
#include "ui/compat/ImGuiCompat.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace KxGui::Lua {

	namespace {

		int l_bring_window_to_display_front(lua_State *)
		{
			// Changes only the order in which windows are drawn; the focus stays where it is,
			// which SetWindowFocus is for.
			ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
			return 0;
		}

		int l_get_time(lua_State *l)
		{
			// ImGui's clock advances once per frame, so all calls within a frame get the same
			// value.
			lua_pushnumber(l, ImGui::GetTime());
			return 1;
		}

		int l_align_text_to_frame_padding(lua_State *)
		{
			ImGui::AlignTextToFramePadding();
			return 0;
		}

		// Like AlignTextToFramePadding for a chosen height: the line becomes at least that high
		// (and at least one font size) and text sits at scale of the spare height.
		int l_align_text_to_line_height(lua_State *l)
		{
			const float height = float(luaL_optnumber(l, 1, -1));
			const float scale = float(luaL_optnumber(l, 2, 0.5));
			ImGuiWindow *window = ImGui::GetCurrentWindow();
			// A window that skips its items, for example a collapsed one, is not laying out lines,
			// so there is nothing to adjust.
			if (window->SkipItems)
				return 0;
			const float fontSize = ImGui::GetFontSize();
			// The default height of -1 loses against the font size, so a call without arguments
			// asks for a plain text line.
			const float h = std::max(height, fontSize);
			// The line may already be higher through an earlier item, and it is never made lower.
			window->DC.CurrLineSize.y = std::max(window->DC.CurrLineSize.y, h);
			// With height 40, font size 16 and scale 0.5 on a fresh line, the text starts 0.5 *
			// (40 - 16) = 12 below the line's top. Scale 0 puts it at the top and 1 at the bottom.
			window->DC.CurrLineTextBaseOffset = std::max(window->DC.CurrLineTextBaseOffset, scale * (window->DC.CurrLineSize.y - fontSize));
			return 0;
		}

		int l_get_window_content_size(lua_State *l)
		{
			// The window need not be the current one. The size comes from ImGui's last
			// measurement, which trails the layout by a frame, and a name with no window yet gives
			// (0, 0).
			const ImGuiWindow *window = ImGui::FindWindowByName(luaL_checkstring(l, 1));
			PushVec2(l, window ? window->ContentSize : ImVec2(0, 0));
			return 1;
		}

		int l_set_keyboard_focus_here(lua_State *l)
		{
			// Offset 0 is the next widget and -1 the one before. The test is on the number of
			// arguments, so an explicit nil still goes to the integer reader.
			ImGui::SetKeyboardFocusHere(lua_gettop(l) == 0 ? 0 : int(kx_lua_check_int32(l, 1)));
			return 0;
		}

		int l_set_next_window_size_constraints(lua_State *l)
		{
			const ImVec2 min = PullVec2(l, 1);
			ImGui::SetNextWindowSizeConstraints(min, PullVec2(l, 2));
			return 0;
		}

		int l_set_next_window_collapsed(lua_State *l)
		{
			// Absent and nil mean collapse. They need their own test because lua_toboolean would
			// read both as false.
			ImGui::SetNextWindowCollapsed(IsAbsent(l, 1) ? true : lua_toboolean(l, 1), 0);
			return 0;
		}

		int l_set_next_window_focus(lua_State *)
		{
			ImGui::SetNextWindowFocus();
			return 0;
		}

		int l_set_window_focus(lua_State *l)
		{
			// ImGui ignores a name that belongs to no window.
			ImGui::SetWindowFocus(luaL_checkstring(l, 1));
			return 0;
		}

		int l_get_style_color(lua_State *l)
		{
			// A colour the linked ImGui lacks reads as the text colour.
			const int index = CheckEnumOrMissing(l, 1, colEnum);
			// This is the colour as the style stores it, without the global alpha that the drawing
			// methods apply.
			PushColor(l, ImGui::GetStyleColorVec4(index >= 0 ? index : ImGuiCol_Text));
			return 1;
		}

		int l_columns(lua_State *l)
		{
			const lua_Integer count = kx_lua_check_int32(l, 1);
			// ImGui asserts outside this range.
			luaL_argcheck(l, count >= 1 && count <= 64, 1, "column count must be 1 to 64");
			const char *id = luaL_optstring(l, 2, "");
			// A count of 1 ends the current set of columns. An absent third argument means no
			// borders, whereas ImGui's own default draws them.
			ImGui::Columns(int(count), id, lua_toboolean(l, 3));
			return 0;
		}

		int l_next_column(lua_State *)
		{
			ImGui::NextColumn();
			return 0;
		}

		// -1 is the current column; others must be columns of the current set.
		int CheckColumn(lua_State *l, int index, lua_Integer column)
		{
			// Null whenever no set of columns is open, so it must be tested before Count is read.
			const ImGuiOldColumns *columns = ImGui::GetCurrentWindow()->DC.CurrentColumns;
			if (!columns)
				luaL_error(l, "no columns are being laid out");
			// In a set of 3 the values -1 to 2 pass. The -1 is handed on as it is, since ImGui
			// itself replaces it with the current column.
			luaL_argcheck(l, column >= -1 && column < columns->Count, index, "column out of range");
			return int(column);
		}

		int l_get_column_width(lua_State *l)
		{
			const lua_Integer column = kx_lua_opt_int32(l, 1, -1);
			// Outside columns ImGui answers with the width still available, so the check, which
			// would raise an error there, is made only inside a set.
			if (ImGui::GetCurrentWindow()->DC.CurrentColumns)
				CheckColumn(l, 1, column);
			lua_pushnumber(l, ImGui::GetColumnWidth(int(column)));
			return 1;
		}

		int l_set_column_width(lua_State *l)
		{
			const int column = CheckColumn(l, 1, kx_lua_check_int32(l, 1));
			const lua_Number width = luaL_checknumber(l, 2);
			ImGui::SetColumnWidth(column, float(width));
			// Returns the width the script asked for; the one ImGui settles on can differ, and
			// GetColumnWidth reads that.
			lua_pushnumber(l, width);
			return 1;
		}

		int l_set_column_offset(lua_State *l)
		{
			const int column = CheckColumn(l, 1, kx_lua_check_int32(l, 1));
			ImGui::SetColumnOffset(column, float(luaL_checknumber(l, 2)));
			return 0;
		}

		int l_get_scroll_y(lua_State *l)
		{
			lua_pushnumber(l, ImGui::GetScrollY());
			return 1;
		}

		int l_bullet_text(lua_State *l)
		{
			// The text goes in as an argument and not as the format, so a percent sign in it is
			// drawn as it stands.
			ImGui::BulletText("%s", CheckText(l, 1));
			return 0;
		}

		// Text cut with an ellipsis to width; true when it was cut.
		int l_text_ellipsis(lua_State *l)
		{
			const char *text = CheckText(l, 1);
			// Without a width the text may use all the space left on the line.
			const float width = IsAbsent(l, 2) ? ImGui::GetContentRegionAvail().x : float(luaL_checknumber(l, 2));
			ImGuiWindow *window = ImGui::GetCurrentWindow();
			// The baseline offset lowers the text to match framed widgets, or a height set by
			// AlignTextToLineHeight, on the same line.
			const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
			const ImVec2 textSize = ImGui::CalcTextSize(text, nullptr, false);
			const float lineHeight = ImGui::GetTextLineHeight();
			// The item is no wider than its text: 200 of text in a width of 120 takes 120, while
			// 80 of text takes 80 and leaves the rest of the line free.
			const ImRect bb(pos, pos + ImVec2(std::min(textSize.x, width), lineHeight));
			// This advances the cursor, which is why pos was worked out before it.
			ImGui::ItemSize(bb.GetSize(), -1.0f);
			// Registered without an id: the item queries and tooltips work on it, but it cannot
			// become active.
			ImGui::ItemAdd(bb, 0);
			const float limit = pos.x + width;
			// The size measured above is handed over so that the text is not measured again.
			ImGui::RenderTextEllipsis(window->DrawList, bb.Min, bb.Max, limit, limit, text, nullptr, &textSize);
			// Text exactly as wide as the limit counts as whole.
			lua_pushboolean(l, textSize.x > width);
			return 1;
		}

		int l_set_scroll_here_y(lua_State *)
		{
			// 0.5 brings the current cursor line to the middle of the visible area.
			ImGui::SetScrollHereY(0.5f);
			return 0;
		}

		// SetCursorPos, GetCursorPos and AddCursorPos work in coordinates of the window, which
		// move with its scrolling. The variants with Screen in their name use the absolute
		// coordinates that the draw list methods expect.
		int l_set_cursor_pos(lua_State *l)
		{
			ImGui::SetCursorPos(PullVec2(l, 1));
			return 0;
		}

		int l_get_cursor_pos(lua_State *l)
		{
			PushVec2(l, ImGui::GetCursorPos());
			return 1;
		}

		int l_add_cursor_pos(lua_State *l)
		{
			// Relative to the present position, so a negative component moves left or up.
			ImGui::SetCursorPos(ImGui::GetCursorPos() + PullVec2(l, 1));
			return 0;
		}

		int l_set_cursor_screen_pos(lua_State *l)
		{
			ImGui::SetCursorScreenPos(PullVec2(l, 1));
			return 0;
		}

		int l_get_cursor_screen_pos(lua_State *l)
		{
			PushVec2(l, ImGui::GetCursorScreenPos());
			return 1;
		}

		int l_add_cursor_screen_pos(lua_State *l)
		{
			ImGui::SetCursorScreenPos(ImGui::GetCursorScreenPos() + PullVec2(l, 1));
			return 0;
		}

		int l_begin_horizontal_group(lua_State *)
		{
			KxGui::BeginHorizontalGroup();
			return 0;
		}

		int l_end_horizontal_group(lua_State *)
		{
			if (CanEndGroup())
				KxGui::EndHorizontalGroup();
			return 0;
		}

		// A negative offset counts from the right edge of the work rectangle.
		int l_same_line(lua_State *l)
		{
			float offset = float(luaL_optnumber(l, 1, 0));
			float spacing = float(luaL_optnumber(l, 2, -1));
			if (offset < 0) {
				const ImGuiWindow *window = ImGui::GetCurrentWindow();
				// SameLine adds the window position and the column and group offsets itself, so
				// they are taken off here. With offset -50, the work rectangle ending at 500, the
				// window at 100 and no column or group offset, this gives 350, which puts the item
				// at 450. A spacing of 8 moves it to 442 and leaves that gap on its right.
				offset += window->WorkRect.Max.x - window->Pos.x - window->DC.ColumnsOffset.x - window->DC.GroupOffset.x - std::max(spacing, 0.0f);
				// The spacing is already part of offset; -1 keeps SameLine from adding it a second
				// time.
				spacing = -1;
			}
			ImGui::SameLine(offset, spacing);
			return 0;
		}

		int l_separator_text(lua_State *l)
		{
			ImGuiCompat::SeparatorText(CheckLabel(l, 1));
			return 0;
		}

		// This and the item queries that follow ask about the item submitted last, so a script has
		// to call them right after the widget. IsAnyItemActive looks beyond that item.
		int l_is_item_active(lua_State *l)
		{
			lua_pushboolean(l, ImGui::IsItemActive());
			return 1;
		}

		int l_is_item_clicked(lua_State *l)
		{
			lua_pushboolean(l, ImGui::IsItemClicked(CheckMouseButton(l, 1)));
			return 1;
		}

		int l_is_item_activated(lua_State *l)
		{
			lua_pushboolean(l, ImGui::IsItemActivated());
			return 1;
		}

		int l_is_item_deactivated(lua_State *l)
		{
			lua_pushboolean(l, ImGui::IsItemDeactivated());
			return 1;
		}

		int l_is_any_item_active(lua_State *l)
		{
			lua_pushboolean(l, ImGui::IsAnyItemActive());
			return 1;
		}

		int l_calc_text_size(lua_State *l)
		{
			// Read with luaL_checkstring because the text is only measured, so no missing
			// characters are requested for it. The false makes ImGui count "##" and what follows,
			// and a wrap width of -1 means no wrapping.
			const char *text = luaL_checkstring(l, 1);
			PushVec2(l, ImGui::CalcTextSize(text, nullptr, false, float(luaL_optnumber(l, 2, -1))));
			return 1;
		}

		int l_set_item_tooltip(lua_State *l)
		{
			ImGuiCompat::SetItemTooltip(CheckText(l, 1));
			return 0;
		}

		int l_begin_tooltip(lua_State *)
		{
			ImGui::BeginTooltip();
			return 0;
		}

		int l_end_tooltip(lua_State *)
		{
			// Two conditions: the current window is a tooltip, and it was begun after the running
			// handler started. If the handler began with three windows on the stack and there are
			// still three, the tooltip belongs to the game and the call does nothing.
			if (!(ImGui::GetCurrentWindow()->Flags & ImGuiWindowFlags_Tooltip) || GImGui->CurrentWindowStack.Size <= HandlerFloor().windowStack)
				return 0;
			// Has to run while the tooltip is still the current window, since its leftovers could
			// not be reached after the end.
			RecoverBeforeWindowEnd();
			ImGui::EndTooltip();
			return 0;
		}

		int l_push_item_width(lua_State *l)
		{
			ImGui::PushItemWidth(float(luaL_checknumber(l, 1)));
			return 0;
		}

		// The pops below take nothing when nothing was pushed: an unbalanced script must not
		// reach below the stacks' bottoms.
		int l_pop_item_width(lua_State *)
		{
			if (CanPopItemWidth())
				ImGui::PopItemWidth();
			return 0;
		}

		int l_next_item_width(lua_State *l)
		{
			// Holds for the next item only, so unlike PushItemWidth it needs no pop.
			ImGui::SetNextItemWidth(float(luaL_checknumber(l, 1)));
			return 0;
		}

		int l_calc_item_width(lua_State *l)
		{
			lua_pushnumber(l, ImGui::CalcItemWidth());
			return 1;
		}

		int l_push_text_wrap_pos(lua_State *l)
		{
			ImGui::PushTextWrapPos(float(luaL_checknumber(l, 1)));
			return 0;
		}

		int l_pop_text_wrap_pos(lua_State *)
		{
			if (CanPopTextWrapPos())
				ImGui::PopTextWrapPos();
			return 0;
		}

		int l_is_any_popup_open(lua_State *l)
		{
			// Looks at ImGui's whole stack of open popups, so one opened by the game or another
			// script counts as well.
			lua_pushboolean(l, GImGui->OpenPopupStack.Size > 0);
			return 1;
		}

		int l_push_id(lua_State *l)
		{
			ImGui::PushID(luaL_checkstring(l, 1));
			return 0;
		}

		int l_pop_id(lua_State *)
		{
			if (CanPopID())
				ImGui::PopID();
			return 0;
		}

		int l_is_window_hovered(lua_State *l)
		{
			// For windows the tooltip option adds nothing to plain hovering.
			lua_pushboolean(l, ImGui::IsWindowHovered(OptFlags(l, 1, hoveredFlags) & ~ImGuiCompat::HoveredFlags_ForTooltip));
			return 1;
		}

		int l_is_window_focused(lua_State *l)
		{
			lua_pushboolean(l, ImGui::IsWindowFocused(OptFlags(l, 1, focusedFlags)));
			return 1;
		}

		int l_get_window_pos(lua_State *l)
		{
			PushVec2(l, ImGui::GetWindowPos());
			return 1;
		}

		int l_get_window_size(lua_State *l)
		{
			PushVec2(l, ImGui::GetWindowSize());
			return 1;
		}

		int l_get_content_region(lua_State *l)
		{
			// The space from the cursor to the region's right and lower edges, so it shrinks as
			// items are added.
			PushVec2(l, ImGui::GetContentRegionAvail());
			return 1;
		}

		int l_get_text_line_height(lua_State *l)
		{
			lua_pushnumber(l, ImGui::GetTextLineHeight());
			return 1;
		}

		int l_get_text_line_height_with_spacing(lua_State *l)
		{
			lua_pushnumber(l, ImGui::GetTextLineHeightWithSpacing());
			return 1;
		}

		int l_get_line_height(lua_State *l)
		{
			const ImGuiWindow *window = ImGui::GetCurrentWindow();
			// Reads the value that AlignTextToLineHeight raises. A window that skips its items
			// reports 0, because its line is not being laid out.
			lua_pushnumber(l, window->SkipItems ? 0.0f : window->DC.CurrLineSize.y);
			return 1;
		}

		int l_get_frame_height(lua_State *l)
		{
			// Font size plus the frame padding above and below: 16 with a padding of 3 gives 22.
			// The variant with spacing adds the vertical item spacing, so 4 more gives 26.
			lua_pushnumber(l, ImGui::GetFrameHeight());
			return 1;
		}

		int l_get_frame_height_with_spacing(lua_State *l)
		{
			lua_pushnumber(l, ImGui::GetFrameHeightWithSpacing());
			return 1;
		}

		int l_get_item_spacing(lua_State *l)
		{
			// The style in force now, with any pushed changes included; the same goes for
			// GetWindowPadding.
			PushVec2(l, ImGui::GetStyle().ItemSpacing);
			return 1;
		}

		int l_get_window_padding(lua_State *l)
		{
			PushVec2(l, ImGui::GetStyle().WindowPadding);
			return 1;
		}

		// Extra padding inside the current window: its work and content rectangles shrink and the
		// cursor moves to the new inner edge.
		int l_add_window_padding(lua_State *l)
		{
			// Works on the window's live layout, so calls in the same frame add up. ImGui computes
			// the rectangles afresh when the window begins in the next frame, so a script has to
			// call this every frame.
			const ImVec2 padding = PullVec2(l, 1);
			ImGuiWindow *window = ImGui::GetCurrentWindow();
			if (window->SkipItems)
				return 0;
			window->WorkRect.Min += padding;
			window->WorkRect.Max -= padding;
			window->ContentRegionRect.Min += padding;
			window->ContentRegionRect.Max -= padding;
			// ImGui starts each new line at the indent. Without this only the current line would
			// respect the padding, and the next would go back to the old edge.
			window->DC.Indent.x += padding.x;
			ImVec2 &cursor = window->DC.CursorPos;
			// With the window at x 100, an indent of 8 and a padding of 10 the cursor lands at
			// 118. Truncating keeps it on whole pixels.
			cursor.x = std::trunc(window->Pos.x + window->DC.Indent.x + window->DC.ColumnsOffset.x);
			// The cursor only ever moves down: if the content now begins at 45, a cursor at 40
			// goes to 45, but one at 60 below earlier items stays.
			cursor.y = std::trunc(std::max(cursor.y, window->ContentRegionRect.Min.y));
			return 0;
		}

		int l_get_item_rect(lua_State *l)
		{
			// Two results, the upper left and lower right corner of the last item in screen
			// coordinates, ready for the draw list methods.
			PushVec2(l, ImGui::GetItemRectMin());
			PushVec2(l, ImGui::GetItemRectMax());
			return 2;
		}

		// Where a text of size must start to stand at the anchors around position.
		int l_calc_text_alignment(lua_State *l)
		{
			const vector2d pos = *LuaVector2::CheckFromLua(l, 1);
			const vector2d size = *LuaVector2::CheckFromLua(l, 2);
			const lua_Integer h = kx_lua_opt_int32(l, 3, -1);
			const lua_Integer v = kx_lua_opt_int32(l, 4, -1);
			vector2d result = pos;
			// Anchor 1 starts the text at pos, 2 ends it there and 3 centres it. With pos (100,
			// 50) and size (40, 20), anchors 3 and 3 give (80, 40), while 2 and 5 give (60, 30).
			switch (h) {
			case -1:
			case 1: break;
			case 2: result.x -= size.x; break;
			case 3: result.x -= 0.5 * size.x; break;
			default: return luaL_error(l, "CalcTextAlignment: incorrect horizontal anchor %d", int(h));
			}
			switch (v) {
			// An absent anchor arrives as -1 and shifts nothing, the same as 4, which puts the
			// text's top at pos.
			case -1:
			case 4: break;
			case 3: result.y -= 0.5 * size.y; break;
			case 5: result.y -= size.y; break;
			// Lifting the text by the ascent puts its baseline at pos; size.y plays no part.
			case 6: result.y -= ImGui::GetFont()->Ascent; break;
			default: return luaL_error(l, "CalcTextAlignment: incorrect vertical anchor %d", int(v));
			}
			LuaVector2::PushToLua(l, result);
			return 1;
		}

		int l_begin_tab_bar(lua_State *l)
		{
			// On false ImGui has begun nothing, so the script should add neither tabs nor an
			// EndTabBar.
			lua_pushboolean(l, ImGui::BeginTabBar(luaL_checkstring(l, 1)));
			return 1;
		}

		int l_begin_tab_item(lua_State *l)
		{
			const char *label = CheckLabel(l, 1);
			// ImGui asserts outside a tab bar.
			if (!GImGui->CurrentTabBar)
				return luaL_error(l, "KxGui.BeginTabItem: called outside a tab bar");
			// True only for the tab whose contents are showing, and only then does ImGui push the
			// tab's id. l_end_tab_item looks for that id.
			lua_pushboolean(l, ImGui::BeginTabItem(label));
			return 1;
		}

		int l_end_tab_bar(lua_State *)
		{
			if (CanEndTabBar())
				ImGui::EndTabBar();
			return 0;
		}

		int l_end_tab_item(lua_State *)
		{
			const ImGuiTabBar *bar = GImGui->CurrentTabBar;
			// Its end pops the item's id: only with that on top (a handler may add tabs to the game's
			// own tab bar, and end them).
			const ImGuiWindow *window = ImGui::GetCurrentWindow();
			// LastTabItemIdx is negative before the bar's first tab, and the bottom of the id
			// stack is the window's own. After a BeginTabItem that returned false the tab's id is
			// not on top, so an end that follows is ignored. An id pushed inside the tab has to be
			// popped first for the same reason.
			if (bar && bar->LastTabItemIdx >= 0 && bar->LastTabItemIdx < bar->Tabs.Size && window->IDStack.Size > 1 &&
				window->IDStack.back() == bar->Tabs[bar->LastTabItemIdx].ID)
				ImGui::EndTabItem();
			return 0;
		}

		int l_table_setup_scroll_freeze(lua_State *l)
		{
			const lua_Integer columns = kx_lua_check_int32(l, 1);
			const lua_Integer rows = kx_lua_check_int32(l, 2);
			// ImGui asserts on these same ranges; here a script gets a Lua error that names the
			// argument.
			luaL_argcheck(l, columns >= 0 && columns < 64, 1, "column count out of range");
			luaL_argcheck(l, rows >= 0 && rows < 128, 2, "row count out of range");
			// Comes before the lock check, which reads through the table pointer.
			if (!ImGui::GetCurrentTable())
				return luaL_error(l, "Cannot call tableSetupScrollFreeze() outside of a beginTable() / endTable() pair");
			// ImGui asserts on it.
			if (ImGui::GetCurrentTable()->IsLayoutLocked)
				return luaL_error(l, "KxGui.TableSetupScrollFreeze: called after the table's first row");
			ImGui::TableSetupScrollFreeze(int(columns), int(rows));
			return 0;
		}

		int l_table_angled_headers_row(lua_State *)
		{
			ImGuiCompat::TableAngledHeadersRow();
			return 0;
		}

		int l_table_header(lua_State *l)
		{
			const char *label = CheckLabel(l, 1);
			// ImGui needs an open table here, so a stray call becomes a Lua error before it gets
			// there.
			if (!ImGui::GetCurrentTable())
				return luaL_error(l, "Cannot call tableHeader() outside of a beginTable() / endTable() pair");
			ImGui::TableHeader(label);
			return 0;
		}

		int l_get_bool_state(lua_State *l)
		{
			const char *id = luaL_checkstring(l, 1);
			const bool fallback = lua_toboolean(l, 2);
			// The value lives in the current window's storage under an id hashed with the id
			// stack. The same string in another window or under another PushID is a separate
			// value. The fallback is returned when nothing is stored, and is not stored itself.
			lua_pushboolean(l, ImGui::GetStateStorage()->GetBool(ImGui::GetID(id), fallback));
			return 1;
		}

		int l_set_bool_state(lua_State *l)
		{
			const char *id = luaL_checkstring(l, 1);
			// GetBoolState finds this only from the same window with the same ids pushed.
			ImGui::GetStateStorage()->SetBool(ImGui::GetID(id), lua_toboolean(l, 2));
			return 0;
		}

		int l_want_text_input(lua_State *l)
		{
			lua_pushboolean(l, ImGui::GetIO().WantTextInput);
			return 1;
		}

	} // namespace

	void AddLayoutMethods(lua_State *l, int tableIndex)
	{
		static const luaL_Reg methods[] = {
			{ "BringWindowToDisplayFront", l_bring_window_to_display_front },
			{ "GetTime", l_get_time },
			{ "AlignTextToFramePadding", l_align_text_to_frame_padding },
			{ "AlignTextToLineHeight", l_align_text_to_line_height },
			{ "GetWindowContentSize", l_get_window_content_size },
			{ "SetKeyboardFocusHere", l_set_keyboard_focus_here },
			{ "SetNextWindowSizeConstraints", l_set_next_window_size_constraints },
			{ "SetNextWindowCollapsed", l_set_next_window_collapsed },
			{ "SetNextWindowFocus", l_set_next_window_focus },
			{ "SetWindowFocus", l_set_window_focus },
			{ "GetStyleColor", l_get_style_color },
			{ "Columns", l_columns },
			{ "NextColumn", l_next_column },
			{ "GetColumnWidth", l_get_column_width },
			{ "SetColumnWidth", l_set_column_width },
			{ "SetColumnOffset", l_set_column_offset },
			{ "GetScrollY", l_get_scroll_y },
			{ "BulletText", l_bullet_text },
			{ "TextEllipsis", l_text_ellipsis },
			{ "SetScrollHereY", l_set_scroll_here_y },
			{ "SetCursorPos", l_set_cursor_pos },
			{ "GetCursorPos", l_get_cursor_pos },
			{ "AddCursorPos", l_add_cursor_pos },
			{ "SetCursorScreenPos", l_set_cursor_screen_pos },
			{ "GetCursorScreenPos", l_get_cursor_screen_pos },
			{ "AddCursorScreenPos", l_add_cursor_screen_pos },
			{ "BeginHorizontalGroup", l_begin_horizontal_group },
			{ "EndHorizontalGroup", l_end_horizontal_group },
			{ "SameLine", l_same_line },
			{ "SeparatorText", l_separator_text },
			{ "IsItemActive", l_is_item_active },
			{ "IsItemClicked", l_is_item_clicked },
			{ "IsItemActivated", l_is_item_activated },
			{ "IsItemDeactivated", l_is_item_deactivated },
			{ "IsAnyItemActive", l_is_any_item_active },
			{ "CalcTextSize", l_calc_text_size },
			{ "SetItemTooltip", l_set_item_tooltip },
			{ "BeginTooltip", l_begin_tooltip },
			{ "EndTooltip", l_end_tooltip },
			{ "PushItemWidth", l_push_item_width },
			{ "PopItemWidth", l_pop_item_width },
			{ "NextItemWidth", l_next_item_width },
			{ "CalcItemWidth", l_calc_item_width },
			{ "PushTextWrapPos", l_push_text_wrap_pos },
			{ "PopTextWrapPos", l_pop_text_wrap_pos },
			{ "IsAnyPopupOpen", l_is_any_popup_open },
			{ "PushID", l_push_id },
			{ "PopID", l_pop_id },
			{ "IsWindowHovered", l_is_window_hovered },
			{ "IsWindowFocused", l_is_window_focused },
			{ "GetWindowPos", l_get_window_pos },
			{ "GetWindowSize", l_get_window_size },
			{ "GetContentRegion", l_get_content_region },
			{ "GetTextLineHeight", l_get_text_line_height },
			{ "GetTextLineHeightWithSpacing", l_get_text_line_height_with_spacing },
			{ "GetLineHeight", l_get_line_height },
			{ "GetFrameHeight", l_get_frame_height },
			{ "GetFrameHeightWithSpacing", l_get_frame_height_with_spacing },
			{ "GetItemSpacing", l_get_item_spacing },
			{ "GetWindowPadding", l_get_window_padding },
			{ "AddWindowPadding", l_add_window_padding },
			{ "GetItemRect", l_get_item_rect },
			{ "CalcTextAlignment", l_calc_text_alignment },
			{ "BeginTabBar", l_begin_tab_bar },
			{ "BeginTabItem", l_begin_tab_item },
			{ "EndTabBar", l_end_tab_bar },
			{ "EndTabItem", l_end_tab_item },
			{ "TableSetupScrollFreeze", l_table_setup_scroll_freeze },
			{ "TableAngledHeadersRow", l_table_angled_headers_row },
			{ "TableHeader", l_table_header },
			{ "GetBoolState", l_get_bool_state },
			{ "SetBoolState", l_set_bool_state },
			{ "WantTextInput", l_want_text_input },
			{ nullptr, nullptr },
		};
		// The table is pushed for luaL_setfuncs, which expects it on top, and popped again so that
		// the caller's stack is unchanged.
		lua_pushvalue(l, tableIndex);
		luaL_setfuncs(l, methods, 0);
		lua_pop(l, 1);
	}

} // namespace KxGui::Lua
