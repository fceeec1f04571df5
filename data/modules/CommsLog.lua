-- The comms log of the running game: the engine hands every line to Game.AddCommsLogLine
-- (message, sender, priority); the last lines are kept here for the interface to show.

local Event = require 'Event'
-- Without the game's module (a scripting layer started without the game) there is no log to keep.
local hasGame, Game = pcall(require, 'Game')

local CommsLog = {
	max = 100,  -- lines kept; older ones are dropped
	lines = {}, -- { message, sender, priority, time }, oldest first
}

function CommsLog.Add(message, sender, priority)
	local lines = CommsLog.lines
	lines[#lines + 1] = {
		message = tostring(message),
		sender = sender and tostring(sender) or '',
		priority = tonumber(priority) or 0,
		time = hasGame and Game.time or nil,
	}
	while #lines > CommsLog.max do
		table.remove(lines, 1)
	end
end

-- The last n lines, oldest first.
function CommsLog.Last(n)
	local lines, out = CommsLog.lines, {}
	for i = math.max(1, #lines - n + 1), #lines do
		out[#out + 1] = lines[i]
	end
	return out
end

function CommsLog.Clear()
	CommsLog.lines = {}
end

if hasGame then
	Game.AddCommsLogLine = CommsLog.Add
end

-- Each game starts with an empty log.
Event.Register('onGameEnd', CommsLog.Clear)

return CommsLog
