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

-- Adds the player's hyperdrive methods to a ship class: the installed drive (nil when none) and
-- its range (0 without a drive).
function Hyperdrive.AddShipMethods(class)
	function class.GetInstalledHyperdrive(self)
		return installed[self]
	end
	function class.GetHyperspaceRange(self)
		local drive = installed[self]
		return drive and drive:GetMaximumRange(self) or 0
	end
end

return Hyperdrive
