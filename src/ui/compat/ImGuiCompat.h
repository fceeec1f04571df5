#pragma once
// What the user-interface code needs of newer Dear ImGui that version 1.86 lacks: named keys and
// key chords with their names, shortcut routing, SeparatorText, and the child-window and button
// flags of the newer interface.
//
// Keys are read from io.KeysDown, which the platform backend fills by SDL scancode; the key codes
// below are this layer's own and are translated to scancodes (SetKeyIndex overrides one).

#include <imgui.h>

#include <string>

namespace ImGuiCompat {

	// A key in the low bits, modifier bits above (0 = no chord).
	using KeyChord = int;

	enum Mod : int {
		Mod_None = 0,
		Mod_Ctrl = 1 << 12,
		Mod_Shift = 1 << 13,
		Mod_Alt = 1 << 14,
		Mod_Super = 1 << 15,
		Mod_Mask = 0xF000,
	};

	enum Key : int {
		Key_None = 0,
		Key_A,
		Key_B,
		Key_C,
		Key_D,
		Key_E,
		Key_F,
		Key_G,
		Key_H,
		Key_I,
		Key_J,
		Key_K,
		Key_L,
		Key_M,
		Key_N,
		Key_O,
		Key_P,
		Key_Q,
		Key_R,
		Key_S,
		Key_T,
		Key_U,
		Key_V,
		Key_W,
		Key_X,
		Key_Y,
		Key_Z,
		Key_0,
		Key_1,
		Key_2,
		Key_3,
		Key_4,
		Key_5,
		Key_6,
		Key_7,
		Key_8,
		Key_9,
		Key_F1,
		Key_F2,
		Key_F3,
		Key_F4,
		Key_F5,
		Key_F6,
		Key_F7,
		Key_F8,
		Key_F9,
		Key_F10,
		Key_F11,
		Key_F12,
		Key_Escape,
		Key_Enter,
		Key_Tab,
		Key_Space,
		Key_Backspace,
		Key_Delete,
		Key_Insert,
		Key_Home,
		Key_End,
		Key_PageUp,
		Key_PageDown,
		Key_LeftArrow,
		Key_RightArrow,
		Key_UpArrow,
		Key_DownArrow,
		Key_LeftCtrl,
		Key_LeftShift,
		Key_LeftAlt,
		Key_LeftSuper,
		Key_RightCtrl,
		Key_RightShift,
		Key_RightAlt,
		Key_RightSuper,
		Key_COUNT,
	};

	// Mod_Ctrl | Key_N makes a chord (bitwise operators between two enumerations are deprecated).
	constexpr KeyChord operator|(Mod mod, Key key) { return int(mod) | int(key); }
	constexpr KeyChord operator|(Key key, Mod mod) { return int(mod) | int(key); }

	// "A", "F5", "Escape", "LeftAlt"...; "None" for Key_None, "Unknown" outside the table.
	const char *GetKeyName(int key);
	// Modifier names then the key name: "Ctrl+Shift+Z"; "" for 0.
	std::string GetKeyChordName(KeyChord chord);

	// Index of the key in io.KeysDown (its SDL scancode unless overridden); -1 for no key.
	int GetKeyIndex(int key);
	void SetKeyIndex(int key, int index);

	bool IsKeyDown(int key);
	bool IsKeyPressed(int key, bool repeat = false);
	// The key of the chord pressed in this frame with exactly the chord's modifiers held.
	bool IsKeyChordPressed(KeyChord chord, bool repeat = false);

	enum ShortcutFlags : int {
		Shortcut_RouteFocused = 0, // only while no item claims keyboard input
		Shortcut_RouteGlobal = 1 << 0, // whichever window has focus, unless a focused item claims the chord
		Shortcut_Repeat = 1 << 1,
	};
	// Whether the chord was pressed and routed to the caller in this frame. A text field being
	// edited claims the chords it handles itself (plain keys, Shift+key, Ctrl+A/C/V/X/Z/Y,
	// Ctrl+Shift+Z and the navigation keys); any other widget may claim a chord with ClaimKeyChord.
	bool Shortcut(KeyChord chord, int flags = Shortcut_RouteGlobal);
	// The calling item takes the chord for this frame and the next: global shortcuts don't fire.
	void ClaimKeyChord(KeyChord chord);
	bool IsKeyChordClaimed(KeyChord chord);

	// A horizontal separator with a label set into it near the left end.
	void SeparatorText(const char *label);

	// Child windows: the newer flag set.
	enum ChildFlags : int {
		ChildFlags_None = 0,
		ChildFlags_Border = 1 << 0,
		ChildFlags_AlwaysUseWindowPadding = 1 << 1,
		ChildFlags_AutoResizeX = 1 << 4, // size (0) on that axis follows the content of the last frame
		ChildFlags_AutoResizeY = 1 << 5,
		ChildFlags_FrameStyle = 1 << 7, // framed like an input: frame colour, rounding, border and padding
	};
	bool BeginChild(const char *strId, const ImVec2 &size = ImVec2(0, 0), int childFlags = 0, ImGuiWindowFlags windowFlags = 0);
	void EndChild();

	// Button behaviour flags of the newer interface in terms of 1.86's. The press behaviours are
	// 1.86's internal button flags: ButtonBehavior, and so InvisibleButton, honours them.
	enum ButtonFlags : int {
		ButtonFlags_MouseButtonLeft = ImGuiButtonFlags_MouseButtonLeft,
		ButtonFlags_MouseButtonRight = ImGuiButtonFlags_MouseButtonRight,
		ButtonFlags_MouseButtonMiddle = ImGuiButtonFlags_MouseButtonMiddle,
		ButtonFlags_PressedOnClick = 1 << 4, // on the mouse press
		ButtonFlags_PressedOnClickRelease = 1 << 5, // press and release on the item (the default)
		ButtonFlags_PressedOnDoubleClick = 1 << 8,
		ButtonFlags_FlattenChildren = 1 << 11,
		ButtonFlags_AllowOverlap = 1 << 12,
		ButtonFlags_NoSetKeyOwner = 0, // 1.86 has no key ownership: nothing to skip
	};

	// Fills the draw list's current path as a simple polygon that may be concave (the path is
	// cut into triangles by ear clipping), then clears the path. Not anti-aliased.
	void PathFillConcave(ImDrawList *drawList, ImU32 colour);

	// Hover flags of the newer interface beyond 1.86's.
	enum HoveredFlags : int {
		// Hovered the way a tooltip wants it: also while disabled, and only once the mouse has
		// rested on the item (kTooltipDelay seconds without moving, at least once) and has stayed
		// on it for kTooltipDelay seconds. Moving within the item afterwards keeps it hovered.
		HoveredFlags_ForTooltip = 1 << 20,
	};
	constexpr float kTooltipDelay = 0.15f;
	// ImGui::IsItemHovered with the flags above added.
	bool IsItemHovered(int flags = 0);

	// A tooltip for the last item, shown while it is hovered for a tooltip (HoveredFlags_ForTooltip).
	void SetItemTooltip(const char *text);

	// An image over a filled background rectangle (nothing is filled when bg's alpha is 0).
	void ImageWithBg(ImTextureID texture, const ImVec2 &size, const ImVec2 &uv0, const ImVec2 &uv1,
		const ImVec4 &bg, const ImVec4 &tint);

	// An image button identified by strId rather than by its texture.
	bool ImageButton(const char *strId, ImTextureID texture, const ImVec2 &size, const ImVec2 &uv0,
		const ImVec2 &uv1, const ImVec4 &bg, const ImVec4 &tint);

	// The row of angled headers of the current table: only columns set up as angled take part,
	// and this ImGui's columns have no such option, so the row is empty. Outside a table nothing.
	void TableAngledHeadersRow();

} // namespace ImGuiCompat
