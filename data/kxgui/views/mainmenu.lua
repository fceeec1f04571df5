-- The main menu: a new game at one of the start points of "startpoints.json", the saved games
-- (newest first) and quitting. Each button's rectangle on the screen is kept in `buttons` under
-- its label, so that what clicks the menu (a player, a test) can find it.

local ui = require 'KxGui'
local Game = require 'Game'
local Json = require 'Json'
local Lang = require 'Lang'
local Hyperdrive = require 'Hyperdrive'
local Missiles = require 'Missiles'
local PlayerState = require 'PlayerState'
local savelist = require 'kxgui.modules.savelist'

local l = Lang.GetResource('ui-game')
local core = Lang.GetResource('core')

-- The window's size: the interface's own figures where it gives them, else the configured ones.
local function screenSize()
	local w, h = ui.screen_width, ui.screen_height
	if type(w) ~= 'number' or type(h) ~= 'number' or w <= 0 or h <= 0 then
		local ok, Engine = pcall(require, 'Engine')
		w, h = 1280, 720
		if ok then w, h = Engine.GetVideoResolution() end
	end
	return w, h
end

local menu = {
	page = 'main',  -- 'main' or 'load'
	message = nil,  -- the last failure to start or load, shown under the buttons
	buttons = {},   -- label -> { x, y, w, h } of the last frame's drawing
	saves = nil,    -- the Load page's list, read when the page opens
	listed = nil,   -- name -> true for every file of the save folder, read with saves
}

-- Rows of the save list shown at once; the rest scrolls (savelist.lua).
local kVisibleSaves = 12

local function isInteger(v)
	return type(v) == 'number' and v == math.floor(v) and v > -2^53 and v < 2^53
end

-- A start point from the data, checked: a name, a body path of five integers, a ship type, and
-- optional hyperdrive class, money, radar level and missile count. Nil and the reason for one that is not.
local function checkedStartPoint(entry, index)
	local where = 'startpoints.json entry ' .. index
	if type(entry) ~= 'table' then return nil, where .. ' is not an object' end
	if type(entry.name) ~= 'string' or entry.name == '' then return nil, where .. ' has no name' end
	local p = entry.path
	if type(p) ~= 'table' or #p ~= 5 then return nil, where .. ': "path" needs five numbers' end
	for i = 1, 5 do
		if not isInteger(p[i]) then return nil, where .. ': "path" needs five integers' end
	end
	if type(entry.ship) ~= 'string' then return nil, where .. ' names no ship' end
	if entry.hyperdrive ~= nil and (not isInteger(entry.hyperdrive) or entry.hyperdrive < 1) then
		return nil, where .. ': "hyperdrive" is a class of 1 or more'
	end
	if entry.money ~= nil and (type(entry.money) ~= 'number' or entry.money ~= entry.money) then
		return nil, where .. ': "money" is a number'
	end
	for _, key in ipairs({ 'radar', 'missiles' }) do
		local v = entry[key]
		if v ~= nil and (not isInteger(v) or v < 0 or v > 1000) then
			return nil, where .. ': "' .. key .. '" is a whole number from 0 to 1000'
		end
	end
	return entry
end

-- The first usable start point, or nil and why there is none.
function menu.StartPoint()
	local ok, points = pcall(Json.LoadJson, 'startpoints.json')
	if not ok then return nil, tostring(points) end
	if type(points) ~= 'table' then return nil, 'startpoints.json holds no list' end
	local reasons = {}
	for i, entry in ipairs(points) do
		local point, why = checkedStartPoint(entry, i)
		if point then return point end
		reasons[#reasons + 1] = why
	end
	return nil, #reasons > 0 and table.concat(reasons, '; ') or 'startpoints.json lists no start point'
end

-- Starts a new game at the start point: the player's ship gets the point's hyperdrive, radar and
-- missiles, and the player its money.
function menu.NewGame()
	local point, why = menu.StartPoint()
	if not point then
		menu.message = why
		return false
	end
	local p = point.path
	local ok, err = pcall(function()
		Game.StartGame(require('SystemPath').New(p[1], p[2], p[3], p[4], p[5]), 0, point.ship)
	end)
	if not ok then
		menu.message = tostring(err)
		return false
	end
	PlayerState.SetMoney(point.money or 0)
	if point.hyperdrive then
		Hyperdrive.Fit(Game.player, point.hyperdrive)
	end
	-- The radar watches for ships and missiles near (the alerts); the missile key fires missiles.
	if point.radar then
		Game.player:setprop('radar_level', point.radar)
	end
	if point.missiles then
		Missiles.Load(Game.player, point.missiles)
	end
	Game.player:UpdateEquipStats()
	menu.message = nil
	menu.page = 'main'
	return true
end

-- Whether a listed file is drellic's readable copy of a save listed beside it ("_quicksave.json"
-- beside "_quicksave", drellic's default output name): the page offers the save itself. Any
-- other file of the folder is offered, whatever its name or form, since plain JSON and CBOR load
-- too.
local function isReadableCopy(name, names)
	return name:sub(-5) == '.json' and names[name:sub(1, -6)] == true
end

-- The saved games, newest first (names in order among saves of the same second). The folder is
-- read when the Load page opens, not every frame (with thousands of files a reading takes longer
-- than a frame); a save the page itself made or deleted would call menu.Forget too, while one made
-- elsewhere shows when the page next opens.
function menu.Saves()
	if not menu.saves then
		local listed, names = Game.ListSaves(), {}
		for _, save in ipairs(listed) do names[save.name] = true end
		local saves = {}
		for _, save in ipairs(listed) do
			if not isReadableCopy(save.name, names) then saves[#saves + 1] = save end
		end
		table.sort(saves, function(a, b)
			local ta, tb = a.mtime.timestamp, b.mtime.timestamp
			if ta ~= tb then return ta > tb end
			return a.name < b.name
		end)
		menu.saves, menu.listed = saves, names
	end
	return menu.saves
end

-- Whether the save folder holds a file of that name, as read with the list: a save, or a readable
-- copy that the list leaves out and that a save of the name would replace all the same.
function menu.Listed(name)
	menu.Saves()
	return menu.listed[name] == true
end

-- Whether name is drellic's readable copy of a save in the folder (as read with the list).
function menu.IsReadableCopy(name)
	menu.Saves()
	return isReadableCopy(name, menu.listed)
end

-- Makes the page read the folder again when it next draws the list.
function menu.Forget()
	menu.saves, menu.listed = nil, nil
end

function menu.LoadGame(name)
	local ok, err = pcall(Game.LoadGame, name)
	if not ok then
		menu.message = tostring(err)
		return false
	end
	menu.message = nil
	menu.page = 'main'
	return true
end

local function button(label, id, width)
	local pressed = ui.Button(label .. '##' .. id, Vector2(width, 0))
	local min, max = ui.GetItemRect()
	menu.buttons[id] = { x = min.x, y = min.y, w = max.x - min.x, h = max.y - min.y }
	return pressed
end

local function mainPage(width)
	if button(l.NEW_GAME, 'new', width) then menu.NewGame() end
	if button(l.LOAD_GAME, 'load', width) then
		menu.page = 'load'
		menu.message = nil
		menu.Forget()
	end
	if button(l.QUIT, 'quit', width) then require('Engine').Quit() end
end

local function loadPage(width)
	local saves = menu.Saves()
	if #saves == 0 then
		ui.Text(l.NO_SAVED_GAMES)
	else
		savelist.Draw('##saves', saves, kVisibleSaves, width, button, function(save) menu.LoadGame(save.name) end)
	end
	if button(l.BACK, 'back', width) then menu.page = 'main' end
end

ui.handlers.mainMenu = function(dt)
	local w, h = screenSize()
	local width = math.max(160, w * 0.2)
	menu.buttons = {}
	ui.SetNextWindowPos(Vector2(w * 0.5 - width * 0.5 - 8, h * 0.35), 'Always')
	ui.Begin('##mainmenu', { 'NoTitleBar', 'NoResize', 'NoMove', 'NoSavedSettings', 'AlwaysAutoResize' })
	ui.Text(core.KESTRIX)
	ui.Separator()
	if menu.page == 'load' then loadPage(width) else mainPage(width) end
	if menu.message then
		ui.PushTextWrapPos(width)
		ui.TextWrapped(menu.message)
		ui.PopTextWrapPos()
	end
	ui.End()
end

return menu
