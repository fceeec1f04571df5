#include "game/GameLoop.h"

#include "core/Log.h"
#include "core/files/GameConfig.h"
#include "filesystem/OS.h"
#include "game/Game.h"
#include "game/GameViews.h"
#include "game/LuaGame.h"
#include "ship/Player.h"
#include "ship/Ship.h"
#include "graphics/Renderer.h"
#include "input/InputManager.h"
#include "lua/LuaConsole.h"
#include "lua/LuaEvent.h"
#include "lua/LuaManager.h"
#include "lua/LuaTimer.h"
#include "sound/MusicPlayer.h"
#include "game/GameAmbientSounds.h"
#include "sound/AmbientSounds.h"
#include "sound/Sound.h"
#include "ui/Instance.h"
#include "ui/Lua.h"
#include "ui/PerfInfo.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "views/Cutscene.h"
#include "views/DeathView.h"
#include "views/View.h"
#include "world/Body.h"
#include "world/Frame.h"
#include "world/Space.h"

#include <SDL.h>
#include <imgui.h>

#include <chrono>

namespace {
	using Stopwatch = std::chrono::steady_clock;

	float MillisecondsSince(Stopwatch::time_point start)
	{
		return std::chrono::duration<float, std::milli>(Stopwatch::now() - start).count();
	}

	// The debug window (Ctrl+I, Engine.SetShowDebugInfo), inside the UI frame.
	void DrawDebugInfo()
	{
		if (!Kx::showDebugInfo || !Kx::perfInfo || !Kx::ui)
			return;
		Kx::ui->SetDebugStyle();
		Kx::perfInfo->Draw();
		Kx::ui->SetNormalStyle();
	}

	float StepOf(float rate)
	{
		return float(double(rate) / 60.0);
	}
} // namespace

void PhysicsStepper::Reset(float rate, int maxCycles)
{
	m_accumulator = StepOf(rate);
	m_maxCycles = maxCycles < 1 ? 4 : maxCycles;
	m_alpha = 0.0f;
}

int PhysicsStepper::Advance(float rate, float delta, bool docked, const std::function<void(float)> &step)
{
	m_accumulator += rate * delta; // the product in single precision
	const float length = StepOf(rate);
	if (length <= 0.0f)
		return 0;
	int n = 0;
	if (m_accumulator >= length) {
		for (int i = 1;; ++i) {
			if (i >= m_maxCycles) {
				m_accumulator = 0.0;
				n = i;
				break;
			}
			step(length);
			m_accumulator -= length;
			n = i;
			if (m_accumulator < length)
				break;
		}
	}
	m_alpha = docked ? 1.0f : float(m_accumulator / length);
	return n;
}

MainMenu::MainMenu() :
	m_startPath(0, 0, 0, SystemPath::NONE, SystemPath::NONE)
{
}

void MainMenu::SetStartPath(const SystemPath &path)
{
	m_startPath = path;
	m_startGame = true;
}

void MainMenu::Start()
{
	delete Kx::intro;
	Kx::intro = nullptr;
	if (Kx::renderer)
		Kx::intro = new Intro(Kx::renderer, Kx::renderer->GetWindowWidth(), Kx::renderer->GetWindowHeight());
	if (m_startGame) {
		m_startGame = false;
		Log::Info("Loading new game immediately!\n");
		// A bad path is reported and the menu stays, rather than ending the program.
		try {
			// Script code runs inside the start (the pause event's handlers, finalisers): it
			// finds the game being made as a Lua start does.
			const LuaGame::MakingGame making;
			Kx::game = new Game(m_startPath, 0.0, "kanara");
			RequestEndLifecycle();
			Kx::app->QueueGameLoop();
		} catch (const InvalidGameStartLocation &e) {
			Log::Warning("Could not start the game: {}", e.what());
		}
	}
	if (Kx::renderer)
		Kx::renderer->SetAmbientColor(Color(51, 51, 51, 255));
	if (Kx::perfInfo) {
		Kx::perfInfo->ClearCounter(1);
		Kx::perfInfo->ClearCounter(2);
	}
	if (Lua::manager)
		LuaEvent::Queue(LuaEvent::GetEventQueue(), "onEnterMainMenu");
}

void MainMenu::Update(float deltaTime)
{
	Kx::app->HandleEvents();
	if (Kx::backgroundRefreshNeeded && Kx::intro) {
		Kx::backgroundRefreshNeeded = false;
		Kx::intro->RefreshBackground(Kx::renderer);
	}
	if (Kx::intro)
		Kx::intro->Draw(deltaTime);
	LuaEvent::Emit();
	if (Kx::ui) {
		Kx::ui->NewFrame();
		KxGui::EmitEvents();
		KxGui::RunHandler(deltaTime, "mainMenu");
		if (Kx::perfInfo)
			Kx::perfInfo->Update(deltaTime);
		DrawDebugInfo();
		if (Kx::renderer)
			Kx::renderer->ClearDepthBuffer();
		Kx::ui->Render();
	}
	if (Kx::game)
		RequestEndLifecycle();
}

void MainMenu::End()
{
	delete Kx::intro;
	Kx::intro = nullptr;
}

void GameLoop::Start()
{
	OS::DisableFPE();
	if (Kx::input)
		Kx::input->ResetInputState();
	LuaEvent::Clear();
	if (Player *ship = Kx::game->GetPlayerShip()) {
		m_playerSignals[0] = ship->onDock.connect(&GameLoop::OnPlayerSignal);
		m_playerSignals[1] = ship->onUndock.connect(&GameLoop::OnPlayerSignal);
		m_playerSignals[2] = ship->onLanded.connect(&GameLoop::OnPlayerSignal);
	}
	Kx::drawGUI = true;
	Kx::SetView(Kx::game->GetViews()->Get(GameViews::Index::World));
	AmbientSounds::Init(Kx::game->GetAmbientSounds());
	LuaEvent::Queue(LuaEvent::GetEventQueue(), "onGameStart");
	LuaEvent::Emit();
	m_frames = 0;
	m_physicsSteps = 0;
	m_statsTick = SDL_GetTicks();
	m_deathTime = 0.0;
	// The tombstone of an earlier death is not this game's successor.
	SetNextLifecycle(RefCountedPtr<Application::Lifecycle>());
	m_stepper.Reset(GameContext::GetTimeAccelRate(Kx::game->GetTimeAccel()), Kx::config->Int("", "MaxPhysicsCyclesPerRender", 0));
	Kx::gameTickAlpha = 0.0f;
	Kx::app->QueueMainMenu();
}

void GameLoop::Update(float deltaTime)
{
	const Stopwatch::time_point physicsStart = Stopwatch::now();
	++m_frames;
	Kx::app->PollEvents();
	Game *game = Kx::game;
	const float rate = GameContext::GetTimeAccelRate(game->GetTimeAccel());
	// Docked, the ship moves with its station exactly: drawn where the last step put it.
	bool docked = false;
	if (const Body *me = game->GetPlayer(); me && me->IsType(PhysicsObjectType::SHIP)) {
		const ShipFlightState state = static_cast<const Ship *>(me)->GetFlightState();
		docked = state == ShipFlightState::DOCKING || state == ShipFlightState::UNDOCKING ||
			state == ShipFlightState::DOCKED;
	}
	m_physicsSteps += m_stepper.Advance(rate, deltaTime, docked, [game](float step) {
		game->TimeStep(step);
		BaseSphere::UpdateAll();
	});
	if (rate <= 0.0f)
		BaseSphere::UpdateAll(); // paused: the terrain still takes what its jobs made
	Kx::gameTickAlpha = m_stepper.GetAlpha();
	const float physicsMs = MillisecondsSince(physicsStart);

	CheckPlayerDeath();
	const Body *player = game->GetPlayer();
	const bool dead = player && player->IsDead();

	if (Kx::renderer)
		Kx::renderer->SetTransform(matrix4x4f::Identity());
	if (Space *space = game->GetSpace()) {
		for (Body *b : space->GetBodies())
			b->UpdateInterpTransform(Kx::gameTickAlpha);
		if (Frame *root = Frame::GetFrame(space->GetRootFrame()))
			root->UpdateInterpTransform(Kx::gameTickAlpha);
	}
	if (View *view = Kx::currentView) {
		view->Update();
		view->Draw3D();
	}
	if (Kx::renderer)
		Kx::renderer->FlushCommandBuffers();
	const Stopwatch::time_point uiStart = Stopwatch::now();
	if (Kx::ui) {
		Kx::ui->NewFrame();
		// The ship turns with the captured mouse: no cursor over the world meanwhile.
		if (Kx::input && Kx::input->mouseCaptured)
			ImGui::SetMouseCursor(ImGuiMouseCursor_None);
		if (Kx::game && !dead) {
			if (Kx::luaConsole && Kx::luaConsole->IsActive()) {
				Kx::luaConsole->Draw();
			} else {
				if (Kx::currentView)
					Kx::currentView->DrawUI();
				KxGui::EmitEvents();
				KxGui::RunHandler(deltaTime, "game");
			}
		}
		DrawDebugInfo();
	}
	Kx::app->DispatchEvents();
	if (Kx::ui) {
		if (Kx::renderer)
			Kx::renderer->ClearDepthBuffer();
		Kx::ui->Render();
	}
	const float uiMs = MillisecondsSince(uiStart);
	// The loops follow a living player only; sound that is off has nothing to play them on.
	if (player && !dead && Sound::IsDeviceOpen())
		AmbientSounds::Update();
	if (game->UpdateTimeAccel(game->GetTimeAccelSituation()))
		m_stepper.SetAccumulator(0.0);
	Kx::musicPlayer.Update();
	if (Kx::perfInfo) {
		Kx::perfInfo->Update(deltaTime);
		Kx::perfInfo->UpdateCounter(PerfInfo::COUNTER_UPDATE_TIME, physicsMs);
		Kx::perfInfo->UpdateCounter(PerfInfo::COUNTER_UI_TIME, uiMs);
	}
	UpdateFrameInfo();
	Kx::statSceneTris = 0;
	Kx::statNumPatches = 0;
}

void GameLoop::UpdateFrameInfo()
{
	const uint32_t now = SDL_GetTicks();
	if (!Kx::showDebugInfo) {
		// The rates are per second: counted from when the window opens, not since the game began.
		m_frames = 0;
		m_physicsSteps = 0;
		m_statsTick = now;
		return;
	}
	const uint32_t passed = now - m_statsTick;
	if (passed < 1000)
		return;
	if (Kx::perfInfo)
		Kx::perfInfo->UpdateFrameInfo(m_frames, m_physicsSteps);
	m_frames = 0;
	m_physicsSteps = 0;
	// On time the rate window moves by exactly a second; after a long stall it starts afresh.
	m_statsTick = passed < 1201 ? m_statsTick + 1000 : now;
}

void GameLoop::CheckPlayerDeath()
{
	Game *game = Kx::game;
	const Body *player = game->GetPlayer();
	if (!player || !player->IsDead())
		return;
	if (m_deathTime > 0.0) {
		if (game->GetTime() - m_deathTime > kDeathViewSeconds) {
			SetNextLifecycle(RefCountedPtr<Application::Lifecycle>(new TombstoneLoop()));
			RequestEndLifecycle();
		}
		return;
	}
	game->SetTimeAccel(Game::TimeAccel::X1);
	game->RequestTimeAccel(Game::TimeAccel::X1);
	View *deathView = game->GetViews()->Get(GameViews::Index::Death);
	// The death view looks at the wreck from where the player's camera was.
	if (auto *death = dynamic_cast<DeathView *>(deathView))
		death->Init();
	Kx::SetView(deathView);
	m_deathTime = game->GetTime();
}

void GameLoop::OnPlayerSignal()
{
	if (!Kx::game)
		return;
	Kx::game->RequestTimeAccel(Game::TimeAccel::X1, false);
	Kx::game->SetTimeAccel(Game::TimeAccel::X1);
}

void GameLoop::End()
{
	for (sigc::connection &c : m_playerSignals)
		c.disconnect();
	KxGui::EmitEvents();
	View *old = Kx::currentView;
	if (old)
		old->Deactivate();
	Kx::currentView = nullptr;
	LuaEvent::Queue(LuaEvent::GetEventQueue(), "onViewChanged", std::string(), old ? old->GetName() : std::string());
	if (Kx::input)
		Kx::input->SetCapturingMouse(false);
	LuaEvent::Queue(LuaEvent::GetEventQueue(), "onAutoSaveBeforeGameEnds");
	LuaEvent::Emit();
	LuaEvent::Queue(LuaEvent::GetEventQueue(), "onGameEnd");
	LuaEvent::Emit();
	// A timer set in this game must not fire in the next one.
	if (Kx::luaTimer)
		Kx::luaTimer->RemoveAll();
	if (Lua::manager)
		Lua::manager->CollectGarbage();
	AmbientSounds::Uninit();
	Sound::DestroyAllEventsExceptMusic();
	delete Kx::game;
	Kx::game = nullptr;
	Kx::player = nullptr;
	// The collection above, and any allocation while the game was deleted, may have run a
	// finaliser that set a timer while the game still existed. From here on no timer can be set
	// (Timer:CallAt refuses while no game runs) until the next game's own.
	if (Kx::luaTimer)
		Kx::luaTimer->RemoveAll();
}

TombstoneLoop::TombstoneLoop() = default;
TombstoneLoop::~TombstoneLoop() = default;

void TombstoneLoop::Start()
{
	m_time = 0.0;
	m_tombstone.reset();
	if (Kx::renderer)
		m_tombstone = std::make_unique<Tombstone>(Kx::renderer, Kx::renderer->GetWindowWidth(),
			Kx::renderer->GetWindowHeight());
}

bool TombstoneLoop::Ends(double timeShown, bool skipDown)
{
	return timeShown > kShowSeconds || (timeShown > kSkippableAfter && skipDown);
}

void TombstoneLoop::Update(float deltaTime)
{
	Kx::app->HandleEvents();
	if (m_tombstone)
		m_tombstone->Draw(float(m_time));
	m_time += deltaTime;
	bool skip = false;
	if (Input::Manager *input = Kx::input) {
		const auto space = input->keyState.find(SDLK_SPACE);
		skip = input->mouseButton[SDL_BUTTON_LEFT] != 0 || input->mouseButton[SDL_BUTTON_RIGHT] != 0 ||
			(space != input->keyState.end() && space->second != 0);
	}
	if (Ends(m_time, skip)) {
		Kx::musicPlayer.Stop();
		Sound::DestroyAllEvents();
		RequestEndLifecycle();
	}
}
