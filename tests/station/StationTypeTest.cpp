// Station types: the shipped surface and orbital types give their ports, bays, sizes and
// waypoints from their models' tags; tags that do not match their patterns, unknown kinds,
// missing models and a data set without one kind are refused naming the file.

#include "StationTestSupport.h"

#include "core/Random.h"
#include "support/LogCapture.h"

#include <stdexcept>

#include <sys/stat.h>

using namespace StationTest;

namespace {

	class StationTypeTest : public StationFixture {
	};

	void ExpectAt(const matrix4x4f &m, const vector3f &t, const char *what)
	{
		EXPECT_NEAR(m[12], t.x, 1e-3) << what;
		EXPECT_NEAR(m[13], t.y, 1e-3) << what;
		EXPECT_NEAR(m[14], t.z, 1e-3) << what;
	}

	using Bays = std::vector<std::pair<int32_t, std::string>>;

	// The message of the StationTypeLoadError the reading throws, or "" when it reads.
	std::string LoadError(const std::string &id, const std::string &path)
	{
		try {
			SpaceStationType t(id, path);
		} catch (const StationTypeLoadError &e) {
			return e.what();
		}
		return std::string();
	}

} // namespace

TEST_F(StationTypeTest, ShippedTypesGiveTheirPortsBaysSizesAndWaypoints)
{
	SpaceStation::Init();
	SpaceStation::Init(); // a second call changes nothing
	ASSERT_EQ(SpaceStationType::surfaceTypes.size(), 1u);
	ASSERT_EQ(SpaceStationType::orbitalTypes.size(), 1u);

	const SpaceStationType *ground = SpaceStationType::FindByName("groundport");
	ASSERT_NE(ground, nullptr);
	EXPECT_EQ(SpaceStationType::surfaceTypes[0], ground);
	EXPECT_EQ(ground->dockMethod, SpaceStationType::DockMethod::SURFACE);
	EXPECT_EQ(ground->modelName, "groundport");
	EXPECT_NE(ground->model, nullptr);
	EXPECT_EQ(ground->numDockingPorts, 2u);
	EXPECT_EQ(ground->lastDockStage, int32_t(DockStage::DOCK_ANIMATION_NONE));
	EXPECT_EQ(ground->lastUndockStage, int32_t(DockStage::UNDOCK_ANIMATION_NONE));
	// One port per pad, its entrance on the pad's top.
	ASSERT_EQ(ground->ports.size(), 2u);
	const SpaceStationType::Port &gp = ground->ports[0];
	EXPECT_EQ(gp.portId, 1);
	EXPECT_EQ(gp.name, "entrance_port1");
	EXPECT_EQ(gp.minShipSize, 2);
	EXPECT_EQ(gp.maxShipSize, 40);
	EXPECT_FALSE(gp.inUse);
	EXPECT_EQ(gp.bayIDs, (Bays { { 0, "pada" } }));
	const SpaceStationType::Port &gp2 = ground->ports[1];
	EXPECT_EQ(gp2.portId, 2);
	EXPECT_EQ(gp2.name, "entrance_port2");
	EXPECT_EQ(gp2.minShipSize, 10);
	EXPECT_EQ(gp2.maxShipSize, 60);
	EXPECT_EQ(gp2.bayIDs, (Bays { { 1, "padb" } }));
	// A surface entrance is approached from 500 m above it.
	ExpectAt(gp.approach.at(DockStage::APPROACH1), vector3f(-25, 506, 0), "ground approach 1");
	ExpectAt(gp.approach.at(DockStage::APPROACH2), vector3f(-25, 6, 0), "ground approach 2");
	ExpectAt(gp2.approach.at(DockStage::APPROACH1), vector3f(25, 506, 0), "ground port 2 approach 1");
	ExpectAt(ground->GetStageTransform(0, DockStage::DOCKED), vector3f(-25, 6, 0), "pad a");
	ExpectAt(ground->GetStageTransform(1, DockStage::DOCKED), vector3f(25, 6, 0), "pad b");
	EXPECT_THROW(ground->GetStageTransform(0, DockStage::DOCK_ANIMATION_1), std::out_of_range);
	EXPECT_THROW(ground->GetStageTransform(2, DockStage::DOCKED), std::out_of_range);
	EXPECT_EQ(ground->FindPortByBay(0), &gp);
	EXPECT_EQ(ground->FindPortByBay(1), &gp2);
	EXPECT_EQ(ground->FindPortByBay(2), nullptr);

	const SpaceStationType *ring = SpaceStationType::FindByName("ringport");
	ASSERT_NE(ring, nullptr);
	EXPECT_EQ(SpaceStationType::orbitalTypes[0], ring);
	EXPECT_EQ(ring->dockMethod, SpaceStationType::DockMethod::ORBITAL);
	EXPECT_FLOAT_EQ(ring->angVel, 0.08f);
	EXPECT_FLOAT_EQ(ring->parkDistance, 5000.0f);
	EXPECT_FLOAT_EQ(ring->parkGapSize, 500.0f);
	EXPECT_FLOAT_EQ(ring->padOffset, 150.0f);
	EXPECT_FALSE(ring->customOnly);
	EXPECT_EQ(ring->numDockingPorts, 3u);
	EXPECT_EQ(ring->lastDockStage, int32_t(DockStage::DOCK_ANIMATION_2));
	EXPECT_EQ(ring->lastUndockStage, int32_t(DockStage::UNDOCK_ANIMATION_1));
	ASSERT_EQ(ring->ports.size(), 2u);
	EXPECT_EQ(ring->ports[0].portId, 1);
	EXPECT_EQ(ring->ports[0].minShipSize, 2);
	EXPECT_EQ(ring->ports[0].maxShipSize, 50);
	EXPECT_EQ(ring->ports[0].bayIDs, (Bays { { 0, "bay1" }, { 1, "bay2" } }));
	EXPECT_EQ(ring->ports[1].portId, 2);
	EXPECT_EQ(ring->ports[1].minShipSize, 2);
	EXPECT_EQ(ring->ports[1].maxShipSize, 20);
	EXPECT_EQ(ring->ports[1].bayIDs, (Bays { { 2, "bay3" } }));
	// Both entrances lie on the spin axis (y), port 1 on top and port 2 underneath; an orbital
	// entrance is approached from 1500 m out along its inward z axis.
	ExpectAt(ring->ports[0].approach.at(DockStage::APPROACH1), vector3f(0, 1530, 0), "port 1 approach 1");
	ExpectAt(ring->ports[0].approach.at(DockStage::APPROACH2), vector3f(0, 30, 0), "port 1 approach 2");
	ExpectAt(ring->ports[1].approach.at(DockStage::APPROACH1), vector3f(0, -1530, 0), "port 2 approach 1");
	// Each pad's first animation point is its foot on the entrance's approach line.
	ExpectAt(ring->GetStageTransform(0, DockStage::DOCK_ANIMATION_1), vector3f(0, -8, 0), "bay 1 on the line");
	ExpectAt(ring->GetStageTransform(0, DockStage::DOCK_ANIMATION_2), vector3f(10, -8, 0), "bay 1 pad");
	ExpectAt(ring->GetStageTransform(0, DockStage::DOCKED), vector3f(10, -8, 0), "bay 1 docked");
	ExpectAt(ring->GetStageTransform(0, DockStage::UNDOCK_ANIMATION_1), vector3f(0, -8, 0), "bay 1 leaving");
	ExpectAt(ring->GetStageTransform(2, DockStage::DOCK_ANIMATION_1), vector3f(0, -8, 0), "bay 3 on the line");

	SpaceStationType::PositionOrient wp;
	wp.pos = vector3d(7, 7, 7);
	ASSERT_TRUE(ring->GetApproachWaypoint(2, DockStage::APPROACH1, wp));
	EXPECT_NEAR(wp.pos.y, -1530.0, 1e-3);
	EXPECT_NEAR(wp.zaxis.y, 1.0, 1e-6); // the second entrance faces +y into the hull
	EXPECT_NEAR(wp.xaxis.x, 1.0, 1e-6);
	EXPECT_NEAR(wp.yaxis.z, -1.0, 1e-6);
	SpaceStationType::PositionOrient untouched;
	untouched.pos = vector3d(7, 7, 7);
	EXPECT_FALSE(ring->GetApproachWaypoint(5, DockStage::APPROACH1, untouched));
	EXPECT_FALSE(ring->GetApproachWaypoint(0, DockStage::DOCKED, untouched));
	EXPECT_EQ(untouched.pos, vector3d(7, 7, 7));

	// How the stages move a ship.
	const std::pair<DockStage, int32_t> motions[] = { { DockStage::CLEARANCE_GRANTED, 0 }, { DockStage::LEAVE, 0 },
		{ DockStage::APPROACH1, 0 }, { DockStage::APPROACH2, 0 }, { DockStage::TOUCHDOWN, 1 }, { DockStage::LEVELING, 1 },
		{ DockStage::REPOSITION, 1 }, { DockStage::JUST_DOCK, 1 }, { DockStage::DOCK_ANIMATION_1, 5 },
		{ DockStage::UNDOCK_ANIMATION_1, 18 }, { DockStage::DOCKED, 14 } };
	for (const auto &m : motions)
		EXPECT_EQ(SpaceStationType::DockStageMotion(int32_t(m.first)), m.second) << int(m.first);
	EXPECT_EQ(SpaceStationType::DockStageMotion(27), 27);

	// A random pick takes one draw, modulo the list of its kind.
	Random a(5), b(5);
	EXPECT_EQ(SpaceStationType::RandomStationType(a, true), ground);
	EXPECT_EQ(SpaceStationType::RandomStationType(b, false), ring);
	Random c(5);
	c.Int32();
	EXPECT_EQ(a.Int32(), c.Int32());
}

TEST_F(StationTypeTest, PadsJoinTheirPortAndSizesSpanThePads)
{
	// The pair of pads and one entrance of the definition's own example, an orbital pad behind
	// the approach line and a pad of a port no entrance leads to.
	WriteStationModel("tagged_port", { { "entrance_port1", vector3d(0, 0, -50) }, { "loc_abcd_p1_s10_40_b1", vector3d(5, 0, 0) }, { "loc_efgh_p1_s20_80_b2", vector3d(-5, 0, 0) }, { "loc_ijkl_p1_s1_2_b3", vector3d(0, 0, -1800) }, { "loc_mnop_p7_s1_2_b4", vector3d(0, 0, 0) }, { "exit_port1", vector3d(0, 0, 60) } });
	data.Write("stations/tagged.json", R"({"model": "tagged_port", "type": "orbital"})");
	TestSupport::LogCapture log;
	SpaceStationType t("tagged", "stations/tagged.json");
	EXPECT_EQ(log.Count("tagged_port has:\n 1 entrances,\n 4 pads,\n 1 exits"), 1);
	ASSERT_EQ(t.ports.size(), 1u);
	EXPECT_EQ(t.ports[0].minShipSize, 1);
	EXPECT_EQ(t.ports[0].maxShipSize, 80);
	EXPECT_EQ(t.ports[0].bayIDs, (Bays { { 0, "abcd" }, { 1, "efgh" }, { 2, "ijkl" } }));
	EXPECT_EQ(t.numDockingPorts, 4u);
	EXPECT_EQ(t.FindPortByBay(3), nullptr) << "a pad of port 7 is never offered";
	// Behind the approach line's start there is no foot: the model origin stands in.
	EXPECT_EQ(log.Count("No point found on line segment"), 2);
	ExpectAt(t.GetStageTransform(2, DockStage::DOCK_ANIMATION_1), vector3f(0, 0, 0), "behind the line");
	ExpectAt(t.GetStageTransform(2, DockStage::DOCKED), vector3f(0, 0, -1800), "its pad");
	ExpectAt(t.GetStageTransform(3, DockStage::UNDOCK_ANIMATION_1), vector3f(0, 0, 0), "no port");
	for (int i = 0; i < 16; ++i)
		EXPECT_TRUE(std::isfinite(t.GetStageTransform(3, DockStage::DOCK_ANIMATION_1)[i]));

	// A port without pads keeps sizes no ship fits.
	WriteStationModel("empty_port", { { "entrance_port3", vector3d(0, 0, 0) } });
	data.Write("stations/empty.json", R"({"model": "empty_port", "type": "surface"})");
	SpaceStationType e("empty", "stations/empty.json");
	ASSERT_EQ(e.ports.size(), 1u);
	EXPECT_EQ(e.ports[0].minShipSize, 5000);
	EXPECT_EQ(e.ports[0].maxShipSize, -1);
	EXPECT_EQ(e.numDockingPorts, 0u);
}

TEST_F(StationTypeTest, TagsThatDoNotMatchTheirPatternAreRefusedNamingTheFile)
{
	struct Case {
		const char *tag;
		bool reads;
	};
	const Case cases[] = {
		{ "loc_abcd_p1_s10_40_b1", true },
		{ "loc_ab_p1_s10_40_b1", true }, // a shorter pad name
		{ "entrance_portX", false },
		{ "entrance_port", false },
		{ "entrance_port1x", false },
		{ "loc_abcd_p1_s10_40", false }, // no pad number
		{ "loc_abcdefg_p1_s10_40_b1", false }, // a pad name over four characters
		{ "loc__p1_s10_40_b1", false }, // no pad name
		{ "loc_abcd_p1_s10_40_b0", false }, // pads count from 1
		{ "loc_abcd_p1_s10_40_b-3", false },
		{ "loc_abcd_p99999999999_s10_40_b1", false }, // beyond the field
		{ "loc_abcd_p1_s10_40_b1_extra", false },
		{ "loc_port1_stage1", false },
	};
	int n = 0;
	for (const Case &c : cases) {
		const std::string model = "bad_tag" + std::to_string(n);
		const std::string path = "stations/bad" + std::to_string(n) + ".json";
		++n;
		WriteStationModel(model, { { "entrance_port1", vector3d(0, 0, 0) }, { c.tag, vector3d(1, 0, 0) } });
		data.Write(path, R"({"model": ")" + model + R"(", "type": "surface"})");
		const std::string error = LoadError("bad", path);
		if (c.reads) {
			EXPECT_EQ(error, "") << c.tag;
		} else {
			EXPECT_NE(error.find(path), std::string::npos) << c.tag << ": " << error;
			EXPECT_NE(error.find(c.tag), std::string::npos) << c.tag << ": " << error;
		}
	}
}

TEST_F(StationTypeTest, BadDefinitionsAreRefusedNamingTheFile)
{
	WriteStationModel("plain_port", { { "entrance_port1", vector3d(0, 0, 0) } });
	const std::pair<const char *, const char *> cases[] = {
		{ "stations/kind.json", R"({"model": "plain_port", "type": "moon"})" },
		{ "stations/nokind.json", R"({"model": "plain_port"})" },
		{ "stations/nomodel.json", R"({"model": "no_such_station", "type": "orbital"})" },
		{ "stations/array.json", R"([1, 2])" },
		{ "stations/text.json", R"({"model": "plain_port", "type": "orbital", "angular_velocity": "fast"})" },
		{ "stations/huge.json", R"({"model": "plain_port", "type": "orbital", "parking_distance": 1e300})" },
		{ "stations/custom.json", R"({"model": "plain_port", "type": "orbital", "custom_only": 1})" },
		{ "stations/truncated.json", R"({"model": "plain_port", "ty)" },
		{ "stations/missing.json", nullptr },
		{ "stations/deep.json", nullptr },
	};
	data.Write("stations/deep.json", std::string(100000, '[') + std::string(100000, ']'));
	for (const auto &c : cases) {
		if (c.second)
			data.Write(c.first, c.second);
		const std::string error = LoadError("x", c.first);
		EXPECT_NE(error.find(c.first), std::string::npos) << c.first << ": " << error;
	}
}

TEST_F(StationTypeTest, LoadingNeedsOneTypeOfEachKindAndReadsJsonNamesInAnyCase)
{
	// "ringport" overridden as custom-only leaves no orbital type to build orbital ports with.
	data.Write("stations/ringport.json", R"({"model": "ringport", "type": "orbital", "custom_only": true})");
	try {
		SpaceStation::Init();
		FAIL() << "loaded without an orbital type";
	} catch (const StationTypeLoadError &e) {
		EXPECT_NE(std::string(e.what()).find("stations"), std::string::npos) << e.what();
		EXPECT_NE(std::string(e.what()).find("orbital"), std::string::npos) << e.what();
	}
	EXPECT_TRUE(SpaceStationType::types.empty());

	// A second orbital type named in capitals is read under its id; ".json" alone is no type, and
	// a pipe is not read at all (nor waited on).
	data.Write("stations/.keep", "");
	ASSERT_EQ(mkfifo((data.Dir().Path() + "/stations/pipe.json").c_str(), 0600), 0);
	data.Write("stations/Second.JSON", R"({"model": "ringport", "type": "orbital"})");
	data.Write("stations/.json", R"({"model": "ringport", "type": "orbital"})");
	SpaceStation::Init();
	EXPECT_NE(SpaceStationType::FindByName("Second"), nullptr);
	EXPECT_EQ(SpaceStationType::FindByName(""), nullptr);
	EXPECT_EQ(SpaceStationType::FindByName("pipe"), nullptr);
	ASSERT_NE(SpaceStationType::FindByName("ringport"), nullptr);
	EXPECT_TRUE(SpaceStationType::FindByName("ringport")->customOnly);
	ASSERT_EQ(SpaceStationType::orbitalTypes.size(), 1u);
	EXPECT_EQ(SpaceStationType::orbitalTypes[0], SpaceStationType::FindByName("Second"));
}
