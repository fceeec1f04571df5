-- The transfer planner on the system map: a window of buttons that plans one burn of the
-- player's ship. The burn's start time moves by whole steps from now, its prograde, normal and
-- radial parts by steps of velocity; one pair of buttons makes both steps five times larger or
-- smaller, and "Reset" forgets the plan. The map draws the orbit the burn would give (in the
-- colour PLANNER_ORBIT of systemmap.lua) while the ship flies.
--
-- Each button's rectangle on the screen is kept in `buttons` under its id, so that what clicks
-- the window (a player, a test) can find it.

local ui = require 'KxGui'
local Game = require 'Game'
local Event = require 'Event'
local Format = require 'Format'
local Lang = require 'Lang'

local l = Lang.GetResource('ui-menu')
local core = Lang.GetResource('core')

-- The map's kinds of object (SetSelectedObject's type and base).
local OBJECT, PLAYER = 1, 3

local planner = {
	-- the steps at a factor of 1: metres a second for the burn's parts, seconds for its time
	dvStep = 10,
	timeStep = 60,
	buttons = {},
	burnText = nil, -- the burn's line as last drawn
}

-- The burn's parts, as the map's planner names them, with their texts.
planner.directions = {
	{ 'prograde', 'PLANNER_PROGRADE' },
	{ 'normal', 'PLANNER_NORMAL' },
	{ 'radial', 'PLANNER_RADIAL' },
}

local interp = string.interp

local function button(label, id, size)
	local pressed = ui.Button(label .. '##planner-' .. id, size)
	local min, max = ui.GetItemRect()
	planner.buttons[id] = { x = min.x, y = min.y, w = max.x - min.x, h = max.y - min.y }
	return pressed
end

-- The factor the steps are multiplied by (the planner keeps it; its reading is ten times it).
function planner.Factor(view)
	return view:TransferPlannerGet('factor') / 10
end

-- Seconds from now to the burn; 0 when it happens now (or nothing is planned).
function planner.SecondsToBurn(view)
	local start = view:TransferPlannerGet('starttime')
	local now = Game.time or 0
	if math.abs(start) < 1 or start <= now then return 0 end
	return start - now
end

-- Forgets the plan: the parts first, so that resetting the time then empties the planner.
function planner.Reset(view)
	for _, d in ipairs(planner.directions) do
		view:TransferPlannerReset(d[1])
	end
	view:TransferPlannerReset('starttime')
	view:TransferPlannerReset('factor')
end

-- Format.Duration takes finite seconds and counts them as a 32-bit integer (some 68 years at
-- most); a script may put any number in the planner (math.huge among them), and the window shows
-- whatever it holds: a later burn in weeks, and one that is not finite as never.
local kLongestDuration = 2^31 - 1

function planner.BurnText(seconds)
	if seconds ~= seconds or seconds == math.huge then return l.PLANNER_BURN_NEVER end
	if seconds <= 0 then return l.PLANNER_BURN_NOW end
	local time
	if seconds < kLongestDuration then
		time = Format.Duration(seconds)
	else
		time = string.format('%.4g', seconds / 604800) .. core.UNIT_WEEKS
	end
	return interp(l.PLANNER_BURN_IN, { time = time })
end

-- A velocity that is not finite (a script may put any number in the planner) reads as unknown.
local function velocityText(v)
	if not math.isfinite(v) then return core.UNKNOWN end
	return string.format('%.1f m/s', v)
end

-- A row: its minus and plus buttons, then the text; -1, 0 or 1 for the button pressed.
local function stepRow(text, id)
	local size = Vector2(ui.GetFrameHeight() * 1.2, 0)
	local less = button('-', id .. '-', size)
	ui.SameLine()
	local more = button('+', id .. '+', size)
	ui.SameLine()
	ui.AlignTextToFramePadding()
	ui.Text(text)
	return (more and 1 or 0) - (less and 1 or 0)
end

function planner.Draw(view)
	planner.buttons, planner.burnText = {}, nil
	if view == nil or Game.player == nil then return end
	local w, h = ui.screen_width or 1280, ui.screen_height or 720
	ui.SetNextWindowPos(Vector2(w - 8, h * 0.12), 'Always', Vector2(1, 0))
	ui.Begin('##transferplanner', { 'NoTitleBar', 'NoResize', 'NoMove', 'NoSavedSettings', 'AlwaysAutoResize', 'NoFocusOnAppearing' })
	ui.Text(l.PLANNER_TITLE)
	ui.Separator()

	local factor = planner.Factor(view)
	planner.burnText = planner.BurnText(planner.SecondsToBurn(view))
	local step = stepRow(planner.burnText, 'time')
	if step ~= 0 then view:TransferPlannerAdd('starttime', step * planner.timeStep) end

	for _, d in ipairs(planner.directions) do
		local text = l[d[2]] .. ': ' .. velocityText(view:TransferPlannerGet(d[1]))
		step = stepRow(text, d[1])
		if step ~= 0 then view:TransferPlannerAdd(d[1], step * planner.dvStep) end
	end

	local steps = interp(l.PLANNER_STEPS, { dv = velocityText(planner.dvStep * factor), time = Format.Duration(planner.timeStep * factor) })
	step = stepRow(steps, 'factor')
	if step ~= 0 then view:TransferPlannerAdd('factor', step) end

	if button(l.PLANNER_RESET, 'reset') then planner.Reset(view) end
	ui.SameLine()
	-- The map's camera on the ship: the orbits planned from it are drawn about it.
	if button(l.PLANNER_VIEW_SHIP, 'ship') then
		view:SetSelectedObject(OBJECT, PLAYER, Game.player)
		view:ViewSelectedObject()
	end
	if Game.player:GetFlightState() ~= 'FLYING' then
		ui.Text(l.PLANNER_NEEDS_FLIGHT)
	end
	ui.End()
end

-- The planner outlives a game: a plan of the game before is not one of this game's.
Event.Register('onGameStart', function()
	if Game.systemView then planner.Reset(Game.systemView) end
end)

return planner
