/*
 * Loads the game through a queue of labelled closures. Start sets up ship types, Lua and the theme
 * directly, then AddGameSteps queues the rest in an order later steps may rely on. Update walks
 * the queue by m_current: a closure that leaves jobs in m_stepJobs sets m_waiting and is finished
 * by a later Update, while any other is finished within RunNextStep. Jobs in m_backgroundJobs hold
 * up only the end of the lifecycle, not the next step.
 */
#include "game/StartupScreen.h"

#include "core/JobSet.h"
#include "core/Log.h"
#include "core/Seam.h"
#include "core/files/GameConfig.h"
#include "filesystem/OS.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/TransferPlanner.h"
#include "game/GameBodies.h"
#include "ship/Player.h"
#include "game/GameLuaModules.h"
#include "lua/LuaConsole.h"
#include "lua/LuaInit.h"
#include "lua/bindings/LuaGalaxyBindings.h"
#include "lua/bindings/LuaWorldBindings.h"
#include "scenegraph/NavLights.h"
#include "scenegraph/loader/ModelCache.h"
#include "ship/Shields.h"
#include "station/CityOnPlanet.h"
#include "station/SpaceStation.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "ship/ShipType.h"
#include "sound/MusicPlayer.h"
#include "sound/Sound.h"
#include "ui/FaceParts.h"
#include "ui/Instance.h"
#include "ui/Lua.h"
#include "ui/PerfInfo.h"
#include "world/Sfx.h"

#include <imgui/imgui.h>

namespace {
	double Milliseconds(std::chrono::steady_clock::duration d)
	{
		// Counting in nanoseconds keeps the fraction: 1,234,567 ns gives 1.234567, where a cast to
		// whole milliseconds would give 1.
		return double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) / 1e6;
	}
} // namespace

StartupScreen::StartupScreen() :
	KxLifecycle(true)
{
}

StartupScreen::~StartupScreen()
{
	// The closures go before the job sets, since a closure may hold this and reach the sets
	// through it.
	m_steps.clear();
	m_stepJobs.reset();
	m_backgroundJobs.reset();
}

void StartupScreen::AddStep(const std::string &label, std::function<void()> run)
{
	// A running step must not call this: growing the vector could move the closure that is being
	// executed.
	m_steps.push_back(Step { std::move(run), label });
}

void StartupScreen::Start()
{
	// Both sets feed the same queue; they are separate so that Update can test each for emptiness
	// on its own. They must exist before the first step runs.
	JobQueue *queue = GetApplication()->GetAsyncJobQueue();
	m_backgroundJobs = std::make_unique<JobSet>(queue);
	m_stepJobs = std::make_unique<JobSet>(queue);
	Log::Info("StartupScreen::Start()\n");
	m_totalStart = Clock::now();

	Log::Info("ShipType::Init()\n");
	ShipType::Init();
	GameBodies::RegisterLoaders();
	Log::Info("Lua::Init()\n");
	LuaWorldBindings::InstallHooks();
	LuaGalaxyBindings::InstallHooks();
	GameLuaModules::InstallHooks();
	Lua::Init(GetApplication()->GetAsyncJobQueue());
	KxGui::Lua::Init();
	KxGui::LoadThemeFromDisk("default");
	KxGui::LoadTheme(ImGui::GetStyle(), "default");

	// Draws one frame before any step is queued. The progress is a literal because GetProgress
	// returns 1 for an empty list, which would show a finished bar.
	if (Kx::ui) {
		Kx::ui->NewFrame();
		KxGui::RunHandler(0.01, "init");
		Kx::ui->EndFrame();
	}
	AddGameSteps();
}

void StartupScreen::AddGameSteps()
{
	AddStep("Sound::Init", [] {
		// Returning early still counts as a finished step, so progress moves on without sound.
		if (Kx::app->IsStartupOnly() || Kx::config->Int("", "DisableSound", 0) != 0)
			return;
		Sound::Init(Kx::app->GetAsyncStartupQueue(), true);
		Sound::SetMasterVolume(Kx::config->Float("", "MasterVolume", 0.f));
		Sound::SetSfxVolume(Kx::config->Float("", "SfxVolume", 0.f));
		Kx::musicPlayer.SetVolume(Kx::config->Float("", "MusicVolume", 0.f));
		Sound::Pause(0);
		if (Kx::config->Int("", "MasterMuted", 0) != 0)
			Sound::Pause(1);
		// Has to follow the volume calls above: muting effects is a volume of 0, so SfxVolume 0.8
		// with SfxMuted 1 ends at 0 while the configured 0.8 stays.
		if (Kx::config->Int("", "SfxMuted", 0) != 0)
			Sound::SetSfxVolume(0.f);
		if (Kx::config->Int("", "MusicMuted", 0) != 0)
			Kx::musicPlayer.SetEnabled(false);
	});
	AddStep("Lua::InitModules()", [] {
		Lua::InitModules();
	});
	AddStep("GalaxyGenerator::Init()", [] {
		const auto &sections = Kx::config->GetSections();
		const auto section = sections.find("");
		// GalaxyGeneratorVersion counts only beside a GalaxyGenerator key; alone it is ignored and
		// "legacy" with -1 is used.
		if (section != sections.end() && section->second.count("GalaxyGenerator"))
			GalaxyGenerator::Init(Kx::config->String("", "GalaxyGenerator", ""),
				Kx::config->Int("", "GalaxyGeneratorVersion", -1));
		else
			GalaxyGenerator::Init("legacy", -1);
	});
	// Given the background set, so these jobs don't keep the step open.
	AddStep("FaceParts::Init()", [this] { FaceParts::Init(GetBackgroundJobs()); });
	AddStep("new ModelCache", [] {
		delete Kx::modelCache;
		Kx::modelCache = new ModelCache(Kx::renderer);
		// A definition (a mod's, say) whose model is missing or lacks the thrusters it colours is
		// refused here, as soon as models can be read, not when a script makes such a ship.
		ShipType::DropDefinitionsWithBrokenModels([](const std::string &name) { return Kx::FindModel(name, false); });
		// Tested after the drop, so that a list emptied by it is caught too.
		if (ShipType::playerShips.empty())
			Log::FatalPrintf("No playable ships have been defined! The game cannot run.");
	});
	AddStep("Shields::Init", [] { Shields::Init(Kx::renderer); });
	AddStep("BaseSphere::Init", [] { BaseSphere::Init(Kx::renderer); });
	AddStep("CityOnPlanet::Init", [] { CityOnPlanet::Init(); });
	AddStep("SpaceStation::Init", [] { SpaceStation::Init(); });
	AddStep("NavLights::Init", [] { NavLights::Init(Kx::renderer); });
	AddStep("Sfx::Init", [] { SfxManager::Init(Kx::renderer); });
	AddStep("PostLoad", [] {
		delete Kx::luaConsole;
		Kx::luaConsole = new LuaConsole(Kx::input);
		Kx::luaConsole->RegisterInputBindings();
		delete Kx::planner;
		Kx::planner = new TransferPlanner();
		// The planner reads the player of whichever game runs.
		static const PlayerPlannerWorld plannerWorld;
		// Takes a pointer, hence the static: the object stays valid after the step returns.
		Kx::planner->SetWorld(&plannerWorld);
		delete Kx::perfInfo;
		Kx::perfInfo = new PerfInfo(Kx::renderer);
	});
}

void StartupScreen::Update(float deltaTime)
{
	// A waiting step is closed first, so the next one can start in the same call. The end is
	// requested at the earliest one Update after the last step started, and that call draws
	// nothing.
	if (m_waiting && m_stepJobs->IsEmpty())
		FinishStep();
	if (!m_waiting) {
		if (m_current < m_steps.size()) {
			RunNextStep();
		} else if (m_backgroundJobs->IsEmpty()) {
			RequestEndLifecycle();
			return;
		}
	}
	DrawFrame(GetProgress());
}

void StartupScreen::DrawFrame(float progress)
{
	if (!Kx::ui)
		return;
	Kx::ui->NewFrame();
	KxGui::EmitEvents();
	KxGui::RunHandler(progress, "init");
	Kx::ui->Render();
}

void StartupScreen::RunNextStep()
{
	const float percent = GetProgress() * 100.f;
	Log::LogPrintf(Log::Severity::Info, "Loading [%02.f%%]: %s started\n", percent, m_steps[m_current].label);
	m_stepStart = Clock::now();
	m_steps[m_current].run();
	// Read only after the closure has run, because that is what fills the set.
	m_waiting = !m_stepJobs->IsEmpty();
	if (!m_waiting)
		FinishStep();
}

void StartupScreen::FinishStep()
{
	m_waiting = false;
	// For a step with jobs this includes the wait until an Update notices that they are done.
	const double ms = Milliseconds(Clock::now() - m_stepStart);
	// Taken before m_current advances, so both log lines of a step agree: the fourth of twelve
	// shows 25% twice.
	const float percent = GetProgress() * 100.f;
	Log::LogPrintf(Log::Severity::Info, "Loading [%02.f%%]: %s took %.2fms\n", percent, m_steps[m_current].label, ms);
	++m_current;
}

void StartupScreen::End()
{
	OS::LoadingFinishedHook();
	GetApplication()->RequestProfileFrame();
	Log::LogPrintf(Log::Severity::Info, "\n\nKestrix loading took %.2fms\n", Milliseconds(Clock::now() - m_totalStart));
	// Everything the game fills is in place now: a seam still empty leaves a feature dead.
	Seams::CheckFilled(Seams::Game, "Kestrix");
}
