// Space stations: new stations of each kind, parking slots, bays and ports, interior light, spin
// and doors; Space builds one per starport; saves round-trip byte for byte, a short saved bay
// list gets fresh records and bad saved values fail the load.

#include "StationTestSupport.h"

#include "../ship/ShipTestSupport.h"

#include "core/SavedGameCorruptException.h"
#include "galaxy/CustomSystem.h"
#include "galaxy/CustomSystemsDatabase.h"
#include "galaxy/StarSystem.h"
#include "scenegraph/Animation.h"
#include "scenegraph/Model.h"
#include "scenegraph/NavLights.h"
#include "ship/ShipAICmd.h"
#include "support/LogCapture.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "world/Planet.h"
#include "world/Star.h"

#include <cmath>

using namespace StationTest;
using namespace WorldTest;

namespace {

	// Adds to the station fixture what whole-space tests need: loaders for the star and planet
	// that come with a saved system, and a galaxy with both kinds of starport. Helpers find
	// stations in a live space and in its saved JSON, so tests can edit a save and load it again.
	class SpaceStationTest : public StationFixture {
	protected:
		void SetUp() override
		{
			StationFixture::SetUp();
			models.GameContext::renderer = &models.renderer;
			BaseSphere::Init(&models.renderer);
			// Loading a saved space rebuilds its bodies through the loader registered for their
			// type, so the star and planet loaders must be in place first.
			Star::RegisterLoader();
			Planet::RegisterLoader();
			SpaceStation::Init();
		}
		void TearDown() override
		{
			// The space goes first because its star and planet must be destroyed while BaseSphere
			// is still initialised.
			space.reset();
			Body::UnregisterLoader(PhysicsObjectType::STAR);
			Body::UnregisterLoader(PhysicsObjectType::PLANET);
			BaseSphere::Uninit();
			StationFixture::TearDown();
		}

		// A galaxy with a custom system of a planet with a surface and an orbital starport (the
		// system written to the scratch data before the galaxy reads its custom systems).
		RefCountedPtr<StarSystem> SystemWithBothPorts()
		{
			// The numbers in "children" and "root" are positions in "bodies": the star at 0 has
			// the planet at 1, which has the two starports at 2 and 3.
			data.Write("systems/two_ports.json", R"({
				"name": "Two Ports", "stars": ["STAR_G"], "sector": [-3, 7, 1], "pos": [1.5, 2.0, 3.25],
				"seed": 4411, "explored": true, "govType": "CORPORATE", "root": 0,
				"bodies": [
					{ "name": "Two Ports", "type": "STAR_G", "seed": 1, "radius": 1, "aspectRatio": 1, "mass": 1,
					  "averageTemp": 5700, "children": [1] },
					{ "name": "Dock World", "type": "PLANET_TERRESTRIAL", "seed": 2, "radius": 1, "aspectRatio": 1,
					  "mass": 1, "semiMajorAxis": 1, "averageTemp": 288, "atmosDensity": 1.2, "atmosOxidizing": 0.8,
					  "volatileLiquid": 0.05, "population": 2, "children": [2, 3] },
					{ "name": "Landing Field", "type": "STARPORT_SURFACE", "seed": 3, "aspectRatio": 1 },
					{ "name": "High Dock", "type": "STARPORT_ORBITAL", "seed": 4, "aspectRatio": 1,
					  "semiMajorAxis": 0.0002 }
				]
			})");
			galaxy = GalaxyTest::MakeFullGalaxy();
			const auto &list = galaxy->GetCustomSystems()->GetCustomSystemsForSector(-3, 7, 1);
			// A null system is returned when the custom system was not read; the tests assert on
			// it before going on.
			if (list.empty())
				return RefCountedPtr<StarSystem>();
			return galaxy->GetStarSystemCache()->GetCached(SystemPath(-3, 7, 1, list[0]->systemIndex));
		}

		// Held by the fixture because a test builds several spaces in turn from the same galaxy.
		RefCountedPtr<Galaxy> galaxy;

		static std::vector<SpaceStation *> Stations(Space &s)
		{
			std::vector<SpaceStation *> out;
			// The type check makes the static_cast below valid.
			for (Body *b : s.GetBodies())
				if (b->IsType(PhysicsObjectType::SPACESTATION))
					out.push_back(static_cast<SpaceStation *>(b));
			return out;
		}

		static SpaceStation *FirstOrbital(Space &s)
		{
			for (SpaceStation *st : Stations(s))
				if (!st->IsGroundStation())
					return st;
			return nullptr;
		}

		// The saved station of an orbital starport (the first one) inside a saved "space".
		static Json &SavedOrbital(Json &doc)
		{
			// A ground station has a fixed clip radius of 5000 and an orbital one that of its
			// model, which tells them apart in the save. The returned reference points into doc,
			// so callers edit the document through it.
			for (Json &b : doc["space"]["bodies"])
				if (b.contains("space_station") && b["body"]["clip_radius"] != 5000.0)
					return b["space_station"];
			// Static, so that the reference outlives the call. ADD_FAILURE is used since an ASSERT
			// returns without a value and cannot stand in this function.
			static Json none;
			ADD_FAILURE() << "no saved orbital station";
			return none;
		}
	};

	bool Fresh(const SpaceStation::ShipDocking &sd)
	{
		// The rotation of an unused record is the identity, w = 1 with the rest 0; an all-zero
		// quaternion would be no rotation at all.
		return !sd.ship && sd.shipIndex == 0 && sd.stage == DockStage::NONE && sd.stagePos == 0.0 &&
			sd.fromPos == vector3d(0.0) && sd.fromRot.w == 1.0 && sd.fromRot.x == 0.0 && sd.fromRot.y == 0.0 &&
			sd.fromRot.z == 0.0 && sd.maxOffset == 0.0;
	}

} // namespace

TEST_F(SpaceStationTest, NewStationsOfEachKind)
{
	// The station is given a bare pointer, so this reference is declared first and outlives it.
	RefCountedPtr<SystemBody> orbitalBody = MakePort(SystemBody::TYPE_STARPORT_ORBITAL, 3);
	SpaceStation orbital(orbitalBody.Get());
	EXPECT_EQ(orbital.GetType(), PhysicsObjectType::SPACESTATION);
	EXPECT_TRUE(orbital.IsType(PhysicsObjectType::MODELBODY));
	EXPECT_FALSE(orbital.IsType(PhysicsObjectType::DYNAMICBODY));
	EXPECT_EQ(orbital.GetSystemBody(), orbitalBody.Get());
	ASSERT_EQ(orbital.GetStationType(), SpaceStationType::FindByName("ringport"));
	EXPECT_FALSE(orbital.IsGroundStation());
	ASSERT_EQ(orbital.GetShipDocking().size(), 3u);
	for (const SpaceStation::ShipDocking &sd : orbital.GetShipDocking())
		EXPECT_TRUE(Fresh(sd));
	ASSERT_EQ(orbital.GetPorts().size(), 2u);
	EXPECT_FALSE(orbital.GetPorts()[0].inUse);
	EXPECT_FALSE(orbital.IsStatic());
	ASSERT_NE(orbital.GetModel(), nullptr);
	EXPECT_EQ(orbital.GetClipRadius(), orbital.GetModel()->GetBoundingRadius()) << "clip radius unchanged";
	// Widening 0.08f gives about 0.0799999982 and not the double 0.08, so an exact comparison
	// needs the same widening.
	EXPECT_EQ(orbital.GetAngVelocity(), vector3d(0.0, double(0.08f), 0.0));
	EXPECT_NE(orbital.GetDoorAnimation(), nullptr);
	ASSERT_NE(orbital.GetNavLights(), nullptr);
	EXPECT_TRUE(orbital.GetNavLights()->IsEnabled());

	// Slots are handed out from the lowest, 0 to 3. Once the four are gone the call fails and
	// leaves its argument alone, which the 9 below shows.
	int slot = -1;
	for (int want = 0; want < 4; ++want) {
		ASSERT_TRUE(orbital.AllocateStaticSlot(slot));
		EXPECT_EQ(slot, want);
	}
	slot = 9;
	EXPECT_FALSE(orbital.AllocateStaticSlot(slot));
	EXPECT_EQ(slot, 9);

	RefCountedPtr<SystemBody> groundBody = MakePort(SystemBody::TYPE_STARPORT_SURFACE, 3);
	SpaceStation ground(groundBody.Get());
	ASSERT_EQ(ground.GetStationType(), SpaceStationType::FindByName("groundport"));
	EXPECT_TRUE(ground.IsGroundStation());
	EXPECT_TRUE(ground.IsStatic());
	// A ground station's radius does not follow its model, unlike the orbital one above.
	EXPECT_EQ(ground.GetClipRadius(), 5000.0);
	EXPECT_EQ(ground.GetShipDocking().size(), 2u);
	EXPECT_EQ(ground.GetDoorAnimation(), nullptr);
	EXPECT_FALSE(ground.AllocateStaticSlot(slot));

	// A type the system body names is taken; one that does not exist is logged and replaced by
	// a random one of the right kind.
	RefCountedPtr<SystemBody> named = MakePort(SystemBody::TYPE_STARPORT_ORBITAL, 4, "ringport");
	EXPECT_EQ(SpaceStation(named.Get()).GetStationType(), SpaceStationType::FindByName("ringport"));
	// The capture starts after the station with a known type name was built, so the count covers
	// just the unknown name.
	TestSupport::LogCapture log;
	RefCountedPtr<SystemBody> unknown = MakePort(SystemBody::TYPE_STARPORT_SURFACE, 4, "palace");
	SpaceStation replaced(unknown.Get());
	EXPECT_EQ(log.Count("WARNING: SpaceStation::InitStation wants to initialize a custom station of type palace, but "
						"no station type with that id has been found."),
		1);
	EXPECT_EQ(replaced.GetStationType(), SpaceStationType::FindByName("groundport"));
}

TEST_F(SpaceStationTest, BaysPortsInteriorLightSpinAndDoors)
{
	const FrameId root = Frame::CreateFrame(kNoFrame, "root", 0, 1e30);
	RefCountedPtr<SystemBody> sb = MakePort(SystemBody::TYPE_STARPORT_ORBITAL, 3);
	SpaceStation st(sb.Get());
	st.SetFrame(root);

	// A ship whose collision radius lies inside port 1's sizes but above port 2's.
	TestModelBody ship, other;
	ship.SetModel("city_block");
	other.SetModel("city_block");
	ship.SetFrame(root);
	ASSERT_TRUE(ship.GetCollMesh());
	const double r = ship.GetCollMesh()->GetRadius();
	// The radius must lie between 20 and 50, or the choice of bays below would not tell the two
	// ports apart.
	ASSERT_GT(r, 20.0);
	ASSERT_LT(r, 50.0);
	// Bays are returned as indices from 0, with -1 for none; "bay 3" in the message below is index
	// 2.
	EXPECT_EQ(st.GetFreeDockingPort(&ship), 0);
	auto &records = st.GetShipDockingForEdit();
	records[0].ship = &other;
	records[0].stage = DockStage::CLEARANCE_GRANTED;
	EXPECT_EQ(st.GetFreeDockingPort(&ship), 1);
	// No stage is set here, yet the bay stops being free: a record is taken as soon as it has a
	// ship. NumShipsDocked counts in the same way, giving 2 although neither record is at DOCKED.
	records[1].ship = &other;
	EXPECT_EQ(st.GetFreeDockingPort(&ship), -1) << "bay 3's port takes ships up to 20 only";
	EXPECT_EQ(st.NumShipsDocked(), 2);
	EXPECT_EQ(st.GetMyDockingPort(&other), 0);
	EXPECT_EQ(st.GetMyDockingPort(&ship), -1);
	// A removed ship leaves its records, stage and all, without it.
	st.NotifyRemoved(&other);
	// One call clears both records the ship held. The stage stays behind, so a record's ship has
	// to be looked at before its stage means anything.
	EXPECT_EQ(st.NumShipsDocked(), 0);
	EXPECT_EQ(records[0].stage, DockStage::CLEARANCE_GRANTED);

	// Interior light: 15 m outside the interior bounds (a capsule of radius 20 along z) is half.
	ship.SetPosition(vector3d(35, 0, 0));
	double intensity = -1.0;
	// The odd starting values show that all four channels are written, alpha included. Half
	// intensity makes 0.5 * 255 = 127.5, stored as 128.
	Color colour(1, 2, 3, 4);
	ASSERT_TRUE(st.CalcInteriorLighting(&ship, intensity, colour));
	EXPECT_NEAR(intensity, 0.5, 1e-6);
	EXPECT_EQ(colour, Color(128, 128, 128, 255));
	ship.SetPosition(vector3d(0, 0, 10)); // inside: full light
	ASSERT_TRUE(st.CalcInteriorLighting(&ship, intensity, colour));
	EXPECT_EQ(intensity, 1.0);
	ship.SetPosition(vector3d(51, 0, 0));
	// At x = 51 the ship is 31 m outside the radius of 20, where no light reaches it. The -1 is
	// put back to show that a false result leaves the output untouched.
	intensity = -1.0;
	EXPECT_FALSE(st.CalcInteriorLighting(&ship, intensity, colour));
	EXPECT_EQ(intensity, -1.0);

	// Spin about the frame's y axis, and the interpolation back along the last step's turn.
	const matrix3x3d before = st.GetOrient();
	// One second at 0.08 rad/s turns the station by 0.08 rad. A positive turn about y takes the x
	// axis to (cos a, 0, -sin a), roughly (0.9968, 0, -0.0799).
	st.TimeStepUpdate(1.0f);
	const double angle = double(0.08f);
	EXPECT_DOUBLE_EQ(st.GetOldAngDisplacement(), angle);
	const vector3d x = st.GetOrient().VectorX();
	EXPECT_NEAR(x.x, std::cos(angle), 1e-12);
	EXPECT_NEAR(x.z, -std::sin(angle), 1e-12);
	// An alpha of 0 gives the orientation at the start of the step, worked back from the stored
	// displacement and hence compared with a tolerance; 1 gives the current one exactly.
	st.UpdateInterpTransform(0.0);
	EXPECT_NEAR(st.GetInterpOrient().VectorX().x, before.VectorX().x, 1e-12);
	EXPECT_NEAR(st.GetInterpOrient().VectorX().z, before.VectorX().z, 1e-12);
	st.UpdateInterpTransform(1.0);
	EXPECT_EQ(st.GetInterpOrient().VectorX(), x);

	// Doors move by their step per second, within 0 and 1, and drive the "doors" animation.
	st.SetDoorAnimationStep(0.3);
	// One second adds 0.3. Ten more would make 3.3 and are held at 1, and -0.3 over 100 seconds
	// stops at 0 in the same way.
	st.StaticUpdate(1.0f);
	EXPECT_NEAR(st.GetDoorAnimationState(), 0.3, 1e-9);
	EXPECT_NEAR(st.GetDoorAnimation()->GetProgress(), 0.3, 1e-9);
	st.StaticUpdate(10.0f);
	EXPECT_EQ(st.GetDoorAnimationState(), 1.0);
	st.SetDoorAnimationStep(-0.3);
	st.StaticUpdate(100.0f);
	EXPECT_EQ(st.GetDoorAnimationState(), 0.0);

	// A clearance holds while its progress is below 1 and then lapses, closing the doors.
	std::vector<std::string> events;
	Body::SetEventQueue([&events](const char *name, Body *, Body *) { events.push_back(name); });
	records[2].ship = &other;
	records[2].stage = DockStage::CLEARANCE_GRANTED;
	records[2].stagePos = 0.5;
	st.SetDoorAnimationStep(0.3);
	st.StaticUpdate(0.1f);
	EXPECT_EQ(records[2].ship, &other);
	// The update reads the progress but does not advance it, so the test moves it to 1 by hand to
	// make the clearance lapse.
	EXPECT_EQ(records[2].stagePos, 0.5);
	EXPECT_TRUE(events.empty());
	records[2].stagePos = 1.0;
	st.StaticUpdate(0.1f);
	EXPECT_EQ(records[2].ship, nullptr);
	EXPECT_EQ(records[2].stage, DockStage::NONE);
	// The lapse reverses the step of 0.3 set above, so the doors start to close without a further
	// call.
	EXPECT_EQ(st.GetDoorAnimationStep(), -0.3);
	EXPECT_EQ(events, std::vector<std::string> { "onDockingClearanceExpired" });
	// The queue holds a reference to the local events vector and must be dropped before that goes
	// out of scope.
	Body::SetEventQueue(nullptr);
	// Station and ship leave the root frame before they are destroyed at the end of the test.
	st.SetFrame(kNoFrame);
	ship.SetFrame(kNoFrame);
}

TEST_F(SpaceStationTest, SpaceBuildsAStationForEveryStarportAndItsSaveRoundTrips)
{
	RefCountedPtr<StarSystem> sys = SystemWithBothPorts();
	ASSERT_TRUE(sys);
	ASSERT_EQ(sys->GetSpaceStations().size(), 2u);
	space = std::make_unique<Space>(&models, galaxy, sys->GetPath());
	const std::vector<SpaceStation *> stations = Stations(*space);
	ASSERT_EQ(stations.size(), sys->GetSpaceStations().size());
	for (SpaceStation *st : stations) {
		const SystemBody *sb = st->GetSystemBody();
		ASSERT_NE(sb, nullptr);
		EXPECT_EQ(st->GetLabel(), sb->name);
		EXPECT_EQ(space->FindBodyForPath(sb->GetPath()), st);
		const bool surface = sb->type == SystemBody::TYPE_STARPORT_SURFACE;
		EXPECT_EQ(st->IsGroundStation(), surface) << sb->name;
		EXPECT_EQ(st->IsStatic(), surface);
		// A ground station stands in its planet's rotating frame and so turns with the surface,
		// while an orbital one has a frame of its own with itself as the frame's body.
		const Frame *f = Frame::GetFrame(st->GetFrame());
		if (surface) {
			EXPECT_TRUE(f->IsRotating());
			ASSERT_NE(f->GetBody(), nullptr);
			EXPECT_TRUE(f->GetBody()->IsType(PhysicsObjectType::PLANET));
		} else {
			EXPECT_EQ(f->GetBody(), st);
		}
	}

	// A docked ship in the second bay of an orbital station, the second port in use, the doors
	// half open and closing.
	SpaceStation *orbital = FirstOrbital(*space);
	ASSERT_NE(orbital, nullptr);
	// A real ship: the station's docking code reads a body tagged as a ship as a Ship.
	ShipTest::RegisterComponents();
	ASSERT_TRUE(ShipType::Load());
	ASSERT_TRUE(ShipType::types.count("kestrel"));
	// Building a ship does not need the loader, but reading the save back further down does.
	Ship::RegisterLoader();
	auto *ship = new Ship("kestrel");
	ship->SetFrame(orbital->GetFrame());
	ship->SetLabel("Docked Ship");
	// From here the space owns the ship, and it is destroyed with the space.
	space->AddBody(ship);
	SpaceStation::ShipDocking &sd = orbital->GetShipDockingForEdit()[1];
	sd.ship = ship;
	sd.stage = DockStage::DOCKED;
	sd.stagePos = 0.25;
	sd.fromPos = vector3d(1.5, -2.0, 3.25);
	// Four times 0.5 squared is 1, so this is a unit quaternion that normalising would not change.
	// Like the other values here it is exact in binary, which allows comparison without tolerance.
	sd.fromRot = Quaterniond(0.5, 0.5, 0.5, 0.5);
	orbital->GetPortsForEdit()[1].inUse = true;
	// Closing first brings the doors to 0 whatever their state was, so the one second of opening
	// that follows ends at 0.3.
	orbital->SetDoorAnimationStep(-0.3);
	orbital->StaticUpdate(1.0f); // state 0: the step is negative
	orbital->SetDoorAnimationStep(0.3);
	orbital->StaticUpdate(1.0f);
	ASSERT_NEAR(orbital->GetDoorAnimationState(), 0.3, 1e-9);
	// Thirty steps make half a second, which at 0.3 per second adds at most about 0.15. The doors
	// are therefore saved part-way, not at a limit that a reset could also produce.
	for (int i = 0; i < 30; ++i) {
		models.time += 1.0 / 60.0;
		space->TimeStep(1.0f / 60.0f);
	}

	const double doorState = orbital->GetDoorAnimationState();
	EXPECT_GT(doorState, 0.3); // the steps went on opening them
	Json first = Json::object();
	space->ToJson(first);
	const std::string firstText = first.dump();
	const Json &saved = SavedOrbital(first);
	ASSERT_EQ(saved["ship_docking"].size(), 3u);
	// A record without a ship is written as an empty object and comes back with the fresh values.
	EXPECT_EQ(saved["ship_docking"][0], Json::object());
	EXPECT_EQ(saved["ship_docking"][1]["stage"], 14);
	EXPECT_EQ(saved["ship_docking"][1]["stage_pos"], 0.25);
	EXPECT_EQ(saved["ship_docking"][1]["from_rot"], Json::parse("[0.5,0.5,0.5,0.5]"));
	// The flag is written only when true, and a port's bays are not saved at all.
	EXPECT_EQ(saved["ports"], Json::parse(R"([{}, {"in_use": true}])"));
	EXPECT_TRUE(saved["nav_lights"]["enabled"].get<bool>());
	// The save refers to the docked ship by body index, and the loaded space is asked for the same
	// index below.
	const uint32_t shipIndex = saved["ship_docking"][1]["index_for_body"].get<uint32_t>();

	space.reset();
	// Frames are kept globally and not by the space, so the old ones must go before the load
	// creates its own.
	Frame::DeleteFrames();
	space = std::make_unique<Space>(&models, galaxy, first, 0.0);
	SpaceStation *loaded = nullptr;
	// The surface station has a second bay too, but an empty one, so the ship in it singles out
	// the orbital station.
	for (SpaceStation *st : Stations(*space))
		if (st->GetShipDocking().size() > 1 && st->GetShipDocking()[1].ship)
			loaded = st;
	ASSERT_NE(loaded, nullptr);
	const SpaceStation::ShipDocking &back = loaded->GetShipDocking()[1];
	EXPECT_EQ(back.ship, space->GetBodyByIndex(shipIndex));
	EXPECT_EQ(back.ship->GetLabel(), "Docked Ship");
	EXPECT_EQ(back.stage, DockStage::DOCKED);
	EXPECT_EQ(back.fromPos, vector3d(1.5, -2.0, 3.25));
	EXPECT_TRUE(loaded->GetPorts()[1].inUse);
	EXPECT_FALSE(loaded->GetPorts()[0].inUse);
	// The bay list is not in the save, so it must have been filled in again from the station type.
	EXPECT_EQ(loaded->GetPorts()[1].bayIDs, SpaceStationType::FindByName("ringport")->ports[1].bayIDs);
	// The space was loaded from the Json object and not from its text, so the double comes back
	// bit for bit.
	EXPECT_EQ(loaded->GetDoorAnimationState(), doorState);
	EXPECT_EQ(loaded->GetDoorAnimationStep(), 0.3);
	Json again = Json::object();
	space->ToJson(again);
	// Objects keep their keys in name order, so equal contents give equal text.
	EXPECT_EQ(again.dump(), firstText);

	// A saved list shorter than the bays gets fresh records for the rest.
	Json shortList = first;
	// One record is left for three bays, which also drops the docked ship's claim on the second
	// bay.
	SavedOrbital(shortList)["ship_docking"] = Json::array({ Json::object() });
	space.reset();
	Frame::DeleteFrames();
	space = std::make_unique<Space>(&models, galaxy, shortList, 0.0);
	SpaceStation *filled = FirstOrbital(*space);
	ASSERT_NE(filled, nullptr);
	ASSERT_EQ(filled->GetShipDocking().size(), 3u);
	for (const SpaceStation::ShipDocking &rec : filled->GetShipDocking())
		EXPECT_TRUE(Fresh(rec));
	// A step runs over all the bays before saving, so the records that were filled in must be
	// usable and not merely counted.
	filled->TimeStepUpdate(1.0f / 60.0f);
	Json filledSave = Json::object();
	space->ToJson(filledSave);
	EXPECT_EQ(SavedOrbital(filledSave)["ship_docking"].size(), 3u);

	// A saved port list of another length loses its in-use flags.
	Json otherPorts = first;
	// One port is saved where the type has two. The flags are matched by position, so with another
	// length none is applied, not even the first, which was saved as in use.
	SavedOrbital(otherPorts)["ports"] = Json::parse(R"([{"in_use": true}])");
	space.reset();
	Frame::DeleteFrames();
	space = std::make_unique<Space>(&models, galaxy, otherPorts, 0.0);
	ASSERT_NE(FirstOrbital(*space), nullptr);
	ASSERT_EQ(FirstOrbital(*space)->GetPorts().size(), 2u);
	EXPECT_FALSE(FirstOrbital(*space)->GetPorts()[0].inUse);
	// The last good space and its frames are cleared here because the loop below expects a frame
	// count of zero after each failed load.
	space.reset();
	Frame::DeleteFrames();

	// Values no station can hold fail the load.
	struct Bad {
		// Text that the exception's message must contain, which ties the failure to the damaged
		// field and not to some other error in the load.
		const char *what;
		std::function<void(Json &)> edit;
	};
	// The stage is tried too high, negative, as a word and as a fraction; the others cover wrong
	// types, an index out of range and missing keys.
	const Bad bad[] = {
		{ "stage", [](Json &s) { s["ship_docking"][1]["stage"] = 27; } },
		{ "stage", [](Json &s) { s["ship_docking"][1]["stage"] = -1; } },
		{ "stage", [](Json &s) { s["ship_docking"][1]["stage"] = "docked"; } },
		{ "stage", [](Json &s) { s["ship_docking"][1]["stage"] = 3.5; } },
		{ "index_for_body", [](Json &s) { s["ship_docking"][1]["index_for_body"] = -4; } },
		{ "ship_docking", [](Json &s) { s["ship_docking"] = 3; } },
		{ "bay 0", [](Json &s) { s["ship_docking"][0] = 3; } },
		{ "door_animation_state", [](Json &s) { s.erase("door_animation_state"); } },
		{ "door_animation_step", [](Json &s) { s["door_animation_step"] = "open"; } },
		{ "index_for_system_body", [](Json &s) { s["index_for_system_body"] = 99999; } },
		{ "index_for_system_body", [](Json &s) { s.erase("index_for_system_body"); } },
		{ "nav_lights", [](Json &s) { s.erase("nav_lights"); } },
	};
	for (const Bad &b : bad) {
		// Each case starts from an untouched copy, so one edit is tested at a time.
		Json doc = first;
		b.edit(SavedOrbital(doc));
		// The constructor has to throw, so the line after it is reached only if the bad save was
		// accepted. An exception of another type is not caught here and fails the test.
		try {
			Space broken(&models, galaxy, doc, 0.0);
			ADD_FAILURE() << "loaded with a bad " << b.what;
		} catch (const SavedGameCorruptException &e) {
			EXPECT_NE(std::string(e.what()).find(b.what), std::string::npos) << e.what();
		}
		// A load that fails half-way must take its frames with it, or they would remain for the
		// next case.
		EXPECT_EQ(Frame::GetFrameCount(), 0u);
	}
}

TEST_F(SpaceStationTest, AShipOfExactlyThePortsSmallestSizeGetsNoBay)
{
	// A flat collision quad whose box reaches 2 m from the origin at its far corner (2, 0, 0):
	// radius 2, the smallest size of every port of the orbital type.
	const std::string quad = "o quad\nv 0 0 -1\nv 2 0 -1\nv 2 0 0\nv 0 0 0\nf 1 2 3 4\n";
	// The model files must be on disk before SetModel asks for the model by name.
	data.Write("models/smallest/smallest.model", "material m\ndiffuse 1 1 1\nlod 10\nmesh smallest.obj\ncollision smallest.obj\n");
	data.Write("models/smallest/smallest.obj", quad);
	TestModelBody ship;
	ship.SetModel("smallest");
	ASSERT_TRUE(ship.GetCollMesh());
	// Asserted exactly, since the test is about the limit itself: a radius a hair above 2 would be
	// given a bay.
	ASSERT_EQ(ship.GetCollMesh()->GetRadius(), 2.0);
	RefCountedPtr<SystemBody> sb = MakePort(SystemBody::TYPE_STARPORT_ORBITAL, 3);
	SpaceStation st(sb.Get());
	// Each port is checked, because one with a lower minimum would take the ship and give a bay
	// after all.
	for (const SpaceStationType::Port &port : st.GetPorts())
		ASSERT_EQ(port.minShipSize, 2);
	// All bays are free, so only the size can refuse the ship: it must be larger than the minimum,
	// not equal to it.
	EXPECT_EQ(st.GetFreeDockingPort(&ship), -1);
}

TEST_F(SpaceStationTest, NearbyTrafficCountsShipsNearLessTheShipsHoldingBays)
{
	Space s(&models, GetGalaxy());
	models.space = &s;
	const FrameId root = s.GetRootFrame();
	RefCountedPtr<SystemBody> sb = MakePort(SystemBody::TYPE_STARPORT_ORBITAL, 3);
	auto *st = new SpaceStation(sb.Get());
	st->SetFrame(root);
	s.AddBody(st);
	// Real ships: the station's docking code reads a body tagged as a ship as a Ship.
	ShipTest::RegisterComponents();
	ASSERT_TRUE(ShipType::Load());
	ASSERT_TRUE(ShipType::types.count("kestrel"));
	auto *far = new Ship("kestrel");
	far->SetFrame(root);
	far->SetPosition(vector3d(150000, 0, 0));
	s.AddBody(far);
	// Well within range but not a ship, so it must not add to the count.
	auto *crate = new BareBody(PhysicsObjectType::CARGOBODY);
	crate->SetFrame(root);
	crate->SetPosition(vector3d(50, 0, 0));
	s.AddBody(crate);
	// A ship holding a clearance while still far away.
	st->GetShipDockingForEdit()[0].ship = far;
	st->GetShipDockingForEdit()[0].stage = DockStage::CLEARANCE_GRANTED;
	s.TimeStep(1.0f / 60.0f);
	// Ships in range less bays held: 0 - 1 = -1. The result is signed and not cut off at zero.
	EXPECT_EQ(st->GetNearbyTraffic(1000.0), -1);

	auto *near = new Ship("kestrel");
	near->SetFrame(root);
	near->SetPosition(vector3d(0, 300, 0));
	s.AddBody(near);
	s.TimeStep(1.0f / 60.0f);
	// The near ship makes 1 - 1 = 0. At 200 km the far ship at 150 km is counted too, giving 2 - 1
	// = 1.
	EXPECT_EQ(st->GetNearbyTraffic(1000.0), 0);
	EXPECT_EQ(st->GetNearbyTraffic(200000.0), 1);
	// The fixture's models outlive the local space, so the pointer is cleared before the space is
	// destroyed.
	models.space = nullptr;
}

TEST_F(SpaceStationTest, AShipDockingUnderWaySavesLoadsAndSavesTheSame)
{
	RefCountedPtr<StarSystem> sys = SystemWithBothPorts();
	ASSERT_TRUE(sys);
	ShipTest::RegisterComponents();
	// A barge, a box ship of 12 x 4 x 20 m, the first ship type by name.
	data.Write("ships/barge.json", R"({"name": "Barge", "model": "barge", "shield_model": "", "hull_mass": 50,
		"fuel_tank_mass": 10, "forward_thrust": 1000000, "up_thrust": 1000000, "angular_thrust": 100000})");
	data.Write("models/barge/barge.model", "material hull\ndiffuse 0.5 0.5 0.5\nlod 100\nmesh barge.obj\ncollision barge.obj\n");
	data.Write("models/barge/barge.obj",
		"o barge\nv -6 -2 -10\nv -6 -2 10\nv -6 2 -10\nv -6 2 10\nv 6 -2 -10\nv 6 -2 10\nv 6 2 -10\nv 6 2 10\n"
		"f 1 2 4 3\nf 5 7 8 6\nf 1 5 6 2\nf 3 4 8 7\nf 1 3 7 5\nf 2 6 8 4\n");
	// The types are read from disk here, so the barge's files have to be written before this call.
	ASSERT_TRUE(ShipType::Load());
	ASSERT_TRUE(ShipType::types.count("barge"));
	Ship::RegisterLoader();
	space = std::make_unique<Space>(&models, galaxy, sys->GetPath());
	models.space = space.get();
	// The first station and ship type whose bay takes the ship, 3 km off the station.
	SpaceStation *station = nullptr;
	Ship *ship = nullptr;
	for (SpaceStation *st : Stations(*space)) {
		for (const auto &[id, type] : ShipType::types) {
			// Testing ship here skips the remaining types and stations once one is accepted, as a
			// break would leave the inner loop only.
			if (type.tag != ShipTypeTag::SHIP || ship)
				continue;
			auto *candidate = new Ship(id);
			candidate->SetFrame(st->GetFrame());
			candidate->SetPosition(st->GetPosition() + vector3d(0.0, 0.0, 3000.0));
			space->AddBody(candidate);
			// Asking has an effect: when clearance is granted, the station records the candidate
			// in a bay, which GetMyDockingPort finds below.
			if (st->GetDockingClearance(candidate)) {
				ship = candidate;
				station = st;
			} else {
				// A refused candidate is taken out of the space again, so that the accepted ship
				// is the one left for the save.
				space->KillBody(candidate);
			}
		}
	}
	ASSERT_NE(ship, nullptr);
	// The ship's AI docks it: by the time of the save it flies to the first approach point.
	ship->AIDockWith(station);
	for (int i = 0; i < 30; ++i) {
		models.time += 1.0 / 60.0;
		space->TimeStep(1.0f / 60.0f);
	}
	// The bay is looked up and not assumed, as the station chose it when it gave clearance.
	const int bay = station->GetMyDockingPort(ship);
	ASSERT_GE(bay, 0);
	EXPECT_NE(station->GetShipDocking()[bay].stage, DockStage::NONE);
	const auto *dock = dynamic_cast<const AICmdDock *>(ship->GetAICommand());
	ASSERT_NE(dock, nullptr);
	// The state is pinned down because the save should catch the command while its child is
	// running; a later state would test a different chain.
	ASSERT_EQ(dock->GetState(), AICmdDock::kFlyToFirstPoint);
	ASSERT_NE(dock->GetChild(), nullptr);

	Json first = Json::object();
	space->ToJson(first);
	const std::string firstText = first.dump();
	// The command and its running fly-to are in the saved ship.
	int chains = 0;
	// Commands nest: the dock command sits under "ai_command" in the ship, and its child under the
	// same key inside the command's common part.
	for (const Json &b : first["space"]["bodies"]) {
		if (!b.contains("ship") || !b["ship"].contains("ai_command"))
			continue;
		const Json &cmd = b["ship"]["ai_command"];
		EXPECT_EQ(cmd["common_ai_command"]["command_name"], int(ShipAICmdName::CMD_DOCK));
		EXPECT_EQ(cmd["common_ai_command"]["ai_command"]["common_ai_command"]["command_name"], int(ShipAICmdName::CMD_FLYTO));
		++chains;
	}
	// Without this count the loop would pass even if no ship had been saved with a command.
	EXPECT_EQ(chains, 1);
	space.reset();
	// The old space is gone at this point, so the pointer is cleared until the loaded one is
	// complete.
	models.space = nullptr;
	Frame::DeleteFrames();
	space = std::make_unique<Space>(&models, galaxy, first, models.time);
	models.space = space.get();
	Json again = Json::object();
	space->ToJson(again);
	EXPECT_EQ(again.dump(), firstText);
	// Equal text alone does not show that references were resolved, so the target and the child
	// command are also checked as live pointers.
	for (Body *b : space->GetBodies()) {
		if (!b->IsType(PhysicsObjectType::SHIP))
			continue;
		const auto *loaded = dynamic_cast<const AICmdDock *>(static_cast<Ship *>(b)->GetAICommand());
		ASSERT_NE(loaded, nullptr);
		EXPECT_NE(loaded->GetTarget(), nullptr);
		ASSERT_NE(loaded->GetChild(), nullptr);
		EXPECT_EQ(loaded->GetChild()->GetType(), ShipAICmdName::CMD_FLYTO);
	}
	space.reset();
	models.space = nullptr;
	// This test registered the ship loader, so it is taken back here, after the space is gone.
	Body::UnregisterLoader(PhysicsObjectType::SHIP);
}
