#include "editor/app/EditorApp.h"

#include "core/EnumNameTable.h"
#include "core/IniConfig.h"
#include "core/Log.h"
#include "core/TaskGraph.h"
#include "editor/app/SystemDump.h"
#include "filesystem/FileSystem.h"
#include "filesystem/ModLoader.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/SystemPath.h"
#include "lang/Lang.h"
#include "lua/LuaInit.h"

#include <unistd.h>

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

	int EditorApp::WorkerThreadCount(int setting, int processors)
	{
		if (setting > 0)
			return setting;
		return processors > 1 ? processors - 1 : 1;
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
		m_config->Save();

		EnumNameTable::Init();

		Lua::Init(GetAsyncJobQueue());
		m_luaStarted = true;

		ModLoader::Init();
		ModLoader::LoadMods(*m_config);

		const long processors = sysconf(_SC_NPROCESSORS_ONLN);
		GetTaskGraph()->SetWorkerThreads(
			WorkerThreadCount(m_config->Int("", "WorkerThreads", 0), processors > 0 ? int(processors) : 1));

		Lang::MakeCore(Lang::GetResource("core", m_config->String("", "Lang", "en")));

		if (m_dumpRun)
			return;
	}

	void EditorApp::OnShutdown()
	{
		if (m_luaStarted) {
			Lua::Uninit();
			m_luaStarted = false;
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
