-- The player's own state that the saved game's summary shows: the money, in credits.

local PlayerState = {}

local money = 0

function PlayerState.GetMoney()
	return money
end

function PlayerState.SetMoney(amount)
	assert(type(amount) == 'number' and amount == amount, 'PlayerState.SetMoney takes a number')
	money = amount
end

function PlayerState.AddMoney(amount)
	PlayerState.SetMoney(money + amount)
	return money
end

return PlayerState
