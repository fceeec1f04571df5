#include "editor/app/EditorApp.h"

#include "core/EnumNameTable.h"
#include "core/IniConfig.h"
#include "core/Log.h"
#include "core/TaskGraph.h"
#include "editor/Modal.h"
#include "editor/app/EditorWelcomeScreen.h"
#include "editor/app/LoadingPhase.h"
#include "editor/app/SystemDump.h"
#include "filesystem/FileSystem.h"
#include "graphics/Graphics.h"
#include "graphics/Renderer.h"
#include "graphics/opengl/RendererOGL.h"
#include "input/InputManager.h"
#include "ui/Instance.h"
#include "filesystem/ModLoader.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/SystemPath.h"
#include "lang/Lang.h"
#include "lua/LuaInit.h"

#include <SDL.h>

#include <map>

namespace Editor {

	EditorApp *EditorApp::Get()
	{
		static EditorApp app;
		return &app;
	}

	EditorApp::EditorApp() : GuiApplication("Kestrix Editor") {}

	EditorApp::~EditorApp() = default;

	void EditorApp::Initialize(const DumpRequest &request)
	{
		m_request = request;
		m_dumpRun = request.dump;
	}

	void EditorApp::OnStartup()
	{
		Log::GetLog().SetLogFile("editor.txt");

		m_config = std::make_unique<IniConfig>();
		m_config->SetInt("", "ScrWidth", 1600);
		m_config->SetInt("", "ScrHeight", 900);
		m_config->SetInt("", "VSync", 1);
		m_config->SetInt("", "AntiAliasingMode", 4);
		m_config->Read(FileSystem::userFiles, "editor.ini");
		// Only a missing file is written (with the defaults): an existing one is left as the
		// user wrote it, and keys it lacks keep their defaults in memory.
		if (m_config->IsDirty())
			m_config->Save();

		EnumNameTable::Init();

		Lua::Init(GetAsyncJobQueue());
		m_luaStarted = true;

		ModLoader::Init();
		ModLoader::LoadMods(*m_config);

		GetTaskGraph()->SetWorkerThreads(TaskGraph::ResolveWorkerCount(m_config->Int("", "WorkerThreads", 0)));

		Lang::MakeCore(Lang::GetResource("core", m_config->String("", "Lang", "en")));

		if (m_dumpRun)
			return;

		Graphics::RendererOGL::RegisterRenderer();
		StartVideo(*m_config, false, true);
		StartInput(*m_config);
		StartGUI();
		m_videoStarted = true;

		GetGUI()->GetFont(KxGui::Instance::DEFAULT_FONT, 13);
		GetGUI()->SetDebugStyle();

		QueueLifecycle(RefCountedPtr<Lifecycle>(new LoadingPhase(this)));
	}

	void EditorApp::QueueWelcomeScreen()
	{
		QueueLifecycle(RefCountedPtr<Lifecycle>(new EditorWelcomeScreen(this)));
	}

	void EditorApp::PreUpdate()
	{
		HandleEvents();
		GetGUI()->NewFrame();
	}

	void EditorApp::PushModal(RefCountedPtr<Modal> modal)
	{
		if (modal)
			m_modals.push_back(std::move(modal));
	}

	void EditorApp::DrawModals()
	{
		for (size_t i = m_modals.size(); i-- > 0;)
			if (m_modals[i]->Ready())
				m_modals.erase(m_modals.begin() + i);
		// A modal may push another while drawing: walk by index over a stable count.
		const size_t count = m_modals.size();
		for (size_t i = 0; i < count && i < m_modals.size(); i++) {
			RefCountedPtr<Modal> modal = m_modals[i];
			modal->Draw();
		}
	}

	void EditorApp::PostUpdate()
	{
		DrawModals();
		Graphics::Renderer *renderer = GetRenderer();
		renderer->ClearDepthBuffer();
		GetGUI()->Render();

		std::map<SDL_Keycode, uint8_t> &keys = GetInput()->keyState;
		if (keys[SDLK_F11] == Input::STATE_RELEASED) {
			renderer->FlushCommandBuffers();
			renderer->ReloadShaders();
		}
		auto down = [&](SDL_Keycode key) {
			return keys[key] == Input::STATE_PRESSED || keys[key] == Input::STATE_HELD;
		};
		if ((down(SDLK_LCTRL) || down(SDLK_RCTRL)) && (down(SDLK_LSHIFT) || down(SDLK_RSHIFT)) &&
			keys[SDLK_p] == Input::STATE_PRESSED)
			RequestProfileFrame(m_modeName);
	}

	void EditorApp::OnShutdown()
	{
		if (m_luaStarted) {
			Lua::Uninit();
			m_luaStarted = false;
		}
		for (TaskSet *&set : m_startupTaskSets)
			GetTaskGraph()->WaitForTaskSet(set);
		m_startupTaskSets.clear();
		if (m_videoStarted) {
			Graphics::Uninit();
			EndGUI();
			EndVideo();
			EndInput();
			m_videoStarted = false;
		}
		ModLoader::UnloadMods();
		m_config.reset();
	}

	bool EditorApp::Dump()
	{
		GalaxyGenerator::Init();
		RefCountedPtr<Galaxy> galaxy = GalaxyGenerator::Create();
		bool ok = false;
		if (!galaxy)
			Log::Error("Could not create the galaxy to dump a system from.");
		else
			ok = DumpSystemToFile(*galaxy,
				SystemPath(m_request.sectorX, m_request.sectorY, m_request.sectorZ, m_request.systemIndex),
				m_request.output);
		galaxy.Reset();
		GalaxyGenerator::Uninit();
		return ok;
	}

} // namespace Editor
