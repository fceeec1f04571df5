-- The game's menu over a running game, on Escape: save, load, the options, end the game (back
-- to the main menu) and quit. The game is paused while the menu is open, and the pilot's keys
-- and the flight controls rest (the menu's input frame is modal).
--
-- Escape reaches the menu only when nothing else takes it: the Lua console and any window that
-- has the keyboard (a text field being edited) take their keys before the game's bindings, and
-- an open menu of the pilot's keys (pilot.lua) is closed by it first.
--
-- Each button's rectangle on the screen is kept in `buttons` under its id, so that what clicks
-- the menu (a player, a test) can find it.

local ui = require 'KxGui'
local Game = require 'Game'
local Event = require 'Event'
local Engine = require 'Engine'
local Lang = require 'Lang'
local hasInput, Input = pcall(require, 'Input')
local pilot = require 'kxgui.views.pilot'
-- The in-game layer's handler, which this menu draws after: loaded first whatever the file order.
require 'kxgui.views.hud'
local mainmenu = require 'kxgui.views.mainmenu'
local savelist = require 'kxgui.modules.savelist'

local l = Lang.GetResource('ui-menu')

local gamemenu = {
	open = false,
	page = 'main',   -- 'main', 'save', 'load', 'options' or 'confirm'
	message = nil,   -- the outcome of the last save, or why a save or load failed
	buttons = {},    -- id -> { x, y, w, h } of the last frame's drawing
	saveName = nil,  -- the name in the save page's field
	replace = nil,   -- the name whose replacing the save button asks to confirm
	confirm = nil,   -- { text, act } on the confirm page
	pendingLoad = nil, -- the save to load once the main menu is reached
	asked = nil,     -- the time acceleration asked for before the menu paused the game
}

local interp = string.interp

local function screenSize()
	local w, h = ui.screen_width, ui.screen_height
	if type(w) ~= 'number' or type(h) ~= 'number' or w <= 0 or h <= 0 then
		w, h = Engine.GetVideoResolution()
	end
	return w, h
end

-- [ Opening and closing ]

local closedFrame, openFrame

function gamemenu.Open()
	-- The death view's seconds run on the game's clock: no pause, no menu there.
	if gamemenu.open or Game.player == nil or Game.CurrentView() == 'DeathView' then return end
	gamemenu.open, gamemenu.page, gamemenu.message, gamemenu.replace, gamemenu.confirm = true, 'main', nil, nil, nil
	gamemenu.asked = Game.GetRequestedTimeAcceleration()
	Game.SetTimeAcceleration('paused')
	-- The save list is read afresh each time the menu opens (the main menu's list is read once).
	mainmenu.Forget()
	if openFrame then openFrame:AddToStack() end
end

-- Closes the menu; the game runs on at the rate asked for before, unless something else changed it.
function gamemenu.Close()
	if not gamemenu.open then return end
	gamemenu.open = false
	if openFrame then openFrame:RemoveFromStack() end
	if Game.player and gamemenu.asked and Game.GetRequestedTimeAcceleration() == 'paused' then
		Game.SetTimeAcceleration(gamemenu.asked)
	end
	gamemenu.asked = nil
end

-- Back to the first page; the options chosen are written to the configuration file on the way.
function gamemenu.Back()
	if gamemenu.page == 'options' then Engine.SaveSettings() end
	gamemenu.page = 'main'
end

-- Escape: closes the pilot's open menu first, else opens or closes this one.
function gamemenu.Escape()
	if Game.player == nil then return end
	if gamemenu.open then
		if gamemenu.page == 'main' then gamemenu.Close() else gamemenu.Back() end
		return
	end
	if pilot.menu then
		pilot.menu = nil
		return
	end
	gamemenu.Open()
end

-- [ What the entries do ]

-- The name the save page offers: the system and the game's time in whole seconds.
function gamemenu.DefaultSaveName()
	local system = Game.system and Game.system.name or 'game'
	local time = Game.time or 0
	-- "%d" raises past 2^63 and on NaN and infinities; a time without figures is left out.
	if not math.isfinite(time) then return system end
	return string.format('%s %.0f', system, math.floor(time) + 0) -- + 0: no "-0"
end

-- Saves under the name; true when it was written. The outcome is shown on the page.
function gamemenu.Save(name)
	local ok, result = pcall(Game.SaveGame, name)
	-- Whatever came of it, the folder is read again: the new save is listed and asks before it
	-- is replaced.
	mainmenu.Forget()
	if ok then
		gamemenu.message = interp(l.SAVED, { path = result })
	else
		gamemenu.message = tostring(result)
	end
	gamemenu.replace = nil
	return ok
end

-- Ends the game; the main menu follows and loads the save, when one is named.
function gamemenu.EndGame(load)
	gamemenu.pendingLoad = load
	gamemenu.Close()
	Game.EndGame()
end

function gamemenu.Quit()
	gamemenu.Close()
	Engine.Quit()
end

local function ask(text, act)
	gamemenu.confirm = { text = text, act = act }
	gamemenu.page = 'confirm'
end

-- [ Drawing ]

local function button(label, id, width)
	local pressed = ui.Button(label .. '##gamemenu-' .. id, Vector2(width, 0))
	local min, max = ui.GetItemRect()
	gamemenu.buttons[id] = { x = min.x, y = min.y, w = max.x - min.x, h = max.y - min.y }
	return pressed
end

local function mainPage(width)
	if button(l.RESUME, 'resume', width) then gamemenu.Close() end
	if button(l.SAVE_GAME, 'save', width) then
		gamemenu.page, gamemenu.message, gamemenu.replace = 'save', nil, nil
		gamemenu.saveName = gamemenu.DefaultSaveName()
	end
	if button(l.LOAD_GAME, 'load', width) then gamemenu.page, gamemenu.message = 'load', nil end
	if button(l.OPTIONS, 'options', width) then gamemenu.page = 'options' end
	if button(l.END_GAME, 'end', width) then ask(l.CONFIRM_END_GAME, function() gamemenu.EndGame(nil) end) end
	if button(l.QUIT, 'quit', width) then ask(l.CONFIRM_QUIT, gamemenu.Quit) end
end

local function savePage(width)
	ui.PushItemWidth(width)
	local name = ui.InputText('##gamemenu-savename', gamemenu.saveName or '')
	local min, max = ui.GetItemRect()
	gamemenu.buttons.savename = { x = min.x, y = min.y, w = max.x - min.x, h = max.y - min.y }
	ui.PopItemWidth()
	if name ~= gamemenu.saveName then gamemenu.saveName, gamemenu.replace = name, nil end
	-- Any file of the folder is replaced by a save of its name: a readable copy ("x.json" beside
	-- "x"), which the load page does not list, as much as a save.
	local taken = name ~= '' and mainmenu.Listed(name)
	if taken then
		ui.PushTextWrapPos(width)
		if mainmenu.IsReadableCopy(name) then
			ui.TextWrapped(interp(l.COPY_EXISTS, { save = name:sub(1, -6) }))
		else
			ui.TextWrapped(l.SAVE_EXISTS)
		end
		ui.PopTextWrapPos()
	end
	-- A save of that name is replaced only on a second, confirming click. The folder as it is at
	-- the click decides whether the name is taken, not the list read when the page opened: a file
	-- may have come since (a save made elsewhere, drellic's copy written from a shell).
	local label = gamemenu.replace == name and interp(l.REPLACE_SAVE, { name = name }) or l.SAVE
	if button(label, 'write', width) and name ~= '' then
		mainmenu.Forget()
		if mainmenu.Listed(name) and gamemenu.replace ~= name then
			gamemenu.replace = name
		else
			gamemenu.Save(name)
		end
	end
end

-- Rows of the save list shown at once; the rest scrolls (savelist.lua).
local kVisibleSaves = 10

local function loadPage(width)
	local saves = mainmenu.Saves()
	if #saves == 0 then
		ui.Text(l.NO_SAVED_GAMES)
		return
	end
	savelist.Draw('##gamemenu-saves', saves, kVisibleSaves, width, button, function(save)
		ask(interp(l.CONFIRM_LOAD_GAME, { name = save.name }), function() gamemenu.EndGame(save.name) end)
	end)
end

local function volume(label, id, get, set, width)
	ui.PushItemWidth(width)
	local value, changed = ui.SliderFloat(label .. '##gamemenu-' .. id, get(), 0, 1, '%.2f')
	ui.PopItemWidth()
	if changed then set(value) end
end

local function toggle(label, id, get, set)
	local changed, checked = ui.Checkbox(label .. '##gamemenu-' .. id, get())
	local min, max = ui.GetItemRect()
	gamemenu.buttons[id] = { x = min.x, y = min.y, w = max.x - min.x, h = max.y - min.y }
	if changed then set(checked) end
end

-- The player's settings of sound and display, in the page's order: each change takes effect at
-- once, and the configuration file is written when the page is left. Only what the game draws
-- has a switch here (the engine's navigation tunnels have none: nothing draws them). get and set
-- name the engine's functions.
gamemenu.options = {
	{ id = 'master', label = l.MASTER_VOLUME, volume = true, get = 'GetMasterVolume', set = 'SetMasterVolume' },
	{ id = 'muted', label = l.MUTED, get = 'GetMasterMuted', set = 'SetMasterMuted' },
	{ id = 'music', label = l.MUSIC_VOLUME, volume = true, get = 'GetMusicVolume', set = 'SetMusicVolume' },
	{ id = 'effects', label = l.EFFECTS_VOLUME, volume = true, get = 'GetEffectsVolume', set = 'SetEffectsVolume' },
	{ id = 'speedlines', label = l.SPEED_LINES, get = 'GetDisplaySpeedLines', set = 'SetDisplaySpeedLines' },
	{ id = 'hudtrails', label = l.HUD_TRAILS, get = 'GetDisplayHudTrails', set = 'SetDisplayHudTrails' },
	{ id = 'cockpit', label = l.COCKPIT, get = 'GetCockpitEnabled', set = 'SetCockpitEnabled' },
}

local function optionsPage(width)
	for _, o in ipairs(gamemenu.options) do
		if o.volume then
			volume(o.label, o.id, Engine[o.get], Engine[o.set], width * 0.6)
		else
			toggle(o.label, o.id, Engine[o.get], Engine[o.set])
		end
	end
end

local function confirmPage(width)
	local confirm = gamemenu.confirm
	if confirm == nil then
		gamemenu.page = 'main'
		return
	end
	ui.PushTextWrapPos(width)
	ui.TextWrapped(confirm.text)
	ui.PopTextWrapPos()
	if button(l.YES, 'yes', width) then
		gamemenu.confirm = nil
		gamemenu.page = 'main'
		confirm.act()
	end
	if button(l.NO, 'no', width) then
		gamemenu.confirm = nil
		gamemenu.page = 'main'
	end
end

local pages = { main = mainPage, save = savePage, load = loadPage, options = optionsPage, confirm = confirmPage }

-- Drawn by the in-game layer (hud.lua's "game" handler runs first, then this one) while open.
function gamemenu.Draw()
	gamemenu.buttons = {}
	if not gamemenu.open then return end
	if Game.player == nil then
		gamemenu.Close()
		return
	end
	local w, h = screenSize()
	local width = math.max(200, w * 0.22)
	-- Centred both ways, so that its tallest page (the options) fits on a small screen too.
	ui.SetNextWindowPos(Vector2(w * 0.5, h * 0.5), 'Always', Vector2(0.5, 0.5))
	ui.Begin('##gamemenu', { 'NoTitleBar', 'NoResize', 'NoMove', 'NoSavedSettings', 'AlwaysAutoResize' })
	ui.Text(l.GAME_MENU)
	ui.Separator()
	pages[gamemenu.page](width)
	if gamemenu.page ~= 'main' and gamemenu.page ~= 'confirm' then
		ui.Separator()
		if button(l.BACK, 'back', width) then gamemenu.Back() end
	end
	if gamemenu.message then
		ui.PushTextWrapPos(width)
		ui.TextWrapped(gamemenu.message)
		ui.PopTextWrapPos()
	end
	ui.End()
end

-- The "game" handler is hud.lua's: the menu draws after it, over the view.
local hudHandler = ui.handlers.game
ui.handlers.game = function(dt)
	if hudHandler then hudHandler(dt) end
	gamemenu.Draw()
end

-- [ Keys ]

local function bindKeys()
	assert(hasInput, 'no input module')
	local action = Input.RegisterActionBinding('BindGameMenu', 'General.Menu', { activator = { key = Input.keys.escape } })
	action:OnPressed(gamemenu.Escape)
	closedFrame = Input.CreateInputFrame('gamemenu')
	closedFrame:AddAction(action)
	openFrame = Input.CreateInputFrame('gamemenu.open', true)
	openFrame:AddAction(action)
end
local bound, why = pcall(bindKeys)
gamemenu.keysBound = bound
if not bound then
	closedFrame, openFrame = nil, nil
	print('The game menu\'s key is not bound: ' .. tostring(why))
end

Event.Register('onGameStart', function()
	gamemenu.open, gamemenu.page, gamemenu.asked = false, 'main', nil
	if closedFrame then closedFrame:AddToStack() end
end)
Event.Register('onGameEnd', function()
	if gamemenu.open then gamemenu.Back() end
	gamemenu.open, gamemenu.asked = false, nil
	if openFrame then openFrame:RemoveFromStack() end
	if closedFrame then closedFrame:RemoveFromStack() end
end)
-- A save picked in the menu is loaded once the game before it has ended.
Event.Register('onEnterMainMenu', function()
	local name = gamemenu.pendingLoad
	gamemenu.pendingLoad = nil
	if name then mainmenu.LoadGame(name) end
end)

return gamemenu
