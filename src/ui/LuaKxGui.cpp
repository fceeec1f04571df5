// The Lua class "KxGui": scripts build the interface through thin bindings of ImGui calls. Every
// method reads its arguments from index 1 (scripts fetch the function and call it plainly) and
// runs between the UI frame's start and end. Flag and enumeration arguments arrive in the
// scripts' own numbering and are translated for the linked ImGui; indices a script gets wrong are
// Lua errors or clamps, never an ImGui assertion.

#include "core/Color.h"
#include "core/Log.h"
#include "lua/LuaColor.h"
#include "lua/LuaObject.h"
#include "lua/LuaVector2.h"
#include "ui/Instance.h"
#include "ui/Lua.h"
#include "ui/LuaKxGuiArgs.h"
#include "ui/LuaFlags.h"
#include "ui/OpenURL.h"
#include "ui/compat/ImGuiCompat.h"
#include "ui/compat/StackRecovery.h"
#include "lua/LuaUtils.h"

#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

template <>
const char *LuaObject<KxGui::Instance>::s_type = "KxGui";

namespace {

	using namespace KxGui::Lua;

	int l_begin(lua_State *l)
	{
		const char *name = luaL_checkstring(l, 1);
		int32_t flags = 0;
		PullFlags(l, 2, windowFlags, flags);
		lua_pushboolean(l, ImGui::Begin(name, nullptr, windowFlags.ToImGui(flags)));
		return 1;
	}

	// The ends below that have nothing of theirs to end are ignored, as pops beyond their pushes
	// are: ImGui asserts on them (and the build's ImGui aborts). What a script left open inside
	// the window it ends is ended first, and logged: ImGui checks the stacks at a window's end.
	int l_end(lua_State *)
	{
		if (!CanEndWindow())
			return 0;
		RecoverBeforeWindowEnd();
		ImGui::End();
		return 0;
	}

	int l_set_next_window_pos(lua_State *l)
	{
		const ImVec2 pos = PullVec2(l, 1);
		const int cond = CheckEnum(l, 2, condEnum);
		ImGui::SetNextWindowPos(pos, cond, OptVec2(l, 3, ImVec2(0, 0)));
		return 0;
	}

	int l_set_next_window_size(lua_State *l)
	{
		const ImVec2 size = PullVec2(l, 1);
		ImGui::SetNextWindowSize(size, CheckEnum(l, 2, condEnum));
		return 0;
	}

	// A colour the linked ImGui lacks is ignored, yet pushed as the text colour's own value, so
	// that the script's matching pop still pops what it pushed.
	int l_push_style_color(lua_State *l)
	{
		const int index = CheckEnumOrMissing(l, 1, colEnum);
		const ImVec4 colour = PullColor(l, 2);
		if (index >= 0)
			ImGui::PushStyleColor(index, colour);
		else
			ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_Text));
		lua_pushboolean(l, true);
		return 1;
	}

	// Pops no more than was pushed: an unbalanced script must not pop ImGui's own entries.
	int l_pop_style_color(lua_State *l)
	{
		const int count = int(kx_lua_opt_int32(l, 1, 1));
		ImGui::PopStyleColor(std::clamp(count, 0, PoppableColors()));
		return 0;
	}

	// A style variable the linked ImGui lacks is ignored like a colour: the global alpha is
	// pushed with its own value in its place.
	int l_push_style_var(lua_State *l)
	{
		const int index = CheckEnumOrMissing(l, 1, styleVarEnum);
		const int type = lua_type(l, 2);
		if (type != LUA_TNUMBER && type != LUA_TUSERDATA) {
			lua_pushboolean(l, true);
			return 1;
		}
		const ImVec2 vector = type == LUA_TUSERDATA ? PullVec2(l, 2) : ImVec2();
		if (index < 0)
			ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha);
		else if (type == LUA_TNUMBER)
			ImGui::PushStyleVar(index, float(lua_tonumber(l, 2)));
		else
			ImGui::PushStyleVar(index, vector);
		lua_pushboolean(l, true);
		return 1;
	}

	int l_pop_style_var(lua_State *l)
	{
		const int count = int(kx_lua_opt_int32(l, 1, 1));
		ImGui::PopStyleVar(std::clamp(count, 0, PoppableStyleVars()));
		return 0;
	}

	int l_text(lua_State *l)
	{
		ImGui::Text("%s", CheckText(l, 1));
		return 0;
	}
	int l_text_wrapped(lua_State *l)
	{
		ImGui::TextWrapped("%s", CheckText(l, 1));
		return 0;
	}

	int l_text_colored(lua_State *l)
	{
		const ImVec4 c = PullColor(l, 1);
		ImGui::TextColored(c, "%s", CheckText(l, 2));
		return 0;
	}

	// A line of text in the link colour, underlined while hovered, that opens its address when
	// clicked; with one argument the text itself is the address. Only http(s) addresses open.
	int l_text_link_open_url(lua_State *l)
	{
		const char *label = CheckText(l, 1);
		const char *url = IsAbsent(l, 2) ? label : luaL_checkstring(l, 2);
		ImGui::TextColored(ImGui::GetStyleColorVec4(ImGuiCol_ButtonHovered), "%s", label);
		if (ImGui::IsItemHovered()) {
			const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
			ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y), max, ImGui::GetColorU32(ImGuiCol_ButtonHovered));
		}
		if (ImGui::IsItemClicked())
			KxGui::OpenURL(url);
		return 0;
	}

	int l_button(lua_State *l)
	{
		const char *label = CheckLabel(l, 1);
		lua_pushboolean(l, ImGui::Button(label, OptVec2(l, 2, ImVec2(0, 0))));
		return 1;
	}

	int l_selectable(lua_State *l)
	{
		const char *label = CheckLabel(l, 1);
		const bool selected = lua_toboolean(l, 2);
		const int flags = OptFlags(l, 3, selectableFlags);
		lua_pushboolean(l, ImGui::Selectable(label, selected, flags, OptVec2(l, 4, ImVec2(0, 0))));
		return 1;
	}

	int l_checkbox(lua_State *l)
	{
		const char *label = CheckLabel(l, 1);
		bool checked = lua_toboolean(l, 2);
		const bool changed = ImGui::Checkbox(label, &checked);
		lua_pushboolean(l, changed);
		lua_pushboolean(l, checked);
		return 2;
	}

	int l_begin_group(lua_State *)
	{
		ImGui::BeginGroup();
		return 0;
	}
	int l_end_group(lua_State *)
	{
		if (CanEndGroup())
			ImGui::EndGroup();
		return 0;
	}
	int l_separator(lua_State *)
	{
		ImGui::Separator();
		return 0;
	}
	int l_spacing(lua_State *)
	{
		ImGui::Spacing();
		return 0;
	}
	int l_new_line(lua_State *)
	{
		ImGui::NewLine();
		return 0;
	}

	int l_dummy(lua_State *l)
	{
		ImGui::Dummy(PullVec2(l, 1));
		return 0;
	}

	int l_is_item_hovered(lua_State *l)
	{
		lua_pushboolean(l, ImGuiCompat::IsItemHovered(OptFlags(l, 1, hoveredFlags)));
		return 1;
	}

	int l_begin_child(lua_State *l)
	{
		const char *id = luaL_checkstring(l, 1);
		const ImVec2 size = PullVec2(l, 2);
		int32_t child = 0;
		if (!lua_isnone(l, 3))
			PullFlags(l, 3, childWindowFlags, child);
		const int window = OptFlags(l, 4, windowFlags) | childWindowWindowFlags.ToImGui(child);
		ImGuiCompat::BeginChild(id, size, childWindowFlags.ToImGui(child), window);
		return 0;
	}

	// Through the compat layer, which measures the content for the auto-resizing options.
	int l_end_child(lua_State *)
	{
		if (!CanEndChild())
			return 0;
		RecoverBeforeWindowEnd();
		ImGuiCompat::EndChild();
		return 0;
	}
	int l_set_tooltip(lua_State *l)
	{
		ImGui::SetTooltip("%s", CheckText(l, 1));
		return 0;
	}

	int l_begin_popup(lua_State *l)
	{
		const char *id = luaL_checkstring(l, 1);
		lua_pushboolean(l, ImGui::BeginPopup(id, OptFlags(l, 2, windowFlags)));
		return 1;
	}

	int l_begin_popup_modal(lua_State *l)
	{
		const char *name = luaL_checkstring(l, 1);
		lua_pushboolean(l, ImGui::BeginPopupModal(name, nullptr, OptFlags(l, 2, windowFlags)));
		return 1;
	}

	int l_end_popup(lua_State *)
	{
		if (!CanEndPopup())
			return 0;
		RecoverBeforeWindowEnd();
		ImGui::EndPopup();
		return 0;
	}
	int l_open_popup(lua_State *l)
	{
		ImGui::OpenPopup(luaL_checkstring(l, 1));
		return 0;
	}
	int l_close_current_popup(lua_State *)
	{
		ImGui::CloseCurrentPopup();
		return 0;
	}

	int l_begin_table(lua_State *l)
	{
		const char *id = luaL_checkstring(l, 1);
		const lua_Integer columns = kx_lua_check_int32(l, 2);
		// ImGui's own limit; outside it ImGui would assert.
		luaL_argcheck(l, columns >= 1 && columns <= 64, 2, "column count must be 1 to 64");
		const int flags = OptFlags(l, 3, tableFlags);
		const ImVec2 outer = OptVec2(l, 4, ImVec2(0, 0));
		const float inner = float(luaL_optnumber(l, 5, 0));
		lua_pushboolean(l, ImGui::BeginTable(id, int(columns), flags, outer, inner));
		return 1;
	}

	// The table's end checks that its id is on top of its window's id stack (and, with a
	// scrolling region, the region's window as any window's end): what the script left open
	// above it is ended first, and logged.
	int l_end_table(lua_State *)
	{
		if (!CanEndTable())
			return 0;
		std::string text;
		ImGuiCompat::RecoverTableState(&text);
		LogStackRecovery(text);
		ImGui::EndTable();
		return 0;
	}

	int l_table_next_row(lua_State *l)
	{
		// ImGui reads the current table without looking.
		if (!ImGui::GetCurrentTable())
			return luaL_error(l, "Cannot call tableNextRow() outside of a beginTable() / endTable() pair");
		ImGui::TableNextRow(0, float(luaL_optnumber(l, 1, 0)));
		return 0;
	}

	int l_table_next_column(lua_State *l)
	{
		lua_pushboolean(l, ImGui::TableNextColumn());
		return 1;
	}

	int l_table_set_column_index(lua_State *l)
	{
		const lua_Integer column = kx_lua_check_int32(l, 1);
		luaL_argcheck(l, column >= 0 && column < ImGui::TableGetColumnCount(), 1, "column out of range");
		lua_pushboolean(l, ImGui::TableSetColumnIndex(int(column)));
		return 1;
	}

	int l_table_setup_column(lua_State *l)
	{
		const char *label = CheckLabel(l, 1);
		const int flags = OptFlags(l, 2, tableColumnFlags);
		const float width = float(luaL_optnumber(l, 3, 0));
		const ImGuiID id = IsAbsent(l, 4) ? 0 : ImGui::GetID(luaL_checkstring(l, 4));
		const ImGuiTable *table = ImGui::GetCurrentTable();
		if (!table)
			return luaL_error(l, "Cannot call tableSetupColumn() outside of a beginTable() / endTable() pair");
		// ImGui asserts on these.
		if (table->IsLayoutLocked)
			return luaL_error(l, "KxGui.TableSetupColumn: called after the table's first row");
		if (table->DeclColumnsCount >= table->ColumnsCount)
			return luaL_error(l, "KxGui.TableSetupColumn: the table has %d columns", int(table->ColumnsCount));
		const int sizing = flags & ImGuiTableColumnFlags_WidthMask_;
		const int indent = flags & ImGuiTableColumnFlags_IndentMask_;
		if ((sizing & (sizing - 1)) || (indent & (indent - 1)))
			return luaL_error(l, "KxGui.TableSetupColumn: one width and one indent flag at most");
		// ImGui's own test, flags and all.
		if (width > 0 && table->IsDefaultSizingPolicy && sizing == 0 && (flags & ImGuiTableFlags_ScrollX) == 0)
			return luaL_error(l, "KxGui.TableSetupColumn: a width needs a sizing flag of the table or the column");
		ImGui::TableSetupColumn(label, flags, width, id);
		return 0;
	}

	int l_table_headers_row(lua_State *l)
	{
		if (!ImGui::GetCurrentTable())
			return luaL_error(l, "Cannot call tableHeadersRow() outside of a beginTable() / endTable() pair");
		if (lua_toboolean(l, 1))
			ImGui::TableNextRow(ImGuiTableRowFlags_Headers, 0);
		else
			ImGui::TableHeadersRow();
		return 0;
	}

	int l_table_set_bg_color(lua_State *l)
	{
		int32_t target = 0;
		PullFlags(l, 1, tableBgTargetFlags, target);
		const int imguiTarget = tableBgTargetFlags.ToImGui(target);
		luaL_argcheck(l, imguiTarget > 0, 1, "unknown table background target");
		const ImU32 colour = ImGui::ColorConvertFloat4ToU32(PullColor(l, 2));
		const lua_Integer column = kx_lua_opt_int32(l, 3, -1);
		luaL_argcheck(l, column >= -1 && column < ImGui::TableGetColumnCount(), 3, "column out of range");
		// A row's colour is the whole row's: ImGui asserts on a column given with it.
		luaL_argcheck(l, imguiTarget == ImGuiTableBgTarget_CellBg || column == -1, 3, "a row's colour takes no column");
		ImGui::TableSetBgColor(imguiTarget, colour, int(column));
		return 0;
	}

	int l_attr_handlers(lua_State *l)
	{
		KxGui::GetHandlers().PushCopyToStack();
		return 1;
	}

	int l_attr_event_queue(lua_State *l)
	{
		KxGui::GetEventQueue().PushCopyToStack();
		return 1;
	}

	int l_attr_key_ctrl(lua_State *l)
	{
		lua_pushboolean(l, ImGui::GetIO().KeyCtrl);
		return 1;
	}
	int l_attr_key_shift(lua_State *l)
	{
		lua_pushboolean(l, ImGui::GetIO().KeyShift);
		return 1;
	}
	int l_attr_key_alt(lua_State *l)
	{
		lua_pushboolean(l, ImGui::GetIO().KeyAlt);
		return 1;
	}

	int l_attr_key_none(lua_State *l)
	{
		const ImGuiIO &io = ImGui::GetIO();
		lua_pushboolean(l, !io.KeyCtrl && !io.KeyShift && !io.KeyAlt);
		return 1;
	}

	// The saved depths of ImGui's stacks, for a script to unwind to after a failed call.
	constexpr const char *SAVED_STACK_TYPE = "KxGui.SavedImguiStackInfo";

	// What a method needs of ImGui to run at all: most work on the current window of a frame
	// (between NewFrame and EndFrame); some read only the context's input state; some nothing.
	enum class Needs {
		Nothing,
		Context,
		Frame,
	};

	Needs NeedsOf(const std::string &name)
	{
		static const std::set<std::string> nothing = {
			"exists", "isa", "setprop", "unsetprop", "hasprop", "pointOnClock", "lineOnClock", "ClearMouse",
			"SetMouseButtonState", "DisableMouseFacing", "PlaySfx", "DataDirPath", "UserDirPath", "ShouldDrawUI",
			"ShouldShowLabels", "GetTargetsNearby", "GetProjectedBodies", "GetProjectedBodiesGrouped", "LoadTextureFromSVG",
			"SelectableFlags", "ButtonFlags", "TreeNodeFlags", "InputTextFlags", "WindowFlags", "ChildFlags",
			"FocusedFlags", "HoveredFlags", "TableFlags", "TableBgTargetFlags", "TableColumnFlags", "ColorEditFlags",
			"ComboFlags"
		};
		static const std::set<std::string> context = {
			"GetTime", "GetStyleColor", "WantTextInput", "IsMouseReleased", "IsMouseClicked", "IsMouseDoubleClicked",
			"IsMouseDown", "GetMousePos", "GetMouseWheel", "GetMouseClickedPos", "IsKeyReleased", "CaptureMouseFromApp",
			"GetKeyBinding", "GetAxisBinding", "GetImguiStack", "CleanupImguiStack"
		};
		if (nothing.count(name))
			return Needs::Nothing;
		return context.count(name) ? Needs::Context : Needs::Frame;
	}

	// Every method of the class runs through this: ImGui's calls follow the current window and
	// frame without checking, so a script calling a layout function at its top level (no frame
	// yet) crashed the program. A Lua error names the method instead; C++ exceptions become Lua
	// errors too. Like the object system's entries, the methods refuse to run in a coroutine.
	// Upvalues: the method, its name, what it needs.
	int l_entry(lua_State *l)
	{
		const lua_CFunction fn = lua_tocfunction(l, lua_upvalueindex(1));
		const char *name = lua_tostring(l, lua_upvalueindex(2));
		if (kx_lua_closing())
			return kx_lua_refuse_closing(l, (std::string("KxGui.") + (name ? name : "?")).c_str());
		if (!kx_lua_is_main_thread(l))
			return kx_lua_refuse_coroutine(l, (std::string("KxGui.") + (name ? name : "?")).c_str());
		const Needs needs = Needs(lua_tointeger(l, lua_upvalueindex(3)));
		const ImGuiContext *g = ImGui::GetCurrentContext();
		if (needs != Needs::Nothing && !g)
			return luaL_error(l, "KxGui.%s: the UI is not running", name);
		if (needs == Needs::Frame && !g->WithinFrameScope)
			return luaL_error(l, "KxGui.%s: called outside a UI frame", name);
		return kx_lua_guard(l, name, [&] { return fn(l); });
	}

	// Wraps every C function of the table at index in l_entry (the object system's guarded
	// entries by the function inside them).
	void GuardMethods(lua_State *l, int table)
	{
		table = lua_absindex(l, table);
		std::vector<std::string> names;
		lua_pushnil(l);
		while (lua_next(l, table)) {
			if (lua_type(l, -2) == LUA_TSTRING && lua_iscfunction(l, -1))
				names.emplace_back(lua_tostring(l, -2));
			lua_pop(l, 1);
		}
		for (const std::string &name : names) {
			lua_getfield(l, table, name.c_str());
			lua_CFunction fn = lua_tocfunction(l, -1);
			if (fn == kx_lua_guarded_entry) {
				lua_getupvalue(l, -1, 1);
				fn = lua_tocfunction(l, -1);
				lua_pop(l, 1);
			}
			lua_pop(l, 1);
			if (!fn || fn == l_entry)
				continue;
			lua_pushcfunction(l, fn);
			lua_pushstring(l, name.c_str());
			lua_pushinteger(l, lua_Integer(NeedsOf(name)));
			lua_pushcclosure(l, l_entry, 3);
			lua_setfield(l, table, name.c_str());
		}
	}

	int l_get_imgui_stack(lua_State *l)
	{
		auto *saved = static_cast<ImGuiCompat::StackState *>(lua_newuserdata(l, sizeof(ImGuiCompat::StackState)));
		*saved = ImGuiCompat::SaveStackState();
		luaL_setmetatable(l, SAVED_STACK_TYPE);
		return 1;
	}

	int l_cleanup_imgui_stack(lua_State *l)
	{
		const auto *saved = static_cast<const ImGuiCompat::StackState *>(luaL_checkudata(l, 1, SAVED_STACK_TYPE));
		std::string text;
		const bool clean = ImGuiCompat::RecoverStackState(*saved, &text);
		lua_remove(l, 1);
		LogStackRecovery(text);
		lua_pushboolean(l, clean);
		return 1;
	}

} // namespace

template <>
void LuaObject<KxGui::Instance>::RegisterClass()
{
	static const luaL_Reg methods[] = {
		{ "Begin", l_begin },
		{ "End", l_end },
		{ "SetNextWindowPos", l_set_next_window_pos },
		{ "SetNextWindowSize", l_set_next_window_size },
		{ "PushStyleColor", l_push_style_color },
		{ "PopStyleColor", l_pop_style_color },
		{ "PushStyleVar", l_push_style_var },
		{ "PopStyleVar", l_pop_style_var },
		{ "Text", l_text },
		{ "TextWrapped", l_text_wrapped },
		{ "TextColored", l_text_colored },
		{ "TextLinkOpenURL", l_text_link_open_url },
		{ "Button", l_button },
		{ "Selectable", l_selectable },
		{ "BeginGroup", l_begin_group },
		{ "EndGroup", l_end_group },
		{ "Separator", l_separator },
		{ "IsItemHovered", l_is_item_hovered },
		{ "Spacing", l_spacing },
		{ "Dummy", l_dummy },
		{ "NewLine", l_new_line },
		{ "BeginChild", l_begin_child },
		{ "EndChild", l_end_child },
		{ "SetTooltip", l_set_tooltip },
		{ "Checkbox", l_checkbox },
		{ "BeginPopup", l_begin_popup },
		{ "BeginPopupModal", l_begin_popup_modal },
		{ "EndPopup", l_end_popup },
		{ "OpenPopup", l_open_popup },
		{ "CloseCurrentPopup", l_close_current_popup },
		{ "BeginTable", l_begin_table },
		{ "EndTable", l_end_table },
		{ "TableNextRow", l_table_next_row },
		{ "TableNextColumn", l_table_next_column },
		{ "TableSetColumnIndex", l_table_set_column_index },
		{ "TableSetupColumn", l_table_setup_column },
		{ "TableHeadersRow", l_table_headers_row },
		{ "TableSetBgColor", l_table_set_bg_color },
		{ "GetImguiStack", l_get_imgui_stack },
		{ "CleanupImguiStack", l_cleanup_imgui_stack },
		{ nullptr, nullptr },
	};
	static const luaL_Reg attrs[] = {
		{ "handlers", l_attr_handlers },
		{ "key_ctrl", l_attr_key_ctrl },
		{ "key_none", l_attr_key_none },
		{ "key_shift", l_attr_key_shift },
		{ "key_alt", l_attr_key_alt },
		{ "event_queue", l_attr_event_queue },
		{ nullptr, nullptr },
	};
	LuaObjectBase::CreateClass(s_type, nullptr, methods, attrs, nullptr);

	lua_State *l = ::Lua::manager->GetLuaState();
	const int top = lua_gettop(l);
	// Hidden like every metatable of the engine's userdata: a "__gc" a script put in would be the
	// finaliser of every stack saved after.
	luaL_newmetatable(l, SAVED_STACK_TYPE);
	lua_pushboolean(l, 0);
	lua_setfield(l, -2, "__metatable");
	lua_pop(l, 1);
	luaL_getsubtable(l, LUA_REGISTRYINDEX, "CoreImports");
	lua_getfield(l, -1, s_type);
	AddFlagFunctions(l, -1);
	AddLayoutMethods(l, -1);
	AddDrawMethods(l, -1);
	AddWidgetMethods(l, -1);
	AddInputMethods(l, -1);
	GuardMethods(l, -1);
	AddScreenAttributes(l);
	lua_settop(l, top);
	RegisterFlagTables(l);
}
