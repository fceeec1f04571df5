-- Gives the player's ship class its hyperdrive methods once the class exists.

local Hyperdrive = require 'Hyperdrive'

local ok, Player = pcall(require, 'Player')
if ok and type(Player) == 'table' then
	Hyperdrive.AddShipMethods(Player)
end

return {}
