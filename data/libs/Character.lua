-- People in the game. The player's character lives in Character.persistent.player, which the
-- saved game's summary reads the name from.

local Character = {}

Character.persistent = {
	player = { name = 'Captain' },
}

-- Renames the player's character; a name is a text that is not empty.
function Character.SetPlayerName(name)
	assert(type(name) == 'string' and name ~= '', 'Character.SetPlayerName takes a name')
	Character.persistent.player.name = name
end

return Character
