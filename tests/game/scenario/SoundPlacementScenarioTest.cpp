// Positioned sounds in a running game: a ship tens of kilometres from the player is heard faintly,
// and on the side it lies on, because the game places bodies for the sound code by the frame tree
// around the player's ship. Without that placement every body would sound as if at the listener,
// at full volume on both sides.

#include "ScenarioPlay.h"

#include "game/GameLoop.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "sound/Sound.h"
#include "world/Body.h"
#include "world/GameContext.h"
#include "world/Space.h"

#include <gtest/gtest.h>

#include <string>

using Scenario::Play;

TEST(ScenarioChild, DISABLED_FarShipIsHeardFaintly)
{
	Play play("FarShipIsHeardFaintly");
	play.Step(
		"main menu", [] { return Kx::app && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); }, {}, 3000);
	play.NewGameFromMenu();
	play.Do("a ship 30 to 40 km away", [&play] {
		play.Check(play.Lua("Space.SpawnShipNear('kestrel', Game.player, 30, 40):SetLabel('FAR-SHIP') return 'ok'") == "ok",
			"the ship is spawned");
	});
	play.Frames(3);
	play.Do("the ship's sound", [&play] {
		const Body *far = nullptr;
		for (const Body *b : GameContext::Get().GetSpace()->GetBodies())
			if (b->GetLabel() == "FAR-SHIP")
				far = b;
		if (!play.Check(far != nullptr, "the ship is in the world"))
			return;
		float left = 0.f, right = 0.f;
		Sound::CalculateStereo(far, 1.0f, left, right);
		play.Checked("left", left);
		play.Checked("right", right);
		// At 30 km a sound of volume 1 (at 500 m) falls to about a sixtieth.
		play.Check(left < 0.1f && right < 0.1f,
			"the far ship is heard faintly: left " + std::to_string(left) + ", right " + std::to_string(right));
		float pl = 0.f, pr = 0.f;
		Sound::CalculateStereo(GameContext::Get().GetPlayer(), 1.0f, pl, pr);
		play.Check(pl == 1.0f && pr == 1.0f, "the player's own ship is heard at full volume");
	});
	play.Run();
}

TEST(Scenario, FarShipIsHeardFaintly)
{
	Scenario::RunScenario("FarShipIsHeardFaintly");
}
