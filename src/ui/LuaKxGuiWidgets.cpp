// Methods of the Lua class "KxGui" that make widgets: ImGui's own (sliders, drags, text fields,
// lists, trees, plots, images) and the custom widgets of CustomWidgets.h.

#define IMGUI_DEFINE_MATH_OPERATORS
#include "ui/LuaKxGuiArgs.h"
#include "lua/LuaUtils.h"

#include "core/Log.h"
#include "lua/LuaVector.h"
#include "ui/CustomWidgets.h"
#include "ui/FrameTextures.h"
#include "ui/Instance.h"
#include "ui/compat/ImGuiCompat.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace KxGui::Lua {

	namespace {

		// The strings of the list at index, elements 1 to its raw length.
		std::vector<std::string> PullStrings(lua_State *l, int index)
		{
			luaL_checktype(l, index, LUA_TTABLE);
			// The raw length skips any __len metamethod, and lua_rawgeti below skips __index, so
			// just the elements stored in the table itself count.
			const size_t n = lua_rawlen(l, index);
			std::vector<std::string> items;
			items.reserve(n);
			for (size_t i = 1; i <= n; i++) {
				lua_rawgeti(l, index, lua_Integer(i));
				size_t len = 0;
				// A nil or other non-string raises a Lua error here. A number is accepted and
				// turned into a string on the stack, while the table keeps its number.
				const char *s = luaL_checklstring(l, -1, &len);
				// The text is copied before the pop, because Lua guarantees the pointer just while
				// the string is on the stack.
				items.emplace_back(s, len);
				lua_pop(l, 1);
			}
			return items;
		}

		// The result borrows the characters of items, so items must outlive it and stay unchanged.
		// Even a move of a short string can leave its pointer dangling, as its characters may lie
		// inside the string object.
		std::vector<const char *> Pointers(const std::vector<std::string> &items)
		{
			std::vector<const char *> out;
			out.reserve(items.size());
			for (const std::string &s : items)
				out.push_back(s.c_str());
			return out;
		}

		// (id, glyph, size, flags) -> the widget's boolean. Size falls back to (0, 0).
		int l_glyph_button(lua_State *l)
		{
			const char *id = luaL_checkstring(l, 1);
			const char *glyph = CheckLabel(l, 2);
			const ImVec2 size = OptVec2(l, 3, ImVec2(0, 0));
			lua_pushboolean(l, KxGui::GlyphButton(id, glyph, size, OptFlags(l, 4, buttonFlags)));
			return 1;
		}

		int l_invisible_button(lua_State *l)
		{
			const char *id = luaL_checkstring(l, 1);
			// Unlike in GlyphButton the size is required. Each axis is tested, so (20, 0) raises
			// an error just as (0, 0) does, while a negative size passes.
			const ImVec2 size = PullVec2(l, 2);
			// ImGui asserts on an empty size.
			luaL_argcheck(l, size.x != 0 && size.y != 0, 2, "size must not be zero");
			lua_pushboolean(l, ImGui::InvisibleButton(id, size, OptFlags(l, 3, buttonFlags)));
			return 1;
		}

		int l_image(lua_State *l)
		{
			const ImTextureID texture = CheckTexture(l, 1, "KxGui.Image");
			const ImVec2 size = PullVec2(l, 2), uv0 = PullVec2(l, 3), uv1 = PullVec2(l, 4);
			// The background has alpha 0, so nothing is painted behind transparent parts of the
			// image; argument 5 is the tint.
			ImGuiCompat::ImageWithBg(texture, size, uv0, uv1, ImVec4(0, 0, 0, 0), PullColor(l, 5));
			return 0;
		}

		// Argument 6 is not read: the background is argument 7 and the tint argument 8.
		int l_image_button(lua_State *l)
		{
			const char *id = luaL_checkstring(l, 1);
			const ImTextureID texture = CheckTexture(l, 2, "KxGui.ImageButton");
			const ImVec2 size = PullVec2(l, 3), uv0 = PullVec2(l, 4), uv1 = PullVec2(l, 5);
			const ImVec4 bg = PullColor(l, 7), tint = PullColor(l, 8);
			lua_pushboolean(l, ImGuiCompat::ImageButton(id, texture, size, uv0, uv1, bg, tint));
			return 1;
		}

		// (texture, button size, image size, uv0, uv1, padding, background, tint) -> the widget's
		// boolean. The button and the image in it have separate sizes, and unlike ImageButton it
		// takes no id.
		int l_button_image_sized(lua_State *l)
		{
			const ImTextureID texture = CheckTexture(l, 1, "KxGui.ButtonImageSized");
			const ImVec2 button = PullVec2(l, 2), image = PullVec2(l, 3), uv0 = PullVec2(l, 4), uv1 = PullVec2(l, 5);
			const int padding = int(kx_lua_check_int32(l, 6));
			const ImVec4 bg = PullColor(l, 7), tint = PullColor(l, 8);
			lua_pushboolean(l, KxGui::ButtonImageSized(texture, button, image, uv0, uv1, padding, bg, tint));
			return 1;
		}

		// Gathers the script's lists into vectors and returns the menu's integer unchanged. Each
		// icon adds one entry to icons and one to uvs, so these two stay the same length; tints
		// and tooltips take their lengths from their own lists.
		int l_radial_menu(lua_State *l)
		{
			const ImVec2 centre = PullVec2(l, 1);
			const char *popupId = luaL_checkstring(l, 2);
			const int mode = int(kx_lua_check_int32(l, 3));
			// All three lists are checked first, since lua_rawgeti must be given a table and does
			// not raise a clean error otherwise.
			luaL_checktype(l, 4, LUA_TTABLE);
			luaL_checktype(l, 5, LUA_TTABLE);
			luaL_checktype(l, 6, LUA_TTABLE);

			std::vector<ImTextureID> icons;
			std::vector<std::pair<ImVec2, ImVec2>> uvs;
			// The list ends at its first nil and not at its raw length: with elements 1, 2 and 4
			// set, two icons are read.
			for (lua_Integer i = 1;; i++) {
				lua_rawgeti(l, 4, i);
				if (lua_isnil(l, -1)) {
					lua_pop(l, 1);
					break;
				}
				// An element of the wrong type is logged and ends the list without a Lua error;
				// the icons before it still go to the menu.
				if (!lua_istable(l, -1)) {
					Log::Info("element of icons not a table {}\n", i);
					lua_pop(l, 1);
					break;
				}
				// An absolute index is needed because each field pushed below shifts the relative
				// ones. With 8 arguments the element sits at 9, id at 10, uv0 at 11 and uv1 at 12.
				const int element = lua_gettop(l);
				lua_getfield(l, element, "id");
				if (!lua_islightuserdata(l, -1))
					Log::FatalPrintf("Expected light user data at index %d, but got %s.\n", -1, luaL_typename(l, -1));
				icons.push_back(CheckScriptTextureValue(l, lua_touserdata(l, -1), "KxGui.RadialMenu"));
				lua_getfield(l, element, "uv0");
				lua_getfield(l, element, "uv1");
				uvs.emplace_back(PullVec2(l, -2), PullVec2(l, -1));
				// Drops the element and its three fields in one step, so each pass starts at the
				// same stack height: from 12 back to 8 in the case above.
				lua_settop(l, element - 1);
			}

			std::vector<ImU32> tints;
			const size_t nt = lua_rawlen(l, 5);
			for (size_t i = 1; i <= nt; i++) {
				lua_rawgeti(l, 5, lua_Integer(i));
				// The colour is copied by value, so nothing points into Lua's memory after the
				// pop.
				const Color c = *LuaColor::CheckFromLua(l, -1);
				tints.push_back(IM_COL32(c.r, c.g, c.b, c.a));
				lua_pop(l, 1);
			}
			const std::vector<std::string> tooltips = PullStrings(l, 6);
			const int size = int(kx_lua_check_int32(l, 7));
			const int padding = int(kx_lua_check_int32(l, 8));
			lua_pushinteger(l, KxGui::RadialMenu(popupId, mode, icons, uvs, tints, tooltips, centre, size, padding));
			return 1;
		}

		// (centre, value, minimum, maximum) -> the value, or nil when the widget returns false. A
		// script must keep its old value on nil.
		int l_circular_slider(lua_State *l)
		{
			const ImVec2 centre = PullVec2(l, 1);
			float value = float(luaL_checknumber(l, 2));
			const float minimum = float(luaL_checknumber(l, 3));
			const float maximum = float(luaL_checknumber(l, 4));
			if (KxGui::CircularSlider(centre, value, minimum, maximum))
				lua_pushnumber(l, value);
			else
				lua_pushnil(l);
			return 1;
		}

		// (label, value, min, max, format) -> value, changed. The value comes first here, while
		// ColorEdit, DragInt4 and the lists return the changed flag first.
		int l_slider_int(lua_State *l)
		{
			const char *label = CheckLabel(l, 1);
			int value = int(kx_lua_check_int32(l, 2));
			const int min = int(kx_lua_check_int32(l, 3)), max = int(kx_lua_check_int32(l, 4));
			// With flags 0 ImGui limits sliding to min and max, but a number typed in after
			// Ctrl+click may lie outside them.
			const bool changed = ImGui::SliderInt(label, &value, min, max, luaL_optstring(l, 5, "%d"), 0);
			lua_pushinteger(l, value);
			lua_pushboolean(l, changed);
			return 2;
		}

		int l_slider_float(lua_State *l)
		{
			const char *label = CheckLabel(l, 1);
			// Lua's double is narrowed to float, so 0.1 comes back as about 0.10000000149 even
			// when nobody touches the slider. Scripts should go by the changed flag and not
			// compare the values.
			float value = float(luaL_checknumber(l, 2));
			const float min = float(luaL_checknumber(l, 3)), max = float(luaL_checknumber(l, 4));
			const bool changed = ImGui::SliderFloat(label, &value, min, max, luaL_optstring(l, 5, "%.3f"), 0);
			lua_pushnumber(l, value);
			lua_pushboolean(l, changed);
			return 2;
		}

		int l_vslider_float(lua_State *l)
		{
			const char *label = CheckLabel(l, 1);
			const ImVec2 size = PullVec2(l, 2);
			float value = float(luaL_checknumber(l, 3));
			const float min = float(luaL_checknumber(l, 4)), max = float(luaL_checknumber(l, 5));
			// The widget's changed result is dropped: this method returns the value alone, unlike
			// VSliderInt.
			ImGui::VSliderFloat(label, size, &value, min, max, "%.3f", 0);
			lua_pushnumber(l, value);
			return 1;
		}

		int l_vslider_int(lua_State *l)
		{
			const char *label = CheckLabel(l, 1);
			const ImVec2 size = PullVec2(l, 2);
			int value = int(kx_lua_check_int32(l, 3));
			const int min = int(kx_lua_check_int32(l, 4)), max = int(kx_lua_check_int32(l, 5));
			const bool changed = ImGui::VSliderInt(label, size, &value, min, max, "%d", 0);
			lua_pushinteger(l, value);
			lua_pushboolean(l, changed);
			return 2;
		}

		// Always without drag and drop and with RGB input, whatever the flags say.
		int l_color_edit(lua_State *l)
		{
			const char *label = CheckLabel(l, 1);
			const ImVec4 colour = PullColor(l, 2);
			// Alpha is always previewed over a checkerboard, as the scripts' flag vocabulary
			// assumes ("AlphaPreview" is no option there but the normal look).
			const int flags = OptFlags(l, 3, colorEditFlags) | ImGuiColorEditFlags_NoDragDrop | ImGuiColorEditFlags_InputRGB |
				ImGuiColorEditFlags_AlphaPreview;
			// ImGui edits four floats in place, so the colour is unpacked into an array and packed
			// again for the second result.
			float rgba[4] = { colour.x, colour.y, colour.z, colour.w };
			const bool changed = ImGui::ColorEdit4(label, rgba, flags);
			lua_pushboolean(l, changed);
			PushColor(l, ImVec4(rgba[0], rgba[1], rgba[2], rgba[3]));
			return 2;
		}

		// The second result says whether the value moved, not whether the widget was used.
		int l_drag_float(lua_State *l)
		{
			const char *label = CheckLabel(l, 1);
			// Narrowed to float before the comparison at the end. Compared with the double 0.1,
			// the float 0.1 would count as moved without a drag.
			const float given = float(luaL_checknumber(l, 2));
			const float speed = float(luaL_checknumber(l, 3));
			const float min = float(luaL_checknumber(l, 4)), max = float(luaL_checknumber(l, 5));
			const char *format = luaL_checkstring(l, 6);
			float value = given;
			// ImGui applies the limits just when min is below max; equal limits such as 0 and 0
			// leave the drag unbounded.
			ImGui::DragFloat(label, &value, speed, min, max, format, 0);
			lua_pushnumber(l, value);
			lua_pushboolean(l, value != given);
			return 2;
		}

		// (label, four integers, speed, min, max) -> changed, four integers. The values are
		// arguments 2 to 5, which puts speed at 6.
		int l_drag_int4(lua_State *l)
		{
			const char *label = CheckLabel(l, 1);
			int v[4];
			for (int i = 0; i < 4; i++)
				v[i] = int(kx_lua_check_int32(l, 2 + i));
			const float speed = float(luaL_checknumber(l, 6));
			// The limits may be fractions and are cut towards zero, so 2.7 becomes 2.
			const int min = int(luaL_checknumber(l, 7)), max = int(luaL_checknumber(l, 8));
			const bool changed = ImGui::DragInt4(label, v, speed, min, max, "%d", 0);
			lua_pushboolean(l, changed);
			for (int i = 0; i < 4; i++)
				lua_pushinteger(l, v[i]);
			return 5;
		}

		int l_increment_drag(lua_State *l)
		{
			const char *label = CheckLabel(l, 1);
			// Value and limits stay doubles here, unlike in DragFloat, so the script's number
			// loses no precision on the way in or out.
			double value = luaL_checknumber(l, 2);
			const float speed = float(luaL_checknumber(l, 3));
			const double min = luaL_checknumber(l, 4), max = luaL_checknumber(l, 5);
			const char *format = luaL_checkstring(l, 6);
			// Lua truth applies: a missing argument or nil is false, but 0 is true.
			const bool progress = lua_toboolean(l, 7);
			const int result = KxGui::IncrementDrag(label, value, format, progress, speed, min, max);
			lua_pushnumber(l, value);
			// In Lua 0 counts as true, so a result of 0 becomes nil and the script can test it
			// with a plain "if".
			if (result == 0)
				lua_pushnil(l);
			else
				lua_pushinteger(l, result);
			return 2;
		}

		// A text field over a buffer of 1024 bytes: longer text is cut to its first 1023 bytes.
		int l_input_text(lua_State *l)
		{
			size_t labelLength = 0;
			const char *label = luaL_checklstring(l, 1, &labelLength);
			size_t textLength = 0;
			const char *text = luaL_checklstring(l, 2, &textLength);
			const char *hint = nullptr;
			int flags = 0;
			// The argument count picks the form: (label, text, flags) or (label, text, hint,
			// flags). With three arguments the third is always the flags; with four the hint must
			// be a string, and nil raises an error.
			if (lua_gettop(l) >= 4) {
				hint = luaL_checkstring(l, 3);
				flags = OptFlags(l, 4, inputTextFlags);
			} else
				flags = IsAbsent(l, 3) ? 0 : OptFlags(l, 3, inputTextFlags);
			// ImGui builds the field's id from its label, and an empty one would yield the id of
			// the enclosing scope.
			if (labelLength == 0)
				return luaL_error(l, "label parameter to ui.inputText() cannot be empty! Use \"##\" for an invisible label.");
			char buffer[1024];
			// One byte is kept for the terminator: 2000 bytes of text give n = 1023 and the zero
			// goes into the last byte.
			const size_t n = std::min(textLength, sizeof(buffer) - 1);
			std::memcpy(buffer, text, n);
			buffer[n] = '\0';
			// Password fields show only their mask character.
			if (!(flags & ImGuiInputTextFlags_Password)) {
				// Only the visible part of the label is scanned: "Name##field" is scanned as
				// "Name". The buffer still holds the script's text at this point, not what is
				// typed this frame.
				KxGui::Instance::ScanDrawnText(label, ImGui::FindRenderedTextEnd(label));
				KxGui::Instance::ScanDrawnText(buffer);
				if (hint)
					KxGui::Instance::ScanDrawnText(hint);
			}
			// An empty hint is treated like none.
			const bool changed = hint && *hint
				? ImGui::InputTextWithHint(label, hint, buffer, sizeof(buffer), flags)
				: ImGui::InputText(label, buffer, sizeof(buffer), flags);
			// The buffer is returned even when nothing was edited, so text over the limit comes
			// back shortened with changed false.
			lua_pushstring(l, buffer);
			lua_pushboolean(l, changed);
			return 2;
		}

		// (label, selected index, list of strings) -> changed, selected index. ImGui shows no item
		// for an index outside the list and never reads past it.
		int SelectFromList(lua_State *l, bool (*widget)(const char *, int *, const char *const[], int, int))
		{
			const char *label = CheckLabel(l, 1);
			// The index passes through unshifted in both directions and is zero-based as in ImGui:
			// 0 selects the element that Lua holds at 1.
			int selected = int(kx_lua_check_int32(l, 2));
			// This vector owns the text that pointers refers to, so it has to live until the
			// widget returns.
			const std::vector<std::string> items = PullStrings(l, 3);
			const std::vector<const char *> pointers = Pointers(items);
			// The last argument of -1 leaves the height of the list to ImGui.
			const bool changed = widget(label, &selected, pointers.data(), int(pointers.size()), -1);
			lua_pushboolean(l, changed);
			lua_pushinteger(l, selected);
			return 2;
		}

		// ImGui::Combo is overloaded; the parameter type of SelectFromList picks the form that
		// takes an array of strings.
		int l_combo(lua_State *l) { return SelectFromList(l, &ImGui::Combo); }

		// (label, preview, flags) -> open. As in ImGui, the script adds items and calls EndCombo
		// just when this returns true.
		int l_begin_combo(lua_State *l)
		{
			const char *label = CheckLabel(l, 1);
			const char *preview = CheckText(l, 2);
			const int flags = comboFlags.ToImGui(int32_t(kx_lua_opt_int32(l, 3, 0)));
			lua_pushboolean(l, ImGui::BeginCombo(label, preview, flags));
			return 1;
		}

		int l_end_combo(lua_State *)
		{
			// An EndCombo that CanEndPopup turns down is ignored, so it never reaches ImGui, which
			// asserts on an end without its begin.
			if (!CanEndPopup())
				return 0;
			// An open combo is a popup window in ImGui and EndCombo ends that window, so this step
			// has to come first.
			RecoverBeforeWindowEnd();
			ImGui::EndCombo();
			return 0;
		}

		int l_list_box(lua_State *l) { return SelectFromList(l, &ImGui::ListBox); }

		// ImGui pushes no tree level for a header, so a script must not call TreePop after it.
		int l_collapsing_header(lua_State *l)
		{
			const char *label = CheckLabel(l, 1);
			lua_pushboolean(l, ImGui::CollapsingHeader(label, OptFlags(l, 2, treeNodeFlags)));
			return 1;
		}

		// Returns whether the node is open. An open node pushes a tree level that the script
		// closes with TreePop, unless the flags suppress the push; a closed one pushes nothing.
		int l_tree_node(lua_State *l)
		{
			const char *label = CheckLabel(l, 1);
			lua_pushboolean(l, ImGui::TreeNodeEx(label, OptFlags(l, 2, treeNodeFlags)));
			return 1;
		}

		// Indents and pushes an id without drawing a node; each call needs its own TreePop.
		int l_tree_push(lua_State *l)
		{
			ImGui::TreePush(luaL_checkstring(l, 1));
			return 0;
		}

		int l_tree_pop(lua_State *)
		{
			// A pop that CanTreePop turns down is ignored and does not unbalance ImGui's stacks.
			if (CanTreePop())
				ImGui::TreePop();
			return 0;
		}

		// Values are read as numbers; the count and offset are kept inside the list, so ImGui
		// never reads past the values.
		int l_plot_histogram(lua_State *l)
		{
			const char *label = CheckLabel(l, 1);
			luaL_checktype(l, 2, LUA_TTABLE);
			const size_t n = lua_rawlen(l, 2);
			std::vector<float> values;
			values.reserve(n);
			// These start at opposite extremes so that the first value replaces both. They cover
			// the whole list, even when argument 3 plots fewer values.
			float lo = FLT_MAX, hi = -FLT_MAX;
			for (size_t i = 1; i <= n; i++) {
				lua_rawgeti(l, 2, lua_Integer(i));
				const float v = float(luaL_checknumber(l, -1));
				lua_pop(l, 1);
				values.push_back(v);
				lo = std::min(lo, v);
				hi = std::max(hi, v);
			}
			// With 5 values a count of 9 becomes 5 and a count of -1 becomes 0.
			const lua_Integer count = std::clamp<lua_Integer>(kx_lua_opt_int32(l, 3, lua_Integer(n)), 0, lua_Integer(n));
			lua_Integer offset = kx_lua_opt_int32(l, 4, 0);
			// In C++ the remainder keeps the sign, hence the added count: with count 5, offset -1
			// gives 4 and offset 7 gives 2. A count of 0 is handled apart, as it would divide by
			// zero.
			offset = count > 0 ? ((offset % count) + count) % count : 0;
			const char *overlay = OptText(l, 5, nullptr);
			// Each end of the scale falls back by itself to the smallest or largest value, so a
			// script can fix one and leave the other to the data.
			const float scaleMin = IsAbsent(l, 6) ? lo : float(luaL_checknumber(l, 6));
			const float scaleMax = IsAbsent(l, 7) ? hi : float(luaL_checknumber(l, 7));
			const ImVec2 size = OptVec2(l, 8, ImVec2(0, 0));
			ImGui::PlotHistogram(label, values.data(), int(count), int(offset), overlay, scaleMin, scaleMax, size, sizeof(float));
			return 0;
		}

		int l_progress_bar(lua_State *l)
		{
			const float fraction = float(luaL_checknumber(l, 1));
			const ImVec2 size = PullVec2(l, 2);
			// Without an overlay text ImGui writes the percentage on the bar.
			ImGui::ProgressBar(fraction, size, OptText(l, 3, nullptr));
			return 0;
		}

		// (id, size, level, background, padding, level colour, circle colour) -> the widget's
		// boolean. The padding stands between the colours in the argument list.
		int l_low_thrust_button(lua_State *l)
		{
			const char *id = luaL_checkstring(l, 1);
			const ImVec2 size = PullVec2(l, 2);
			const int level = int(kx_lua_check_int32(l, 3));
			const ImVec4 bg = PullColor(l, 4);
			const int padding = int(kx_lua_check_int32(l, 5));
			const ImVec4 levelColour = PullColor(l, 6), circleColour = PullColor(l, 7);
			lua_pushboolean(l, KxGui::LowThrustButton(id, size, level, bg, padding, levelColour, circleColour));
			return 1;
		}

		int l_thrust_indicator(lua_State *l)
		{
			const std::string id = luaL_checkstring(l, 1);
			const ImVec2 size = PullVec2(l, 2);
			// Both vectors are copied out of Lua and then narrowed to the float arrays that the
			// widget takes. Thrust is argument 3 and velocity argument 4.
			const vector3d t = *LuaVector::CheckFromLua(l, 3);
			const vector3d v = *LuaVector::CheckFromLua(l, 4);
			const ImVec4 bg = PullColor(l, 5);
			const int padding = int(kx_lua_check_int32(l, 6));
			const ImVec4 velocity = PullColor(l, 7), axis = PullColor(l, 8), fill = PullColor(l, 9), back = PullColor(l, 10);
			const float thrust[3] = { float(t.x), float(t.y), float(t.z) };
			const float vel[3] = { float(v.x), float(v.y), float(v.z) };
			KxGui::ThrustIndicator(id, size, thrust, vel, bg, padding, velocity, axis, fill, back);
			return 0;
		}

	} // namespace

	// Adds the functions above to the table at tableIndex and leaves the stack at the height it
	// had. A new widget function needs an entry here before scripts can call it.
	void AddWidgetMethods(lua_State *l, int tableIndex)
	{
		// The pair of null pointers must stay last, because luaL_setfuncs reads until it meets a
		// null name.
		static const luaL_Reg methods[] = {
			{ "GlyphButton", l_glyph_button },
			{ "InvisibleButton", l_invisible_button },
			{ "Image", l_image },
			{ "ImageButton", l_image_button },
			{ "ButtonImageSized", l_button_image_sized },
			{ "RadialMenu", l_radial_menu },
			{ "CircularSlider", l_circular_slider },
			{ "SliderInt", l_slider_int },
			{ "SliderFloat", l_slider_float },
			{ "VSliderFloat", l_vslider_float },
			{ "VSliderInt", l_vslider_int },
			{ "ColorEdit", l_color_edit },
			{ "DragFloat", l_drag_float },
			{ "DragInt4", l_drag_int4 },
			{ "IncrementDrag", l_increment_drag },
			{ "InputText", l_input_text },
			{ "Combo", l_combo },
			{ "BeginCombo", l_begin_combo },
			{ "EndCombo", l_end_combo },
			{ "ListBox", l_list_box },
			{ "CollapsingHeader", l_collapsing_header },
			{ "TreeNode", l_tree_node },
			{ "TreePush", l_tree_push },
			{ "TreePop", l_tree_pop },
			{ "PlotHistogram", l_plot_histogram },
			{ "ProgressBar", l_progress_bar },
			{ "LowThrustButton", l_low_thrust_button },
			{ "ThrustIndicator", l_thrust_indicator },
			{ nullptr, nullptr },
		};
		// luaL_setfuncs fills the table on top of the stack, so a second reference to the same
		// table is pushed and popped afterwards. An entry already in the table under one of these
		// names is replaced.
		lua_pushvalue(l, tableIndex);
		luaL_setfuncs(l, methods, 0);
		lua_pop(l, 1);
	}

} // namespace KxGui::Lua
