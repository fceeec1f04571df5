#pragma once
// What the world tests share: bare bodies of any type, a game context the tests set up, a
// galaxy whose caches fill on worker threads, and a fixture that leaves the frame table empty.

#include "core/Json.h"
#include "galaxy/Galaxy.h"
#include "graphics/dummy/RendererDummy.h"
#include "scenegraph/Model.h"
#include "scenegraph/loader/Loader.h"
#include "support/GalaxyTestEnv.h"
#include "world/Body.h"
#include "world/BodyComponent.h"
#include "world/Frame.h"
#include "world/GameContext.h"
#include "world/ModelBody.h"
#include "world/Space.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace WorldTest {

	// How many BareBody objects live (every one is counted, so leaks and double deletes show).
	inline int &LiveBodies()
	{
		static int n = 0;
		return n;
	}

	// A body of any type, with a velocity and a hook for removal notices.
	class BareBody : public Body, public BodyCarrier {
	public:
		explicit BareBody(PhysicsObjectType type = PhysicsObjectType::CARGOBODY) :
			m_type(type) { ++LiveBodies(); }
		BareBody(const Json &obj, Space *space, PhysicsObjectType type) :
			Body(obj, space), m_type(type) { ++LiveBodies(); }
		~BareBody() override { --LiveBodies(); }

		PhysicsObjectType GetType() const override { return m_type; }
		void SetVelocity(const vector3d &v) override { m_vel = v; }
		vector3d GetVelocity() const override { return m_vel; }
		SystemBody *GetSystemBody() const override { return sbody; }
		bool IsInSpace() const override { return inSpace; }
		void NotifyRemoved(const Body *removed) override
		{
			notified.push_back(removed);
			if (onRemoved)
				onRemoved(removed);
		}
		void Render(Graphics::Renderer *, const Camera *, const vector3d &, const matrix4x4d &) override {}
		Body *GetCarriedBody() const override { return carried; }

		SystemBody *sbody = nullptr;
		bool inSpace = true;
		Body *carried = nullptr;
		std::vector<const Body *> notified;
		std::function<void(const Body *)> onRemoved;

	private:
		PhysicsObjectType m_type;
		vector3d m_vel;
	};

	// A model body drawn as model bodies are.
	class TestModelBody : public ModelBody {
	public:
		using ModelBody::ModelBody;
		void Render(Graphics::Renderer *r, const Camera *camera, const vector3d &viewCoords,
			const matrix4x4d &viewTransform) override
		{
			RenderModel(r, camera, viewCoords, viewTransform);
		}
	};

	// Registers loaders for the saved types the tests use, for the life of the object.
	struct Loaders {
		Loaders()
		{
			for (PhysicsObjectType t : { PhysicsObjectType::CARGOBODY, PhysicsObjectType::HYPERSPACECLOUD,
					 PhysicsObjectType::SHIP, PhysicsObjectType::SPACESTATION })
				Body::RegisterLoader(t, [t](const Json &obj, Space *space) { return new BareBody(obj, space, t); });
		}
		~Loaders()
		{
			for (PhysicsObjectType t : { PhysicsObjectType::CARGOBODY, PhysicsObjectType::HYPERSPACECLOUD,
					 PhysicsObjectType::SHIP, PhysicsObjectType::SPACESTATION })
				Body::UnregisterLoader(t);
		}
	};

	// One galaxy for the process, filled by worker threads (so a world's sector cache costs the
	// test nothing unless it waits for it).
	inline RefCountedPtr<Galaxy> GetGalaxy()
	{
		static GalaxyTest::Workers *workers = new GalaxyTest::Workers(2);
		static RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
		(void)workers;
		return galaxy;
	}

	// Finds models through a loader over the project's data, keeping one of each.
	class ModelContext : public GameContext {
	public:
		SceneGraph::Model *FindModel(const std::string &name, bool allowPlaceholder) override
		{
			auto it = models.find(name);
			if (it != models.end())
				return it->second.get();
			SceneGraph::Loader loader(&renderer, false, false);
			SceneGraph::Model *m = nullptr;
			try {
				m = loader.LoadModel(name);
			} catch (...) {
			}
			if (!m)
				return GameContext::FindModel(name, allowPlaceholder);
			models[name].reset(m);
			return m;
		}
		Graphics::RendererDummy renderer;
		std::map<std::string, std::unique_ptr<SceneGraph::Model>> models;
	};

	// Every test leaves the frame table empty (a frame left at exit is fatal by design).
	class WorldFixture : public ::testing::Test {
	protected:
		void SetUp() override
		{
			GameContext::Set(&context);
			context.galaxy = GetGalaxy().Get();
		}
		void TearDown() override
		{
			space.reset();
			Frame::DeleteFrames();
			GameContext::Set(nullptr);
		}
		// A hyperspace world: a root frame, no bodies.
		Space &MakeSpace()
		{
			space = std::make_unique<Space>(&context, GetGalaxy());
			return *space;
		}

		GameContext context;
		Loaders loaders;
		std::unique_ptr<Space> space;
	};

} // namespace WorldTest
