-- The least a pilot needs over every view of a running game ("game" handler): where the ship is
-- (docked at, landed at, in flight near), the speed, the gear, the target and its distance, the
-- autopilot's order, a hyperjump counting down, the time acceleration in force (and the one
-- asked for, when the game has not granted it), the last lines of the comms log, and the open
-- menu of the pilot's keys (pilot.lua).

local ui = require 'KxGui'
local Game = require 'Game'
local Format = require 'Format'
local Lang = require 'Lang'
local CommsLog = require 'modules.CommsLog'
local pilot = require 'kxgui.views.pilot'

local l = Lang.GetResource('ui-game')
local core = Lang.GetResource('core')

-- The window's size: the interface's own figures where it gives them, else the configured ones.
local function screenSize()
	local w, h = ui.screen_width, ui.screen_height
	if type(w) ~= 'number' or type(h) ~= 'number' or w <= 0 or h <= 0 then
		local ok, Engine = pcall(require, 'Engine')
		w, h = 1280, 720
		if ok then w, h = Engine.GetVideoResolution() end
	end
	return w, h
end

local hud = { commsLines = 4 }

-- The player's speed relative to its frame, and the target with its distance (nil when none).
function hud.Readings()
	local player = Game.player
	if not player then return nil end
	local readings = {
		speed = 0,
		accel = Game.GetTimeAcceleration(),
		asked = Game.GetRequestedTimeAcceleration(),
		state = player:GetFlightState(),
		gear = player:GetWheelState(),
		autopilot = player:GetCurrentAICommand(),
	}
	local frameBody = player.frameBody
	if frameBody then
		readings.speed = player:GetVelocityRelTo(frameBody):length()
	end
	-- Where the ship is: the station it is docked with, else the body whose frame it is in.
	local station = player:GetDockedWith()
	local place = station or frameBody
	readings.place = place and place:GetLabel() or (Game.system and Game.system.name) or ''
	readings.jumpTo, readings.jumpIn = pilot.Countdown()
	local target = player:GetCombatTarget() or player:GetNavTarget()
	if target then
		-- A target out of space (a ship gone into hyperspace) has no distance.
		local ok, distance = pcall(player.DistanceTo, player, target)
		readings.target = target:GetLabel()
		readings.distance = ok and distance or nil
	end
	return readings
end

local function interp(text, args)
	return (tostring(text):gsub('{(%w+)}', function(name) return tostring(args[name]) end))
end

local places = {
	DOCKED = 'DOCKED_AT', DOCKING = 'DOCKING_AT', UNDOCKING = 'UNDOCKING', LANDED = 'LANDED_AT',
}

-- The line that says where the ship is.
function hud.PlaceText(r)
	if r.state == 'HYPERSPACE' then return l.IN_HYPERSPACE end
	return interp(l[places[r.state] or 'IN_FLIGHT_NEAR'], { place = r.place })
end

function hud.GearText(r)
	if r.gear <= 0 then return l.GEAR .. ': ' .. l.GEAR_UP end
	if r.gear >= 1 then return l.GEAR .. ': ' .. l.GEAR_DOWN end
	return l.GEAR .. ': ' .. l.GEAR_MOVING
end

local function accelName(name)
	return name == 'paused' and l.PAUSED or name
end

function hud.TimeText(r)
	-- A paused game names the key that goes on: a loaded game starts paused.
	if r.asked == 'paused' and r.accel == 'paused' then return l.TIME .. ': ' .. l.TIME_PAUSED_GO_ON end
	if r.asked ~= r.accel then
		return l.TIME .. ': ' .. interp(l.TIME_ASKED, { now = accelName(r.accel), asked = accelName(r.asked) })
	end
	return l.TIME .. ': ' .. accelName(r.accel)
end

-- A speed that is not finite (a ship a script flung away) reads as unknown, as Format's texts do.
local function speedText(speed)
	if not math.isfinite(speed) then return core.UNKNOWN end
	if speed >= 1000 then return string.format('%.2f km/s', speed / 1000) end
	return string.format('%.0f m/s', speed)
end

-- The world view's camera and its keys (pilot.lua), in a box at the top right.
function hud.CameraText()
	local ok, camera = pcall(Game.GetWorldCamType)
	if not ok then return nil end
	return l.CAMERA .. ': ' .. (l['CAMERA_' .. string.upper(camera)] or camera)
end

ui.handlers.WorldView = function(dt)
	local text = hud.CameraText()
	if not text then return end
	local w = screenSize()
	ui.SetNextWindowPos(Vector2(w - 8, 8), 'Always', Vector2(1, 0))
	-- Shown again after another view, it keeps its place among the HUD's windows.
	ui.Begin('##camera', { 'NoTitleBar', 'NoResize', 'NoMove', 'NoSavedSettings', 'AlwaysAutoResize', 'NoInputs', 'NoFocusOnAppearing', 'NoBringToFrontOnFocus' })
	ui.Text(text)
	ui.Text(l.CAMERA_KEYS)
	if text ~= l.CAMERA .. ': ' .. l.CAMERA_INTERNAL then ui.Text(l.CAMERA_ZOOM_KEYS) end
	ui.End()
end

-- The comms log's place: at three quarters of the height; in the object viewer, whose lines run
-- along the top of a strip from five lines and a frame above the bottom edge, just above that
-- strip, so that a full log leaves them free.
function hud.PlaceComms(w, h)
	if Game.CurrentView() == 'ObjectViewerView' then
		local strip = 5 * ui.GetTextLineHeightWithSpacing() + ui.GetFrameHeightWithSpacing()
		ui.SetNextWindowPos(Vector2(8, h - strip), 'Always', Vector2(0, 1))
	else
		ui.SetNextWindowPos(Vector2(8, h * 0.75), 'Always')
	end
end

-- The HUD's lines, top down, as drawn (the scenarios read them to check what a pilot sees).
function hud.Lines(r)
	local lines = { hud.PlaceText(r), l.SPEED .. ': ' .. speedText(r.speed), hud.GearText(r) }
	if r.target then
		lines[#lines + 1] = l.TARGET .. ': ' .. r.target .. (r.distance and ', ' .. Format.Distance(r.distance) or '')
	else
		lines[#lines + 1] = l.TARGET .. ': ' .. l.NONE
	end
	if r.autopilot then
		lines[#lines + 1] = l.AUTOPILOT .. ': ' .. (l['AI_' .. tostring(r.autopilot)] or tostring(r.autopilot))
	end
	if r.jumpTo then
		local seconds = math.isfinite(r.jumpIn) and math.ceil(r.jumpIn) or core.UNKNOWN
		lines[#lines + 1] = interp(l.HYPERJUMP_IN, { system = r.jumpTo, seconds = seconds })
	end
	lines[#lines + 1] = hud.TimeText(r)
	return lines
end

ui.handlers.game = function(dt)
	local r = hud.Readings()
	if not r then return end
	local w, h = screenSize()
	ui.SetNextWindowPos(Vector2(8, 8), 'Always')
	ui.Begin('##hud', { 'NoTitleBar', 'NoResize', 'NoMove', 'NoSavedSettings', 'AlwaysAutoResize', 'NoInputs' })
	for _, line in ipairs(hud.Lines(r)) do
		ui.Text(line)
	end
	ui.End()

	pilot.WatchJump()
	pilot.DrawMenu()

	local lines = CommsLog.Last(hud.commsLines)
	if #lines > 0 then
		hud.PlaceComms(w, h)
		ui.Begin('##comms', { 'NoTitleBar', 'NoResize', 'NoMove', 'NoSavedSettings', 'AlwaysAutoResize', 'NoInputs' })
		for _, line in ipairs(lines) do
			ui.Text(line.sender ~= '' and (line.sender .. ': ' .. line.message) or line.message)
		end
		ui.End()
	end
end

return hud
