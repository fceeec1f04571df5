-- The interface's default look: dark blue panels with light text. Colour names are ImGui's colour
-- names, style names the fields of its style; what is left out keeps ImGui's own value.

local function rgb(r, g, b, a) return Color(r, g, b, a or 255) end

return {
	colors = {
		Text = rgb(230, 236, 244),
		TextDisabled = rgb(120, 130, 146),
		WindowBg = rgb(14, 22, 38, 230),
		ChildBg = rgb(0, 0, 0, 0),
		PopupBg = rgb(18, 28, 48, 240),
		Border = rgb(60, 86, 120, 160),
		FrameBg = rgb(28, 44, 70),
		FrameBgHovered = rgb(40, 62, 96),
		FrameBgActive = rgb(52, 80, 120),
		TitleBg = rgb(20, 32, 54),
		TitleBgActive = rgb(30, 48, 80),
		Button = rgb(34, 60, 96),
		ButtonHovered = rgb(48, 84, 132),
		ButtonActive = rgb(64, 108, 168),
		Header = rgb(34, 60, 96),
		HeaderHovered = rgb(48, 84, 132),
		HeaderActive = rgb(64, 108, 168),
		TableHeaderBg = rgb(24, 40, 66),
		TableRowBgAlt = rgb(255, 255, 255, 10),
		ModalWindowDimBg = rgb(0, 0, 0, 120),
	},
	styles = {
		WindowPadding = Vector2(8, 8),
		WindowRounding = 4,
		WindowBorderSize = 1,
		FramePadding = Vector2(6, 4),
		FrameRounding = 3,
		ItemSpacing = Vector2(8, 6),
		PopupRounding = 4,
		ScrollbarSize = 12,
		GrabRounding = 3,
		TabRounding = 3,
		ButtonTextAlign = Vector2(0.5, 0.5),
	},
}
