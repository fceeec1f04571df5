// The system map holds what a script gives it, also a body of a star system nothing else in the
// game holds: with the map shown, console lines select the root body of a far system, drop their
// own reference and collect the garbage twice. The selection hands the body back whole (its name,
// path, system and children), the viewed object keeps it the same way while the map draws about
// it, and the system goes once the map lets go of it (nothing else held it meanwhile).

#include "ScenarioPlay.h"
#include "ScenarioSystemMap.h"

#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/StarSystem.h"
#include "galaxy/systemmap/SystemMapViewport.h"
#include "views/SystemView.h"
#include "world/GameContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using Scenario::MapAtRest;
using Scenario::Play;
using Scenario::SystemMap;

namespace {
	// A system far from the start sector: no view, route or script of a new game holds it.
	const SystemPath kFar(13, 53, 2, 0);
	const char *kFarLua = "SystemPath.New(13, 53, 2, 0)";

	// The far system while something holds it, without making it anew.
	RefCountedPtr<StarSystem> FarSystemAlive()
	{
		RefCountedPtr<Galaxy> galaxy = GameContext::Get().GetGalaxy();
		return galaxy ? galaxy->GetStarSystemCache()->GetIfCached(kFar) : RefCountedPtr<StarSystem>();
	}

	// What the scripts read of a system body: name, path, whether it has its system, its children.
	std::string Describe(const std::string &body)
	{
		return "local b = " + body + " return b and (b.name .. ' | ' .. tostring(b.path) .. ' | ' .. tostring(b.system ~= nil) .. ' | ' .. #b.children) or 'none'";
	}
} // namespace

TEST(ScenarioChild, DISABLED_SystemMapKeepsABodyOfAnotherSystem)
{
	Play play("SystemMapKeepsABodyOfAnotherSystem");
	auto body = std::make_shared<std::string>();
	play.SetDiagnosis([&play] { return "view: " + play.Lua("Game.CurrentView()"); });
	play.NewGameFromMenu();
	play.Key(SDL_SCANCODE_F3);
	play.Step("the system map, at rest", [] { return MapAtRest(); });

	// As typed at the console, line by line.
	play.Do("select the far system's root body, drop it, collect", [&] {
		play.Check(play.Lua("Game.system.path:IsSameSystem(" + std::string(kFarLua) + ")") == "false",
			"the far system is not the current one");
		play.Check(!FarSystemAlive(), "nothing holds the far system before the lines");
		play.Lua("sb = " + std::string(kFarLua) + ":GetStarSystem().rootSystemBody");
		*body = play.Lua(Describe("sb"));
		play.Check(body->find(" | true | ") != std::string::npos && body->find(" | 0") == std::string::npos,
			"the root body, with its system and children: " + *body);
		play.Check(play.Lua("Game.systemView:SetSelectedObject(1, 0, sb)").empty(), "selected");
		play.Lua("sb = nil");
		play.Lua("collectgarbage()");
		play.Lua("collectgarbage()");
	});
	play.Frames(3);
	play.Do("the selection hands the body back", [&] {
		play.Check(play.Lua("local o = Game.systemView:GetSelectedObject() return o.type .. ' ' .. o.base") == "1 0",
			"an object of base SYSTEMBODY is selected: " + play.Lua("Game.systemView:GetSelectedObject().type"));
		const std::string back = play.Lua(Describe("Game.systemView:GetSelectedObject().ref"));
		play.Check(back == *body, "the same body, whole: " + back + " against " + *body);
		play.Check(bool(FarSystemAlive()), "the selection keeps the far system");
	});

	play.Do("look at it, clear the selection, collect", [&] {
		play.Lua("Game.systemView:ViewSelectedObject()");
		play.Lua("Game.systemView:ClearSelectedObject()");
		play.Lua("collectgarbage()");
		play.Lua("collectgarbage()");
	});
	play.Frames(3); // the map draws about the viewed body meanwhile
	play.Do("the viewed object keeps the body", [&] {
		play.Check(play.Lua("Game.systemView:GetSelectedObject().type") == "0", "nothing is selected");
		const RefCountedPtr<StarSystem> far = FarSystemAlive();
		const Projectable &viewed = SystemMap()->GetViewport()->GetViewedObject();
		play.Check(viewed.type == Projectable::OBJECT && viewed.base == Projectable::SYSTEMBODY, "a system body is looked at");
		play.Check(far && viewed.ref == far->GetRootBody(), "the viewed object keeps the far system and its root body");
	});

	play.Do("the map lets go", [&] {
		play.Lua("Game.systemView:ResetViewpoint()");
		play.Lua("collectgarbage()");
		play.Check(!FarSystemAlive(), "the far system goes when the map no longer holds it");
	});
	play.Run();
}

TEST(Scenario, SystemMapKeepsABodyOfAnotherSystem)
{
	Scenario::RunScenario("SystemMapKeepsABodyOfAnotherSystem");
}
