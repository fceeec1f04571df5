-- Names for people and places, drawn from the generator the engine hands in, so that a body
-- named from a system's seed always gets the same name.

local starts = { 'Ar', 'Bel', 'Cor', 'Dan', 'Es', 'Fal', 'Gor', 'Hal', 'Ir', 'Jen', 'Kel', 'Lor',
	'Mar', 'Nor', 'Or', 'Per', 'Quin', 'Ros', 'Sal', 'Tor', 'Ul', 'Ven', 'Wes', 'Zan' }
local middles = { 'a', 'e', 'i', 'o', 'u', 'ae', 'ia', 'or', 'en', 'al' }
local ends = { 'ton', 'ra', 'dis', 'mar', 'nia', 'rus', 'vel', 'tha', 'ck', 'lin', 'dor', 'sa' }
local male = { 'Aldo', 'Bram', 'Cass', 'Dov', 'Emil', 'Finn', 'Gus', 'Hugo', 'Ivo', 'Joss' }
local female = { 'Ada', 'Bea', 'Cleo', 'Dora', 'Edie', 'Faye', 'Gwen', 'Hana', 'Iris', 'June' }

local function pick(list, rand)
	return list[rand:Integer(1, #list)]
end

local function word(rand)
	return pick(starts, rand) .. pick(middles, rand) .. pick(ends, rand)
end

local NameGen = {}

function NameGen.Surname(rand)
	return word(rand)
end

function NameGen.FullName(isFemale, rand)
	return pick(isFemale and female or male, rand) .. ' ' .. word(rand)
end

function NameGen.BodyName(body, rand)
	local name = word(rand)
	if body and body.superType == 'STARPORT' then
		return name .. (rand:Integer(0, 1) == 0 and ' Station' or ' Port')
	end
	return name
end

return NameGen
