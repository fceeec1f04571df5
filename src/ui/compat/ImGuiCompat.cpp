// ImVec2 arithmetic of ImGui's internal header.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "ui/compat/ImGuiCompat.h"

#include <imgui_internal.h>

#include <SDL_scancode.h>

#include <algorithm>
#include <array>
#include <vector>

namespace ImGuiCompat {

	namespace {

		// One row of the key table; scancode is an index into io.KeysDown, or -1 for no key.
		struct KeyInfo {
			const char *name;
			int scancode;
		};

		// Indexed by Key; letters and digits are filled in by KeyTable().
		const std::array<KeyInfo, Key_COUNT> &KeyTable()
		{
			// Built on the first call and then shared. The array starts zeroed, so a key added to
			// the enum also needs an entry here, or its name stays null and its scancode 0.
			static const std::array<KeyInfo, Key_COUNT> table = [] {
				std::array<KeyInfo, Key_COUNT> t {};
				t[Key_None] = { "None", -1 };
				static const char *letters[] = { "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
					"N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z" };
				// Relies on A to Z being consecutive both in Key and in SDL's scancodes.
				for (int i = 0; i < 26; i++)
					t[Key_A + i] = { letters[i], SDL_SCANCODE_A + i };
				static const char *digits[] = { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9" };
				// SDL places the scancode of 0 after that of 9, so 0 is set by itself and the loop
				// covers 1 to 9: Key_0 + 3 maps to SDL_SCANCODE_1 + 2, the 3 key.
				t[Key_0] = { digits[0], SDL_SCANCODE_0 };
				for (int i = 1; i < 10; i++)
					t[Key_0 + i] = { digits[i], SDL_SCANCODE_1 + i - 1 };
				static const char *fkeys[] = { "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12" };
				for (int i = 0; i < 12; i++)
					t[Key_F1 + i] = { fkeys[i], SDL_SCANCODE_F1 + i };
				t[Key_Escape] = { "Escape", SDL_SCANCODE_ESCAPE };
				t[Key_Enter] = { "Enter", SDL_SCANCODE_RETURN };
				t[Key_Tab] = { "Tab", SDL_SCANCODE_TAB };
				t[Key_Space] = { "Space", SDL_SCANCODE_SPACE };
				t[Key_Backspace] = { "Backspace", SDL_SCANCODE_BACKSPACE };
				t[Key_Delete] = { "Delete", SDL_SCANCODE_DELETE };
				t[Key_Insert] = { "Insert", SDL_SCANCODE_INSERT };
				t[Key_Home] = { "Home", SDL_SCANCODE_HOME };
				t[Key_End] = { "End", SDL_SCANCODE_END };
				t[Key_PageUp] = { "PageUp", SDL_SCANCODE_PAGEUP };
				t[Key_PageDown] = { "PageDown", SDL_SCANCODE_PAGEDOWN };
				t[Key_LeftArrow] = { "LeftArrow", SDL_SCANCODE_LEFT };
				t[Key_RightArrow] = { "RightArrow", SDL_SCANCODE_RIGHT };
				t[Key_UpArrow] = { "UpArrow", SDL_SCANCODE_UP };
				t[Key_DownArrow] = { "DownArrow", SDL_SCANCODE_DOWN };
				t[Key_LeftCtrl] = { "LeftCtrl", SDL_SCANCODE_LCTRL };
				t[Key_LeftShift] = { "LeftShift", SDL_SCANCODE_LSHIFT };
				t[Key_LeftAlt] = { "LeftAlt", SDL_SCANCODE_LALT };
				t[Key_LeftSuper] = { "LeftSuper", SDL_SCANCODE_LGUI };
				t[Key_RightCtrl] = { "RightCtrl", SDL_SCANCODE_RCTRL };
				t[Key_RightShift] = { "RightShift", SDL_SCANCODE_RSHIFT };
				t[Key_RightAlt] = { "RightAlt", SDL_SCANCODE_RALT };
				t[Key_RightSuper] = { "RightSuper", SDL_SCANCODE_RGUI };
				return t;
			}();
			return table;
		}

		// Replacement indices set by SetKeyIndex, one for each key. The marker is -2 rather than
		// -1 so that an override of -1 can switch a key off.
		std::array<int, Key_COUNT> &IndexOverrides()
		{
			static std::array<int, Key_COUNT> overrides = [] {
				std::array<int, Key_COUNT> o;
				o.fill(-2); // -2: not overridden
				return o;
			}();
			return overrides;
		}

		// A chord taken by a widget, valid in the frame of the claim and the one after it.
		struct Claim {
			ImGuiContext *context; // frame numbers belong to one context
			KeyChord chord;
			int frame;
		};
		// Shared by ClaimKeyChord, IsKeyChordClaimed and the hook that runs when a context shuts
		// down.
		std::vector<Claim> &Claims()
		{
			static std::vector<Claim> claims;
			return claims;
		}

		// Builds the held modifiers in the same bits as a chord, so that IsKeyChordPressed can
		// compare the two directly.
		int CurrentMods()
		{
			const ImGuiIO &io = ImGui::GetIO();
			return (io.KeyCtrl ? Mod_Ctrl : 0) | (io.KeyShift ? Mod_Shift : 0) | (io.KeyAlt ? Mod_Alt : 0) |
				(io.KeySuper ? Mod_Super : 0);
		}

		// Chords a text field being edited handles itself.
		bool IsTextEditingChord(KeyChord chord)
		{
			int key = chord & ~Mod_Mask;
			int mods = chord & Mod_Mask;
			// Everything except F1 to F12 counts here, including Escape, Enter and Tab, so F5
			// still works as a shortcut during text entry.
			if (mods == 0 || mods == Mod_Shift)
				return !(key >= Key_F1 && key <= Key_F12); // typing, navigation and deletion keys
			// With Ctrl held only the listed editing keys belong to the field: Ctrl+C is kept from
			// shortcuts, Ctrl+S is not. Chords with Alt or Super fall through to false.
			if (mods == Mod_Ctrl || mods == (Mod_Ctrl | Mod_Shift)) {
				switch (key) {
				case Key_A:
				case Key_C:
				case Key_V:
				case Key_X:
				case Key_Z:
				case Key_Y:
				case Key_LeftArrow:
				case Key_RightArrow:
				case Key_Home:
				case Key_End:
				case Key_Backspace:
				case Key_Delete:
				case Key_Insert:
					return true;
				default:
					return false;
				}
			}
			return false;
		}

	} // namespace

	const char *GetKeyName(int key)
	{
		if (key < 0 || key >= Key_COUNT)
			return "Unknown";
		return KeyTable()[key].name;
	}

	// Modifiers are written in a fixed order, whatever order the chord was combined in, so equal
	// chords get equal names.
	std::string GetKeyChordName(KeyChord chord)
	{
		if (chord == 0)
			return "";
		std::string name;
		if (chord & Mod_Ctrl) name += "Ctrl+";
		if (chord & Mod_Shift) name += "Shift+";
		if (chord & Mod_Alt) name += "Alt+";
		if (chord & Mod_Super) name += "Super+";
		// All bits outside the modifier mask form the key number, so a number past the table is
		// named "Unknown".
		int key = chord & ~Mod_Mask;
		if (key != Key_None)
			name += GetKeyName(key);
		else if (!name.empty())
			name.pop_back(); // modifiers alone: no trailing "+"
		return name;
	}

	int GetKeyIndex(int key)
	{
		if (key <= Key_None || key >= Key_COUNT)
			return -1;
		// An override wins over the table, even when it is -1. Setting -2 restores the SDL
		// scancode.
		int o = IndexOverrides()[key];
		return o != -2 ? o : KeyTable()[key].scancode;
	}

	void SetKeyIndex(int key, int index)
	{
		if (key > Key_None && key < Key_COUNT)
			IndexOverrides()[key] = index;
	}

	bool IsKeyDown(int key)
	{
		int index = GetKeyIndex(key);
		// The range check comes first because an override can be any integer; an index outside
		// KeysDown reads as not down.
		return index >= 0 && index < IM_ARRAYSIZE(ImGui::GetIO().KeysDown) && ImGui::IsKeyDown(index);
	}

	bool IsKeyPressed(int key, bool repeat)
	{
		int index = GetKeyIndex(key);
		// Same range check as IsKeyDown. With repeat set, ImGui also reports a held key again at
		// its repeat delay and rate.
		return index >= 0 && index < IM_ARRAYSIZE(ImGui::GetIO().KeysDown) && ImGui::IsKeyPressed(index, repeat);
	}

	bool IsKeyChordPressed(KeyChord chord, bool repeat)
	{
		int key = chord & ~Mod_Mask;
		// Modifiers alone never count as a pressed chord, although they do have a name.
		if (chord == 0 || key == Key_None)
			return false;
		// The modifiers must match exactly: with Ctrl+Shift held, pressing Z does not trigger
		// Ctrl+Z.
		return CurrentMods() == (chord & Mod_Mask) && IsKeyPressed(key, repeat);
	}

	// A widget that wants to keep a chord has to call this in each frame. The extra frame of
	// validity covers shortcuts tested before the widget is submitted in the next frame.
	void ClaimKeyChord(KeyChord chord)
	{
		int frame = ImGui::GetFrameCount();
		auto &claims = Claims();
		// A context's claims go with it: a later context may reuse its address and frame numbers.
		static std::vector<ImGuiContext *> hooked;
		if (std::find(hooked.begin(), hooked.end(), GImGui) == hooked.end()) {
			// One hook for each context is enough; the list prevents another from being added on
			// every claim.
			hooked.push_back(GImGui);
			ImGuiContextHook hook;
			hook.Type = ImGuiContextHookType_Shutdown;
			// ImGui takes a plain function pointer, so the lambda captures nothing and reaches
			// both lists as statics. Removing the context from hooked lets a new context at the
			// same address get its own hook.
			hook.Callback = [](ImGuiContext *ctx, ImGuiContextHook *) {
				auto &all = Claims();
				all.erase(std::remove_if(all.begin(), all.end(), [ctx](const Claim &c) { return c.context == ctx; }), all.end());
				hooked.erase(std::remove(hooked.begin(), hooked.end(), ctx), hooked.end());
			};
			// ImGui stores a copy of the hook, so the local variable may go out of scope.
			ImGui::AddContextHook(GImGui, &hook);
		}
		// Claims older than the previous frame have lapsed.
		claims.erase(std::remove_if(claims.begin(), claims.end(),
						 [&](const Claim &c) { return c.context != GImGui || c.frame < frame - 1; }),
			claims.end());
		// After the clean-up above, the list holds only this context's claims from the current and
		// previous frames. Claiming a chord twice merely adds a second entry.
		claims.push_back({ GImGui, chord, frame });
	}

	bool IsKeyChordClaimed(KeyChord chord)
	{
		int frame = ImGui::GetFrameCount();
		for (const Claim &c : Claims())
			if (c.context == GImGui && c.chord == chord && c.frame >= frame - 1)
				return true;
		ImGuiContext &g = *GImGui;
		// A text field being edited (active now or in the last frame) handles its own keys.
		bool editingText = g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId;
		// An active text field claims only the chords it edits with, so other global shortcuts
		// still pass.
		return (editingText || ImGui::GetIO().WantTextInput) && IsTextEditingChord(chord);
	}

	// The press is tested first, then claims, then the route. A claim therefore blocks both
	// routes, and Shortcut_RouteFocused, being 0, is recognised by the absence of
	// Shortcut_RouteGlobal.
	bool Shortcut(KeyChord chord, int flags)
	{
		if (!IsKeyChordPressed(chord, (flags & Shortcut_Repeat) != 0))
			return false;
		if (IsKeyChordClaimed(chord))
			return false;
		if (!(flags & Shortcut_RouteGlobal)) {
			// Focused routing: only while no widget at all has the keyboard.
			if (ImGui::GetIO().WantTextInput || GImGui->ActiveId != 0)
				return false;
		}
		return true;
	}

	void SeparatorText(const char *label)
	{
		ImGuiWindow *window = ImGui::GetCurrentWindow();
		if (window->SkipItems)
			return;
		const ImGuiStyle &style = ImGui::GetStyle();
		const ImVec2 padding(20.0f, 3.0f);
		const float thickness = 3.0f;
		// Text from "##" on is not shown or measured, but it still counts in the id made from the
		// whole label below.
		const char *labelEnd = ImGui::FindRenderedTextEnd(label);
		const ImVec2 labelSize = ImGui::CalcTextSize(label, labelEnd, false);
		const ImVec2 pos = window->DC.CursorPos;
		// Fills the rest of the work area, but never gets narrower than the label with its
		// padding: a label 100 wide with 400 left gives max(140, 400) = 400.
		const float width = ImMax(labelSize.x + padding.x * 2.0f, window->WorkRect.Max.x - pos.x);
		const ImRect bb(pos, ImVec2(pos.x + width, pos.y + ImMax(labelSize.y + padding.y * 2.0f, thickness)));
		const ImGuiID id = window->GetID(label);
		// The layout advances before the clipping test, so a separator scrolled out of view still
		// takes up its space.
		ImGui::ItemSize(bb.GetSize(), padding.y);
		if (!ImGui::ItemAdd(bb, id))
			return;

		const ImVec2 labelPos(pos.x + padding.x, pos.y + padding.y);
		const float lineY = IM_FLOOR(bb.GetCenter().y);
		const ImU32 col = ImGui::GetColorU32(ImGuiCol_Separator);
		ImDrawList *draw = window->DrawList;
		// Both lines stop one item spacing short of the label. With a spacing of 8, the left line
		// is 20 - 8 = 12 pixels long; a spacing of 20 or more leaves no left line.
		float leftEnd = labelPos.x - style.ItemSpacing.x;
		if (leftEnd > bb.Min.x)
			draw->AddLine(ImVec2(bb.Min.x, lineY), ImVec2(leftEnd, lineY), col, thickness);
		float rightStart = labelPos.x + labelSize.x + style.ItemSpacing.x;
		if (rightStart < bb.Max.x)
			draw->AddLine(ImVec2(rightStart, lineY), ImVec2(bb.Max.x, lineY), col, thickness);
		ImGui::RenderTextEllipsis(draw, labelPos, ImVec2(bb.Max.x, bb.Max.y), bb.Max.x, bb.Max.x, label, labelEnd, &labelSize);
	}

	bool BeginChild(const char *strId, const ImVec2 &sizeArg, int childFlags, ImGuiWindowFlags windowFlags)
	{
		ImGuiWindow *parent = ImGui::GetCurrentWindow();
		const ImGuiID id = parent->GetID(strId);
		ImVec2 size = sizeArg;
		// Auto-resize: the content size measured at the last EndChild, kept in the parent's storage.
		if ((childFlags & ChildFlags_AutoResizeX) && size.x == 0.0f)
			size.x = ImMax(1.0f, parent->StateStorage.GetFloat(ImHashStr("#AutoResizeX", 0, id), 1.0f));
		// The minimum of 1 matters because ImGui takes a size of 0 as "fill the remaining space".
		// Before the first measurement the child is 1 pixel on that axis.
		if ((childFlags & ChildFlags_AutoResizeY) && size.y == 0.0f)
			size.y = ImMax(1.0f, parent->StateStorage.GetFloat(ImHashStr("#AutoResizeY", 0, id), 1.0f));
		if (childFlags & ChildFlags_AlwaysUseWindowPadding)
			windowFlags |= ImGuiWindowFlags_AlwaysUseWindowPadding;

		bool border = (childFlags & ChildFlags_Border) != 0;
		int pushedColors = 0, pushedVars = 0;
		// The child takes its look from the frame settings by pushing them under the child
		// window's style names.
		if (childFlags & ChildFlags_FrameStyle) {
			const ImGuiStyle &style = ImGui::GetStyle();
			ImGui::PushStyleColor(ImGuiCol_ChildBg, style.Colors[ImGuiCol_FrameBg]);
			ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, style.FrameRounding);
			ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, style.FrameBorderSize);
			ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, style.FramePadding);
			pushedColors = 1;
			pushedVars = 3;
			border = border || style.FrameBorderSize > 0.0f;
			// ImGui gives a child without a border no padding unless this flag is set, and the
			// frame border size may be 0.
			windowFlags |= ImGuiWindowFlags_AlwaysUseWindowPadding;
		}
		bool open = ImGui::BeginChildEx(strId, id, size, border, windowFlags);
		// Popped as soon as the child has begun, so the frame style applies to the child itself
		// and not to windows opened inside it. Counts of 0 pop nothing.
		ImGui::PopStyleVar(pushedVars);
		ImGui::PopStyleColor(pushedColors);
		return open;
	}

	void EndChild()
	{
		// The measuring has to precede ImGui::EndChild, while the child is still the current
		// window.
		ImGuiWindow *child = ImGui::GetCurrentWindow();
		ImGuiWindow *parent = child->ParentWindow;
		if (parent && child->ChildId != 0) {
			const ImVec2 pad = child->WindowPadding;
			// Stored under the same hash that BeginChild reads, since ChildId is the id passed to
			// BeginChildEx. ContentSize leaves out the padding, so both sides are added: 200 of
			// content with padding 8 gives 216.
			parent->StateStorage.SetFloat(ImHashStr("#AutoResizeX", 0, child->ChildId), child->ContentSize.x + pad.x * 2.0f);
			parent->StateStorage.SetFloat(ImHashStr("#AutoResizeY", 0, child->ChildId), child->ContentSize.y + pad.y * 2.0f);
		}
		ImGui::EndChild();
	}

} // namespace ImGuiCompat

namespace ImGuiCompat {

	namespace {
		// Twice the signed area of the triangle o, a, b; the sign tells which way the corner
		// turns. For (0, 0), (1, 0), (0, 1) it is 1, and swapping a and b gives -1.
		float Cross(const ImVec2 &o, const ImVec2 &a, const ImVec2 &b)
		{
			return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
		}

		// The point must lie on the inner side of all three edges. Points exactly on an edge count
		// as inside, which makes the ear test below strict.
		bool InTriangle(const ImVec2 &p, const ImVec2 &a, const ImVec2 &b, const ImVec2 &c, float sign)
		{
			return Cross(a, b, p) * sign >= 0 && Cross(b, c, p) * sign >= 0 && Cross(c, a, p) * sign >= 0;
		}
	} // namespace

	void PathFillConcave(ImDrawList *drawList, ImU32 colour)
	{
		ImVector<ImVec2> &path = drawList->_Path;
		const int n = path.Size;
		// The path is cleared even when nothing is drawn, so its points do not leak into the next
		// shape.
		if (n < 3 || (colour & IM_COL32_A_MASK) == 0) {
			drawList->PathClear();
			return;
		}
		// Orientation from the signed area, so either winding works.
		float area = 0;
		// Adds up to twice the polygon's signed area. The square (0, 0), (1, 0), (1, 1), (0, 1)
		// gives 0 + 1 + 1 + 0 = 2, so sign is 1.
		for (int i = 0; i < n; i++)
			area += Cross(ImVec2(0, 0), path[i], path[(i + 1) % n]);
		const float sign = area < 0 ? -1.0f : 1.0f;

		// Indices of the vertices not yet cut off, in path order.
		std::vector<int> left(n);
		for (int i = 0; i < n; i++)
			left[i] = i;
		std::vector<int> triangles;
		// A simple polygon of n corners makes n - 2 triangles: 5 corners give 3 triangles and 9
		// indices.
		triangles.reserve(size_t(n - 2) * 3);
		int guard = 0;
		size_t i = 0;
		// Each pass either cuts off one ear or moves to the next corner. The loop stops at three
		// vertices, which the fan below turns into the last triangle; the guard ends it when no
		// ear can be found.
		while (left.size() > 3 && guard < n * n) {
			++guard;
			const size_t m = left.size();
			const int ia = left[(i + m - 1) % m], ib = left[i % m], ic = left[(i + 1) % m];
			const ImVec2 &a = path[ia], &b = path[ib], &c = path[ic];
			// An ear needs a corner that bends outwards and no other remaining vertex inside its
			// triangle. Collinear corners give 0 and are refused.
			bool ear = Cross(a, b, c) * sign > 0;
			for (size_t k = 0; ear && k < m; k++) {
				const int ip = left[k];
				if (ip != ia && ip != ib && ip != ic && InTriangle(path[ip], a, b, c, sign))
					ear = false;
			}
			if (ear) {
				triangles.insert(triangles.end(), { ia, ib, ic });
				left.erase(left.begin() + long(i % m));
				// After the erase, i already points at the following vertex; the modulo only wraps
				// it when the last one was removed.
				i = i % left.size();
			} else
				i = (i + 1) % m;
		}
		// Degenerate leftovers (collinear points) are fanned so that no part of the shape is lost.
		for (size_t k = 1; k + 1 < left.size(); k++)
			triangles.insert(triangles.end(), { left[0], left[k], left[k + 1] });

		// The white texel of the font atlas makes the textured triangles come out in the plain
		// colour.
		const ImVec2 uv = drawList->_Data->TexUvWhitePixel;
		drawList->PrimReserve(int(triangles.size()), n);
		// Read after PrimReserve, which may start a new vertex offset and set the current index
		// back to 0.
		const ImDrawIdx base = ImDrawIdx(drawList->_VtxCurrentIdx);
		for (int k = 0; k < n; k++) {
			drawList->_VtxWritePtr[k].pos = path[k];
			drawList->_VtxWritePtr[k].uv = uv;
			drawList->_VtxWritePtr[k].col = colour;
		}
		drawList->_VtxWritePtr += n;
		drawList->_VtxCurrentIdx += unsigned(n);
		// Triangles hold path positions, so each is shifted by the first vertex written: with base
		// 100, the triangle 4, 0, 1 becomes 104, 100, 101.
		for (size_t k = 0; k < triangles.size(); k++)
			drawList->_IdxWritePtr[k] = ImDrawIdx(base + triangles[k]);
		drawList->_IdxWritePtr += triangles.size();
		drawList->PathClear();
	}

	// The header includes only imgui.h and so writes these values as numbers; the checks stop the
	// build if they differ from ImGui's internal flags.
	static_assert(int(ButtonFlags_PressedOnClick) == int(ImGuiButtonFlags_PressedOnClick));
	static_assert(int(ButtonFlags_PressedOnClickRelease) == int(ImGuiButtonFlags_PressedOnClickRelease));
	static_assert(int(ButtonFlags_PressedOnDoubleClick) == int(ImGuiButtonFlags_PressedOnDoubleClick));
	static_assert((HoveredFlags_ForTooltip & (ImGuiHoveredFlags_RectOnly | ImGuiHoveredFlags_AllowWhenDisabled | ImGuiHoveredFlags_RootAndChildWindows | ImGuiHoveredFlags_AnyWindow | ImGuiHoveredFlags_NoPopupHierarchy)) == 0,
		"the tooltip bit must be one ImGui leaves free");

	namespace {
		// The one item being hovered for a tooltip, followed from frame to frame.
		struct TooltipHover {
			ImGuiContext *context = nullptr;
			ImGuiID item = 0;
			int frame = -1;
			float hovered = 0.0f; // seconds on the item
			float stationary = 0.0f; // seconds since the mouse last moved
			bool unlocked = false; // the mouse has rested long enough once
		};
		// A single record is enough while one item is hovered at a time; asking about another
		// hovered item starts it over.
		TooltipHover s_tooltipHover;
	} // namespace

	bool IsItemHovered(int flags)
	{
		if (!(flags & HoveredFlags_ForTooltip))
			return ImGui::IsItemHovered(flags);
		// Our own bit is removed before the flags reach ImGui.
		flags = (flags & ~HoveredFlags_ForTooltip) | ImGuiHoveredFlags_AllowWhenDisabled;
		if (!ImGui::IsItemHovered(flags))
			return false;
		ImGuiContext &g = *GImGui;
		// Items without an id (text, images) are told apart by their rectangle in their window.
		const ImGuiID item = g.LastItemData.ID ? g.LastItemData.ID : ImHashData(&g.LastItemData.Rect, sizeof(ImRect), g.CurrentWindow->ID);
		TooltipHover &h = s_tooltipHover;
		const int frame = ImGui::GetFrameCount();
		const ImGuiIO &io = ImGui::GetIO();
		const bool moved = io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f;
		// A record from before the last frame, or from a later frame of a context that has gone
		// (a new one may take its address), starts over.
		if (h.context != &g || h.item != item || h.frame < frame - 1 || h.frame > frame) {
			h = TooltipHover { &g, item, frame, 0.0f, 0.0f, false };
		} else if (h.frame != frame) {
			// Time is added once a frame, so asking several times about the same item does not
			// shorten the delay.
			h.frame = frame;
			h.hovered += io.DeltaTime;
			h.stationary = moved ? 0.0f : h.stationary + io.DeltaTime;
		}
		// Stays set once the mouse has rested, so later movement within the item does not hide the
		// tooltip. At 0.1 s a frame with a still mouse, the times run 0, 0.1, 0.2 and the third
		// frame returns true.
		h.unlocked = h.unlocked || h.stationary >= kTooltipDelay;
		return h.unlocked && h.hovered >= kTooltipDelay;
	}

	void SetItemTooltip(const char *text)
	{
		// The text goes through "%s" so that percent signs in it are shown as they are.
		if (IsItemHovered(HoveredFlags_ForTooltip))
			ImGui::SetTooltip("%s", text);
	}

	void ImageWithBg(ImTextureID texture, const ImVec2 &size, const ImVec2 &uv0, const ImVec2 &uv1,
		const ImVec4 &bg, const ImVec4 &tint)
	{
		ImGuiWindow *window = ImGui::GetCurrentWindow();
		if (window->SkipItems)
			return;
		const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size);
		ImGui::ItemSize(bb);
		// Id 0 makes this a plain item that takes no clicks. When it is clipped nothing is drawn,
		// but the layout has already advanced.
		if (!ImGui::ItemAdd(bb, 0))
			return;
		if (bg.w > 0.0f)
			window->DrawList->AddRectFilled(bb.Min, bb.Max, ImGui::GetColorU32(bg));
		window->DrawList->AddImage(texture, bb.Min, bb.Max, uv0, uv1, ImGui::GetColorU32(tint));
	}

	bool ImageButton(const char *strId, ImTextureID texture, const ImVec2 &size, const ImVec2 &uv0,
		const ImVec2 &uv1, const ImVec4 &bg, const ImVec4 &tint)
	{
		// ImGui 1.86 derives the button's id from the texture, so without this scope two buttons
		// showing the same image in one window would collide.
		ImGui::PushID(strId);
		// A frame padding of -1 selects the style's FramePadding.
		const bool pressed = ImGui::ImageButton(texture, size, uv0, uv1, -1, bg, tint);
		ImGui::PopID();
		return pressed;
	}

	void TableAngledHeadersRow()
	{
		// No column can carry the angled option here (see the header): nothing to lay out.
	}

} // namespace ImGuiCompat
