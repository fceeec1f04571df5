-- Hyperdrives: a drive of class n reaches 4 n light years; a jump takes a day and a half plus up
-- to six more days as the distance nears the drive's range. Drives are installed per ship.

local Hyperdrive = {}
Hyperdrive.__index = Hyperdrive

function Hyperdrive.New(class)
	assert(type(class) == 'number' and class >= 1, 'Hyperdrive.New takes a class of 1 or more')
	return setmetatable({ class = class }, Hyperdrive)
end

-- The range in light years.
function Hyperdrive:GetMaximumRange(ship)
	return 4 * self.class
end

-- Seconds of one jump of distance light years with a drive of range light years.
function Hyperdrive:GetDuration(ship, distance, range)
	if not range or range <= 0 then range = self:GetMaximumRange(ship) end
	local share = math.clamp((distance or 0) / range, 0, 1)
	return 86400 * (1.5 + 6 * share)
end

local installed = setmetatable({}, { __mode = 'k' })

function Hyperdrive.Install(ship, drive)
	installed[ship] = drive
end

-- Fits a drive of the class to the ship: installed, recorded in the ship's "hyperdrive" property
-- (saved with the ship, so that a loaded game fits it again) and counted in its equipment.
function Hyperdrive.Fit(ship, class)
	local drive = Hyperdrive.New(class)
	Hyperdrive.Install(ship, drive)
	ship:setprop('hyperdrive', class)
	ship:UpdateEquipStats()
	return drive
end

-- A loaded ship whose "hyperdrive" property names a class gets that drive again.
function Hyperdrive.Refit(ship)
	local class = ship:hasprop('hyperdrive') and ship.hyperdrive or 0
	if type(class) == 'number' and class >= 1 and not installed[ship] then
		return Hyperdrive.Fit(ship, math.floor(class))
	end
	return installed[ship]
end

-- Adds the player's hyperdrive methods to a ship class: the installed drive (nil when none) and
-- its range (0 without a drive).
function Hyperdrive.AddShipMethods(class)
	function class.GetInstalledHyperdrive(self)
		return installed[self]
	end
	-- The range now and the drive's maximum (the same: the range needs no fuel here).
	function class.GetHyperspaceRange(self)
		local drive = installed[self]
		local range = drive and drive:GetMaximumRange(self) or 0
		return range, range
	end
end

return Hyperdrive
