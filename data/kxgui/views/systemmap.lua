-- The game's system map (the view "SystemView"). The map starts with every colour black, so its
-- colours are set here, once for each map a game makes (the game's start sets them before the
-- first frame is drawn); over the map, every body, ship or group of them that lie close together
-- on the screen gets a label, the nearest drawn last.

local ui = require 'KxGui'
local Event = require 'Event'
local Game = require 'Game'
local Lang = require 'Lang'
local planner = require 'kxgui.views.planner'

local l = Lang.GetResource('core')

local colours = {
	GRID = Color(36, 36, 43),
	GRID_LEG = Color(120, 120, 120),
	SYSTEMBODY = Color(150, 156, 180),
	SYSTEMBODY_ORBIT = Color(90, 204, 10),
	PLAYER_ORBIT = Color(60, 170, 255),
	PLANNER_ORBIT = Color(255, 200, 40),
	SELECTED_SHIP_ORBIT = Color(250, 120, 60),
	SHIP_ORBIT = Color(150, 110, 90),
}

local labelColour = Color(250, 215, 80) -- pale gold, unlike any star of the sky behind
local shadowColour = Color(0, 0, 0)
local playerColour = Color(120, 200, 255)

local OBJECT = 1
local SYSTEMBODY, PLAYER = 0, 3

-- The map the colours were last given to; a new game's map is a new object.
local coloured = nil

local function SetColours(view)
	if view == nil or view == coloured then return end
	for slot, colour in pairs(colours) do
		view:SetColor(slot, colour)
	end
	coloured = view
end

Event.Register('onGameStart', function() SetColours(Game.systemView) end)
Event.Register('onGameEnd', function() coloured = nil end)

local function Name(object)
	local ref = object.ref
	if ref == nil then return nil end
	if object.base == SYSTEMBODY then return ref.name end
	return ref:GetLabel()
end

local function Label(group)
	local main = group.mainObject
	if main == nil or main.type ~= OBJECT then return nil end
	local name = Name(main)
	if name == nil or name == '' then return nil end
	if group.objects and #group.objects > 1 then
		name = string.format('%s (%d)', name, #group.objects)
	end
	return name
end

ui.handlers.SystemView = function(dt)
	local view = Game.systemView
	if view == nil then return end
	SetColours(view)

	local w, h = ui.screen_width or 1280, ui.screen_height or 720
	local groups = view:GetProjectedGrouped(Vector2(10, 10))
	-- Farthest first, so that nearer labels are drawn over them. A depth that is not a number (a
	-- body flung beyond the figures) counts as farthest: compared as it is, it is neither nearer
	-- nor farther than any other, and the labels would not be in order.
	local function depth(group)
		local z = group.screenCoordinates.z
		if z ~= z then return math.huge end
		return z
	end
	table.sort(groups, function(a, b) return depth(a) > depth(b) end)

	ui.SetNextWindowPos(Vector2(0, 0), 'Always')
	ui.SetNextWindowSize(Vector2(w, h), 'Always')
	ui.Begin('##systemmaplabels', { 'NoTitleBar', 'NoResize', 'NoMove', 'NoInputs', 'NoBackground', 'NoSavedSettings',
		'NoFocusOnAppearing', 'NoBringToFrontOnFocus', 'NoScrollbar' })
	for _, group in ipairs(groups) do
		local p = group.screenCoordinates
		local text = Label(group)
		if text and p.x >= 0 and p.y >= 0 and p.x < w and p.y < h then
			local colour = group.hasPlayer and playerColour or labelColour
			local at = Vector2(p.x + 8, p.y - 7)
			ui.AddText(at + Vector2(1, 1), shadowColour, text)
			ui.AddText(at, colour, text)
		end
	end
	ui.End()

	ui.SetNextWindowPos(Vector2(w * 0.40, h * 0.05), 'Always')
	ui.Begin('##SystemView', { 'NoTitleBar', 'NoResize', 'NoMove', 'NoSavedSettings', 'AlwaysAutoResize' })
	ui.Text(l.SYSTEM_ORBIT_VIEW)
	ui.End()

	-- The burn planned from the map, drawn by the viewport as the planner's orbit.
	planner.Draw(view)
end

return { colours = colours }
