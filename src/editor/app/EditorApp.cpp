#include "editor/app/EditorApp.h"

#include "core/EnumNameTable.h"
#include "core/IniConfig.h"
#include "core/Log.h"
#include "core/Seam.h"
#include "core/TaskGraph.h"
#include "editor/CommandLine.h"
#include "editor/EditorFonts.h"
#include "editor/app/EditorWelcomeScreen.h"
#include "editor/app/LoadingPhase.h"
#include "editor/app/systemeditor/SystemDump.h"
#include "editor/app/systemeditor/SystemEditor.h"
#include "filesystem/FileSystem.h"
#include "filesystem/Paths.h"
#include "graphics/Graphics.h"
#include "graphics/Renderer.h"
#include "graphics/opengl/RendererOGL.h"
#include "input/InputManager.h"
#include "game/GameLuaModules.h"
#include "lua/bindings/LuaGalaxyBindings.h"
#include "lua/bindings/LuaWorldBindings.h"
#include "ui/Instance.h"
#include "filesystem/ModLoader.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/SystemPath.h"
#include "lang/Lang.h"
#include "lua/LuaInit.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>
#include <unistd.h>

namespace Editor {

	EditorApp *EditorApp::Get()
	{
		static EditorApp app;
		return &app;
	}

	EditorApp::EditorApp() :
		GuiApplication("Kestrix Editor") {}

	EditorApp::~EditorApp()
	{
		if (m_dumpConsole.connected()) {
			m_dumpConsole.disconnect();
			Log::GetLog().consoleThreshold = Log::Severity(m_consoleThresholdBeforeDump);
		}
	}

	namespace {
		// The mode's name as the command line chooses it (and as profile frames are named).
		const char *CommandLineModeName(StartOptions::Mode mode)
		{
			switch (mode) {
			case StartOptions::Mode::ModelViewer: return "ModelViewer";
			case StartOptions::Mode::SystemEditor: return "SystemEditor";
			case StartOptions::Mode::Dump: return "Dump";
			case StartOptions::Mode::WelcomeScreen: break;
			}
			return "WelcomeScreen";
		}

		// A custom-system file named on the command line, below the game data folder; empty
		// (with an Error) for a path that is absolute or climbs out of it.
		std::string SystemFileBelowData(const std::string &file)
		{
			if (file.empty())
				return file;
			std::string joined;
			try {
				joined = FileSystem::JoinPathBelow(FileSystem::GetDataDir(), file);
			} catch (const std::exception &e) {
				Log::Error("The system file {} is not below the data folder ({}): starting with no system loaded.", file, e.what());
				return std::string();
			}
			// The path is taken below the data folder, so "data/systems/x.json" given from the
			// checkout looks for data/data/systems/x.json: say where it was looked for.
			std::error_code error;
			if (!std::filesystem::is_regular_file(joined, error)) {
				Log::Error("The system file {} was not found in the data folder {} (looked for {}; the path is taken below "
						   "that folder, as in systems/harbour.json): starting with no system loaded.",
					file, FileSystem::GetDataDir(), joined);
				return std::string();
			}
			return joined;
		}
	} // namespace

	void EditorApp::Initialize(const CommandLine &cmd)
	{
		m_options = StartOptions::FromCommandLine(cmd);
		m_exitStatus = 0;
		// A dump run logs to standard error only, from the start: its standard output may be the
		// dump itself (--output=/dev/stdout). The console keeps the errors and warnings (which go
		// to standard error) and the informational lines are written there beside them.
		if (m_options.dumpRun && !m_dumpConsole.connected()) {
			Log::Logger &log = Log::GetLog();
			const Log::Severity shown = log.consoleThreshold;
			m_consoleThresholdBeforeDump = int(shown);
			log.consoleThreshold = std::min(shown, Log::Severity::Warning);
			m_dumpConsole = log.listeners.connect([shown](DateTime, Log::Severity severity, std::string_view text) {
				if (severity > Log::Severity::Warning && severity <= shown) {
					std::string line = Log::GetSeverityPrefix(severity) + " " + std::string(text);
					if (line.empty() || line.back() != '\n')
						line += '\n';
					std::fwrite(line.data(), 1, line.size(), stderr);
				}
			});
		}
	}

	void EditorApp::RegisterModeFactory(StartOptions::Mode mode, ModeFactory factory)
	{
		if (factory)
			m_modeFactories[mode] = std::move(factory);
		else
			m_modeFactories.erase(mode);
	}

	bool EditorApp::HasModeFactory(StartOptions::Mode mode) const
	{
		return m_modeFactories.count(mode) != 0;
	}

	RefCountedPtr<Application::Lifecycle> EditorApp::CreateMode(StartOptions::Mode mode, const StartOptions &options)
	{
		auto it = m_modeFactories.find(mode);
		if (it == m_modeFactories.end()) {
			Log::Error("The mode {} is not part of this editor.", CommandLineModeName(mode));
			return {};
		}
		RefCountedPtr<Application::Lifecycle> lifecycle = it->second(this, options);
		if (!lifecycle)
			Log::Error("The mode {} could not be started.", CommandLineModeName(mode));
		return lifecycle;
	}

	bool EditorApp::HandleCommandLine(const CommandLine &cmd)
	{
		StartOptions options = StartOptions::FromCommandLine(cmd);
		// A dump run opened no window, so a mode chosen beside "--dump" could not be shown.
		if (options.NeedsWindowInDumpRun()) {
			Log::Error("The mode {} needs a window, which a run with --dump does not open: nothing was done.",
				CommandLineModeName(options.mode));
			m_exitStatus = 1;
			return false;
		}
		switch (options.mode) {
		case StartOptions::Mode::Dump:
			if (!options.usageError.empty()) {
				Log::Error("{}", options.usageError);
				m_exitStatus = 2;
				return false;
			}
			// Said before the dump, so that the user learns where the file went.
			if (!options.ignoredTokens.empty())
				Log::Warning("{}", options.ignoredTokens);
			m_exitStatus = Dump() ? 0 : 1;
			return false;
		case StartOptions::Mode::ModelViewer:
		case StartOptions::Mode::SystemEditor:
			if (options.mode == StartOptions::Mode::SystemEditor)
				options.systemFile = SystemFileBelowData(options.systemFile);
			if (RefCountedPtr<Application::Lifecycle> lifecycle = CreateMode(options.mode, options)) {
				QueueLifecycle(lifecycle);
				SetModeName(CommandLineModeName(options.mode));
				return true;
			}
			Log::Warning("Opening the welcome screen instead of the mode {}.", CommandLineModeName(options.mode));
			break;
		case StartOptions::Mode::WelcomeScreen:
			break;
		}
		QueueWelcomeScreen();
		return true;
	}

	void EditorApp::OnStartup()
	{
		// A dump is a command-line run: its errors go to standard error, never into a dialog that
		// waits for someone at a display.
		if (IsDumpRun()) {
			Log::SetMessageBoxHandler("", nullptr);
			Log::GetLog().msgboxThreshold = Log::Severity::Fatal;
		}
		Log::GetLog().SetLogFile("editor.txt");

		m_config = std::make_unique<IniConfig>();
		m_config->SetInt("", "ScrWidth", 1600);
		m_config->SetInt("", "ScrHeight", 900);
		m_config->SetInt("", "VSync", 1);
		m_config->SetInt("", "AntiAliasingMode", 4);
		m_config->Read(FileSystem::userFiles, "editor.ini");
		// Only a missing file is written (with the defaults): an existing one is left as the
		// user wrote it, and keys it lacks keep their defaults in memory. One that is there but
		// could not be read (no permission, a link to a device) is not replaced either.
		if (m_config->GetFileState() == IniConfig::FileState::Missing)
			m_config->Save();

		EnumNameTable::Init();

		// The world's and the galaxy's Lua classes: name scripts see real bodies (a starport's name
		// depends on it), so systems are named here as in the game.
		LuaWorldBindings::InstallHooks();
		LuaGalaxyBindings::InstallHooks();
		// The application's modules that need no game: scripts the editor runs find "Lang",
		// "Input", "FileSystem", "Json", "Format" and "Music" as in the game (the functions that
		// need the game's input manager or configuration say so), and io.open is the file
		// system's.
		GameLuaModules::InstallHooks();
		Lua::Init(GetAsyncJobQueue());
		GameLuaModules::Register();
		m_luaStarted = true;

		ModLoader::Init();
		ModLoader::LoadMods(*m_config);

		StartWorkerThreads();

		Lang::MakeCore(Lang::GetResource("core", m_config->String("", "Lang", "en")));
		// Everything the editor fills is in place now (a dump run too).
		Seams::CheckFilled(Seams::Editor, "editor");

		if (IsDumpRun())
			return;

		Graphics::RendererOGL::RegisterRenderer();
		StartVideo(*m_config, false, true);
		StartInput(*m_config);
		StartGUI();
		m_videoStarted = true;

		KxGui::Instance *ui = GetGUI();
		ui->GetFont(KxGui::Instance::DEFAULT_FONT, 13);
		ui->SetDebugStyle();
		// The editor's widgets ask for fonts by family and size; the UI bakes them on first use.
		// A family without a definition gives the default font rather than ending the program.
		SetFontLookup([ui](std::string_view family, int size) -> ImFont * {
			const std::string name(family);
			if (!ui->GetFontDefinitions().count(name))
				return nullptr;
			return ui->GetFont(name, size);
		});

		QueueLifecycle(RefCountedPtr<Lifecycle>(new LoadingPhase(this)));
	}

	void EditorApp::StartWorkerThreads()
	{
		// More workers than processors only take turns; a huge number would fail to start (and
		// end every start, a dump included), so the setting is held to the machine's processors.
		const long online = sysconf(_SC_NPROCESSORS_ONLN);
		const int maxWorkers = int(std::clamp<long>(online, 1, 4096));
		const int setting = m_config->ClampedInt("", "WorkerThreads", 0, 0, maxWorkers);
		const int count = TaskGraph::ResolveWorkerCount(setting);
		try {
			GetTaskGraph()->SetWorkerThreads(count);
		} catch (const std::system_error &error) {
			// The system's own limits (threads per user, memory): go on with those that started.
			Log::Warning("Could not start {} worker threads ({}); going on with {}", count, error.what(),
				std::max(0, GetTaskGraph()->GetNumWorkerThreads()));
		}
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

	void EditorApp::PostUpdate()
	{
		m_modals.Update();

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
			GameLuaModules::Uninit();
			Lua::Uninit();
			m_luaStarted = false;
		}
		for (TaskSet *&set : m_startupTaskSets)
			GetTaskGraph()->WaitForTaskSet(set);
		m_startupTaskSets.clear();
		m_modals.Clear();
		if (m_videoStarted) {
			SetFontLookup(nullptr);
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
		// Through a star-system editor, as the editor itself shows the system: making one loads the
		// economy and names bodies through the editor's name bridge, without which a populated
		// system would come out with no population, starports or government.
		RefCountedPtr<SystemEditor> editor(new SystemEditor(this));
		if (!editor->GetGalaxy()) {
			Log::Error("Could not create the galaxy to dump a system from.");
			return false;
		}
		return DumpSystemToFile(*editor, m_options.dumpPath, m_options.dumpOutput);
	}

} // namespace Editor
