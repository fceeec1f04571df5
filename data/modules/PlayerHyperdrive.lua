-- Gives the player's ship class its hyperdrive methods once the class exists, and fits a loaded
-- player's ship with the drive its saved "hyperdrive" property names.

local Hyperdrive = require 'Hyperdrive'
local Event = require 'Event'

local ok, Player = pcall(require, 'Player')
if ok and type(Player) == 'table' then
	Hyperdrive.AddShipMethods(Player)
end

Event.Register('onGameStart', function()
	local hasGame, Game = pcall(require, 'Game')
	if hasGame and Game.player then Hyperdrive.Refit(Game.player) end
end)

return {}
