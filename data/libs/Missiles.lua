-- Missiles a ship carries: a count in its "missiles" property (saved with the ship), fired by the
-- missile key through the ship's FireMissileAt. A fired missile flies a kamikaze run at its
-- target and arms itself once it is clear of its launcher.

local Missiles = {}

-- The missile the launchers carry (a ship definition tagged missile).
Missiles.type = 'dart'
-- Seconds after launch before the fuze is live: the missile leaves the rack 10 m from the hull,
-- closer than its fuze reaches.
Missiles.armDelay = 2

function Missiles.Count(ship)
	if not ship:hasprop('missiles') then return 0 end
	local n = ship.missiles
	if type(n) ~= 'number' or n ~= n or n < 1 then return 0 end
	return math.floor(n)
end

-- Loads the ship with count missiles (replacing what it carried).
function Missiles.Load(ship, count)
	assert(type(count) == 'number' and count >= 0 and count == math.floor(count), 'Missiles.Load takes a count of 0 or more')
	ship:setprop('missiles', count)
end

-- Fires one missile of the kind asked for ("any" or Missiles.type) at the target. False when
-- there is none to fire, no target, or the ship cannot launch (docked, landed, in hyperspace).
function Missiles.Fire(ship, which, target)
	if which ~= 'any' and which ~= Missiles.type then return false end
	if not target or not target:exists() then return false end
	local count = Missiles.Count(ship)
	if count < 1 or ship:GetFlightState() ~= 'FLYING' then return false end
	local ok, missile = pcall(ship.SpawnMissile, ship, { shipType = Missiles.type }, target)
	if not ok or not missile then return false end
	ship:setprop('missiles', count - 1)
	-- The game's modules are asked for when a missile flies, not when the library loads: states
	-- without a game (the editor, tests of the start-up) load every module too.
	local Game, Timer = require 'Game', require 'Timer'
	Timer:CallAt(Game.time + Missiles.armDelay, function()
		if missile:exists() then missile:Arm() end
	end)
	return true
end

-- Adds the launcher to a ship class.
function Missiles.AddShipMethods(class)
	function class.FireMissileAt(self, which, target)
		return Missiles.Fire(self, which, target)
	end
end

return Missiles
