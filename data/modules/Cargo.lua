-- Cargo aboard ships. A cargo item is a small table { name = ... } of the class "CargoItem" (a
-- container floating in space names itself through its GetName and saves with the world through
-- the class's Serialize); each ship keeps a count per item name, and its "capacity_used"
-- property (tonnes, one a unit) follows what it carries. A ship with a cargo scoop takes a
-- container it meets while it has room; the player's mining shots knock loose containers of ore.

local Event = require 'Event'
local Serializer = require 'Serializer'

local Cargo = {}

local holds = setmetatable({}, { __mode = 'k' }) -- ship -> { name -> count }

local CargoItem = { class = 'CargoItem' }
CargoItem.__index = CargoItem

function CargoItem:GetName()
	return self.name
end

function CargoItem.Serialize(item)
	return { name = item.name }
end

-- A saved game is outside input: an item without a proper name is refused (the load fails
-- naming the class) rather than floating about unnamed.
function CargoItem.Unserialize(data)
	if type(data) ~= 'table' or type(data.name) ~= 'string' or data.name == '' then
		return nil
	end
	return setmetatable({ name = data.name }, CargoItem)
end

Serializer:RegisterClass('CargoItem', CargoItem)

function Cargo.Item(name)
	assert(type(name) == 'string' and name ~= '', 'Cargo.Item takes a name')
	return setmetatable({ name = name }, CargoItem)
end

-- A cargo scoop: the ship takes the containers it meets while it has room.
function Cargo.FitScoop(ship)
	ship:setprop('cargoScoop', 1)
end

local function number(ship, key)
	local v = ship:hasprop(key) and ship[key] or 0
	return type(v) == 'number' and v or 0
end

function Cargo.Count(ship, name)
	local hold = holds[ship]
	if not hold then return 0 end
	if name then return hold[name] or 0 end
	local n = 0
	for _, count in pairs(hold) do n = n + count end
	return n
end

-- Room for one more unit: a ship without a stated capacity has room.
function Cargo.HasRoom(ship)
	local total = number(ship, 'capacity_total')
	return total <= 0 or number(ship, 'capacity_used') < total
end

function Cargo.Add(ship, item, count)
	count = count or 1
	local hold = holds[ship] or {}
	holds[ship] = hold
	hold[item.name] = (hold[item.name] or 0) + count
	ship:setprop('capacity_used', number(ship, 'capacity_used') + count)
	ship:UpdateEquipStats()
	Event.Queue('onCargoScooped', ship, item.name)
end

-- The holds go with the saved game, as a list of ships and what each carries. A saved game is
-- outside input: what is not a ship with counts of named goods is left out.
Serializer:Register('Cargo', function()
	local list = {}
	for ship, hold in pairs(holds) do
		if ship:exists() then
			list[#list + 1] = { ship = ship, hold = hold }
		end
	end
	return list
end, function(data)
	for ship in pairs(holds) do
		holds[ship] = nil
	end
	if type(data) ~= 'table' then
		return
	end
	for _, entry in ipairs(data) do
		if type(entry) == 'table' and type(entry.ship) == 'userdata' and type(entry.hold) == 'table' then
			local hold = {}
			for name, count in pairs(entry.hold) do
				if type(name) == 'string' and type(count) == 'number' and count >= 1 and count < math.huge then
					hold[name] = math.floor(count)
				end
			end
			holds[entry.ship] = hold
		end
	end
end)

local okShip, Ship = pcall(require, 'Ship')
if okShip and type(Ship) == 'table' then
	-- A container the scoop touches: one unit of its item taken aboard when it is a cargo item
	-- and there is room (selfDestructs, 1 or 0, says whether it would have blown itself up).
	function Ship.OnScoopCargo(self, item, selfDestructs)
		if type(item) ~= 'table' or type(item.name) ~= 'string' or not Cargo.HasRoom(self) then
			return false
		end
		Cargo.Add(self, item, 1)
		return true
	end
end

local okPlayer, Player = pcall(require, 'Player')
if okPlayer and type(Player) == 'table' then
	-- What a mining shot knocks loose from an asteroid.
	function Player.SpawnMiningContainer(self, body)
		return Cargo.Item('ore')
	end
end

return Cargo
