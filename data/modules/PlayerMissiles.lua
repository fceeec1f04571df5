-- Gives the player's ship class its missile launcher (the missile key calls FireMissileAt).

local Missiles = require 'Missiles'

local ok, Player = pcall(require, 'Player')
if ok and type(Player) == 'table' then
	Missiles.AddShipMethods(Player)
end

return {}
