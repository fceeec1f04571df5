#include "game/KxApp.h"

#include "core/DetailSettings.h"
#include "core/EnumNameTable.h"
#include "core/Log.h"
#include "core/TaskGraph.h"
#include "core/files/GameConfig.h"
#include "filesystem/FileSystem.h"
#include "filesystem/ModLoader.h"
#include "filesystem/OS.h"
#include "core/Random.h"
#include "galaxy/Economy.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/TransferPlanner.h"
#include "game/GameBodies.h"
#include "game/GameLoop.h"
#include "game/SaveGameManager.h"
#include "game/StartupScreen.h"
#include "graphics/opengl/RendererOGL.h"
#include "input/InputManager.h"
#include "lang/Lang.h"
#include "lua/LuaConsole.h"
#include "lua/LuaEvent.h"
#include "lua/LuaInit.h"
#include "scenegraph/NavLights.h"
#include "scenegraph/loader/ModelCache.h"
#include "ship/Shields.h"
#include "station/CityOnPlanet.h"
#include "station/SpaceStation.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "sound/Sound.h"
#include "ui/FaceParts.h"
#include "ui/Lua.h"
#include "ui/PerfInfo.h"
#include "views/Cutscene.h"
#include "world/BodyComponent.h"
#include "world/Sfx.h"

#include <SDL.h>
#include <sigc++/functors/mem_fun.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>

namespace {
	constexpr uint32_t kTestModeSeed = 0x4b58; // the game's random numbers in the test mode

	double MillisecondsSince(std::chrono::steady_clock::time_point start)
	{
		return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
	}
} // namespace

void Kx::Init(const std::map<std::string, std::string> &options, bool startupOnly)
{
	config = new GameConfig(options);
	app = new App(); // with its three lifecycles
	app->m_startupOnly = startupOnly;
	InstallServices();
	app->Startup();
}

int Kx::RunApplication(const std::map<std::string, std::string> &options, bool startupOnly,
	const std::function<void()> &eachFrame, double fixedFrameTime)
{
	try {
		Init(options, startupOnly);
		app->SetFrameObserver(eachFrame);
		if (fixedFrameTime > 0.0) {
			// The test mode: the game's time counts frames, and its random numbers start from
			// a fixed seed instead of the time of day, so that every run plays the same game.
			app->SetFixedFrameTime(fixedFrameTime);
			GetRandom().Seed(kTestModeSeed);
		}
		app->Run();
	} catch (const std::exception &e) {
		std::fprintf(stderr, "Kestrix could not run: %s\n", e.what());
		std::fflush(stderr);
		return 1;
	} catch (...) {
		std::fprintf(stderr, "Kestrix could not run: an unknown error\n");
		std::fflush(stderr);
		return 1;
	}
	Quit();
}

void Kx::Shutdown()
{
	if (!app)
		return;
	app->Application::Shutdown();
	delete app; // releases the lifecycles in the order game loop, main menu, start-up screen
	app = nullptr;
}

void Kx::Quit()
{
	Shutdown();
	std::exit(0);
}

Kx::App::App() :
	GuiApplication("Kestrix"),
	m_startupScreen(new StartupScreen()),
	m_mainMenu(new MainMenu()),
	m_gameLoop(new GameLoop())
{
}

Kx::App::~App()
{
	// Released in the order game loop, main menu, start-up screen.
	m_gameLoop.Reset();
	m_mainMenu.Reset();
	m_startupScreen.Reset();
}

void Kx::App::OnStartup()
{
	const auto start = std::chrono::steady_clock::now();
	SetupProfiler(*Kx::config);
	Log::GetLog().SetLogFile("output.txt");
	const int verbose = Kx::config->Int("", "LogVerbose", 0);
	if (verbose != 0)
		Log::GetLog().fileThreshold = Log::Severity::Verbose;
	if (verbose >= 2)
		Log::GetLog().consoleThreshold = Log::Severity::Verbose;

	if (const char *platform = SDL_GetPlatform(); platform && *platform)
		Log::LogPrintf(Log::Severity::Info, "ver %s on: %s\n\n", "20260203", platform);
	else
		Log::LogPrintf(Log::Severity::Info, "ver %s but could not detect platform name.\n\n", "20260203");
	Log::LogPrintf(Log::Severity::Info, "%s\n", OS::GetOSInfoString());

	SaveGameManager::Init();
	ModLoader::Init();
	ModLoader::LoadMods(*Kx::config);
	Lang::MakeCore(Lang::GetResource("core", Kx::config->String("", "Lang", "")));

	Kx::backgroundStarAmount = std::clamp(Kx::config->Float("", "AmountOfBackgroundStars", 0.f), 0.f, 1.f);
	Kx::starFieldStarSizeFactor = std::clamp(Kx::config->Float("", "StarFieldStarSizeFactor", 0.f), 0.f, 1.f);
	Kx::backgroundRefreshNeeded = true;

	Kx::detail.planets = std::clamp(Kx::config->Int("", "DetailPlanets", 0), 0, int(DetailSettings::kMaxPlanets));
	Kx::detail.cities = Kx::config->Int("", "DetailCities", 1);

	Graphics::RendererOGL::RegisterRenderer();
	Kx::renderer = StartVideo(*Kx::config, false, Kx::config->Int("", "DebugWindowResize", 0) != 0);
	Kx::GetRandom().Seed(uint32_t(std::time(nullptr)));
	Kx::input = StartInput(*Kx::config);
	Kx::input->onKeyPress.connect(sigc::mem_fun(*this, &Kx::App::HandleKeyPress));
	for (Input::BindingRegistrar &registrar : Input::GetBindingRegistrars())
		if (!registrar.empty() && !registrar.blocked())
			registrar(Kx::input);
	Kx::ui = StartGUI();
	InstallServices(); // now with the renderer and the input manager
	Kx::navTunnelDisplayed = Kx::config->Int("", "DisplayNavTunnel", 0) != 0;
	Kx::speedLinesDisplayed = Kx::config->Int("", "SpeedLines", 0) != 0;
	Kx::hudTrailsDisplayed = Kx::config->Int("", "HudTrails", 0) != 0;

	Kx::TestGPUJobsSupport();
	EnumNameTable::Init();
	// Bad economy data is logged naming the file; the game goes on with what was read.
	Economy::Init();
	BodyComponentDB::Init();

	const auto workersStart = std::chrono::steady_clock::now();
	int workers = Kx::config->ClampedInt("", "WorkerThreads", 0, 0, 4096);
	if (workers == 0)
		workers = std::max(1, OS::GetNumCores() - 1);
	GetTaskGraph()->SetWorkerThreads(workers);
	Log::LogPrintf(Log::Severity::Info, "started %d worker threads in %.2fms\n", workers, MillisecondsSince(workersStart));

	QueueLifecycle(m_startupScreen);
	if (!m_startupOnly)
		QueueLifecycle(m_mainMenu);
	Log::LogPrintf(Log::Severity::Info, "\n\nEngine startup took %.2fms\n", MillisecondsSince(start));
}

void Kx::App::OnShutdown()
{
	Log::Info("Kx shutting down.\n");
	// The subsystems go one by one below; a script finaliser that runs meanwhile (or at the
	// state's close) must find the bindings refusing rather than reaching one that is gone.
	if (Lua::manager)
		Lua::BeginClose();
	delete Kx::perfInfo;
	Kx::perfInfo = nullptr;
	delete Kx::intro;
	Kx::intro = nullptr;
	delete Kx::luaConsole;
	Kx::luaConsole = nullptr;
	NavLights::Uninit();
	Shields::Uninit();
	SfxManager::Uninit();
	GameBodies::FreeGraphics();
	Sound::Uninit();
	CityOnPlanet::Uninit();
	BaseSphere::Uninit();
	FaceParts::Uninit();
	KxGui::Lua::Uninit();
	EndGUI();
	Kx::ui = nullptr;
	if (Lua::manager) {
		Lua::UninitModules();
		Lua::Uninit();
	}
	if (Kx::modelCache) {
		Kx::modelCache->Flush();
		delete Kx::modelCache;
		Kx::modelCache = nullptr;
	}
	GalaxyGenerator::Uninit();
	BodyComponentDB::Uninit();
	ModLoader::UnloadMods();
	EndVideo();
	Kx::renderer = nullptr;
	EndInput();
	Kx::input = nullptr;
	delete Kx::config;
	Kx::config = nullptr;
	delete Kx::planner;
	Kx::planner = nullptr;
	UninstallServices();
}

JobSet *Kx::App::GetAsyncStartupQueue() const
{
	return static_cast<StartupScreen *>(m_startupScreen.Get())->GetBackgroundJobs();
}

JobSet *Kx::App::GetSyncStartupQueue() const
{
	return static_cast<StartupScreen *>(m_startupScreen.Get())->GetStepJobs();
}

void Kx::App::EndActiveLifecycle()
{
	// Every lifecycle this application runs is one of the game's.
	if (auto *active = static_cast<KxLifecycle *>(GetActiveLifecycle()))
		active->RequestEnd();
}

void Kx::App::HandleRequests()
{
	// Handling may queue nothing new, but take the list first so that it is empty afterwards
	// whatever a request does.
	const std::vector<uint32_t> requests = std::move(m_requests);
	m_requests.clear();
	for (uint32_t code : requests) {
		switch (RequestType(code)) {
		case RequestType::EndGame:
			if (Kx::game && m_gameLoop)
				m_gameLoop->RequestEnd();
			break;
		case RequestType::QuitGame:
			EndActiveLifecycle();
			m_running = false;
			break;
		case RequestType::DetailLevelChanged:
			if (Kx::game)
				BaseSphere::OnChangeDetailLevel(Kx::renderer);
			break;
		default:
			Log::LogPrintf(Log::Severity::Info, "Kx::HandleRequests, unhandled request type %d processed.\n", code);
			break;
		}
	}
}

void Kx::App::PreUpdate()
{
	Kx::frameTime = GetFrameTime();
}

void Kx::App::PostUpdate()
{
	// The frame is drawn whole by now and not yet presented: the picture the player sees.
	if (m_screenshotRequested) {
		m_screenshotRequested = false;
		TakeScreenshot();
	}
	HandleRequests();
	if (m_frameObserver)
		m_frameObserver();
}

void Kx::App::OnFocusChange(bool focused)
{
	if (Lua::manager && LuaEvent::GetEventQueue().IsValid())
		LuaEvent::Queue(LuaEvent::GetEventQueue(), focused ? "onFocusGained" : "onFocusLost");
}
