-- Gives the player's ship class, once the class exists, the methods the engine and the keys call:
-- its hyperdrive (a saved ship's drive comes back from its "hyperdrive" property) and its missile
-- launcher (the missile key calls FireMissileAt).

local Hyperdrive = require 'Hyperdrive'
local Missiles = require 'Missiles'

local ok, Player = pcall(require, 'Player')
if ok and type(Player) == 'table' then
	Hyperdrive.AddShipMethods(Player)
	Missiles.AddShipMethods(Player)
end

return {}
