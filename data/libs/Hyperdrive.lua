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
	-- NaN (a distance or range that is not a number) takes the longest jump.
	if share ~= share then share = 1 end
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


-- The drive a ship carries: the one installed, else one of the class its "hyperdrive" property
-- names (a saved ship gets its drive back from its own record, before any script has run).
local function driveOf(ship)
	local drive = installed[ship]
	if drive == nil and type(ship.hasprop) == 'function' and ship:hasprop('hyperdrive') then
		local class = ship.hyperdrive
		if type(class) == 'number' and class >= 1 then
			drive = Hyperdrive.New(math.floor(class))
			installed[ship] = drive
		end
	end
	return drive
end

-- Adds the player's hyperdrive methods to a ship class: the drive (nil when none) and its range
-- (0 without a drive).
function Hyperdrive.AddShipMethods(class)
	function class.GetInstalledHyperdrive(self)
		return driveOf(self)
	end
	-- The range now and the drive's maximum (the same: the range needs no fuel here).
	function class.GetHyperspaceRange(self)
		local drive = driveOf(self)
		local range = drive and drive:GetMaximumRange(self) or 0
		return range, range
	end
end

return Hyperdrive
