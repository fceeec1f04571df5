#include "game/GameLoop.h"

#include "core/Log.h"
#include "core/files/GameConfig.h"
#include "filesystem/OS.h"
#include "game/Game.h"
#include "game/GameViews.h"
#include "graphics/Renderer.h"
#include "input/InputManager.h"
#include "lua/LuaConsole.h"
#include "lua/LuaEvent.h"
#include "lua/LuaManager.h"
#include "sound/MusicPlayer.h"
#include "sound/Sound.h"
#include "ui/Instance.h"
#include "ui/Lua.h"
#include "ui/PerfInfo.h"
#include "views/View.h"

namespace {
	constexpr float kRates[] = { 0.f, 1.f, 10.f, 100.f, 1000.f, 10000.f, 100000.f };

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
	if (m_startGame) {
		m_startGame = false;
		Log::Info("Loading new game immediately!\n");
		// A bad path is reported and the menu stays, rather than ending the program.
		try {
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
	LuaEvent::Emit();
	if (Kx::ui) {
		Kx::ui->NewFrame();
		KxGui::EmitEvents();
		KxGui::RunHandler(deltaTime, "mainMenu");
		if (Kx::renderer)
			Kx::renderer->ClearDepthBuffer();
		Kx::ui->Render();
	}
	if (Kx::game)
		RequestEndLifecycle();
}

void GameLoop::Start()
{
	OS::DisableFPE();
	if (Kx::input)
		Kx::input->ResetInputState();
	LuaEvent::Clear();
	Kx::drawGUI = true;
	Kx::SetView(Kx::game->GetViews()->Get(GameViews::Index::World));
	LuaEvent::Queue(LuaEvent::GetEventQueue(), "onGameStart");
	LuaEvent::Emit();
	m_frames = 0;
	m_physicsSteps = 0;
	m_stepper.Reset(kRates[int(Kx::game->GetTimeAccel())], Kx::config->Int("", "MaxPhysicsCyclesPerRender", 0));
	Kx::gameTickAlpha = 0.0f;
	Kx::app->QueueMainMenu();
}

void GameLoop::Update(float deltaTime)
{
	++m_frames;
	Kx::app->PollEvents();
	Game *game = Kx::game;
	m_physicsSteps += m_stepper.Advance(kRates[int(game->GetTimeAccel())], deltaTime, false,
		[game](float step) { game->TimeStep(step); });
	Kx::gameTickAlpha = m_stepper.GetAlpha();

	if (View *view = Kx::currentView) {
		view->Update();
		view->Draw3D();
	}
	if (Kx::renderer)
		Kx::renderer->FlushCommandBuffers();
	if (Kx::ui) {
		Kx::ui->NewFrame();
		if (Kx::luaConsole && Kx::luaConsole->IsActive()) {
			Kx::luaConsole->Draw();
		} else {
			if (Kx::currentView)
				Kx::currentView->DrawUI();
			KxGui::EmitEvents();
			KxGui::RunHandler(deltaTime, "game");
		}
	}
	Kx::app->DispatchEvents();
	if (Kx::ui) {
		if (Kx::renderer)
			Kx::renderer->ClearDepthBuffer();
		Kx::ui->Render();
	}
	Kx::musicPlayer.Update();
	if (Kx::perfInfo)
		Kx::perfInfo->Update(deltaTime);
}

void GameLoop::End()
{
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
	if (Lua::manager)
		Lua::manager->CollectGarbage();
	Sound::DestroyAllEventsExceptMusic();
	delete Kx::game;
	Kx::game = nullptr;
	Kx::player = nullptr;
}
