-- Runs once when the scripting layer starts, before any module: small helpers every script and the
-- console may rely on.

-- The value limited to [low, high].
function math.clamp(value, low, high)
	if value < low then return low end
	if value > high then return high end
	return value
end

-- Whether value is a number with figures: neither NaN nor an infinity. Texts of numbers check it
-- first (string.format's %d raises on the others, and "%f" writes "inf" or "-nan").
function math.isfinite(value)
	return type(value) == 'number' and value == value and value > -math.huge and value < math.huge
end

-- The text without white space at either end.
function string.trim(text)
	return (text:gsub("^%s+", ""):gsub("%s+$", ""))
end

-- The text with each {name} replaced by args[name] (a name args lacks stays as it is).
function string.interp(text, args)
	return (tostring(text):gsub('{(%w+)}', function(name)
		local v = args[name]
		return v ~= nil and tostring(v) or '{' .. name .. '}'
	end))
end

-- The keys of a table, sorted when they are all strings or all numbers.
function table.keys(t)
	local keys = {}
	for k in pairs(t) do keys[#keys + 1] = k end
	pcall(table.sort, keys)
	return keys
end
