// The application's lifecycles frame by frame, headless (no video, a real galaxy and world): the
// main menu, a game, the player's death with the death view, the tombstone eight game seconds
// later, then the menu again; the comms log; the services the game fills in for the layers below.

#include "GameFlowFixture.h"

#include "core/Random.h"
#include "core/files/GameConfig.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/LuaNameGen.h"
#include "galaxy/StarSystem.h"
#include "galaxy/background/GameServices.h"
#include "game/Game.h"
#include "game/GameLog.h"
#include "game/GameLoop.h"
#include "game/GameLuaModules.h"
#include "game/GameViews.h"
#include "game/KxApp.h"
#include "ship/Player.h"
#include "graphics/dummy/RendererDummy.h"
#include "input/InputBindings.h"
#include "input/InputManager.h"
#include "lua/LuaSerializer.h"
#include "lua/LuaTimer.h"
#include "scenegraph/Model.h"
#include "scenegraph/loader/ModelCache.h"
#include "views/WorldView.h"
#include "support/GalaxyTestEnv.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "ui/ScriptServices.h"
#include "views/View.h"
#include "world/Body.h"
#include "world/Frame.h"
#include "world/Space.h"

#include <string>
#include <vector>

using namespace GameFlowTest;

namespace {

	class GameFlow : public GameShell {
	protected:
		void SetUp() override
		{
			GalaxyTest::EnsureEnv();
			GameShell::SetUp();
			GalaxyGenerator::Init("legacy", -1);
			BaseSphere::Init(&m_sphereRenderer);
			configDir = std::make_unique<FileSystem::FileSourceFS>(dir.Path());
			config = std::make_unique<GameConfig>(*configDir, "config.ini");
			Kx::config = config.get();
		}
		void TearDown() override
		{
			delete Kx::game;
			Kx::game = nullptr;
			Kx::config = nullptr;
			Frame::DeleteFrames();
			BaseSphere::Uninit();
			GameShell::TearDown();
		}

		// Runs frames of delta seconds until the active lifecycle is the named one; the number of
		// frames run, or -1 after limit frames.
		int RunUntil(HeadlessApp &app, const std::string &name, float delta, int limit)
		{
			for (int i = 1; i <= limit; ++i) {
				clock += delta;
				app.RunFrame(delta, clock);
				if (Name(app.GetActiveLifecycle()) == name)
					return i;
			}
			return -1;
		}

		static bool Has(const std::vector<std::string> &events, const std::string &e)
		{
			return std::find(events.begin(), events.end(), e) != events.end();
		}

		// The lifecycles deliver their events themselves: a receiver of each name records them
		// as "name(arg,arg)".
		void Listen(const std::vector<std::string> &names)
		{
			ASSERT_EQ(Run("heard = {} function hear(name) return function(...) "
						  "local a = {} for i = 1, select('#', ...) do a[i] = tostring((select(i, ...))) end "
						  "heard[#heard + 1] = name .. '(' .. table.concat(a, ',') .. ')' end end"),
				"");
			for (const std::string &name : names) {
				LuaEvent::GetEventQueue().PushCopyToStack();
				lua_getfield(l, -1, "Register");
				lua_pushstring(l, name.c_str());
				lua_getglobal(l, "hear");
				lua_pushstring(l, name.c_str());
				ASSERT_EQ(lua_pcall(l, 1, 1, 0), LUA_OK);
				ASSERT_EQ(lua_pcall(l, 2, 0, 0), LUA_OK) << lua_tostring(l, -1);
				lua_pop(l, 1);
			}
		}
		std::vector<std::string> Heard()
		{
			std::vector<std::string> out;
			lua_getglobal(l, "heard");
			for (lua_Integer i = 1; i <= lua_Integer(lua_rawlen(l, -1)); ++i) {
				lua_rawgeti(l, -1, i);
				out.push_back(lua_tostring(l, -1));
				lua_pop(l, 1);
			}
			lua_pop(l, 1);
			EXPECT_EQ(Run("heard = {}"), "");
			return out;
		}

		Graphics::RendererDummy m_sphereRenderer;
		std::unique_ptr<FileSystem::FileSourceFS> configDir;
		std::unique_ptr<GameConfig> config;
		double clock = 0.0;
	};

} // namespace

TEST_F(GameFlow, MenuGameDeathTombstoneMenu)
{
	Listen({ "onEnterMainMenu", "onViewChanged", "onGameStart", "onGameEnd", "onAutoSaveBeforeGameEnds" });
	HeadlessApp app;
	Kx::app = &app;
	Kx::InstallServices();
	app.SetRunning(true);
	app.QueueMainMenu();
	ASSERT_EQ(RunUntil(app, "MainMenu", 1.0f / 60.0f, 1), 1);
	EXPECT_EQ(Heard(), (std::vector<std::string> { "onEnterMainMenu()" }));

	// A script starts a game: the menu ends in that frame and the game loop follows.
	Game *game = new Game(PlanetPath(), 0.0, "kanara");
	Player *player = game->GetPlayerShip();
	Kx::StartGame(game);
	ASSERT_EQ(RunUntil(app, "GameLoop", 1.0f / 60.0f, 2), 2);
	EXPECT_EQ(Kx::currentView, game->GetViews()->Get(GameViews::Index::World));
	// The new game switches to no view as it is made (delivered by the menu's last frame); the
	// game loop starts on the world view.
	EXPECT_EQ(Heard(), (std::vector<std::string> { "onViewChanged(,)", "onViewChanged(WorldView,)", "onGameStart()" }));

	// Frames of 0.05 s run three physics steps each.
	for (int i = 0; i < 20; ++i)
		app.RunFrame(0.05f, clock += 0.05);
	ASSERT_STREQ(Name(app.GetActiveLifecycle()), "GameLoop");
	EXPECT_NEAR(game->GetTime(), 1.0 + 1.0 / 60.0, 1e-4) << "the first frame runs one step more";

	// Death: the death view from the next frame, at 1x, for eight seconds of game time.
	game->RequestTimeAccel(Game::TimeAccel::X10);
	player->SetDead(true);
	app.RunFrame(0.05f, clock += 0.05);
	const double death = game->GetTime();
	auto *loop = static_cast<GameLoop *>(app.GetGameLoop());
	EXPECT_DOUBLE_EQ(loop->GetDeathTime(), death);
	EXPECT_EQ(Kx::currentView, game->GetViews()->Get(GameViews::Index::Death));
	EXPECT_EQ(game->GetTimeAccel(), Game::TimeAccel::X1);
	app.RunFrame(0.05f, clock += 0.05); // delivered by the game's next frame
	EXPECT_EQ(Heard(), (std::vector<std::string> { "onViewChanged(DeathView,WorldView)" }));

	int frames = 0;
	double lastTime = death;
	while (Name(app.GetActiveLifecycle()) == std::string("GameLoop") && frames < 1000) {
		lastTime = Kx::game ? Kx::game->GetTime() : lastTime;
		EXPECT_EQ(Kx::game ? Kx::game->GetTimeAccel() : Game::TimeAccel::X1, Game::TimeAccel::X1);
		app.RunFrame(0.05f, clock += 0.05);
		++frames;
	}
	// The game loop ended in the first frame whose game time was past the death by more than 8 s
	// (the time checked is the one after that frame's steps).
	EXPECT_GT(lastTime + 0.05, death + 8.0);
	EXPECT_LE(lastTime, death + 8.0 + 0.05 + 1e-9);
	EXPECT_EQ(Kx::game, nullptr) << "the game is deleted when its loop ends";
	EXPECT_EQ(Kx::currentView, nullptr);
	EXPECT_EQ(Heard(), (std::vector<std::string> { "onViewChanged(,DeathView)", "onAutoSaveBeforeGameEnds()", "onGameEnd()" }));

	// The tombstone runs next (started at the next frame), for eight seconds, then the menu.
	ASSERT_EQ(RunUntil(app, "TombstoneLoop", 0.5f, 1), 1);
	const int shown = RunUntil(app, "MainMenu", 0.5f, 40);
	EXPECT_EQ(shown, 17) << "ends in the frame past 8 s: 16 frames of 0.5 s reach 8.0, the 17th passes it";

	// The next game, ended by a script, goes back to the menu: the earlier death's tombstone is
	// not the game loop's successor any more.
	Kx::StartGame(new Game(PlanetPath(), 0.0, "kanara"));
	ASSERT_EQ(RunUntil(app, "GameLoop", 1.0f / 60.0f, 2), 2);
	Kx::RequestEndGame();
	app.RunFrame(1.0f / 60.0f, clock += 1.0 / 60.0);
	EXPECT_EQ(Kx::game, nullptr);
	EXPECT_EQ(RunUntil(app, "MainMenu", 1.0f / 60.0f, 1), 1);
	Kx::UninstallServices();
	Kx::app = nullptr;
}

TEST_F(GameFlow, EndGameRequestEndsTheLoopWithoutATombstone)
{
	HeadlessApp app;
	Kx::app = &app;
	Kx::InstallServices();
	app.SetRunning(true);
	Kx::StartGame(new Game(PlanetPath(), 0.0, "kanara"));
	ASSERT_EQ(RunUntil(app, "GameLoop", 1.0f / 60.0f, 1), 1);
	Kx::RequestEndGame();
	app.RunFrame(1.0f / 60.0f, clock += 1.0 / 60.0);
	EXPECT_EQ(Kx::game, nullptr);
	EXPECT_EQ(RunUntil(app, "MainMenu", 1.0f / 60.0f, 1), 1) << "the menu queued by the game loop";
	Kx::UninstallServices();
	Kx::app = nullptr;
}

// A timer set while the game ends, by a handler of its end or by a finaliser that the end's
// collection (or the game's deletion) runs while the game still exists, goes with the game.
TEST_F(GameFlow, TimersSetWhileTheGameEndsGoWithIt)
{
	LuaTimer timer;
	Lua::timer = &timer;
	LuaTimer::Register();
	HeadlessApp app;
	Kx::app = &app;
	Kx::InstallServices();
	struct Restore {
		~Restore()
		{
			Kx::UninstallServices();
			Kx::app = nullptr;
			Lua::timer = nullptr;
		}
	} restore;
	app.SetRunning(true);
	Kx::StartGame(new Game(PlanetPath(), 0.0, "kanara"));
	ASSERT_EQ(RunUntil(app, "GameLoop", 1.0f / 60.0f, 1), 1);
	// A finaliser that sets a timer whenever it can and arms the next; the count of those set
	// after the game's end was delivered.
	lua_getfield(l, LUA_REGISTRYINDEX, "CoreImports");
	lua_getfield(l, -1, "Timer");
	lua_setglobal(l, "Timer");
	lua_pop(l, 1);
	ASSERT_EQ(Run("local Event = require 'Event' armed, ended, late = true, false, 0 "
				  "Event.Register('onGameEnd', function() ended = true Timer:CallAt(1e9, function() end) end) "
				  "local function arm() setmetatable({}, {__gc = function() "
				  "  if armed then "
				  "    if pcall(Timer.CallAt, Timer, 1e9, function() end) and ended then late = late + 1 end "
				  "    arm() "
				  "  end "
				  "end}) end "
				  "arm()"),
		"");
	Kx::RequestEndGame();
	app.RunFrame(1.0f / 60.0f, clock += 1.0 / 60.0);
	ASSERT_EQ(Kx::game, nullptr);
	EXPECT_EQ(Run("armed = false assert(ended, 'the end was delivered') assert(late > 0, 'a finaliser set a timer as the game ended')"), "");
	EXPECT_EQ(timer.Pending(), 0u) << "no timer of the old game waits for the next";
}

TEST_F(GameFlow, CommsLogLinesGoToTheScriptsGameModule)
{
	// The scripts' game module with its receiver of lines.
	ASSERT_EQ(Run("function record(...) lines = lines or {} lines[#lines + 1] = {...} end"), "");
	luaL_getsubtable(l, LUA_REGISTRYINDEX, "CoreImports");
	luaL_getsubtable(l, -1, "Game");
	lua_getglobal(l, "record");
	lua_setfield(l, -2, "AddCommsLogLine");
	lua_pop(l, 2);
	Game *game = new Game(PlanetPath(), 0.0, "kanara");
	ASSERT_NE(game->GetGameLog(), nullptr);
	AddCommsLogLine("Saved");
	game->GetGameLog()->Add("Docking clearance granted", "Port Control", 2);
	delete game;
	Kx::game = nullptr;
	AddCommsLogLine("after the game"); // no game: nowhere to go, nothing happens
	ASSERT_EQ(Run("result = '' for _, l in ipairs(lines) do "
				  "result = result .. string.format('%s|%s|%s|%s;', l[1], l[2], type(l[3]), tostring(l[3])) end"),
		"");
	lua_getglobal(l, "result");
	EXPECT_STREQ(lua_tostring(l, -1), "Saved||number|0;Docking clearance granted|Port Control|number|2;");
	lua_pop(l, 1);
}

TEST_F(GameFlow, ServicesForTheLayersBelowComeFromTheApplication)
{
	Graphics::RendererDummy renderer;
	ModelCache cache(&renderer);
	Kx::modelCache = &cache;
	Kx::renderer = &renderer;
	Kx::backgroundStarAmount = 0.4f;
	Kx::starFieldStarSizeFactor = 0.9f;
	Kx::InstallServices();

	KxGui::ScriptServices &ui = KxGui::GetScriptServices();
	EXPECT_EQ(ui.renderer.Get(), &renderer);
	ASSERT_TRUE(ui.findModel);
	EXPECT_EQ(ui.findModel("beacon"), cache.FindModel("beacon"));
	EXPECT_EQ(ui.findModel("no_such_model"), cache.FindModel("error")) << "the spinner shows the placeholder";
	Kx::drawGUI = false;
	EXPECT_FALSE(ui.shouldDrawUI());
	Kx::drawGUI = true;

	const Background::GameServices &background = Background::GameServices::Get();
	EXPECT_FLOAT_EQ(background.GetAmount(), 0.4f);
	EXPECT_FLOAT_EQ(background.GetSizeFactor(), 0.9f);
	Background::HyperspaceState state;
	EXPECT_FALSE(background.hyperspace(state)) << "no game, no jump";

	// The world's context is the application's, a game's while it runs, then the application's.
	GameContext &app = GameContext::Get();
	EXPECT_EQ(app.FindModel("beacon", false), cache.FindModel("beacon"));
	Kx::backgroundRefreshNeeded = false;
	app.SetBackgroundStarSettings(1.7f, -0.2f);
	EXPECT_FLOAT_EQ(Kx::backgroundStarAmount, 1.0f);
	EXPECT_FLOAT_EQ(Kx::starFieldStarSizeFactor, 0.0f);
	EXPECT_TRUE(Kx::backgroundRefreshNeeded);
	{
		Game game(PlanetPath(), 0.0, "kanara");
		EXPECT_EQ(&GameContext::Get(), static_cast<GameContext *>(&game));
		EXPECT_EQ(GameContext::Get().FindModel("beacon", false), cache.FindModel("beacon"));
	}
	Kx::game = nullptr;
	EXPECT_EQ(&GameContext::Get(), &app);

	Kx::UninstallServices();
	EXPECT_FALSE(KxGui::GetScriptServices().findModel);
	EXPECT_NE(&GameContext::Get(), &app);
	Kx::modelCache = nullptr;
	Kx::renderer = nullptr;
	Kx::backgroundStarAmount = Background::GameServices::kDefaultAmount;
	Kx::starFieldStarSizeFactor = Background::GameServices::kDefaultSizeFactor;
	Kx::backgroundRefreshNeeded = true;
}

TEST_F(GameFlow, LuaServicesAreTheLuaLayersAndTheNameGeneratorComesWithTheModules)
{
	EXPECT_EQ(&Kx::luaSerializer, &Lua::serializer);
	EXPECT_EQ(&Kx::luaTimer, &Lua::timer);
	ASSERT_EQ(Kx::luaNameGen, nullptr);
	GameLuaModules::CreateNameGen();
	ASSERT_NE(Kx::luaNameGen, nullptr);
	Random rng(7);
	const std::string name = Kx::luaNameGen->FullName(false, rng);
	EXPECT_NE(name, LuaNameGen::FallbackMaleName) << "the script's name, not the fallback";
	EXPECT_NE(name.find(' '), std::string::npos) << name;
	GameLuaModules::DeleteNameGen();
	EXPECT_EQ(Kx::luaNameGen, nullptr);
}

TEST_F(GameFlow, PauseEventsAndTheWorldsLimitsOnAcceleration)
{
	Listen({ "onGamePaused", "onGameResumed" });
	Game game(PlanetPath(), 0.0, "kanara");
	EXPECT_EQ(Heard(), (std::vector<std::string> { "onGameResumed()" })) << "a new game starts at 1x";

	struct Step {
		Game::TimeAccel to;
		std::vector<std::string> heard;
	};
	const Step steps[] = {
		{ Game::TimeAccel::X10, {} },
		{ Game::TimeAccel::Paused, { "onGamePaused()" } },
		{ Game::TimeAccel::Paused, {} },
		{ Game::TimeAccel::X1, { "onGameResumed()" } },
		{ Game::TimeAccel::X100, {} },
	};
	for (const Step &s : steps) {
		game.SetTimeAccel(s.to);
		EXPECT_EQ(Heard(), s.heard) << int(s.to);
	}
	EXPECT_EQ(game.GetRequestedTimeAccel(), Game::TimeAccel::Paused) << "pausing sets the request too";

	// The player's ship 5000 m above the start planet's surface: 10x at most, however much is
	// asked for; far out in space the request stands.
	Body *planet = game.GetStartBody();
	ASSERT_NE(planet, nullptr);
	Player *player = game.GetPlayerShip();
	player->SetFrame(planet->GetFrame());
	player->SetPosition(planet->GetPosition() + vector3d(planet->GetPhysRadius() + 5000.0, 0.0, 0.0));
	game.RequestTimeAccel(Game::TimeAccel::X10000);
	EXPECT_TRUE(game.UpdateTimeAccel(game.GetTimeAccelSituation()));
	EXPECT_EQ(game.GetTimeAccel(), Game::TimeAccel::X10);
	player->SetFrame(game.GetSpace()->GetRootFrame());
	player->SetPosition(vector3d(1e16, 0.0, 0.0));
	EXPECT_TRUE(game.UpdateTimeAccel(game.GetTimeAccelSituation()));
	EXPECT_EQ(game.GetTimeAccel(), Game::TimeAccel::X10000);
	Kx::game = nullptr;
}

// The world view's keys ask the running game for one step faster or slower, within 1x to 10000x
// and never out of a pause.
TEST_F(GameFlow, TheWorldViewsKeysStepTheRequestedAcceleration)
{
	Input::Manager input(*config, nullptr);
	for (Input::BindingRegistrar &registrar : Input::GetBindingRegistrars())
		registrar(&input); // as the program's start-up does
	Kx::input = &input;
	struct Unpublish {
		~Unpublish()
		{
			Kx::game = nullptr; // the game is this test's own
			Kx::input = nullptr;
		}
	};
	Game game(PlanetPath(), 0.0, "kanara");
	const Unpublish unpublish;
	Kx::game = &game; // the running game the keys reach
	WorldView *world = game.GetViews() ? game.GetViews()->GetWorldView() : nullptr;
	ASSERT_NE(world, nullptr);
	ASSERT_NE(world->GetInputFrame(), nullptr);
	const auto faster = [world] { world->GetInputFrame()->increaseTimeAcceleration->onPressed.emit(); };
	const auto slower = [world] { world->GetInputFrame()->decreaseTimeAcceleration->onPressed.emit(); };
	struct Key {
		Game::TimeAccel from;
		bool up;
		Game::TimeAccel to;
	};
	const Key keys[] = {
		{ Game::TimeAccel::X1, true, Game::TimeAccel::X10 },
		{ Game::TimeAccel::X1000, true, Game::TimeAccel::X10000 },
		{ Game::TimeAccel::X10000, true, Game::TimeAccel::X10000 },
		{ Game::TimeAccel::X100, false, Game::TimeAccel::X10 },
		{ Game::TimeAccel::X1, false, Game::TimeAccel::X1 },
		{ Game::TimeAccel::Paused, true, Game::TimeAccel::Paused },
	};
	for (const Key &k : keys) {
		game.RequestTimeAccel(k.from, true);
		k.up ? faster() : slower();
		EXPECT_EQ(game.GetRequestedTimeAccel(), k.to) << int(k.from) << (k.up ? " up" : " down");
	}
}
