#pragma once
// The game application without video (or with a test's renderer): frames run one by one with a
// chosen frame time, and a planet to start at.

#include "GameShellFixture.h"

#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/StarSystem.h"
#include "game/GameLoop.h"
#include "game/KxApp.h"
#include "world/Body.h"

#include <string>

namespace GameFlowTest {

	// The application without video: frames are run one by one with a chosen frame time.
	class HeadlessApp : public Kx::App {
	public:
		HeadlessApp() { CreateJobQueues(); }
		~HeadlessApp() override { DestroyJobQueues(); }
		using Application::StartLifecycle;

	protected:
		void BeginFrame() override {}
		void EndFrame() override {}
	};

	inline const char *Name(Application::Lifecycle *l)
	{
		if (!l)
			return "none";
		if (dynamic_cast<MainMenu *>(l))
			return "MainMenu";
		if (dynamic_cast<GameLoop *>(l))
			return "GameLoop";
		if (dynamic_cast<TombstoneLoop *>(l))
			return "TombstoneLoop";
		return "other";
	}

	// The first rocky planet of a test system (its first body when it has none).
	inline SystemPath PlanetPath()
	{
		RefCountedPtr<Galaxy> galaxy = GalaxyGenerator::Create();
		RefCountedPtr<StarSystem> system = galaxy->GetStarSystemCache()->GetCached(SystemPath(-17, 23, 2, 0));
		for (uint32_t i = 0; i < system->GetNumBodies(); ++i)
			if (system->GetBodies()[i]->GetSuperType() == SystemBody::SUPERTYPE_ROCKY_PLANET)
				return SystemPath(-17, 23, 2, 0, i);
		return SystemPath(-17, 23, 2, 0, 0);
	}

} // namespace GameFlowTest
