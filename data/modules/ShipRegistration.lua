-- A ship leaves the yard as "UNLABELED_SHIP"; every ship that flies is registered: two capital
-- letters and four digits, "AB-1234", the form the starports of the galaxy are numbered in, short
-- enough to fit on any hull. The one a new game gives the player is registered before it flies;
-- the traffic's ships as they come (modules.Traffic); any other ship in space (one a script or the
-- console put there) at the next look (LabelShips). A loaded game keeps the labels it was saved
-- with.

local Event = require 'Event'
local Engine = require 'Engine'
local Game = require 'Game'

local unlabelled = 'UNLABELED_SHIP'

local function MakeRegistration(rand)
	local a = string.char(string.byte('A') + rand:Integer(0, 25))
	local b = string.char(string.byte('A') + rand:Integer(0, 25))
	return string.format('%s%s-%04d', a, b, rand:Integer(0, 9999))
end

-- Registers the ship when it has no label of its own yet.
local function Register(ship)
	if ship:GetLabel() == unlabelled then
		ship:SetLabel(MakeRegistration(Engine.rand))
	end
end

-- Registers every unlabelled ship in space.
local function LabelShips()
	local ok, Space = pcall(require, 'Space')
	if not ok then return end
	local okBodies, ships = pcall(Space.GetBodies, 'Ship')
	if not okBodies then return end
	for _, ship in ipairs(ships) do
		Register(ship)
	end
end

Event.Register('onGameStart', function()
	local player = Game.player
	if player then
		Register(player)
	end
end)

return { MakeRegistration = MakeRegistration, Register = Register, LabelShips = LabelShips }
