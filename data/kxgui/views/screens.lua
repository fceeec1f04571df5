-- The game's own screens: the loading screen ("init"), the main menu ("mainMenu",
-- mainmenu.lua), the in-game layer drawn over every view ("game", hud.lua), and the screens of
-- the views that have no drawing of their own. Each handler is called once per frame with the
-- frame time in seconds ("init" with the loading progress from 0 to 1).

local ui = require 'KxGui'
local Event = require 'Event'
local Lang = require 'Lang'

local l = Lang.GetResource('core')
local handlers = ui.handlers

-- A small window of lines at a corner of the screen (x and y from 0 to 1).
local function panel(id, x, y, lines)
	local w, h = ui.screen_width, ui.screen_height
	if not w or w <= 0 or h <= 0 then w, h = 1280, 720 end
	ui.SetNextWindowPos(Vector2(w * x, h * y), 'Always')
	ui.Begin(id, { 'NoTitleBar', 'NoResize', 'NoMove', 'NoSavedSettings', 'AlwaysAutoResize' })
	for _, line in ipairs(lines) do
		ui.Text(line)
	end
	ui.End()
end

handlers.init = function(progress)
	-- A progress that is not a number counts as none: "%d" raises on NaN.
	if not math.isfinite(progress) then progress = progress == math.huge and 1 or 0 end
	local percent = math.floor(math.clamp(progress, 0, 1) * 100 + 0.5)
	panel('##loading', 0.42, 0.48, { l.KESTRIX, string.format('%d%%', percent) })
end

-- The main menu, the in-game layer and the pilot's keys have modules of their own.
require 'kxgui.views.mainmenu'
require 'kxgui.views.hud'
require 'kxgui.views.pilot'

-- The in-game layer names the view shown, as the engine announces it.
local currentView = ''
Event.Register('onViewChanged', function(new, old)
	currentView = new or ''
end)
Event.Register('onGameEnd', function()
	currentView = ''
end)

-- The views drawn by their scripts alone (the system map's labels are in systemmap.lua; the
-- world view's camera box is the HUD's, and the object viewer names its target itself).
local titles = {
	StationView = l.SHIP,
	InfoView = l.SHIP_INFORMATION,
	DeathView = l.TOMBSTONE_EPITAPH,
}
for name, title in pairs(titles) do
	handlers[name] = function(dt)
		panel('##' .. name, 0.40, 0.05, { title })
	end
end
-- The object viewer names its target itself, and its controls have nothing of their own yet.
handlers.ObjectViewerView = function(dt) end
handlers['ObjectViewerView.Controls'] = function(dt) end

return { currentView = function() return currentView end }
