-- What a console user has at hand: every new console environment (one at each game start) gets
-- these names, so that a line reads as the game's scripts read (Game.SetView('SectorView'),
-- SystemPath.New(0, 0, 0, 0), Space.GetBodies()) without a require first. A name whose module the
-- running program lacks (a tool that starts the scripting layer without the game) is left out.

local names = {
	-- the game and its world
	'Game', 'Space', 'Engine', 'Timer', 'Event', 'Format', 'Lang', 'Input', 'Serializer', 'Dev',
	'Constants', 'FileSystem', 'Json', 'Music', 'Economy', 'ShipDef',
	-- classes with constructors or lookups of their own
	'SystemPath', 'StarSystem', 'SystemBody', 'Galaxy', 'Faction', 'Body', 'Ship', 'Player',
	'SpaceStation', 'Planet', 'Star', 'CargoBody', 'Missile', 'HyperspaceCloud', 'Rand',
}

-- The game's own script modules, under short names.
local modules = {
	CommsLog = 'modules.CommsLog',
	Hyperdrive = 'Hyperdrive',
}

local atHand = {}
for _, name in ipairs(names) do
	local ok, value = pcall(require, name)
	if ok and value ~= nil then atHand[name] = value end
end
for name, module in pairs(modules) do
	local ok, value = pcall(require, module)
	if ok and value ~= nil then atHand[name] = value end
end
return atHand
