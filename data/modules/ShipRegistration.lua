-- A ship leaves the yard as "UNLABELED_SHIP"; the one a new game gives the player is registered
-- before it flies: two capital letters and four digits, "AB-1234", the form the starports of the
-- galaxy are numbered in, short enough to fit on any hull. A loaded game keeps the label it was
-- saved with.

local Event = require 'Event'
local Engine = require 'Engine'
local Game = require 'Game'

local unlabelled = 'UNLABELED_SHIP'

local function MakeRegistration(rand)
	local a = string.char(string.byte('A') + rand:Integer(0, 25))
	local b = string.char(string.byte('A') + rand:Integer(0, 25))
	return string.format('%s%s-%04d', a, b, rand:Integer(0, 9999))
end

Event.Register('onGameStart', function()
	local player = Game.player
	if player and player:GetLabel() == unlabelled then
		player:SetLabel(MakeRegistration(Engine.rand))
	end
end)

return { MakeRegistration = MakeRegistration }
