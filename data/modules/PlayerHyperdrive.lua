-- Gives the player's ship class its hyperdrive methods once the class exists (a saved ship's
-- drive comes back from its "hyperdrive" property).

local Hyperdrive = require 'Hyperdrive'

local ok, Player = pcall(require, 'Player')
if ok and type(Player) == 'table' then
	Hyperdrive.AddShipMethods(Player)
end

return {}
