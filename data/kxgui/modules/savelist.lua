-- The list of saved games of the load pages (the main menu's and the game menu's): a box of a
-- number of rows that scrolls through the rest. Only the rows at least partly in view are drawn
-- (with thousands of saves, drawing them all would take longer than a frame); the rows before and
-- after them are room the box scrolls through.

local ui = require 'KxGui'

local savelist = {}

-- The first and last rows (counted from 1) of count rows, each row high, that are at least partly
-- in a view of that height scrolled down by scroll.
function savelist.RowsInView(scroll, row, height, count)
	local first = math.max(1, math.floor(scroll / row) + 1)
	local last = math.min(count, math.ceil((scroll + height) / row))
	return first, last
end

-- Draws saves (a list of { name = ... }) in a box of visibleRows rows at most, a child window of
-- that id. button(label, id, width) draws a row's button as its page draws buttons (and keeps its
-- rectangle under the id, "save1", "save2", ... by the row) and returns whether it was clicked;
-- picked(save) runs for the save clicked.
function savelist.Draw(id, saves, visibleRows, width, button, picked)
	local row = ui.GetFrameHeightWithSpacing()
	local rows = math.min(#saves, visibleRows)
	local height = rows * row
	-- Room for the scroll bar when the list scrolls.
	ui.BeginChild(id, Vector2(#saves > rows and width + 20 or width, height))
	local first, last = savelist.RowsInView(ui.GetScrollY(), row, height, #saves)
	ui.SetCursorPos(Vector2(0, (first - 1) * row))
	for i = first, last do
		local save = saves[i]
		if button(save.name, 'save' .. i, width) then picked(save) end
	end
	-- The room of the rows after those drawn, so that the box scrolls to the end.
	ui.SetCursorPos(Vector2(0, #saves * row))
	ui.Dummy(Vector2(0, 0))
	ui.EndChild()
end

return savelist
