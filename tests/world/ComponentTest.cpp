/*
 * Checks the life cycle of per-body components. Types are registered before main and get their
 * pools and ids at Init; components are then added to two bodies, found through each body's mask,
 * and dropped when the bodies go. Uninit empties the database, and a second Init rebuilds it from
 * the same registrations.
 */
#include "WorldTestSupport.h"

using namespace WorldTest;

namespace {

	struct Shield {
		double strength = 100.0;
	};
	struct Gun {
		int shots = 0;
		void SaveToJson(Json &out, Space *) const { out["shots"] = shots; }
		void LoadFromJson(const Json &in, Space *) { shots = in.at("shots").get<int>(); }
	};

	// Registered before main, in this order, as component types do.
	const bool kRegistered = BodyComponentDB::RegisterInitFunction([] {
		BodyComponentDB::RegisterComponent<Shield>("Shield");
		BodyComponentDB::RegisterComponent<Gun>("Gun");
		// Shield has no Json methods, so just Gun is given a serializer.
		BodyComponentDB::RegisterSerializer<Gun>();
	});

} // namespace

TEST(BodyComponentDB, ComponentsLiveAndLeaveWithTheirBody)
{
	ASSERT_TRUE(kRegistered);
	BodyComponentDB::Init();
	EXPECT_EQ(BodyComponentDB::GetPool<Shield>()->componentId, 0u);
	EXPECT_EQ(BodyComponentDB::GetPool<Gun>()->componentId, 1u);
	EXPECT_NE(BodyComponentDB::GetSerializer("Gun"), nullptr);
	EXPECT_EQ(BodyComponentDB::GetPoolByName("Gun"), BodyComponentDB::GetPool<Gun>());
	{
		BareBody a, b;
		Shield &s = BodyComponentDB::AddComponent<Shield>(&a);
		s.strength = 40.0;
		EXPECT_EQ(&BodyComponentDB::AddComponent<Shield>(&a), &s); // the same one, the bit once
		// A component's bit is 1 shifted by its id: Shield has id 0, giving mask 1, and Gun has id
		// 1, giving mask 2 on b below.
		EXPECT_EQ(a.GetComponentMask(), 1u);
		EXPECT_EQ(BodyComponentDB::GetComponent<Shield>(&a)->strength, 40.0);
		BodyComponentDB::AddComponent<Gun>(&b).shots = 3;
		EXPECT_EQ(b.GetComponentMask(), 2u);
		EXPECT_EQ(BodyComponentDB::GetComponent<Gun>(&a), nullptr);
		// An entry without the body's bit is not its component.
		BodyComponentDB::GetPool<Gun>()->GetOrCreate(&a);
		EXPECT_EQ(BodyComponentDB::GetComponent<Gun>(&a), nullptr);
		BodyComponentDB::GetPool<Gun>()->RemoveComponent(&a);
		EXPECT_EQ(BodyComponentDB::GetPool<Shield>()->GetEntryCount(), 1u);
		EXPECT_EQ(BodyComponentDB::GetPool<Gun>()->GetEntryCount(), 1u);
	}
	// Both bodies were destroyed at the end of the block, and that alone must empty the pools: no
	// component was removed from them by hand.
	EXPECT_EQ(BodyComponentDB::GetPool<Shield>()->GetEntryCount(), 0u);
	EXPECT_EQ(BodyComponentDB::GetPool<Gun>()->GetEntryCount(), 0u);

	// Torn down and built again: ids from 0 again.
	BodyComponentDB::Uninit();
	EXPECT_EQ(BodyComponentDB::GetPoolCount(), 0u);
	EXPECT_THROW(BodyComponentDB::GetPool<Shield>(), std::logic_error);
	BodyComponentDB::Init();
	EXPECT_EQ(BodyComponentDB::GetPool<Shield>()->componentId, 0u);
	EXPECT_EQ(BodyComponentDB::GetPoolCount(), 2u);
	BodyComponentDB::Uninit();
}
