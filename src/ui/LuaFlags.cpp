/*
 * Holds the tables that pair each option name a script can write with two numbers, the one scripts
 * see and the one the linked ImGui uses, and converts between the three. RegisterFlagTables stores
 * name-to-number tables in the Lua registry and must run before names can be looked up, since a
 * table without a registered type name yields 0. PullFlags and PullEnum then turn a script's
 * argument into the script-side number, and the functions from AddFlagFunctions do the same for a
 * list of names. None of these give ImGui's number: that takes a separate ToImGui call, with
 * FromImGui for the way back. Names go through the Lua registry, while the number conversions read
 * the C++ entries directly.
 */
#include "ui/LuaFlags.h"

#include "core/Log.h"

#include "ui/compat/ImGuiCompat.h"

#include <imgui/imgui.h>

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace KxGui::Lua {

	using K = LuaFlags::Kind;

	// Columns here and in the tables below: the name in scripts, the number scripts see, the
	// linked ImGui's number. The middle column is what Lua receives and may keep, so changing it
	// changes what scripts observe; the last one follows the ImGui headers.
	LuaFlags selectableFlags(K::Flags, {
										   { "DontClosePopups", 0x1, ImGuiSelectableFlags_DontClosePopups },
										   { "SpanAllColumns", 0x2, ImGuiSelectableFlags_SpanAllColumns },
										   { "AllowDoubleClick", 0x4, ImGuiSelectableFlags_AllowDoubleClick },
										   { "AllowItemOverlap", 0x10, ImGuiSelectableFlags_AllowItemOverlap },
									   });

	// The PressedOn entries take their ImGui numbers from ImGuiCompat, not from the public ImGui
	// enum as the mouse button entries do.
	LuaFlags buttonFlags(K::Flags, {
									   { "MouseButtonLeft", 0x1, ImGuiButtonFlags_MouseButtonLeft },
									   { "MouseButtonRight", 0x2, ImGuiButtonFlags_MouseButtonRight },
									   { "MouseButtonMiddle", 0x4, ImGuiButtonFlags_MouseButtonMiddle },
									   { "PressedOnClick", 0x10, ImGuiCompat::ButtonFlags_PressedOnClick },
									   { "PressedOnClickRelease", 0x20, ImGuiCompat::ButtonFlags_PressedOnClickRelease },
									   { "PressedOnDoubleClick", 0x100, ImGuiCompat::ButtonFlags_PressedOnDoubleClick },
								   });

	// An ImGui value of 0 marks a name that scripts may use but that has no effect:
	// "SpanAllColumns" is looked up as 0x4000, and ToImGui then turns it into nothing.
	// "CollapsingHeader" is a combination, 0x1a = 0x10 | 0x8 | 0x2, that is NoAutoOpenOnLog,
	// NoTreePushOnOpen and Framed.
	LuaFlags treeNodeFlags(K::Flags, {
										 { "Selected", 0x1, ImGuiTreeNodeFlags_Selected },
										 { "Framed", 0x2, ImGuiTreeNodeFlags_Framed },
										 { "AllowOverlap", 0x4, ImGuiTreeNodeFlags_AllowItemOverlap },
										 { "NoTreePushOnOpen", 0x8, ImGuiTreeNodeFlags_NoTreePushOnOpen },
										 { "NoAutoOpenOnLog", 0x10, ImGuiTreeNodeFlags_NoAutoOpenOnLog },
										 { "DefaultOpen", 0x20, ImGuiTreeNodeFlags_DefaultOpen },
										 { "OpenOnDoubleClick", 0x40, ImGuiTreeNodeFlags_OpenOnDoubleClick },
										 { "OpenOnArrow", 0x80, ImGuiTreeNodeFlags_OpenOnArrow },
										 { "Leaf", 0x100, ImGuiTreeNodeFlags_Leaf },
										 { "Bullet", 0x200, ImGuiTreeNodeFlags_Bullet },
										 { "FramePadding", 0x400, ImGuiTreeNodeFlags_FramePadding },
										 { "SpanAllColumns", 0x4000, 0 },
										 { "CollapsingHeader", 0x1a, ImGuiTreeNodeFlags_CollapsingHeader },
									 });

	// The entries are not in numeric order, and need not be: each has a single script bit of its
	// own, and lookups go by name or by bit, never by position.
	LuaFlags inputTextFlags(K::Flags, {
										  { "CharsDecimal", 0x1, ImGuiInputTextFlags_CharsDecimal },
										  { "CharsHexadecimal", 0x2, ImGuiInputTextFlags_CharsHexadecimal },
										  { "CharsUppercase", 0x8, ImGuiInputTextFlags_CharsUppercase },
										  { "CharsNoBlank", 0x10, ImGuiInputTextFlags_CharsNoBlank },
										  { "AutoSelectAll", 0x1000, ImGuiInputTextFlags_AutoSelectAll },
										  { "EnterReturnsTrue", 0x40, ImGuiInputTextFlags_EnterReturnsTrue },
										  { "CallbackCompletion", 0x40000, ImGuiInputTextFlags_CallbackCompletion },
										  { "CallbackHistory", 0x80000, ImGuiInputTextFlags_CallbackHistory },
										  { "CallbackAlways", 0x100000, ImGuiInputTextFlags_CallbackAlways },
										  { "CallbackCharFilter", 0x200000, ImGuiInputTextFlags_CallbackCharFilter },
										  { "AllowTabInput", 0x20, ImGuiInputTextFlags_AllowTabInput },
										  { "CtrlEnterForNewLine", 0x100, ImGuiInputTextFlags_CtrlEnterForNewLine },
										  { "NoHorizontalScroll", 0x8000, ImGuiInputTextFlags_NoHorizontalScroll },
										  { "AlwaysOverwrite", 0x800, ImGuiInputTextFlags_AlwaysOverwrite },
										  { "ReadOnly", 0x200, ImGuiInputTextFlags_ReadOnly },
										  { "Password", 0x400, ImGuiInputTextFlags_Password },
									  });

	// As an Enum, a value is matched whole and not bit by bit, although the numbers look like
	// bits: 0x3 is not Always plus Once but an unknown value, for which ToImGui gives -1.
	LuaFlags condEnum(K::Enum, {
								   { "Always", 0x1, ImGuiCond_Always },
								   { "Once", 0x2, ImGuiCond_Once },
								   { "FirstUseEver", 0x4, ImGuiCond_FirstUseEver },
								   { "Appearing", 0x8, ImGuiCond_Appearing },
							   });

	// Theme loading also walks these entries and uses the names as keys of a theme's "colors"
	// table, so renaming one changes which key is read. An ImGui value of -1 marks a colour the
	// linked ImGui lacks; 0 would not do, as it is a real index, ImGuiCol_Text. Some entries pair
	// different names for one colour, such as "TabDimmed" with ImGuiCol_TabUnfocused.
	LuaFlags colEnum(K::Enum, {
								  { "Text", 0, ImGuiCol_Text },
								  { "TextDisabled", 1, ImGuiCol_TextDisabled },
								  { "WindowBg", 2, ImGuiCol_WindowBg },
								  { "ChildBg", 3, ImGuiCol_ChildBg },
								  { "PopupBg", 4, ImGuiCol_PopupBg },
								  { "Border", 5, ImGuiCol_Border },
								  { "BorderShadow", 6, ImGuiCol_BorderShadow },
								  { "FrameBg", 7, ImGuiCol_FrameBg },
								  { "FrameBgHovered", 8, ImGuiCol_FrameBgHovered },
								  { "FrameBgActive", 9, ImGuiCol_FrameBgActive },
								  { "TitleBg", 10, ImGuiCol_TitleBg },
								  { "TitleBgActive", 11, ImGuiCol_TitleBgActive },
								  { "TitleBgCollapsed", 12, ImGuiCol_TitleBgCollapsed },
								  { "MenuBarBg", 13, ImGuiCol_MenuBarBg },
								  { "ScrollbarBg", 14, ImGuiCol_ScrollbarBg },
								  { "ScrollbarGrab", 15, ImGuiCol_ScrollbarGrab },
								  { "ScrollbarGrabHovered", 16, ImGuiCol_ScrollbarGrabHovered },
								  { "ScrollbarGrabActive", 17, ImGuiCol_ScrollbarGrabActive },
								  { "CheckMark", 18, ImGuiCol_CheckMark },
								  { "SliderGrab", 19, ImGuiCol_SliderGrab },
								  { "SliderGrabActive", 20, ImGuiCol_SliderGrabActive },
								  { "Button", 21, ImGuiCol_Button },
								  { "ButtonHovered", 22, ImGuiCol_ButtonHovered },
								  { "ButtonActive", 23, ImGuiCol_ButtonActive },
								  { "Header", 24, ImGuiCol_Header },
								  { "HeaderHovered", 25, ImGuiCol_HeaderHovered },
								  { "HeaderActive", 26, ImGuiCol_HeaderActive },
								  { "Separator", 27, ImGuiCol_Separator },
								  { "SeparatorHovered", 28, ImGuiCol_SeparatorHovered },
								  { "SeparatorActive", 29, ImGuiCol_SeparatorActive },
								  { "ResizeGrip", 30, ImGuiCol_ResizeGrip },
								  { "ResizeGripHovered", 31, ImGuiCol_ResizeGripHovered },
								  { "ResizeGripActive", 32, ImGuiCol_ResizeGripActive },
								  { "TabHovered", 33, ImGuiCol_TabHovered },
								  { "Tab", 34, ImGuiCol_Tab },
								  { "TabSelected", 35, ImGuiCol_TabActive },
								  { "TabSelectedOverline", 36, -1 },
								  { "TabDimmed", 37, ImGuiCol_TabUnfocused },
								  { "TabDimmedSelected", 38, ImGuiCol_TabUnfocusedActive },
								  { "TabDimmedSelectedOverline", 39, -1 },
								  { "DockingPreview", 40, -1 },
								  { "DockingEmptyBg", 41, -1 },
								  { "PlotLines", 42, ImGuiCol_PlotLines },
								  { "PlotLinesHovered", 43, ImGuiCol_PlotLinesHovered },
								  { "PlotHistogram", 44, ImGuiCol_PlotHistogram },
								  { "PlotHistogramHovered", 45, ImGuiCol_PlotHistogramHovered },
								  { "TableHeaderBg", 46, ImGuiCol_TableHeaderBg },
								  { "TableBorderStrong", 47, ImGuiCol_TableBorderStrong },
								  { "TableBorderLight", 48, ImGuiCol_TableBorderLight },
								  { "TableRowBg", 49, ImGuiCol_TableRowBg },
								  { "TableRowBgAlt", 50, ImGuiCol_TableRowBgAlt },
								  { "TextLink", 51, -1 },
								  { "TextSelectedBg", 52, ImGuiCol_TextSelectedBg },
								  { "DragDropTarget", 53, ImGuiCol_DragDropTarget },
								  { "NavCursor", 54, ImGuiCol_NavHighlight },
								  { "NavWindowingHighlight", 55, ImGuiCol_NavWindowingHighlight },
								  { "NavWindowingDimBg", 56, ImGuiCol_NavWindowingDimBg },
								  { "ModalWindowDimBg", 57, ImGuiCol_ModalWindowDimBg },
							  });

	// The script numbers have gaps, for instance at 1, 22 and 24 to 28. A number in a gap converts
	// to -1, just like the separator-text entries, so a caller has to check for a negative result
	// before using it as an ImGui index.
	LuaFlags styleVarEnum(K::Enum, {
									   { "Alpha", 0, ImGuiStyleVar_Alpha },
									   { "WindowPadding", 2, ImGuiStyleVar_WindowPadding },
									   { "WindowRounding", 3, ImGuiStyleVar_WindowRounding },
									   { "WindowBorderSize", 4, ImGuiStyleVar_WindowBorderSize },
									   { "WindowMinSize", 5, ImGuiStyleVar_WindowMinSize },
									   { "WindowTitleAlign", 6, ImGuiStyleVar_WindowTitleAlign },
									   { "ChildRounding", 7, ImGuiStyleVar_ChildRounding },
									   { "ChildBorderSize", 8, ImGuiStyleVar_ChildBorderSize },
									   { "PopupRounding", 9, ImGuiStyleVar_PopupRounding },
									   { "PopupBorderSize", 10, ImGuiStyleVar_PopupBorderSize },
									   { "FramePadding", 11, ImGuiStyleVar_FramePadding },
									   { "FrameRounding", 12, ImGuiStyleVar_FrameRounding },
									   { "FrameBorderSize", 13, ImGuiStyleVar_FrameBorderSize },
									   { "ItemSpacing", 14, ImGuiStyleVar_ItemSpacing },
									   { "ItemInnerSpacing", 15, ImGuiStyleVar_ItemInnerSpacing },
									   { "IndentSpacing", 16, ImGuiStyleVar_IndentSpacing },
									   { "CellPadding", 17, ImGuiStyleVar_CellPadding },
									   { "ScrollbarSize", 18, ImGuiStyleVar_ScrollbarSize },
									   { "ScrollbarRounding", 19, ImGuiStyleVar_ScrollbarRounding },
									   { "GrabMinSize", 20, ImGuiStyleVar_GrabMinSize },
									   { "GrabRounding", 21, ImGuiStyleVar_GrabRounding },
									   { "TabRounding", 23, ImGuiStyleVar_TabRounding },
									   { "ButtonTextAlign", 29, ImGuiStyleVar_ButtonTextAlign },
									   { "SelectableTextAlign", 30, ImGuiStyleVar_SelectableTextAlign },
									   { "SeparatorTextBorderSize", 31, -1 },
									   { "SeparatorTextAlign", 32, -1 },
									   { "SeparatorTextPadding", 33, -1 },
								   });

	// "NoDecoration" is 0x2b = 0x20 | 0x8 | 0x2 | 0x1, the sum of NoCollapse, NoScrollbar,
	// NoResize and NoTitleBar. "NoInputs" covers three bits, 0x20000, 0x10000 and 0x200, that have
	// no entries of their own, so it converts only when all three are set.
	LuaFlags windowFlags(K::Flags, {
									   { "NoTitleBar", 0x1, ImGuiWindowFlags_NoTitleBar },
									   { "NoResize", 0x2, ImGuiWindowFlags_NoResize },
									   { "NoMove", 0x4, ImGuiWindowFlags_NoMove },
									   { "NoScrollbar", 0x8, ImGuiWindowFlags_NoScrollbar },
									   { "NoScrollWithMouse", 0x10, ImGuiWindowFlags_NoScrollWithMouse },
									   { "NoCollapse", 0x20, ImGuiWindowFlags_NoCollapse },
									   { "AlwaysAutoResize", 0x40, ImGuiWindowFlags_AlwaysAutoResize },
									   { "NoBackground", 0x80, ImGuiWindowFlags_NoBackground },
									   { "NoSavedSettings", 0x100, ImGuiWindowFlags_NoSavedSettings },
									   { "MenuBar", 0x400, ImGuiWindowFlags_MenuBar },
									   { "HorizontalScrollbar", 0x800, ImGuiWindowFlags_HorizontalScrollbar },
									   { "NoFocusOnAppearing", 0x1000, ImGuiWindowFlags_NoFocusOnAppearing },
									   { "NoBringToFrontOnFocus", 0x2000, ImGuiWindowFlags_NoBringToFrontOnFocus },
									   { "AlwaysVerticalScrollbar", 0x4000, ImGuiWindowFlags_AlwaysVerticalScrollbar },
									   { "AlwaysHorizontalScrollbar", 0x8000, ImGuiWindowFlags_AlwaysHorizontalScrollbar },
									   { "NoDecoration", 0x2b, ImGuiWindowFlags_NoDecoration },
									   { "NoInputs", 0x30200, ImGuiWindowFlags_NoInputs },
								   });

	// The names with an ImGui value of 0 contribute no child flag. Two of them, AlwaysAutoResize
	// and NavFlattened, are window flags in the linked ImGui and are converted by
	// childWindowWindowFlags.
	LuaFlags childWindowFlags(K::Flags, {
											{ "Borders", 0x1, ImGuiCompat::ChildFlags_Border },
											{ "AlwaysUseWindowPadding", 0x2, ImGuiCompat::ChildFlags_AlwaysUseWindowPadding },
											{ "ResizeX", 0x4, 0 },
											{ "ResizeY", 0x8, 0 },
											{ "AutoResizeX", 0x10, ImGuiCompat::ChildFlags_AutoResizeX },
											{ "AutoResizeY", 0x20, ImGuiCompat::ChildFlags_AutoResizeY },
											{ "AlwaysAutoResize", 0x40, 0 },
											{ "FrameStyle", 0x80, ImGuiCompat::ChildFlags_FrameStyle },
											{ "NavFlattened", 0x100, 0 },
										});

	// Uses the same script numbers as childWindowFlags, so one number can be passed through both
	// tables: 0x41 gives the border flag there and ImGuiWindowFlags_AlwaysAutoResize here.
	// RegisterFlagTables leaves this table out, so it serves number conversion and not name
	// lookup.
	LuaFlags childWindowWindowFlags(K::Flags, {
												  { "AlwaysAutoResize", 0x40, ImGuiWindowFlags_AlwaysAutoResize },
												  { "NavFlattened", 0x100, ImGuiWindowFlags_NavFlattened },
											  });

	// "None" lets a script name the empty set; it adds nothing to a list, and the conversion
	// passes over it. "RootAndChildWindows" is 0x3, the same as naming RootWindow and ChildWindows
	// together.
	LuaFlags focusedFlags(K::Flags, {
										{ "None", 0x0, ImGuiFocusedFlags_None },
										{ "ChildWindows", 0x1, ImGuiFocusedFlags_ChildWindows },
										{ "RootWindow", 0x2, ImGuiFocusedFlags_RootWindow },
										{ "AnyWindow", 0x4, ImGuiFocusedFlags_AnyWindow },
										{ "NoPopupHierarchy", 0x8, ImGuiFocusedFlags_NoPopupHierarchy },
										{ "DockHierarchy", 0x10, 0 },
										{ "RootAndChildWindows", 0x3, ImGuiFocusedFlags_RootAndChildWindows },
									});

	// "RectOnly" is 0x3a0 = 0x200 | 0x100 | 0x80 | 0x20, which includes both bits of
	// "AllowWhenOverlapped" (0x300). Bit 0x200 has no entry of its own and converts only as part
	// of these wider names.
	LuaFlags hoveredFlags(K::Flags, {
										{ "None", 0x0, ImGuiHoveredFlags_None },
										{ "ChildWindows", 0x1, ImGuiHoveredFlags_ChildWindows },
										{ "RootWindow", 0x2, ImGuiHoveredFlags_RootWindow },
										{ "AnyWindow", 0x4, ImGuiHoveredFlags_AnyWindow },
										{ "AllowWhenBlockedByPopup", 0x20, ImGuiHoveredFlags_AllowWhenBlockedByPopup },
										{ "AllowWhenBlockedByActiveItem", 0x80, ImGuiHoveredFlags_AllowWhenBlockedByActiveItem },
										// The linked ImGui has one overlap switch for both kinds of overlap.
										{ "AllowWhenOverlappedByItem", 0x100, ImGuiHoveredFlags_AllowWhenOverlapped },
										{ "AllowWhenOverlapped", 0x300, ImGuiHoveredFlags_AllowWhenOverlapped },
										{ "AllowWhenDisabled", 0x400, ImGuiHoveredFlags_AllowWhenDisabled },
										{ "RectOnly", 0x3a0, ImGuiHoveredFlags_RectOnly },
										{ "ForTooltip", 0x1000, ImGuiCompat::HoveredFlags_ForTooltip },
									});

	// The border names build on four bits: BordersH is 0x180, BordersV 0x600, and Borders 0x780 is
	// both. The sizing names are different: 0x2000, 0x4000, 0x6000 and 0x8000 are alternatives,
	// not independent bits, so SizingFixedFit and SizingFixedSame in one list add up to 0x6000,
	// which is SizingStretchProp.
	LuaFlags tableFlags(K::Flags, {
									  { "None", 0x0, ImGuiTableFlags_None },
									  { "Resizable", 0x1, ImGuiTableFlags_Resizable },
									  { "Reorderable", 0x2, ImGuiTableFlags_Reorderable },
									  { "Hideable", 0x4, ImGuiTableFlags_Hideable },
									  { "Sortable", 0x8, ImGuiTableFlags_Sortable },
									  { "NoSavedSettings", 0x10, ImGuiTableFlags_NoSavedSettings },
									  { "ContextMenuInBody", 0x20, ImGuiTableFlags_ContextMenuInBody },
									  { "RowBg", 0x40, ImGuiTableFlags_RowBg },
									  { "BordersInnerH", 0x80, ImGuiTableFlags_BordersInnerH },
									  { "BordersOuterH", 0x100, ImGuiTableFlags_BordersOuterH },
									  { "BordersInnerV", 0x200, ImGuiTableFlags_BordersInnerV },
									  { "BordersOuterV", 0x400, ImGuiTableFlags_BordersOuterV },
									  { "BordersH", 0x180, ImGuiTableFlags_BordersH },
									  { "BordersV", 0x600, ImGuiTableFlags_BordersV },
									  { "BordersInner", 0x280, ImGuiTableFlags_BordersInner },
									  { "BordersOuter", 0x500, ImGuiTableFlags_BordersOuter },
									  { "Borders", 0x780, ImGuiTableFlags_Borders },
									  { "SizingFixedFit", 0x2000, ImGuiTableFlags_SizingFixedFit },
									  { "SizingFixedSame", 0x4000, ImGuiTableFlags_SizingFixedSame },
									  { "SizingStretchProp", 0x6000, ImGuiTableFlags_SizingStretchProp },
									  { "SizingStretchSame", 0x8000, ImGuiTableFlags_SizingStretchSame },
									  { "NoHostExtendX", 0x10000, ImGuiTableFlags_NoHostExtendX },
									  { "NoHostExtendY", 0x20000, ImGuiTableFlags_NoHostExtendY },
									  { "NoKeepColumnsVisible", 0x40000, ImGuiTableFlags_NoKeepColumnsVisible },
									  { "PreciseWidths", 0x80000, ImGuiTableFlags_PreciseWidths },
									  { "NoClip", 0x100000, ImGuiTableFlags_NoClip },
									  { "PadOuterX", 0x200000, ImGuiTableFlags_PadOuterX },
									  { "NoPadOuterX", 0x400000, ImGuiTableFlags_NoPadOuterX },
									  { "NoPadInnerX", 0x800000, ImGuiTableFlags_NoPadInnerX },
									  { "ScrollX", 0x1000000, ImGuiTableFlags_ScrollX },
									  { "ScrollY", 0x2000000, ImGuiTableFlags_ScrollY },
									  { "SortMulti", 0x4000000, ImGuiTableFlags_SortMulti },
									  { "SortTristate", 0x8000000, ImGuiTableFlags_SortTristate },
								  });

	// "AngledHeader" is accepted from scripts and dropped by ToImGui, since its ImGui value is 0.
	LuaFlags tableColumnFlags(K::Flags, {
											{ "None", 0x0, ImGuiTableColumnFlags_None },
											{ "Disabled", 0x1, ImGuiTableColumnFlags_Disabled },
											{ "DefaultHide", 0x2, ImGuiTableColumnFlags_DefaultHide },
											{ "DefaultSort", 0x4, ImGuiTableColumnFlags_DefaultSort },
											{ "WidthStretch", 0x8, ImGuiTableColumnFlags_WidthStretch },
											{ "WidthFixed", 0x10, ImGuiTableColumnFlags_WidthFixed },
											{ "NoResize", 0x20, ImGuiTableColumnFlags_NoResize },
											{ "NoReorder", 0x40, ImGuiTableColumnFlags_NoReorder },
											{ "NoHide", 0x80, ImGuiTableColumnFlags_NoHide },
											{ "NoClip", 0x100, ImGuiTableColumnFlags_NoClip },
											{ "NoSort", 0x200, ImGuiTableColumnFlags_NoSort },
											{ "NoSortAscending", 0x400, ImGuiTableColumnFlags_NoSortAscending },
											{ "NoSortDescending", 0x800, ImGuiTableColumnFlags_NoSortDescending },
											{ "NoHeaderLabel", 0x1000, ImGuiTableColumnFlags_NoHeaderLabel },
											{ "NoHeaderWidth", 0x2000, ImGuiTableColumnFlags_NoHeaderWidth },
											{ "PreferSortAscending", 0x4000, ImGuiTableColumnFlags_PreferSortAscending },
											{ "PreferSortDescending", 0x8000, ImGuiTableColumnFlags_PreferSortDescending },
											{ "IndentEnable", 0x10000, ImGuiTableColumnFlags_IndentEnable },
											{ "IndentDisable", 0x20000, ImGuiTableColumnFlags_IndentDisable },
											{ "AngledHeader", 0x40000, 0 },
										});

	// An Enum in spite of its name: 0x3 is CellBg, a target of its own, and is matched whole
	// instead of being split into RowBg0 and RowBg1.
	LuaFlags tableBgTargetFlags(K::Enum, {
											 { "None", 0x0, ImGuiTableBgTarget_None },
											 { "RowBg0", 0x1, ImGuiTableBgTarget_RowBg0 },
											 { "RowBg1", 0x2, ImGuiTableBgTarget_RowBg1 },
											 { "CellBg", 0x3, ImGuiTableBgTarget_CellBg },
										 });

	// "DefaultOptions" is 0xa900000 = 0x8000000 | 0x2000000 | 0x800000 | 0x100000, that is
	// InputRGB, PickerHueBar, Uint8 and DisplayRGB. "AlphaPreview" is 0 on both sides: a valid
	// name that changes nothing.
	LuaFlags colorEditFlags(K::Flags, {
										  { "None", 0x0, ImGuiColorEditFlags_None },
										  { "NoAlpha", 0x2, ImGuiColorEditFlags_NoAlpha },
										  { "NoPicker", 0x4, ImGuiColorEditFlags_NoPicker },
										  { "NoOptions", 0x8, ImGuiColorEditFlags_NoOptions },
										  { "NoSmallPreview", 0x10, ImGuiColorEditFlags_NoSmallPreview },
										  { "NoInputs", 0x20, ImGuiColorEditFlags_NoInputs },
										  { "NoTooltip", 0x40, ImGuiColorEditFlags_NoTooltip },
										  { "NoLabel", 0x80, ImGuiColorEditFlags_NoLabel },
										  { "NoSidePreview", 0x100, ImGuiColorEditFlags_NoSidePreview },
										  { "NoDragDrop", 0x200, ImGuiColorEditFlags_NoDragDrop },
										  { "NoBorder", 0x400, ImGuiColorEditFlags_NoBorder },
										  { "AlphaBar", 0x10000, ImGuiColorEditFlags_AlphaBar },
										  { "AlphaPreview", 0x0, 0 },
										  { "AlphaPreviewHalf", 0x2000, ImGuiColorEditFlags_AlphaPreviewHalf },
										  { "HDR", 0x80000, ImGuiColorEditFlags_HDR },
										  { "DisplayRGB", 0x100000, ImGuiColorEditFlags_DisplayRGB },
										  { "DisplayHSV", 0x200000, ImGuiColorEditFlags_DisplayHSV },
										  { "DisplayHex", 0x400000, ImGuiColorEditFlags_DisplayHex },
										  { "Uint8", 0x800000, ImGuiColorEditFlags_Uint8 },
										  { "Float", 0x1000000, ImGuiColorEditFlags_Float },
										  { "PickerHueBar", 0x2000000, ImGuiColorEditFlags_PickerHueBar },
										  { "PickerHueWheel", 0x4000000, ImGuiColorEditFlags_PickerHueWheel },
										  { "InputRGB", 0x8000000, ImGuiColorEditFlags_InputRGB },
										  { "InputHSV", 0x10000000, ImGuiColorEditFlags_InputHSV },
										  { "DefaultOptions", 0xa900000, ImGuiColorEditFlags_DefaultOptions_ },
									  });

	LuaFlags comboFlags(K::Flags, {
									  { "None", 0x0, ImGuiComboFlags_None },
									  { "PopupAlignLeft", 0x1, ImGuiComboFlags_PopupAlignLeft },
									  { "HeightSmall", 0x2, ImGuiComboFlags_HeightSmall },
									  { "HeightRegular", 0x4, ImGuiComboFlags_HeightRegular },
									  { "HeightLarge", 0x8, ImGuiComboFlags_HeightLarge },
									  { "HeightLargest", 0x10, ImGuiComboFlags_HeightLargest },
									  { "NoArrowButton", 0x20, ImGuiComboFlags_NoArrowButton },
									  { "NoPreview", 0x40, ImGuiComboFlags_NoPreview },
								  });

	// Stores name -> script number in the Lua registry under typeName; the ImGui numbers stay on
	// the C++ side. A typeName that already has a value in the registry throws a C++ exception,
	// not a Lua error, before the object or the registry is changed.
	void LuaFlags::Register(lua_State *l, const std::string &typeName)
	{
		lua_getfield(l, LUA_REGISTRYINDEX, typeName.c_str());
		const bool present = !lua_isnil(l, -1);
		lua_pop(l, 1);
		if (present)
			throw std::runtime_error("Class " + typeName + " is already registered.");
		// Lookups find their table through this name, and the "Unknown ..." error prints it.
		m_typeName = typeName;
		lua_createtable(l, 0, int(m_entries.size()));
		for (const FlagName &e : m_entries) {
			lua_pushinteger(l, e.value);
			lua_setfield(l, -2, e.name);
		}
		lua_setfield(l, LUA_REGISTRYINDEX, typeName.c_str());
	}

	// On true the name table is on top of the stack and the caller has to pop it; on false the
	// stack is as it was. It fails before Register has run, and also in a Lua state whose registry
	// does not hold the table.
	bool LuaFlags::PushTable(lua_State *l) const
	{
		if (m_typeName.empty())
			return false;
		lua_getfield(l, LUA_REGISTRYINDEX, m_typeName.c_str());
		if (lua_istable(l, -1))
			return true;
		lua_pop(l, 1);
		return false;
	}

	// Expects the name table on top of the stack and leaves it there. The raw read runs no
	// metamethods and does not turn numbers into strings, so a number used as a key is not found
	// among the string names and ends in the error.
	int32_t LuaFlags::LookupIn(lua_State *l, int keyIndex) const
	{
		lua_pushvalue(l, keyIndex);
		lua_rawget(l, -2);
		if (lua_type(l, -1) == LUA_TNUMBER) {
			const int32_t v = int32_t(lua_tointeger(l, -1));
			lua_pop(l, 1);
			return v;
		}
		lua_pop(l, 1);
		// luaL_tolstring makes the text from a copy, so a number key is not converted in place,
		// and it leaves that text on the stack, where it stays valid while the message is built.
		// luaL_error does not return; the return after it only satisfies the compiler.
		const char *text = luaL_tolstring(l, keyIndex, nullptr);
		luaL_error(l, "Unknown %s %s", m_typeName.c_str(), text);
		return 0;
	}

	// Returns the script-side number of one name. A value that is neither string nor number, or a
	// table not yet registered, quietly gives 0, whereas an unknown name raises a Lua error.
	int32_t LuaFlags::LookupName(lua_State *l, int index) const
	{
		// Made absolute because PushTable adds a value, after which a negative index would point
		// at a different slot.
		index = lua_absindex(l, index);
		const int type = lua_type(l, index);
		if (type != LUA_TSTRING && type != LUA_TNUMBER)
			return 0;
		if (!PushTable(l))
			return 0;
		const int32_t v = LookupIn(l, index);
		lua_pop(l, 1);
		return v;
	}

	// Combines the names in a Lua list with OR: for windowFlags, {"NoMove", "NoResize"} gives 0x4
	// | 0x2 = 0x6. Repeated names do no harm, and an empty list gives 0.
	int32_t LuaFlags::LookupTable(lua_State *l, int index) const
	{
		index = lua_absindex(l, index);
		if (!lua_istable(l, index) || !PushTable(l))
			return 0;
		int32_t result = 0;
		// Reading stops at the first element that is neither string nor number, which is normally
		// the nil past the end. Anything after it is ignored: {"NoMove", false, "NoResize"} gives
		// only 0x4.
		for (lua_Integer i = 1;; ++i) {
			lua_rawgeti(l, index, i);
			const int type = lua_type(l, -1);
			if (type != LUA_TSTRING && type != LUA_TNUMBER)
				break;
			// LookupIn needs the name table on top, so the element goes beneath it and is removed
			// afterwards. Each round thus ends with the same stack it began with.
			lua_insert(l, -2); // [element table]
			result |= LookupIn(l, lua_absindex(l, -2));
			lua_remove(l, -2);
		}
		// The element that ended the loop and the name table.
		lua_pop(l, 2);
		return result;
	}

	// Converts in either direction. An Enum value needs an exact match and gives -1 without one; a
	// Flags value is taken apart into named groups of bits, and bits that belong to no complete
	// group are dropped.
	int32_t LuaFlags::Translate(int32_t value, bool toImGui) const
	{
		// These two pick the source and target columns, so the code below serves both directions.
		auto from = [toImGui](const FlagName &e) { return toImGui ? e.value : e.imgui; };
		auto to = [toImGui](const FlagName &e) { return toImGui ? e.imgui : e.value; };
		if (m_kind == Kind::Enum) {
			// -1 means "no counterpart" and must not count as a match: without that test,
			// FromImGui(-1) on colEnum would return 36, the first entry marked so, instead of -1.
			for (const FlagName &e : m_entries)
				if (from(e) == value && from(e) != -1)
					return to(e);
			return -1;
		}
		// Widest names first, so a combination whose bits have no names of their own (such as
		// "NoInputs") still finds its counterpart.
		std::vector<const FlagName *> order;
		// An entry whose source is 0 would pass the bit test below for every value. In FromImGui
		// that would add, for example, 0x4000 ("SpanAllColumns") to any set of tree node flags.
		for (const FlagName &e : m_entries)
			if (from(e) != 0)
				order.push_back(&e);
		// The stable sort keeps table order among entries with equally many bits. This decides
		// between entries that share one ImGui number, as the two overlap names in hoveredFlags
		// do: the one listed first takes the bits.
		std::stable_sort(order.begin(), order.end(), [&](const FlagName *a, const FlagName *b) {
			return std::popcount(uint32_t(from(*a))) > std::popcount(uint32_t(from(*b)));
		});
		uint32_t rest = uint32_t(value);
		int32_t out = 0;
		// Example with windowFlags, 0x3022b to ImGui: NoDecoration (0x2b, four bits) comes first
		// and leaves 0x30200, then NoInputs (three bits) takes the remainder. The single-bit
		// NoTitleBar finds its bit already taken.
		for (const FlagName *e : order) {
			const uint32_t bits = uint32_t(from(*e));
			// All bits of the entry have to be present: 0x200 alone does not count as NoInputs.
			// Taking matched bits out of rest keeps narrower names from claiming them again.
			if ((rest & bits) == bits) {
				out |= to(*e);
				rest &= ~bits;
			}
		}
		return out;
	}

	// Finds an entry by its exact script number, so a combination without a name of its own, such
	// as 0x3 in windowFlags, gives nullptr. When two names share a number, the first listed is
	// returned: 0 in colorEditFlags is "None", not "AlphaPreview". The pointer refers to the
	// table's own entry.
	const FlagName *LuaFlags::FindValue(int32_t value) const
	{
		for (const FlagName &e : m_entries)
			if (e.value == value)
				return &e;
		return nullptr;
	}

	// A round trip can lose flags: in treeNodeFlags, 0x4000 becomes 0 for ImGui and comes back as
	// 0.
	int32_t LuaFlags::ToImGui(int32_t value) const { return Translate(value, true); }
	int32_t LuaFlags::FromImGui(int32_t imgui) const { return Translate(imgui, false); }

	// Run once per Lua state: a second run finds the first name already in the registry and
	// throws.
	void RegisterFlagTables(lua_State *l)
	{
		selectableFlags.Register(l, "ImGuiSelectableFlags");
		buttonFlags.Register(l, "ImGuiButtonFlags");
		treeNodeFlags.Register(l, "ImGuiTreeNodeFlags");
		inputTextFlags.Register(l, "ImGuiInputTextFlags");
		condEnum.Register(l, "ImGuiCond");
		colEnum.Register(l, "ImGuiCol");
		styleVarEnum.Register(l, "ImGuiStyleVar");
		windowFlags.Register(l, "ImGuiWindowFlags");
		childWindowFlags.Register(l, "ImGuiChildWindowFlags");
		focusedFlags.Register(l, "ImGuiFocusedFlags");
		hoveredFlags.Register(l, "ImGuiHoveredFlags");
		tableFlags.Register(l, "ImGuiTableFlags");
		tableColumnFlags.Register(l, "ImGuiTableColumnFlags");
		tableBgTargetFlags.Register(l, "ImGuiTableBgTargetFlags");
		colorEditFlags.Register(l, "ImGuiColorEditFlags");
		comboFlags.Register(l, "ImGuiComboFlags");
	}

	// Level 1 leaves out the function now running, so the trace starts at its caller. The text is
	// copied before the pop, since Lua owns the string it points to.
	static std::string Traceback(lua_State *l)
	{
		luaL_traceback(l, l, nullptr, 1);
		std::string text = lua_tostring(l, -1);
		lua_pop(l, 1);
		return text;
	}

	// Accepts a number, a list of names, a single name or nil, which means no flags. An absent
	// argument is not nil to lua_type and ends in the fatal message, as a boolean does. The result
	// is a script-side number.
	void PullFlags(lua_State *l, int index, const LuaFlags &flags, int32_t &out)
	{
		index = lua_absindex(l, index);
		// lua_isnumber is also true for a string that reads as a number, so "12" gives 12 here and
		// is not looked up as a name. The cast cuts off a fraction: 2.7 gives 2.
		if (lua_isnumber(l, index))
			out = int32_t(lua_Integer(lua_tonumber(l, index)));
		else if (lua_istable(l, index))
			out = flags.LookupTable(l, index);
		else if (lua_type(l, index) == LUA_TSTRING)
			out = flags.LookupName(l, index);
		else if (lua_type(l, index) == LUA_TNIL)
			out = 0;
		else
			Log::FatalPrintf("Expected a table, string, or integer, got %s.\n%s\n",
				luaL_typename(l, index), Traceback(l));
	}

	// Stricter than PullFlags: lists and nil are fatal, because an enum has to name one value.
	// Testing lua_type instead of lua_isnumber means the string "12" is treated as a name and
	// raises the unknown-name error.
	void PullEnum(lua_State *l, int index, const LuaFlags &flags, int32_t &out)
	{
		index = lua_absindex(l, index);
		if (lua_type(l, index) == LUA_TNUMBER)
			out = int32_t(lua_Integer(lua_tonumber(l, index)));
		else if (lua_type(l, index) == LUA_TSTRING)
			out = flags.LookupName(l, index);
		else
			Log::FatalPrintf("Expected a string or integer, got %s.\n%s\n",
				luaL_typename(l, index), Traceback(l));
	}

	// With the table as a template argument, each one gets its own plain C function for Lua and
	// needs no upvalue to tell them apart. Scripts receive the script-side number, which PullFlags
	// later accepts as it is.
	template <const LuaFlags &F>
	static int l_flags_from_list(lua_State *l)
	{
		luaL_checktype(l, 1, LUA_TTABLE);
		lua_pushinteger(l, F.LookupTable(l, 1));
		return 1;
	}

	// Adds the list-to-number functions to the table at tableIndex and leaves the stack as it was.
	// The condition, colour and style variable enums have none.
	void AddFlagFunctions(lua_State *l, int tableIndex)
	{
		static const luaL_Reg functions[] = {
			{ "SelectableFlags", l_flags_from_list<selectableFlags> },
			{ "ButtonFlags", l_flags_from_list<buttonFlags> },
			{ "TreeNodeFlags", l_flags_from_list<treeNodeFlags> },
			{ "InputTextFlags", l_flags_from_list<inputTextFlags> },
			{ "WindowFlags", l_flags_from_list<windowFlags> },
			{ "ChildFlags", l_flags_from_list<childWindowFlags> },
			{ "FocusedFlags", l_flags_from_list<focusedFlags> },
			{ "HoveredFlags", l_flags_from_list<hoveredFlags> },
			{ "TableFlags", l_flags_from_list<tableFlags> },
			{ "TableBgTargetFlags", l_flags_from_list<tableBgTargetFlags> },
			{ "TableColumnFlags", l_flags_from_list<tableColumnFlags> },
			{ "ColorEditFlags", l_flags_from_list<colorEditFlags> },
			{ "ComboFlags", l_flags_from_list<comboFlags> },
			{ nullptr, nullptr },
		};
		tableIndex = lua_absindex(l, tableIndex);
		// luaL_setfuncs fills the table on top of the stack, so a second reference to the target
		// is pushed for it and popped afterwards.
		lua_pushvalue(l, tableIndex);
		luaL_setfuncs(l, functions, 0);
		lua_pop(l, 1);
	}

} // namespace KxGui::Lua
