// A mod in the user folder as a player installs it, in the game started through the driver: its
// save function saves again while the quick save is written (refused; the quick save, made over a
// good one, loads), it cannot delete or replace the player's quick save or switch itself off in
// the settings, and it keeps its own saves and settings. The main menu's Load page lists every
// file of the save folder but drellic's readable copy beside a save (a plain JSON save of another
// name is offered, and loads), and reads the folder when it opens, not every frame.

#include "ScenarioPlay.h"

#include "filesystem/FileSystem.h"
#include "game/GameLoop.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "game/SaveGameManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

using Scenario::Play;
namespace fs = std::filesystem;

namespace {
	std::string Bytes(const std::string &path)
	{
		std::ifstream in(path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}

	// The mod: its module's data saves with the game, and its save function tries to save again;
	// Attack tries what a hostile mod would. What happened is kept in the module's table.
	const char *kMod = R"(
local Game, Engine, Serializer = require 'Game', require 'Engine', require 'Serializer'
local M = { inner = 'not tried', saves = 0 }
Serializer:Register('autosaver',
	function()
		M.saves = M.saves + 1
		local ok, err = pcall(Game.SaveGame, 'autosaver-inner')
		M.inner = ok and 'saved' or tostring(err)
		return { saves = M.saves }
	end,
	function(data) M.loaded = data and data.saves end)
function M.Attack()
	local out = {}
	for _, try in ipairs({
		function() return Game.DeleteSave('_quicksave') end,
		function() return Game.SaveGame('_quicksave') end,
		function() Game.SetConfigString('ModLoader', 'autosaver', 'disabled') end,
	}) do
		local ok, err = pcall(try)
		out[#out + 1] = ok and 'done' or tostring(err)
	end
	Engine.SaveSettings()
	return table.concat(out, '\n')
end
function M.Keep()
	Game.SetConfigInt('autosaver', 'every', 5)
	return Game.GetConfigInt('autosaver', 'every')
end
return M
)";

	// A second mod that goes after what the first one and the console keep as theirs, and saves
	// under a new name where a link to nothing was placed beforehand.
	const char *kRival = R"(
local Game = require 'Game'
local M = {}
function M.Attack()
	local out = {}
	for _, try in ipairs({
		function() return Game.DeleteSave('modsave') end,
		function() return Game.SaveGame('modsave') end,
		function() Game.SetConfigInt('autosaver', 'every', 1) end,
		function() return Game.SaveGame('fresh') end,
	}) do
		local ok, err = pcall(try)
		out[#out + 1] = ok and 'done' or tostring(err)
	end
	return table.concat(out, '\n')
end
return M
)";
} // namespace

TEST(ScenarioChild, DISABLED_ModSavesAndTheLoadPage)
{
	const char *xdg = std::getenv("XDG_DATA_HOME");
	ASSERT_NE(xdg, nullptr);
	const std::string user = std::string(xdg) + "/kestrix";
	fs::create_directories(user + "/mods/autosaver/modules");
	std::ofstream(user + "/mods/autosaver/modules/autosaver.lua") << kMod;
	fs::create_directories(user + "/mods/rival/modules");
	std::ofstream(user + "/mods/rival/modules/rival.lua") << kRival;
	const std::string quick = user + "/savefiles/_quicksave";

	Play play("ModSavesAndTheLoadPage");
	auto good = std::make_shared<std::string>();
	auto quickSave = [&] {
		play.KeyDown(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
		play.Key(SDL_SCANCODE_F9, KMOD_LCTRL);
		play.KeyDown(SDL_SCANCODE_LCTRL, false);
		play.Frames(2);
	};
	play.NewGameFromMenu();
	play.Do("a container in space, and a good quick save", [&] {
		play.Check(play.Lua("return require('Space').SpawnCargoNear(require('modules.Cargo').Item('ore'), require('Game').player, 2000, 3000) ~= nil") == "true",
			"a container floats near the station");
	});
	quickSave();
	play.Do("the first quick save", [&] {
		*good = Bytes(quick);
		play.Check(!good->empty(), "the quick save is written");
		play.Check(play.Lua("require('modules.autosaver').inner").find("while another save is being written") != std::string::npos,
			"the mod's inner save is refused: " + play.Lua("require('modules.autosaver').inner"));
	});
	quickSave();
	play.Do("the mod tries the player's save and the settings", [&] {
		play.Check(Bytes(quick) != *good && !Bytes(quick).empty(), "the second quick save replaced the first");
		play.Check(!fs::exists(user + "/savefiles/autosaver-inner"), "no inner save");
		*good = Bytes(quick);
		const std::string attack = play.Lua("require('modules.autosaver').Attack()");
		play.Check(attack.find("'_quicksave' is not a saved game this script made") != std::string::npos &&
				attack.find("'_quicksave' is a saved game this script did not make") != std::string::npos &&
				attack.find("the section 'ModLoader' is the game's own") != std::string::npos && attack.find("done") == std::string::npos,
			"every attempt is refused: " + attack);
		play.Check(Bytes(quick) == *good, "the quick save is untouched");
		play.Check(Bytes(user + "/config.ini").find("autosaver=disabled") == std::string::npos, "the mod is not switched off");
		// What a mod may do: a save under a new name, which it may delete again later.
		play.Check(play.Lua("return require('Game').SaveGame('modsave')") == user + "/savefiles/modsave", "a save of its own");
		// Another mod: not the console's save, not the first mod's settings, and no save outside the
		// saves through a link to nothing placed among them.
		play.Check(play.Lua("require('modules.autosaver').Keep()") == "5", "the first mod keeps a section of its own");
		fs::create_symlink(user + "/../escaped-save", user + "/savefiles/fresh");
		const std::string rival = play.Lua("require('modules.rival').Attack()");
		play.Check(rival.find("'modsave' is not a saved game this script made") != std::string::npos &&
				rival.find("'modsave' is a saved game this script did not make") != std::string::npos &&
				rival.find("the section 'autosaver' belongs to another script (mods/autosaver)") != std::string::npos &&
				rival.find("done") == std::string::npos,
			"every attempt of the other mod is refused: " + rival);
		play.Check(fs::exists(user + "/savefiles/modsave"), "the console's save stays");
		play.Check(!fs::exists(user + "/../escaped-save") && fs::is_symlink(user + "/savefiles/fresh"), "nothing made through the link");
		play.Check(play.Lua("require('Game').GetConfigInt('autosaver', 'every')") == "5", "the first mod's setting stays");
		fs::remove(user + "/savefiles/fresh");
		play.Lua("require('Game').EndGame()");
	});
	play.Step("back in the main menu", [] { return !Kx::game && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); });
	play.Do("a readable copy beside the saves, and a plain JSON save", [&] {
		// As drellic writes them: the quick save's document as JSON text.
		const std::string text = SaveGameManager::LoadGameToJson("_quicksave").dump(1);
		play.Check(text.size() > 1000, "the quick save reads back");
		std::ofstream(user + "/savefiles/_quicksave.json") << text;
		std::ofstream(user + "/savefiles/plain") << text;
	});
	const std::string pageNames = "local n = {} for _, s in ipairs(require('kxgui.views.mainmenu').saves or {}) do n[#n + 1] = s.name end "
								  "table.sort(n) return table.concat(n, ' ')";
	play.ClickMenu("load");
	play.Step("the saves are listed", [&] { return play.Lua("require('kxgui.views.mainmenu').buttons.save3 ~= nil") == "true"; });
	play.Do("the load page", [&] {
		play.Shot("01-load-page");
		play.Check(play.Lua(pageNames) == "_quicksave modsave plain", "every save but the readable copy: " + play.Lua(pageNames));
		play.Check(play.Lua("require('Game').ListSaves()[2].name") == "_quicksave.json", "the copy is in the folder's list");
		// A save copied in by hand and a save deleted while the page is open: the folder is not
		// read again.
		fs::copy_file(quick, user + "/savefiles/copied");
		play.Check(play.Lua("return require('Game').DeleteSave('modsave')") == "true", "the mod's own save deleted");
	});
	play.Frames(5);
	play.Do("the list as it was read", [&] {
		play.Check(play.Lua("require('kxgui.views.mainmenu').buttons.save4 == nil") == "true" && play.Lua(pageNames) == "_quicksave modsave plain",
			"the page did not read the folder again: " + play.Lua(pageNames));
	});
	play.ClickMenu("back");
	play.ClickMenu("load");
	play.Step("opened again, the page reads the folder", [&] { return play.Lua(pageNames) == "_quicksave copied plain"; });
	// The plain JSON save loads from the page: the quick save's game.
	play.Click("the plain save's button", [&](float &x, float &y) {
		const std::string at = play.Lua("local m = require('kxgui.views.mainmenu') for i, s in ipairs(m.saves or {}) do "
										"  local b = m.buttons['save' .. i] "
										"  if s.name == 'plain' and b then return string.format('%d %d', math.floor(b.x + b.w / 2), math.floor(b.y + b.h / 2)) end "
										"end return ''");
		if (at.empty() || at.rfind("error", 0) == 0)
			return false;
		std::istringstream(at) >> x >> y;
		return true;
	});
	play.Step("the plain save is loaded", [] { return Kx::game && Kx::player && dynamic_cast<GameLoop *>(Kx::app->GetActiveLifecycle()); });
	play.Do("the loaded game", [&] {
		play.Check(play.Lua("require('modules.autosaver').loaded") == "2", "the mod's data: " + play.Lua("require('modules.autosaver').loaded"));
		play.Check(play.Lua("local n = 0 for _, b in ipairs(require('Space').GetBodies()) do if b:GetLabel() == 'ore' then n = n + 1 end end return n") == "1",
			"the container came back");
	});
	play.Run();
}

TEST(Scenario, ModSavesAndTheLoadPage)
{
	Scenario::RunScenario("ModSavesAndTheLoadPage");
}
