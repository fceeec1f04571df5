// The lifecycles through the OpenGL renderer: the main menu draws the intro, a game runs, the
// player dies, the tombstone stands in the middle of the window, and the menu comes back.

#include "GameFlowFixture.h"

#include "core/files/GameConfig.h"
#include "game/Game.h"
#include "ship/Player.h"
#include "game/GameViews.h"
#include "scenegraph/loader/ModelCache.h"
#include "ship/ShipType.h"
#include "support/GLFixture.h"
#include "support/GalaxyTestEnv.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "views/Cutscene.h"
#include "world/Frame.h"
#include "world/Space.h"

using namespace GameFlowTest;

namespace {

	class GameFlowGL : public GameShell {
	protected:
		void SetUp() override
		{
			r = GLTest::GetRenderer();
			GalaxyTest::EnsureEnv();
			GameShell::SetUp();
			GalaxyGenerator::Init("legacy", -1);
			BaseSphere::Init(r);
			ASSERT_TRUE(ShipType::Load());
			configDir = std::make_unique<FileSystem::FileSourceFS>(dir.Path());
			config = std::make_unique<GameConfig>(*configDir, "config.ini");
			cache = std::make_unique<ModelCache>(r);
			Kx::config = config.get();
			Kx::renderer = r;
			Kx::modelCache = cache.get();
		}
		void TearDown() override
		{
			delete Kx::game;
			Kx::game = nullptr;
			delete Kx::intro;
			Kx::intro = nullptr;
			Kx::modelCache = nullptr;
			Kx::renderer = nullptr;
			Kx::config = nullptr;
			cache.reset();
			Frame::DeleteFrames();
			BaseSphere::Uninit();
			GameShell::TearDown();
		}

		// One frame of delta seconds drawn into a cleared window; the picture it left.
		Graphics::ScreendumpState Frame(HeadlessApp &app, float delta)
		{
			r->SetRenderTarget(nullptr);
			r->SetViewport(Graphics::ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
			r->BeginFrame();
			r->ClearScreen(Color::BLACK, true);
			clock += delta;
			app.RunFrame(delta, clock);
			Graphics::ScreendumpState sd;
			EXPECT_TRUE(r->Screendump(sd));
			GLTest::FinishFrame(r);
			return sd;
		}

		Graphics::RendererOGL *r = nullptr;
		std::unique_ptr<FileSystem::FileSourceFS> configDir;
		std::unique_ptr<GameConfig> config;
		std::unique_ptr<ModelCache> cache;
		double clock = 100.0;
	};

} // namespace

TEST_F(GameFlowGL, MenuGameDeathTombstoneMenuOnScreen)
{
	HeadlessApp app;
	Kx::app = &app;
	Kx::InstallServices();
	app.SetRunning(true);
	app.QueueMainMenu();

	// The menu over the intro: its stars, and once the first ship has come in, the ship.
	std::vector<std::string> seen;
	Graphics::ScreendumpState menu;
	for (int i = 0; i < 40; ++i)
		menu = Frame(app, 0.1f);
	seen.push_back(Name(app.GetActiveLifecycle()));
	ASSERT_NE(Kx::intro, nullptr);
	EXPECT_EQ(Kx::intro->GetNumModels(), ShipType::playerShips.size());
	EXPECT_GT(GLTest::Lit(menu), 0);

	Game *game = new Game(PlanetPath(), 0.0, "kanara");
	Player *player = game->GetPlayerShip();
	Kx::StartGame(game);
	Frame(app, 0.05f);
	EXPECT_EQ(Kx::intro, nullptr) << "the intro goes with the menu";
	Frame(app, 0.05f);
	seen.push_back(Name(app.GetActiveLifecycle()));

	player->SetDead(true);
	for (int i = 0; i < 400 && Name(app.GetActiveLifecycle()) == std::string("GameLoop"); ++i)
		Frame(app, 0.05f);
	Frame(app, 0.5f); // the tombstone starts
	seen.push_back(Name(app.GetActiveLifecycle()));
	// Five seconds on the stone has come close: it fills the middle of the window.
	Graphics::ScreendumpState stone;
	for (int i = 0; i < 10; ++i)
		stone = Frame(app, 0.5f);
	const auto centre = GLTest::PixelAt(stone, GLTest::WIDTH / 2, GLTest::HEIGHT / 2);
	EXPECT_NE(centre, GLTest::RGB(0, 0, 0));
	EXPECT_EQ(GLTest::PixelAt(stone, 0, 0), GLTest::RGB(0, 0, 0)) << "nothing but the stone on black";
	for (int i = 0; i < 10 && Name(app.GetActiveLifecycle()) != std::string("MainMenu"); ++i)
		Frame(app, 0.5f);
	seen.push_back(Name(app.GetActiveLifecycle()));
	EXPECT_EQ(seen, (std::vector<std::string> { "MainMenu", "GameLoop", "TombstoneLoop", "MainMenu" }));
	EXPECT_NE(Kx::intro, nullptr) << "the menu's intro again";

	Kx::UninstallServices();
	Kx::app = nullptr;
}
