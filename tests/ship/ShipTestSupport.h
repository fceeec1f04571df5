#pragma once
// What the ship tests share: the project's data in front of the file system, the shipped ship
// definitions read, the body components registered, the saved-game loaders of ships, clouds,
// shots and cargo, a game context with models and a clock the test drives, a hyperspace world,
// and the queued script events.

#include "../world/WorldTestSupport.h"

#include "filesystem/FileSystem.h"
#include "ship/GunManager.h"
#include "ship/HyperspaceCloud.h"
#include "ship/Propulsion.h"
#include "ship/Ship.h"
#include "world/CargoBody.h"
#include "world/Projectile.h"

#include <string>
#include <vector>

namespace ShipTest {

	// The body components registered, once for the process.
	inline void RegisterComponents()
	{
		static bool ready = [] {
			BodyComponentDB::Init();
			return true;
		}();
		(void)ready;
	}

	// The checkout's data folder in front of the union, and the shipped definitions read, for the
	// life of the object (other tests of the program read their own definitions).
	class ShipData {
	public:
		ShipData() :
			m_source(std::string(KX_SOURCE_DIR) + "/data")
		{
			FileSystem::gameDataFiles.PrependSource(&m_source);
			loaded = ShipType::Load();
		}
		~ShipData() { FileSystem::gameDataFiles.RemoveSource(&m_source); }
		bool loaded = false;

	private:
		FileSystem::FileSourceFS m_source;
	};

	struct Event {
		std::string name;
		Body *body;
		Body *other;
		Body::EventArg arg; // the closing name or number, when the event has one
	};

	class ShipFixture : public ::testing::Test {
	protected:
		void SetUp() override
		{
			RegisterComponents();
			ASSERT_TRUE(data.loaded);
			context.galaxy = WorldTest::GetGalaxy().Get();
			context.timeAccel = GameContext::TimeAccel::X1;
			GameContext::Set(&context);
			Ship::RegisterLoader();
			HyperspaceCloud::RegisterLoader();
			Projectile::RegisterLoader();
			CargoBody::RegisterLoader();
			Body::SetEventQueue([this](const char *name, Body *b, Body *other, const Body::EventArg &arg) {
				events.push_back({ name, b, other, arg });
			});
		}
		void TearDown() override
		{
			Body::SetEventQueue(nullptr);
			space.reset();
			Frame::DeleteFrames();
			GameContext::Set(nullptr);
			for (PhysicsObjectType t : { PhysicsObjectType::SHIP, PhysicsObjectType::HYPERSPACECLOUD,
					 PhysicsObjectType::PROJECTILE, PhysicsObjectType::CARGOBODY })
				Body::UnregisterLoader(t);
			Ship::GetHooks().Clear();
		}
		Space &MakeSpace()
		{
			space = std::make_unique<Space>(&context, WorldTest::GetGalaxy());
			context.space = space.get();
			return *space;
		}
		// A ship of the type in the world's root frame at the position.
		Ship *AddShip(const std::string &type = "kestrel", const vector3d &pos = vector3d(0.0))
		{
			if (!space)
				MakeSpace();
			auto *ship = new Ship(type);
			ship->SetFrame(space->GetRootFrame());
			ship->SetPosition(pos);
			space->AddBody(ship);
			return ship;
		}
		// One physics step at 1x.
		void Step(float step = 1.0f / 60.0f)
		{
			space->TimeStep(step);
			context.time += step;
		}
		int CountEvents(const std::string &name) const
		{
			int n = 0;
			for (const Event &e : events)
				n += e.name == name;
			return n;
		}
		// The arguments of the events of that name, in the order queued.
		std::vector<Body::EventArg> EventArgs(const std::string &name) const
		{
			std::vector<Body::EventArg> args;
			for (const Event &e : events)
				if (e.name == name)
					args.push_back(e.arg);
			return args;
		}
		// Saves the world, drops it and loads the saved form in its place; the saved text.
		std::string Reload()
		{
			const std::string text = SaveText();
			space.reset();
			context.space = nullptr;
			Frame::DeleteFrames();
			space = std::make_unique<Space>(&context, WorldTest::GetGalaxy(), Json::parse(text), context.time);
			context.space = space.get();
			return text;
		}
		// Loads a saved form in place of the world; throws what the load throws (the world is then
		// gone).
		void Load(const Json &saved)
		{
			space.reset();
			context.space = nullptr;
			Frame::DeleteFrames();
			space = std::make_unique<Space>(&context, WorldTest::GetGalaxy(), saved, context.time);
			context.space = space.get();
		}
		std::string SaveText()
		{
			Json j;
			space->ToJson(j);
			return j.dump();
		}

		ShipData data;
		WorldTest::ModelContext context;
		std::unique_ptr<Space> space;
		std::vector<Event> events;
	};

} // namespace ShipTest
