-- The least a pilot needs over every view of a running game ("game" handler): the speed, the
-- target and its distance, the time acceleration and the last lines of the comms log.

local ui = require 'KxGui'
local Game = require 'Game'
local Format = require 'Format'
local Lang = require 'Lang'
local CommsLog = require 'modules.CommsLog'

local l = Lang.GetResource('ui-game')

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
	local readings = { speed = 0, accel = Game.GetTimeAcceleration() }
	local frameBody = player.frameBody
	if frameBody then
		readings.speed = player:GetVelocityRelTo(frameBody):length()
	end
	local target = player:GetCombatTarget() or player:GetNavTarget()
	if target then
		readings.target = target:GetLabel()
		readings.distance = player:DistanceTo(target)
	end
	return readings
end

local function speedText(speed)
	if speed >= 1000 then return string.format('%.2f km/s', speed / 1000) end
	return string.format('%.0f m/s', speed)
end

ui.handlers.game = function(dt)
	local r = hud.Readings()
	if not r then return end
	local w, h = screenSize()
	ui.SetNextWindowPos(Vector2(8, 8), 'Always')
	ui.Begin('##hud', { 'NoTitleBar', 'NoResize', 'NoMove', 'NoSavedSettings', 'AlwaysAutoResize', 'NoInputs' })
	ui.Text(l.SPEED .. ': ' .. speedText(r.speed))
	if r.target then
		ui.Text(l.TARGET .. ': ' .. r.target .. ', ' .. Format.Distance(r.distance))
	else
		ui.Text(l.TARGET .. ': ' .. l.NONE)
	end
	ui.Text(l.TIME .. ': ' .. (r.accel == 'paused' and l.PAUSED or r.accel))
	ui.End()

	local lines = CommsLog.Last(hud.commsLines)
	if #lines > 0 then
		ui.SetNextWindowPos(Vector2(8, h * 0.75), 'Always')
		ui.Begin('##comms', { 'NoTitleBar', 'NoResize', 'NoMove', 'NoSavedSettings', 'AlwaysAutoResize', 'NoInputs' })
		for _, line in ipairs(lines) do
			ui.Text(line.sender ~= '' and (line.sender .. ': ' .. line.message) or line.message)
		end
		ui.End()
	end
end

return hud
