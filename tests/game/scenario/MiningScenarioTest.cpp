// Mining: the player's ship, fitted with a mining laser and a cargo scoop by a script, turns to an
// asteroid and fires until a container of ore comes loose; flown into it, the scoop takes it
// aboard through the ship's script ("OnScoopCargo").

#include "ScenarioPlay.h"

#include "game/Game.h"
#include "game/GameLoop.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "lua/LuaManager.h"
#include "lua/LuaObject.h"
#include "ship/Player.h"
#include "world/Body.h"
#include "world/Space.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <memory>

using Scenario::Image;
using Scenario::Play;

namespace {
	// A live container floating in space, if there is one.
	Body *Container()
	{
		if (Kx::game && Kx::game->GetSpace())
			for (Body *b : Kx::game->GetSpace()->GetBodies())
				if (b->IsType(PhysicsObjectType::CARGOBODY) && !b->IsDead())
					return b;
		return nullptr;
	}

	// The rock's lit orange-brown in the middle of the view below the HUD, where the stars are
	// white or blue, the HUD's panel dark blue and an unlit rock black.
	int RockPixels(const Image &image)
	{
		return image.Count(image.width / 4, image.height / 3, image.width * 3 / 4, image.height,
			[](const uint8_t *p) { return p[0] > 60 && p[0] > p[1] + 20 && p[0] > p[2] + 40; });
	}
	// The rock fills most of the middle.
	bool RockDrawn(const Image &image)
	{
		return RockPixels(image) > (image.width / 2) * (image.height - image.height / 3) * 3 / 4;
	}
} // namespace

TEST(ScenarioChild, DISABLED_MiningFreesAContainerThatTheScoopTakes)
{
	Play play("MiningFreesAContainerThatTheScoopTakes");
	play.Step(
		"main menu", [] { return Kx::app && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); }, {}, 900);
	// A rock of a few kilometres in a system next to the start: the new game circles it.
	play.Do("a new game at an asteroid", [&] {
		play.Check(play.Lua("Game.StartGame(require('SystemPath').New(-17, 23, 2, 2, 17), 0, 'kanara') return 'ok'") == "ok",
			"the game starts at the asteroid");
	});
	play.Step("the game runs", [] { return Kx::game && Kx::player && dynamic_cast<GameLoop *>(Kx::app->GetActiveLifecycle()); });
	play.Do("a mining laser and a cargo scoop, the nose to the rock", [&] {
		play.Check(play.Lua("local p = Game.player require('modules.Cargo').FitScoop(p) "
							"local guns = p:GetComponent('GunManager') "
							"guns:AddWeaponMount('nose', '', Vector2(5, 5)) "
							"local mounted = guns:MountWeapon('nose', { rpm = 300, heatPerShot = 0, cooling = 1, overheat = 1, projectile = "
							"{ damage = 1, lifespan = 8, speed = 2000, length = 30, width = 4, color = Color(255, 140, 0), mining = true } }) "
							"guns:SetupDefaultGroups() guns:SetGroupFireWithoutTargeting(0, true) "
							"p:SetFlightControlState('CONTROL_FIXHEADING_RADIALLY_INWARD') return mounted and 'ok' or 'not mounted'") == "ok",
			"the ship is fitted and turns to the rock: " + play.Lua("Game.player:GetFlightControlState()"));
	});
	// The shots go where the nose points: the ship has turned to the rock and holds still.
	play.Step(
		"the nose on the rock",
		[] {
			const vector3d nose = -Kx::player->GetOrient().VectorZ(), down = -Kx::player->GetPosition().Normalized();
			return nose.Dot(down) > 0.9999 && Kx::player->GetAngVelocity().Length() < 1e-3;
		},
		[&] { play.Checked("frames to turn to the rock", play.GetWaited()); }, 1200);
	play.KeyDown(SDL_SCANCODE_SPACE); // the primary fire
	play.Step(
		"a container comes loose", [] { return Container() != nullptr; },
		[&] { play.Checked("frames of fire until a container comes loose", play.GetWaited()); }, 600);
	play.KeyDown(SDL_SCANCODE_SPACE, false);
	play.Do("the container", [&] {
		const Image image = play.Shot("01-container-freed");
		Body *container = Container();
		play.Check(container->GetLabel() == "ore", "the container is labelled with its cargo: '" + container->GetLabel() + "'");
		const std::string saved = play.Lua("Game.SaveGame('mined')");
		play.Check(!saved.empty() && saved.rfind("error", 0) != 0, "the game saves with the container in space: " + saved);
		play.Check(play.Lua("require('modules.Cargo').Count(Game.player, 'ore')") == "0", "nothing aboard yet");
		play.Checked("rock pixels with the rock ahead", RockPixels(image));
		play.Check(RockDrawn(image), "the rock is drawn ahead, lit: " + std::to_string(RockPixels(image)) + " rock pixels");
		// The pilot matches the container's course just ahead of it, a little slower: it drifts
		// into the scoop (met at its full speed, a metre-wide box may cross the hull between two
		// steps).
		play.Check(play.Lua("Game.player:SetFlightControlState('CONTROL_MANUAL') return 'ok'") == "ok", "manual flight");
		Player *ship = Kx::player;
		ship->SwitchToFrame(container->GetFrame());
		const vector3d heading = container->GetVelocity().Normalized();
		ship->SetPosition(container->GetPosition() + heading * (ship->GetPhysRadius() + 20.0));
		ship->SetVelocity(container->GetVelocity() - heading * 20.0);
		ship->SetAngVelocity(vector3d(0.0));
		// The scripts' handle on it says when it is gone (shots still in flight may free others).
		lua_State *l = Lua::manager->GetLuaState();
		LuaObject<Body>::PushToLua(container);
		lua_setglobal(l, "scenarioContainer");
		play.SetDiagnosis([&] {
			return play.Lua("string.format('distance %g, closing %s, frames %s %s, ore %s', scenarioContainer:DistanceTo(Game.player), "
							"tostring(scenarioContainer:GetVelocityRelTo(Game.player)), tostring(scenarioContainer.frameBody), tostring(Game.player.frameBody), "
							"require('modules.Cargo').Count(Game.player, 'ore'))");
		});
	});
	play.Step(
		"the container is gone from space", [&] { return play.Lua("scenarioContainer:exists()") == "false"; }, {}, 300);
	play.Do("scooped", [&] {
		play.Check(play.Lua("require('modules.Cargo').Count(Game.player, 'ore')") == "1",
			"one unit of ore is aboard: " + play.Lua("require('modules.Cargo').Count(Game.player, 'ore')"));
		play.Check(play.Lua("Game.player.capacity_used") == "1", "the hold counts it: " + play.Lua("Game.player.capacity_used"));
		const Image image = play.Shot("02-scooped");
		play.Checked("rock pixels once scooped", RockPixels(image));
		play.Check(RockDrawn(image), "the view is drawn, the rock close ahead: " + std::to_string(RockPixels(image)) + " rock pixels");
		// The nose turned from the rock to the stars, for the frame without it.
		Kx::player->SetOrient(Kx::player->GetOrient() * matrix3x3d::RotateY(M_PI));
		Kx::player->SetAngVelocity(vector3d(0.0));
	});
	play.Frames(2);
	play.Do("the rock behind", [&] {
		const Image image = play.Shot("03-rock-behind");
		play.Checked("rock pixels with the rock behind", RockPixels(image));
		play.Check(!RockDrawn(image), "the rock check fails on the stars without it: " + std::to_string(RockPixels(image)) + " rock pixels");
		play.Lua("Game.EndGame()");
	});
	// The container saved floating in space comes back with its cargo and its name.
	play.Step("back in the main menu", [] { return !Kx::game && Kx::app && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); });
	play.Do("load the game saved before the scoop", [&] {
		const std::string loaded = play.Lua("Game.LoadGame('mined') return 'ok'");
		play.Check(loaded == "ok", "the game loads: " + loaded);
	});
	play.Step("the loaded game runs", [] { return Kx::game && Kx::player && dynamic_cast<GameLoop *>(Kx::app->GetActiveLifecycle()); });
	play.Do("the container is back", [&] {
		const Body *container = Container();
		play.Check(container && container->GetLabel() == "ore", "the loaded container is labelled with its cargo");
		play.Check(play.Lua("local n = 0 for _, b in ipairs(Space.GetBodies()) do if b:IsCargoContainer() then n = n + 1 end end return n") != "0",
			"the scripts see it");
	});
	play.Run();
}

TEST(Scenario, MiningFreesAContainerThatTheScoopTakes)
{
	Scenario::RunScenario("MiningFreesAContainerThatTheScoopTakes");
}
