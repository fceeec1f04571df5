-- The pilot's keys over a running game: the views, leaving and docking at stations, the target,
-- the autopilot and the hyperjump, so that nothing a pilot does needs the console.
--
--   F1, F2, F3     the world view, the sector map, the system map (Ctrl+F10: the object viewer,
--                  given by the game itself, of the navigation target)
--   F5             docked: undock; landed: blast off; in flight with a station as the target:
--                  the autopilot docks there
--   F6, F7, F8     the world view's menus "target", "autopilot" and "heading" (the world view's
--                  bindings "BindTargetRadial", "BindFlightAssistRadial", "BindFixheadingRadial",
--                  given these keys when the player has bound them to nothing): Up and Down (the
--                  radial selection axis) pick an entry, the menu's key again takes it, Left
--                  closes the menu. An open menu follows the world: bodies that come are
--                  added, bodies that go are dropped, and the pick stays on its body; a
--                  picked body that goes keeps its entry, which says so, until the pick moves
--   H              a hyperjump to the system selected in the sector map; again while it counts
--                  down: abort
--
-- Every refusal and every abort of a jump says why in the comms log.

local ui = require 'KxGui'
local Game = require 'Game'
local Event = require 'Event'
local hasInput, Input = pcall(require, 'Input')
local Lang = require 'Lang'
local Format = require 'Format'
local CommsLog = require 'modules.CommsLog'

local l = Lang.GetResource('ui-game')

local pilot = {
	-- the seconds the drive charges before it jumps
	warmup = 5,
	-- the open menu: { id, title, entries, index }, or nil. An entry: { label, act, key, body,
	-- name }: key names what it is about (its order or heading, else its body) and body the body
	-- it holds, for keeping the pick when the list is made again; name is its text without the
	-- distance
	menu = nil,
	-- the jump under way: { name } while the countdown runs
	jump = nil,
}

local interp = string.interp

local function say(text)
	CommsLog.Add(text, l.SHIP_COMPUTER, 0)
end
pilot.Say = say

local function player()
	return Game.player
end

local function flightState(p)
	return p:GetFlightState()
end

-- [ Views ]

function pilot.ShowView(name)
	if Game.player == nil then return end
	if Game.CurrentView() ~= name then Game.SetView(name) end
end

-- [ Stations ]

-- F5: leave the station or the ground, or dock at the targeted station.
function pilot.LaunchOrDock()
	local p = player()
	if p == nil then return end
	local state = flightState(p)
	if state == 'DOCKED' then
		local station = p:GetDockedWith()
		if p:Undock() then
			say(interp(l.UNDOCKING_FROM, { station = station and station:GetLabel() or '' }))
		else
			say(l.UNDOCK_REFUSED)
		end
	elseif state == 'LANDED' then
		p:BlastOff()
		say(l.BLASTING_OFF)
	elseif state == 'FLYING' then
		local target = p:GetNavTarget()
		if target == nil or not target:isa('SpaceStation') then
			say(l.DOCK_NEEDS_STATION_TARGET)
			return
		end
		pilot.Autopilot('dock', target)
	end
end

-- [ Autopilot ]

-- Whether a body held since a menu was made (or a target was read) is still in the world: one
-- destroyed since is no longer valid, and a ship gone into hyperspace has no place; either way
-- its distance cannot be taken.
local function present(p, body)
	return body ~= nil and (pcall(p.DistanceTo, p, body))
end

local function sayNoTarget()
	say(interp(l.TARGET_SET, { target = l.NONE }))
end

-- What the autopilot does with the target: 'fly', 'dock', 'orbit' or 'off'.
function pilot.Autopilot(order, target)
	local p = player()
	if p == nil then return end
	if order == 'off' then
		p:CancelAI()
		p:SetFlightControlState('CONTROL_MANUAL')
		say(l.AUTOPILOT_OFF)
		return
	end
	if flightState(p) ~= 'FLYING' then
		say(l.AUTOPILOT_NEEDS_FLIGHT)
		return
	end
	if target == nil then
		say(l.AUTOPILOT_NEEDS_TARGET)
		return
	end
	-- Taken from a menu made before its body left (or was destroyed): there is no target.
	if not present(p, target) then
		sayNoTarget()
		return
	end
	p:SetFlightControlState('CONTROL_AUTOPILOT')
	if order == 'dock' then
		p:AIDockWith(target)
		say(interp(l.AUTOPILOT_DOCKING, { target = target:GetLabel() }))
	elseif order == 'orbit' then
		p:AIEnterLowOrbit(target)
		say(interp(l.AUTOPILOT_ORBIT, { target = target:GetLabel() }))
	else
		p:AIFlyTo(target)
		say(interp(l.AUTOPILOT_FLYING, { target = target:GetLabel() }))
	end
end

-- [ Menus ]

local function distanceText(p, body)
	local ok, d = pcall(p.DistanceTo, p, body)
	return ok and Format.Distance(d) or ''
end

-- A ship is a target while it flies: one docked or landed lies in its station or on the ground.
local shipStates = { FLYING = true, DOCKING = true, UNDOCKING = true, JUMPING = true }

-- The bodies worth steering for, nearest first: stations, planets, stars and the other ships in
-- flight (each by its registration).
function pilot.TargetEntries()
	local p = player()
	local Space = require 'Space'
	-- The game's modules are asked for when the menu opens: states without a game load this too.
	local ShipRegistration = require 'modules.ShipRegistration'
	local found = {}
	for _, kind in ipairs({ 'SpaceStation', 'Planet', 'Star', 'Ship' }) do
		for _, body in ipairs(Space.GetBodies(kind)) do
			if kind ~= 'Ship' or (body ~= p and shipStates[body:GetFlightState()]) then
				if kind == 'Ship' then ShipRegistration.Register(body) end
				local ok, d = pcall(p.DistanceTo, p, body)
				if ok then found[#found + 1] = { body = body, distance = d } end
			end
		end
	end
	-- A distance that is not a number sorts last, as an infinite one: compared as it is, it is
	-- neither nearer nor farther than any other, and the list would not be nearest first.
	for _, f in ipairs(found) do
		if f.distance ~= f.distance then f.order = math.huge else f.order = f.distance end
	end
	table.sort(found, function(a, b) return a.order < b.order end)
	local entries = {}
	for i = 1, math.min(#found, 8) do
		local body = found[i].body
		entries[#entries + 1] = {
			key = body,
			body = body,
			name = body:GetLabel(),
			label = body:GetLabel() .. ', ' .. Format.Distance(found[i].distance),
			act = function()
				local me = player()
				if me == nil then return end
				-- The body may have left since the list was drawn (destroyed, or gone through
				-- hyperspace): the player takes such a body as no target, and says so.
				me:SetNavTarget(body)
				local target = me:GetNavTarget()
				-- A ship is the combat target too (the missile key's), a body clears that.
				me:SetCombatTarget(target ~= nil and target:isa('Ship') and target or nil)
				say(interp(l.TARGET_SET, { target = target and target:GetLabel() or l.NONE }))
			end,
		}
	end
	return entries
end

function pilot.AutopilotEntries()
	local p = player()
	local target = p:GetNavTarget()
	local entries = {}
	if target then
		local name = target:GetLabel()
		local function order(key, text)
			local label = interp(text, { target = name })
			entries[#entries + 1] = { key = key, body = target, name = label, label = label, act = function() pilot.Autopilot(key, target) end }
		end
		order('fly', l.FLY_TO)
		if target:isa('SpaceStation') then
			order('dock', l.DOCK_AT)
		elseif target:isa('Planet') or target:isa('Star') then
			order('orbit', l.ORBIT)
		end
	end
	entries[#entries + 1] = { key = 'off', label = l.AUTOPILOT_OFF, act = function() pilot.Autopilot('off') end }
	return entries
end

local headings = {
	{ 'CONTROL_FIXHEADING_FORWARD', 'HEADING_PROGRADE' },
	{ 'CONTROL_FIXHEADING_BACKWARD', 'HEADING_RETROGRADE' },
	{ 'CONTROL_FIXHEADING_NORMAL', 'HEADING_NORMAL' },
	{ 'CONTROL_FIXHEADING_ANTINORMAL', 'HEADING_ANTINORMAL' },
	{ 'CONTROL_FIXHEADING_RADIALLY_INWARD', 'HEADING_RADIAL_IN' },
	{ 'CONTROL_FIXHEADING_RADIALLY_OUTWARD', 'HEADING_RADIAL_OUT' },
	{ 'CONTROL_MANUAL', 'HEADING_FREE' },
}

function pilot.HeadingEntries()
	local p = player()
	local entries = {}
	for _, h in ipairs(headings) do
		entries[#entries + 1] = {
			key = h[1],
			label = l[h[2]],
			act = function()
				p:SetFlightControlState(h[1])
				say(l[h[2]])
			end,
		}
	end
	return entries
end

local menus = {
	target = { title = 'TARGET_MENU', entries = pilot.TargetEntries },
	autopilot = { title = 'AUTOPILOT_MENU', entries = pilot.AutopilotEntries },
	heading = { title = 'HEADING_MENU', entries = pilot.HeadingEntries },
}

-- The menu's key: opens it, or takes the picked entry when it is open.
function pilot.MenuKey(id)
	if player() == nil then return end
	local menu = pilot.menu
	if menu and menu.id == id then
		pilot.menu = nil
		local entry = menu.entries[menu.index]
		if entry then entry.act() end
		return
	end
	local entries = menus[id].entries()
	if #entries == 0 then
		say(l.NOTHING_TO_PICK)
		pilot.menu = nil
		return
	end
	pilot.menu = { id = id, title = l[menus[id].title], entries = entries, index = 1 }
end

-- The open menu made again from the world as it is now: a body that came is added, one that went
-- is dropped, and the distances are current. The pick stays on what it named (the same order
-- about the same body, or the same body), so that it never jumps to another body: a picked entry
-- the new list leaves out stays where it was, and when its body has gone it says so (taken, it
-- sets no target). A menu left with nothing to pick closes.
local function sameEntry(a, b)
	return rawequal(a.key, b.key) and rawequal(a.body, b.body)
end

function pilot.RefreshMenu()
	local menu = pilot.menu
	if menu == nil then return end
	local p = player()
	if p == nil then
		pilot.menu = nil
		return
	end
	local entries = menus[menu.id].entries()
	local picked = menu.entries[menu.index]
	local index = nil
	if picked ~= nil then
		for i, entry in ipairs(entries) do
			if sameEntry(entry, picked) then
				index = i
				break
			end
		end
		if index == nil and picked.body ~= nil then
			local kept = picked
			if not picked.gone and not present(p, picked.body) then
				kept = {
					key = picked.key, body = picked.body, name = picked.name, act = picked.act, gone = true,
					label = interp(l.MENU_ENTRY_GONE, { entry = picked.name }),
				}
			end
			index = math.max(1, math.min(menu.index, #entries + 1))
			table.insert(entries, index, kept)
		end
	end
	if #entries == 0 then
		pilot.menu = nil
		say(l.NOTHING_TO_PICK)
		return
	end
	menu.entries, menu.index = entries, index or math.max(1, math.min(menu.index, #entries))
end

-- The radial selection axes: a deflection from rest moves once.
local rest = { vertical = true, horizontal = true }
function pilot.Select(axis, value)
	local moved = rest[axis] and value ~= 0
	rest[axis] = value == 0
	local menu = pilot.menu
	if not moved or menu == nil then return end
	if axis == 'horizontal' then
		if value < 0 then pilot.menu = nil end
		return
	end
	local n = #menu.entries
	if n == 0 then return end
	menu.index = (menu.index - 1 + (value > 0 and 1 or -1)) % n + 1
end

function pilot.DrawMenu()
	local menu = pilot.menu
	if menu == nil then return end
	if Game.CurrentView() ~= 'WorldView' then
		pilot.menu = nil
		return
	end
	pilot.RefreshMenu()
	menu = pilot.menu
	if menu == nil then return end
	local w, h = ui.screen_width or 1280, ui.screen_height or 720
	ui.SetNextWindowPos(Vector2(w * 0.45, h * 0.25), 'Always')
	ui.Begin('##pilotmenu', { 'NoTitleBar', 'NoResize', 'NoMove', 'NoSavedSettings', 'AlwaysAutoResize', 'NoInputs' })
	ui.Text(menu.title)
	ui.Text(l.MENU_HINT)
	for i, entry in ipairs(menu.entries) do
		ui.Text((i == menu.index and '> ' or '  ') .. entry.label)
	end
	ui.End()
end

-- [ Hyperjump ]

-- Why the ship cannot jump to the path now (nil when it can), and the distance in light years.
local function refusal(p, path)
	local state = flightState(p)
	if state == 'HYPERSPACE' or state == 'JUMPING' then return l.JUMP_UNDER_WAY end
	if state == 'DOCKED' or state == 'DOCKING' or state == 'UNDOCKING' then return l.JUMP_REFUSED_DOCKED end
	if state == 'LANDED' then return l.JUMP_REFUSED_LANDED end
	local drive = p.GetInstalledHyperdrive and p:GetInstalledHyperdrive()
	if drive == nil then return l.JUMP_REFUSED_NO_DRIVE end
	if p:GetWheelState() > 0 then return l.JUMP_REFUSED_GEAR end
	if path == nil or Game.system == nil or path:IsSameSystem(Game.system.path) then return l.JUMP_REFUSED_NO_SELECTION end
	local distance = Game.system:DistanceTo(path)
	local range = p:GetHyperspaceRange()
	-- NaN in either (a range a script set) refuses too.
	if not (distance <= range) then
		return interp(l.JUMP_REFUSED_RANGE, { distance = string.format('%.2f', distance), range = string.format('%.2f', range) })
	end
	return nil, distance, range, drive
end

-- The countdown's check, every step: false aborts the jump (and says why).
local function jumpChecks()
	local p = player()
	if p == nil or pilot.jump == nil then return false end
	if p:GetWheelState() > 0 then
		pilot.jump.reported = true
		say(l.JUMP_ABORTED_GEAR)
		return false
	end
	return true
end

-- H: a jump to the sector map's selection, or the abort of the one counting down.
function pilot.Hyperjump()
	local p = player()
	if p == nil then return end
	if pilot.jump and p:GetHyperspaceCountdown() > 0 then
		pilot.jump.reported = true
		p:AbortHyperjump()
		say(l.JUMP_ABORTED_BY_PILOT)
		return
	end
	local path = Game.sectorView and Game.sectorView:GetSelectedSystemPath()
	local why, distance, range, drive = refusal(p, path)
	if why then
		say(interp(l.JUMP_REFUSED, { reason = why }))
		return
	end
	local name = path:GetStarSystem().name
	local status = p:InitiateHyperjumpTo(path, pilot.warmup, drive:GetDuration(p, distance, range), {}, jumpChecks)
	if status ~= 'OK' then
		say(interp(l.JUMP_REFUSED, { reason = l['JUMP_STATUS_' .. status] or status }))
		return
	end
	pilot.jump = { name = name }
	say(interp(l.JUMP_COUNTDOWN, { system = name, seconds = pilot.warmup }))
end

-- Each frame: a countdown that ended without a jump was aborted by the ship itself.
function pilot.WatchJump()
	local jump = pilot.jump
	local p = player()
	if jump == nil or p == nil then return end
	local state = flightState(p)
	if state == 'JUMPING' or state == 'HYPERSPACE' then
		pilot.jump = nil
		return
	end
	if p:GetHyperspaceCountdown() > 0 then return end
	if not jump.reported then
		local reason = l.JUMP_ABORTED_FLIGHT
		if state == 'DOCKED' or state == 'DOCKING' then reason = l.JUMP_REFUSED_DOCKED
		elseif state == 'LANDED' then reason = l.JUMP_REFUSED_LANDED end
		say(interp(l.JUMP_ABORTED, { reason = reason }))
	end
	pilot.jump = nil
end

-- The jump under way, for the HUD: the system and the seconds left (nil when none).
function pilot.Countdown()
	local p = player()
	if pilot.jump == nil or p == nil then return nil end
	local left = p:GetHyperspaceCountdown()
	if left <= 0 then return nil end
	return pilot.jump.name, left
end

-- [ Time and cameras ]

-- F12 or Pause: pauses the game, or goes on at the rate asked for before the pause (1x after a
-- loaded game, which starts paused).
function pilot.TogglePause()
	if player() == nil then return end
	local asked = Game.GetRequestedTimeAcceleration()
	if asked == 'paused' then
		Game.SetTimeAcceleration(pilot.resumeAt or '1x')
		pilot.resumeAt = nil
	else
		-- Hyperspace sets its own rate, and gives it back by itself.
		pilot.resumeAt = asked ~= 'hyperspace' and asked or nil
		Game.SetTimeAcceleration('paused')
	end
end

-- The world view's cameras in the order F4 steps through them.
pilot.cameras = { 'internal', 'external', 'sidereal', 'flyby' }

-- F4: the world view's next camera; an outside one starts where the ship fills the view.
function pilot.NextCamera()
	if player() == nil or Game.CurrentView() ~= 'WorldView' then return end
	local now, index = Game.GetWorldCamType(), 1
	for i, name in ipairs(pilot.cameras) do
		if name == now then index = i end
	end
	Game.SetWorldCamType(pilot.cameras[index % #pilot.cameras + 1])
	Game.FrameWorldCam()
end

-- Comma and full stop: the outside camera a step farther or closer, the ship kept in view.
function pilot.ZoomCamera(steps)
	if player() == nil or Game.CurrentView() ~= 'WorldView' then return end
	Game.ZoomWorldCam(steps)
end

local viewActions = {
	{ 'BindPilotPause', 'f12', pilot.TogglePause, 'pause' },
	{ 'BindPilotNextCamera', 'f4', pilot.NextCamera },
	{ 'BindPilotCameraFarther', 'comma', function() pilot.ZoomCamera(-1) end },
	{ 'BindPilotCameraCloser', 'period', function() pilot.ZoomCamera(1) end },
}

-- [ Keys ]

local function key(name)
	return { activator = { key = Input.keys[name] } }
end

local group = 'ShipControls.Pilot'
local actions = {
	{ 'BindPilotWorldView', 'f1', function() pilot.ShowView('WorldView') end },
	{ 'BindPilotSectorView', 'f2', function() pilot.ShowView('SectorView') end },
	{ 'BindPilotSystemView', 'f3', function() pilot.ShowView('SystemView') end },
	{ 'BindPilotLaunchOrDock', 'f5', pilot.LaunchOrDock },
	{ 'BindPilotHyperjump', 'h', pilot.Hyperjump },
}

-- The keys need the game's input manager; a scripting layer started without one (a tool) has
-- the menus and orders but no keys.
local frame
local function bindKeys()
	assert(hasInput, 'no input module')
	frame = Input.CreateInputFrame('pilot')
	for _, a in ipairs(actions) do
		local action = Input.RegisterActionBinding(a[1], group, key(a[2]))
		action:OnPressed(a[3])
		frame:AddAction(action)
	end

	-- The world view's own bindings for menus: the keys below unless the player chose others.
	local radials = {
		{ 'BindTargetRadial', 'f6', 'target' },
		{ 'BindFlightAssistRadial', 'f7', 'autopilot' },
		{ 'BindFixheadingRadial', 'f8', 'heading' },
	}
	for _, r in ipairs(radials) do
		local action = Input.GetActionBinding(r[1])
		if not action.binding.enabled and not action.binding2.enabled then
			action.binding = key(r[2])
		end
		action:OnPressed(function() pilot.MenuKey(r[3]) end)
	end
	Input.GetAxisBinding('BindRadialVerticalSelection'):OnValueChanged(function(v) pilot.Select('vertical', v) end)
	Input.GetAxisBinding('BindRadialHorizontalSelection'):OnValueChanged(function(v) pilot.Select('horizontal', v) end)
end

-- The pause and the cameras, on the same frame.
local function bindViewKeys()
	for _, a in ipairs(viewActions) do
		local action = Input.RegisterActionBinding(a[1], group, key(a[2]), a[4] and key(a[4]) or nil)
		action:OnPressed(a[3])
		frame:AddAction(action)
	end
end

local bound, why = pcall(function()
	bindKeys()
	bindViewKeys()
end)
pilot.keysBound = bound
if not bound then
	frame = nil
	print('The pilot\'s keys are not bound: ' .. tostring(why))
end

Event.Register('onGameStart', function()
	pilot.menu, pilot.jump = nil, nil
	if frame then frame:AddToStack() end
end)
Event.Register('onGameEnd', function()
	pilot.menu, pilot.jump = nil, nil
	if frame then frame:RemoveFromStack() end
end)

return pilot
