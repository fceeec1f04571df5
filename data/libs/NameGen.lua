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

-- A starport's name is asked for with the body it sits on or orbits, the new starport already
-- among that body's children with no name yet (and a starport itself may be named again).
local function namingStarport(body)
	if body.superType == 'STARPORT' then return true end
	for _, child in ipairs(body.children or {}) do
		if child.superType == 'STARPORT' and child.name == '' then return true end
	end
	return false
end

function NameGen.BodyName(body, rand)
	local name = word(rand)
	if body and namingStarport(body) then
		return name .. (rand:Integer(0, 1) == 0 and ' Station' or ' Port')
	end
	return name
end

return NameGen
