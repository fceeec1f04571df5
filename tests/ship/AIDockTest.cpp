// The docking command: AI ships fly in from 20 km and dock on their own at a spinning orbital
// station and at a surface pad, on its own and on a planet (clearance, approach, line-up with the
// gear down, the station's stages); refusals for air, gravity and no bay end with their AI
// message, as does a bay without approach points; a ship docked elsewhere undocks first; a
// docking flight saves and loads byte for byte with its fly-to child and resumes.
//
// A shipped ship docks the same way at the shipped stations, "ringport" and "groundport". The
// other cases fly a barge (a 12 x 4 x 20 m box with thrusters on every axis) written to a scratch
// data folder, as they do two small stations: a spinning hull whose port lies on its spin axis
// behind a port surface, and a deck with one pad.

#include "ShipTestSupport.h"

#include "core/SavedGameCorruptException.h"
#include "galaxy/SystemBody.h"
#include "ship/AICommand.h"
#include "ship/ShipAICmd.h"
#include "station/SpaceStation.h"
#include "support/TempDir.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace ShipTest;

namespace {

	constexpr double kG = 6.67428e-11;

	// COLLADA pieces: a box geometry of half sizes, and a node with a translation, an optional turn
	// about x (degrees) and an optional geometry.
	std::string BoxGeometry(const std::string &id, double sx, double sy, double sz)
	{
		std::string pos;
		for (int x : { -1, 1 })
			for (int y : { -1, 1 })
				for (int z : { -1, 1 })
					pos += fmt::format("{} {} {} ", x * sx, y * sy, z * sz);
		const int quads[6][4] = { { 0, 1, 3, 2 }, { 4, 6, 7, 5 }, { 0, 4, 5, 1 }, { 2, 3, 7, 6 }, { 0, 2, 6, 4 }, { 1, 5, 7, 3 } };
		std::string tris;
		for (const auto &q : quads)
			for (int k : { 0, 1, 2, 0, 2, 3 })
				tris += std::to_string(q[k]) + " ";
		return fmt::format(R"(<geometry id="{0}" name="{0}"><mesh>
  <source id="{0}-pos"><float_array id="{0}-pos-a" count="24">{1}</float_array>
    <technique_common><accessor source="#{0}-pos-a" count="8" stride="3">
      <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
    </accessor></technique_common></source>
  <vertices id="{0}-vtx"><input semantic="POSITION" source="#{0}-pos"/></vertices>
  <triangles material="hull" count="12"><input semantic="VERTEX" source="#{0}-vtx" offset="0"/><p>{2}</p></triangles>
</mesh></geometry>
)",
			id, pos, tris);
	}

	std::string Node(const std::string &name, const vector3d &at, double turnX = 0.0, const std::string &geometry = "")
	{
		std::string body = fmt::format(R"(<translate sid="location">{} {} {}</translate>)", at.x, at.y, at.z);
		if (turnX != 0.0)
			body += fmt::format(R"(<rotate sid="rx">1 0 0 {}</rotate>)", turnX);
		if (!geometry.empty())
			body += fmt::format(R"(<instance_geometry url="#{}"><bind_material><technique_common>
  <instance_material symbol="hull" target="#hull"/></technique_common></bind_material></instance_geometry>)",
				geometry);
		return fmt::format("<node id=\"{0}\" name=\"{0}\" type=\"NODE\">{1}</node>\n", name, body);
	}

	// A hull box of the given half sizes with the child nodes.
	std::string Dae(double sx, double sy, double sz, const std::string &extraGeometries, const std::string &children)
	{
		return fmt::format(R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Y_UP</up_axis></asset>
  <library_effects><effect id="hull-fx"><profile_COMMON><technique sid="common"><lambert>
    <diffuse><color>0.8 0.8 0.8 1</color></diffuse></lambert></technique></profile_COMMON></effect></library_effects>
  <library_materials><material id="hull" name="hull"><instance_effect url="#hull-fx"/></material></library_materials>
  <library_geometries>{0}{1}</library_geometries>
  <library_visual_scenes><visual_scene id="scene" name="scene">
    <node id="hull" name="hull" type="NODE">
      <instance_geometry url="#hull-geo"><bind_material><technique_common>
        <instance_material symbol="hull" target="#hull"/></technique_common></bind_material></instance_geometry>
{2}    </node>
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)",
			BoxGeometry("hull-geo", sx, sy, sz), extraGeometries, children);
	}

	std::string BoxObj(double sx, double sy, double sz)
	{
		std::string out = "o box\n";
		for (int x : { -1, 1 })
			for (int y : { -1, 1 })
				for (int z : { -1, 1 })
					out += fmt::format("v {} {} {}\n", x * sx, y * sy, z * sz);
		return out + "f 1 2 4 3\nf 5 7 8 6\nf 1 5 6 2\nf 3 4 8 7\nf 1 3 7 5\nf 2 6 8 4\n";
	}

	// A planet for the refusals: mass, a radius and air of a fixed pressure at any height.
	class AirPlanet : public Body, public TerrainSurface, public PlanetAtmosphere {
	public:
		AirPlanet(double radius, double mass, double pressure) :
			m_radius(radius),
			m_mass(mass),
			m_pressure(pressure)
		{
			SetPhysRadius(radius);
		}
		PhysicsObjectType GetType() const override { return PhysicsObjectType::PLANET; }
		bool IsType(PhysicsObjectType t) const override
		{
			return t == PhysicsObjectType::PLANET || t == PhysicsObjectType::TERRAINBODY;
		}
		double GetMass() const override { return m_mass; }
		double GetTerrainHeight(const vector3d &) const override { return m_radius; }
		double GetMaxFeatureRadius() const override { return m_radius; }
		void GetAtmosphericState(double, double *pressure, double *density) const override
		{
			*pressure = m_pressure;
			*density = 0.0;
		}
		void Render(Graphics::Renderer *, const Camera *, const vector3d &, const matrix4x4d &) override {}

	private:
		double m_radius, m_mass, m_pressure;
	};

	// The states seen between steps (2 becomes 3 within the step that reaches it).
	const std::vector<int32_t> kStatesSeen = { AICmdDock::kReadFirstPoint, AICmdDock::kFlyToFirstPoint, AICmdDock::kLineUp,
		AICmdDock::kReadSecondPoint, AICmdDock::kSteerIn };

	class AIDockTests : public ShipFixture {
	protected:
		void SetUp() override
		{
			ShipFixture::SetUp();
			Ship::GetHooks().aiCompleted.Fill("AIDockTest", [this](Ship *, const char *message) { completed.emplace_back(message); });
			scratch.Write("ships/barge.json", R"({"name": "Barge", "model": "barge", "shield_model": "", "hull_mass": 50,
				"fuel_tank_mass": 10, "forward_thrust": 2000000, "reverse_thrust": 2000000, "up_thrust": 1000000,
				"down_thrust": 1000000, "left_thrust": 1000000, "right_thrust": 1000000, "angular_thrust": 4000000,
				"atmospheric_pressure_limit": 2.0})");
			scratch.Write("models/barge/barge.model", "material hull\ndiffuse 0.5 0.5 0.5\nlod 100\nmesh barge.obj\ncollision barge.obj\n");
			scratch.Write("models/barge/barge.obj", BoxObj(6, 2, 10));

			// A spinning hull 120 x 60 x 120 m whose one port lies on the spin axis at the top, its
			// z axis pointing down into the hull, behind a port surface; one bay at the centre.
			scratch.Write("stations/dock_ring.json", R"({"model": "dock_ring", "type": "orbital", "angular_velocity": 0.08,
				"parking_distance": 5000, "parking_gap_size": 500, "custom_only": true})");
			scratch.Write("models/dock_ring/dock_ring.model",
				"material hull\ndiffuse 0.5 0.5 0.5\nlod 1000\nmesh dock_ring.dae\ncollision dock_ring_coll.obj\n");
			scratch.Write("models/dock_ring/dock_ring.dae",
				Dae(60, 30, 60, BoxGeometry("port-geo", 12, 0.5, 12),
					Node("entrance_port1", vector3d(0, 30, 0), 90.0) + Node("loc_bay1_p1_s5_40_b1", vector3d(0, 0, 0)) +
						Node("collision_port1", vector3d(0, 30.5, 0), 0.0, "port-geo")));
			scratch.Write("models/dock_ring/dock_ring_coll.obj", BoxObj(60, 30, 60));

			// A deck 60 x 10 x 60 m with one pad on top, its port right on the pad.
			scratch.Write("stations/dock_pad.json", R"({"model": "dock_pad", "type": "surface", "custom_only": true})");
			scratch.Write("models/dock_pad/dock_pad.model",
				"material hull\ndiffuse 0.5 0.5 0.5\nlod 1000\nmesh dock_pad.dae\ncollision dock_pad_coll.obj\n");
			scratch.Write("models/dock_pad/dock_pad.dae",
				Dae(30, 5, 30, BoxGeometry("pad-geo", 12, 0.5, 12),
					Node("entrance_port1", vector3d(0, 6, 0)) + Node("loc_pada_p1_s5_40_b1", vector3d(0, 6, 0)) +
						Node("collision_pad1", vector3d(0, 5.5, 0), 0.0, "pad-geo")));
			scratch.Write("models/dock_pad/dock_pad_coll.obj", BoxObj(30, 5, 30));

			// A deck whose one pad belongs to a port it lacks: no ship is ever granted that bay, but a
			// saved game may hold one in it.
			scratch.Write("stations/dock_stray.json", R"({"model": "dock_stray", "type": "surface", "custom_only": true})");
			scratch.Write("models/dock_stray/dock_stray.model",
				"material hull\ndiffuse 0.5 0.5 0.5\nlod 1000\nmesh dock_stray.dae\ncollision dock_pad_coll.obj\n");
			scratch.Write("models/dock_stray/dock_stray.dae",
				Dae(30, 5, 30, "", Node("entrance_port1", vector3d(0, 6, 0)) + Node("loc_pada_p2_s5_40_b1", vector3d(0, 6, 0))));
			scratch.Write("models/dock_stray/dock_pad_coll.obj", BoxObj(30, 5, 30));

			FileSystem::gameDataFiles.PrependSource(&source);
			ASSERT_TRUE(ShipType::Load());
			SpaceStation::Init();
			ASSERT_NE(SpaceStationType::FindByName("dock_ring"), nullptr);
			ASSERT_NE(SpaceStationType::FindByName("dock_pad"), nullptr);
		}
		void TearDown() override
		{
			space.reset();
			SpaceStation::Uninit();
			ShipFixture::TearDown();
			FileSystem::gameDataFiles.RemoveSource(&source);
		}

		SpaceStation *AddStation(const std::string &type, FrameId frame, const vector3d &pos = vector3d(0.0))
		{
			if (!space)
				MakeSpace();
			const SpaceStationType *stationType = SpaceStationType::FindByName(type);
			EXPECT_NE(stationType, nullptr) << type;
			const bool orbital = stationType && !stationType->IsSurface();
			auto sb = RefCountedPtr<SystemBody>(new SystemBody(SystemPath(3, 4, 5, 0, 1), nullptr));
			sb->name = "Port";
			sb->type = orbital ? SystemBody::TYPE_STARPORT_ORBITAL : SystemBody::TYPE_STARPORT_SURFACE;
			sb->seed = 3;
			sb->spaceStationType = type;
			sbodies.push_back(sb);
			auto *station = new SpaceStation(sb.Get());
			station->SetFrame(frame);
			station->SetPosition(pos);
			space->AddBody(station);
			return station;
		}
		// A planet in its own frame; a turning one sits in a rotating child of that frame, as the
		// system's planets do.
		AirPlanet *AddPlanet(double radius, double mass, double pressure, bool rotating = false)
		{
			if (!space)
				MakeSpace();
			const FrameId f = Frame::CreateFrame(space->GetRootFrame(), "planet",
				rotating ? Frame::FLAG_HAS_ROTATING_CHILD : Frame::FLAG_DEFAULT, 4.0 * radius);
			auto *planet = new AirPlanet(radius, mass, pressure);
			Frame::GetFrame(f)->SetBodies(nullptr, planet);
			FrameId home = f;
			if (rotating) {
				home = Frame::CreateFrame(f, "planet turning", Frame::FLAG_ROTATING, 2.0 * radius);
				Frame::GetFrame(home)->SetBodies(nullptr, planet);
				Frame::GetFrame(home)->SetAngSpeed(2.0 * M_PI / 86400.0);
			}
			planet->SetFrame(home);
			space->AddBody(planet);
			return planet;
		}

		// What one docking flight went through, step by step, until the command ended.
		struct Flight {
			std::vector<int32_t> states; // the command's states, each change once
			std::vector<DockStage> stages; // the bay's stages, each change once
			bool childBeforeClearance = false; // a fly-to child ran while no bay was held
			bool gearDownOnLeavingLineUp = true;
			vector3d finalDockPos, finalUpDir; // as the last state read them
			int steps = 0;
		};
		Flight Fly(Ship *ship, SpaceStation *station, int maxSteps)
		{
			Flight f;
			for (int i = 0; i < maxSteps && ship->GetAICommand(); ++i) {
				auto *dock = static_cast<AICmdDock *>(ship->GetAICommand());
				const int32_t before = dock->GetState();
				Step();
				f.steps = i + 1;
				const int bay = station->GetMyDockingPort(ship);
				if (bay >= 0) {
					const DockStage st = station->GetShipDocking()[bay].stage;
					if (f.stages.empty() || f.stages.back() != st)
						f.stages.push_back(st);
				}
				if (!ship->GetAICommand())
					break;
				const int32_t s = dock->GetState();
				if (before == AICmdDock::kLineUp && s != AICmdDock::kLineUp)
					f.gearDownOnLeavingLineUp = f.gearDownOnLeavingLineUp && ship->GetWheelState() == 1.0f;
				if (f.states.empty() || f.states.back() != s) {
					f.states.push_back(s);
					if (s == AICmdDock::kSteerIn) {
						f.finalDockPos = dock->GetDockPos();
						f.finalUpDir = dock->GetDockUpDir();
					}
				}
				if (bay < 0 && dock->GetChild() && dock->GetChild()->GetType() == ShipAICmdName::CMD_FLYTO)
					f.childBeforeClearance = true;
			}
			return f;
		}

		// What every finished flight to a bay shows: docked there, with the command's whole course.
		void ExpectDockedAfter(const Flight &f, const Ship *ship, const SpaceStation *station)
		{
			EXPECT_EQ(completed, std::vector<std::string> { "NONE" });
			EXPECT_EQ(ship->GetFlightState(), ShipFlightState::DOCKED);
			EXPECT_EQ(ship->GetDockedWith(), station);
			EXPECT_TRUE(f.childBeforeClearance);
			EXPECT_TRUE(f.gearDownOnLeavingLineUp);
			EXPECT_EQ(f.states, kStatesSeen);
		}

		TestSupport::TempDir scratch;
		FileSystem::FileSourceFS source { scratch.Path() };
		std::vector<RefCountedPtr<SystemBody>> sbodies;
		std::vector<std::string> completed;
	};

} // namespace

TEST_F(AIDockTests, AnAIShipDocksAtASpinningOrbitalStationFromTwentyKilometres)
{
	SpaceStation *station = AddStation("dock_ring", MakeSpace().GetRootFrame());
	Ship *ship = AddShip("barge", vector3d(12000.0, 5000.0, 15000.0));
	ASSERT_GT(ship->GetPositionRelTo(station).Length(), 19000.0);
	ship->AIDockWith(station);
	ASSERT_NE(dynamic_cast<AICmdDock *>(ship->GetAICommand()), nullptr);

	const Flight f = Fly(ship, station, 60 * 600);
	ASSERT_EQ(ship->GetAICommand(), nullptr) << "still flying after " << f.steps << " steps";
	ExpectDockedAfter(f, ship, station);
	// The port on the spin axis stays put as the station turns; the way up is the port's y reversed.
	EXPECT_NEAR((f.finalDockPos - vector3d(0.0, 30.0, 0.0)).Length(), 0.0, 1e-5);
	EXPECT_NEAR((f.finalUpDir - vector3d(0.0, 0.0, -1.0)).Length(), 0.0, 1e-6); // the tag's turn in floats
	// The port surface handed the ship to the station's animated stages, no checks made.
	EXPECT_EQ(f.stages, (std::vector<DockStage> { DockStage::CLEARANCE_GRANTED, DockStage::DOCK_ANIMATION_1, DockStage::DOCK_ANIMATION_2, DockStage::LEVELING, DockStage::REPOSITION, DockStage::DOCKED }));
	EXPECT_EQ(CountEvents("onDockingClearanceGranted"), 1);
	EXPECT_EQ(CountEvents("onShipDocked"), 1);
	EXPECT_EQ(CountEvents("onDockingClearanceDenied"), 0);
	EXPECT_EQ(ship->GetPropulsion()->GetLinThrusterState(), vector3d(0.0));
	EXPECT_EQ(ship->GetPropulsion()->GetFuelReserve(), 0.0); // the whole tank was let go near the port
	EXPECT_EQ(ship->GetPercentHull(), 100.0f); // no bump on the way in
}

TEST_F(AIDockTests, AnAIShipLandsOnASurfacePadFromTwentyKilometres)
{
	// On its own, on top of a planet whose pull (3 m/s²) the steering has to allow for, and on
	// such a planet turning once in a day in the rotating frame its stations live in.
	constexpr double kRadius = 1e6;
	constexpr double kPull = 3.0 * kRadius * kRadius / kG;
	struct Case {
		const char *name;
		double planetMass;
		bool rotating;
	};
	for (const Case &c : { Case { "on its own", 0.0, false }, Case { "on a planet", kPull, false },
			 Case { "on a turning planet", kPull, true } }) {
		SCOPED_TRACE(c.name);
		const double planetMass = c.planetMass;
		space.reset();
		context.space = nullptr;
		Frame::DeleteFrames();
		MakeSpace();
		events.clear();
		completed.clear();
		FrameId frame = space->GetRootFrame();
		vector3d base(0.0);
		if (planetMass > 0.0) {
			frame = AddPlanet(kRadius, planetMass, 0.5, c.rotating)->GetFrame();
			base = vector3d(0.0, kRadius, 0.0);
		}
		SpaceStation *station = AddStation("dock_pad", frame, base);
		ASSERT_TRUE(station->IsGroundStation());
		Ship *ship = AddShip("barge");
		ship->SetFrame(frame);
		ship->SetPosition(base + vector3d(-20000.0, 1500.0, 2000.0));
		ship->AIDockWith(station);

		const Flight f = Fly(ship, station, 60 * 600);
		ASSERT_EQ(ship->GetAICommand(), nullptr) << "still flying after " << f.steps << " steps";
		ExpectDockedAfter(f, ship, station);
		// The last point sits the landing height + 0.1 m back along the port's z axis (the barge
		// has no landing tag: 0.1 m); the way up is the port's own.
		EXPECT_EQ(ship->GetLandingHeight(), 0.0);
		EXPECT_NEAR((f.finalDockPos - (base + vector3d(0.0, 6.0, -0.1))).Length(), 0.0, 1e-9);
		EXPECT_NEAR((f.finalUpDir - vector3d(0.0, 1.0, 0.0)).Length(), 0.0, 1e-9);
		// The pad caught it upright, gear down and slow: straight to touchdown.
		EXPECT_EQ(f.stages, (std::vector<DockStage> { DockStage::CLEARANCE_GRANTED, DockStage::LEVELING, DockStage::REPOSITION, DockStage::DOCKED }));
		EXPECT_EQ(ship->GetPercentHull(), 100.0f);
		EXPECT_EQ(CountEvents("onShipDocked"), 1);
		const matrix4x4d pad = station->GetBayTransform(0);
		EXPECT_NEAR(ship->GetOrient().VectorY().Dot(pad.GetOrient().VectorY()), 1.0, 1e-9);
	}
}

TEST_F(AIDockTests, AShippedShipDocksAtTheShippedOrbitalStationFromTwentyKilometres)
{
	SpaceStation *station = AddStation("ringport", MakeSpace().GetRootFrame());
	ASSERT_FALSE(station->IsGroundStation());
	Ship *ship = AddShip("kestrel", vector3d(12000.0, 5000.0, 15000.0));
	ASSERT_GT(ship->GetPositionRelTo(station).Length(), 19000.0);
	ship->AIDockWith(station);

	const Flight f = Fly(ship, station, 60 * 600);
	ASSERT_EQ(ship->GetAICommand(), nullptr) << "still flying after " << f.steps << " steps";
	ExpectDockedAfter(f, ship, station);
	EXPECT_EQ(station->GetMyDockingPort(ship), 0); // the first bay that takes a kestrel
	// Port 1 sits on the spin axis on top of the hull, its z axis turned down into it.
	EXPECT_NEAR((f.finalDockPos - vector3d(0.0, 30.0, 0.0)).Length(), 0.0, 1e-5);
	EXPECT_NEAR((f.finalUpDir - vector3d(0.0, 0.0, -1.0)).Length(), 0.0, 1e-6);
	// Its port surface handed the ship to the station's animated stages.
	EXPECT_EQ(f.stages, (std::vector<DockStage> { DockStage::CLEARANCE_GRANTED, DockStage::DOCK_ANIMATION_1, DockStage::DOCK_ANIMATION_2, DockStage::LEVELING, DockStage::REPOSITION, DockStage::DOCKED }));
	EXPECT_EQ(CountEvents("onShipDocked"), 1);
	EXPECT_EQ(CountEvents("onDockingClearanceDenied"), 0);
	EXPECT_EQ(ship->GetPercentHull(), 100.0f);
}

TEST_F(AIDockTests, AShippedShipLandsAtTheShippedSurfaceStationFromTwentyKilometres)
{
	// On a planet turning once in a day, pulling 3 m/s², with thin air, in the rotating frame
	// its stations live in.
	constexpr double kRadius = 1e6;
	const FrameId frame = AddPlanet(kRadius, 3.0 * kRadius * kRadius / kG, 0.5, true)->GetFrame();
	const vector3d base(0.0, kRadius, 0.0);
	SpaceStation *station = AddStation("groundport", frame, base);
	ASSERT_TRUE(station->IsGroundStation());
	Ship *ship = AddShip("kestrel");
	ship->SetFrame(frame);
	ship->SetPosition(base + vector3d(-20000.0, 1500.0, 2000.0));
	ship->AIDockWith(station);

	const Flight f = Fly(ship, station, 60 * 600);
	ASSERT_EQ(ship->GetAICommand(), nullptr) << "still flying after " << f.steps << " steps";
	ExpectDockedAfter(f, ship, station);
	EXPECT_EQ(station->GetMyDockingPort(ship), 0); // pad a, port 1's one bay
	// Port 1's entrance lies on pad a's top; the last point is the landing height + 0.1 m back
	// along its z axis, and the way up is its own.
	const double back = ship->GetLandingHeight() + 0.1;
	EXPECT_NEAR((f.finalDockPos - (base + vector3d(-25.0, 6.0, -back))).Length(), 0.0, 1e-9);
	EXPECT_NEAR((f.finalUpDir - vector3d(0.0, 1.0, 0.0)).Length(), 0.0, 1e-9);
	EXPECT_EQ(f.stages, (std::vector<DockStage> { DockStage::CLEARANCE_GRANTED, DockStage::LEVELING, DockStage::REPOSITION, DockStage::DOCKED }));
	EXPECT_EQ(ship->GetPercentHull(), 100.0f);
	EXPECT_EQ(CountEvents("onShipDocked"), 1);
	const matrix4x4d pad = station->GetBayTransform(0);
	EXPECT_NEAR(ship->GetOrient().VectorY().Dot(pad.GetOrient().VectorY()), 1.0, 1e-9);
}

TEST_F(AIDockTests, RefusalsEndAtTheFirstStepWithTheirMessage)
{
	struct Case {
		const char *name;
		const char *stationType;
		double planetMass; // 0: no planet, the station in the root frame
		double pressure;
		const char *ship;
		const char *message;
	};
	// The barge stands 2 atmospheres and climbs at 1e6 N over its 60 t; the kestrel is smaller
	// than the scratch ring's one bay (from 5 m).
	const Case cases[] = {
		{ "air too thick on the surface", "dock_pad", 1e20, 3.0, "barge", "PRESS_TOO_HIGH" },
		{ "gravity beyond the upward thrust", "dock_ring", 2e24, 0.0, "barge", "GRAV_TOO_HIGH" },
		{ "no bay takes the ship", "dock_ring", 0.0, 0.0, "kestrel", "REFUSED_PERM" },
		{ "thin air and weak gravity: no refusal", "dock_pad", 1e20, 1.0, "barge", nullptr },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		space.reset();
		context.space = nullptr;
		Frame::DeleteFrames();
		MakeSpace();
		events.clear();
		completed.clear();
		constexpr double kRadius = 1e6;
		FrameId frame = space->GetRootFrame();
		vector3d at(0.0);
		if (c.planetMass > 0.0) {
			frame = AddPlanet(kRadius, c.planetMass, c.pressure)->GetFrame();
			at = vector3d(0.0, 1.1 * kRadius, 0.0);
		}
		SpaceStation *station = AddStation(c.stationType, frame, at);
		Ship *ship = AddShip(c.ship);
		ship->SetFrame(frame);
		ship->SetPosition(at + vector3d(0.0, 5000.0, 0.0));
		ship->AIDockWith(station);
		auto *dock = dynamic_cast<AICmdDock *>(ship->GetAICommand());
		ASSERT_NE(dock, nullptr);
		Step();
		if (!c.message) {
			EXPECT_TRUE(completed.empty());
			EXPECT_EQ(dock->GetTarget(), station);
			EXPECT_EQ(ship->GetAICommand(), dock);
			EXPECT_EQ(station->GetMyDockingPort(ship), 0); // within 16 km: clearance asked and held
			continue;
		}
		EXPECT_EQ(ship->GetAICommand(), nullptr);
		EXPECT_EQ(completed, std::vector<std::string> { c.message });
		EXPECT_EQ(ship->GetAIMessage(), int32_t(ShipAIError::NONE));
		EXPECT_EQ(station->GetMyDockingPort(ship), -1);
		if (std::string(c.message) == "REFUSED_PERM")
			EXPECT_EQ(EventArgs("onDockingClearanceDenied"), std::vector<Body::EventArg> { std::string("NoBaysAvailable") });
		else
			EXPECT_EQ(CountEvents("onDockingClearanceDenied"), 0); // refused before asking
	}
	// Sanity of the gravity case: the station's pull beats the barge's upward acceleration.
	Ship probe("barge");
	EXPECT_GT(kG * 2e24 / (1.1e6 * 1.1e6), double(probe.GetPropulsion()->GetThrust(THRUSTER_UP)) / probe.GetMass());
	EXPECT_LT(kG * 1e20 / (1.1e6 * 1.1e6), double(probe.GetPropulsion()->GetThrust(THRUSTER_UP)) / probe.GetMass());
}

TEST_F(AIDockTests, AShipDockedWithTheTargetEndsAtOnceAndOneDockedElsewhereUndocksFirst)
{
	SpaceStation *pad = AddStation("dock_pad", MakeSpace().GetRootFrame());
	SpaceStation *ring = AddStation("dock_ring", space->GetRootFrame(), vector3d(0.0, 0.0, 10000.0));
	Ship *ship = AddShip("barge");
	ship->SetDockedWith(pad, 0);
	ASSERT_EQ(ship->GetFlightState(), ShipFlightState::DOCKED);

	ship->AIDockWith(pad);
	Step();
	EXPECT_EQ(ship->GetAICommand(), nullptr);
	EXPECT_EQ(completed, std::vector<std::string> { "NONE" });
	EXPECT_EQ(ship->GetDockedWith(), pad);

	completed.clear();
	ship->AIDockWith(ring);
	Step();
	EXPECT_EQ(ship->GetFlightState(), ShipFlightState::FLYING); // the pad launched it
	EXPECT_EQ(ship->GetDockedWith(), nullptr);
	ASSERT_NE(ship->GetAICommand(), nullptr);
	EXPECT_TRUE(completed.empty());
	EXPECT_EQ(ring->GetMyDockingPort(ship), -1); // nothing asked yet
}

TEST_F(AIDockTests, ADockingFlightWithItsFlyToChildSavesLoadsSavesTheSameAndResumes)
{
	SpaceStation *station = AddStation("dock_ring", MakeSpace().GetRootFrame());
	Ship *ship = AddShip("barge", vector3d(12000.0, 5000.0, 15000.0));
	ship->AIDockWith(station);
	// Into the flight to the first approach point.
	for (int i = 0; i < 60 * 300; ++i) {
		const auto *dock = static_cast<const AICmdDock *>(ship->GetAICommand());
		if (dock->GetState() == AICmdDock::kFlyToFirstPoint && dock->GetChild())
			break;
		Step();
	}
	auto *dock = static_cast<AICmdDock *>(ship->GetAICommand());
	ASSERT_EQ(dock->GetState(), AICmdDock::kFlyToFirstPoint);

	space->RebuildBodyIndex(); // as saving the world does
	Json first = Json::object();
	dock->SaveToJson(first, space.get());
	const Json &cmd = first["ai_command"];
	EXPECT_EQ(cmd["common_ai_command"]["command_name"], int(ShipAICmdName::CMD_DOCK));
	EXPECT_EQ(cmd["state"], AICmdDock::kFlyToFirstPoint);
	EXPECT_EQ(cmd["index_for_target"], space->GetIndexForBody(station));
	// The running child is kept, nested under the common part.
	EXPECT_EQ(cmd["common_ai_command"]["ai_command"]["common_ai_command"]["command_name"], int(ShipAICmdName::CMD_FLYTO));

	AICommand *loaded = AICommand::LoadFromJson(first);
	ASSERT_NE(loaded, nullptr);
	loaded->PostLoadFixup(space.get());
	Json again = Json::object();
	loaded->SaveToJson(again, space.get());
	EXPECT_EQ(again.dump(), first.dump());
	auto *back = dynamic_cast<AICmdDock *>(loaded);
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(back->GetTarget(), station);
	EXPECT_EQ(back->GetBody(), ship);
	ASSERT_NE(back->GetChild(), nullptr);
	EXPECT_EQ(back->GetChild()->GetType(), ShipAICmdName::CMD_FLYTO);

	// The loaded command takes over and still docks.
	ship->SetAICommand(loaded);
	const Flight f = Fly(ship, station, 60 * 600);
	EXPECT_EQ(ship->GetAICommand(), nullptr);
	EXPECT_EQ(ship->GetDockedWith(), station);
	EXPECT_EQ(completed, std::vector<std::string> { "NONE" });
	ASSERT_FALSE(f.stages.empty());
	EXPECT_EQ(f.stages.back(), DockStage::DOCKED);
}

TEST_F(AIDockTests, ASavedDockingCommandThatCannotBeReadIsCorrupt)
{
	SpaceStation *station = AddStation("dock_ring", MakeSpace().GetRootFrame());
	Ship *ship = AddShip("barge", vector3d(0.0, 3000.0, 0.0));
	ship->AIDockWith(station);
	Step();
	space->RebuildBodyIndex();
	Json good = Json::object();
	ship->GetAICommand()->SaveToJson(good, space.get());
	delete AICommand::LoadFromJson(good); // reads as it is
	const std::vector<std::pair<const char *, std::function<void(Json &)>>> edits = {
		{ "a state the approach lacks", [](Json &cmd) { cmd["state"] = 6; } },
		{ "a negative state", [](Json &cmd) { cmd["state"] = -1; } },
		{ "no dock position", [](Json &cmd) { cmd.erase("dock_pos"); } },
		{ "a direction that is no vector", [](Json &cmd) { cmd["dock_dir"] = 3; } },
		{ "no station index", [](Json &cmd) { cmd.erase("index_for_target"); } },
	};
	for (const auto &[name, edit] : edits) {
		SCOPED_TRACE(name);
		Json broken = good;
		edit(broken["ai_command"]);
		EXPECT_THROW(delete AICommand::LoadFromJson(broken), SavedGameCorruptException);
	}
}

TEST_F(AIDockTests, ABayWithoutApproachPointsEndsAsRefusedInsteadOfSteeringAnywhere)
{
	SpaceStation *station = AddStation("dock_stray", MakeSpace().GetRootFrame());
	Ship *ship = AddShip("barge", vector3d(0.0, 3000.0, 0.0));
	// Held in the stray bay, as a saved game could have it.
	station->GetShipDockingForEdit()[0].ship = ship;
	station->GetShipDockingForEdit()[0].stage = DockStage::CLEARANCE_GRANTED;
	ASSERT_EQ(station->GetMyDockingPort(ship), 0);
	ship->AIDockWith(station);
	const vector3d before = ship->GetPosition();
	Step();
	EXPECT_EQ(ship->GetAICommand(), nullptr);
	EXPECT_EQ(completed, std::vector<std::string> { "REFUSED_PERM" });
	EXPECT_LT((ship->GetPosition() - before).Length(), 1.0); // no thrust towards an unread point
}

TEST_F(AIDockTests, TheStatusTextNamesTheStationAndARemovedStationEndsTheCommand)
{
	SpaceStation *station = AddStation("dock_ring", MakeSpace().GetRootFrame());
	station->SetLabel("Hub Nine");
	Ship *ship = AddShip("barge", vector3d(0.0, 40000.0, 0.0));
	ship->AIDockWith(station);
	EXPECT_EQ(ship->AIGetStatusText(), "Dock: target Hub Nine, state 0");
	Step();
	// Far out, the fly-to child speaks for it.
	ASSERT_NE(ship->GetAICommand()->GetChild(), nullptr);
	EXPECT_EQ(ship->AIGetStatusText(), ship->GetAICommand()->GetChild()->GetStatusText());
	EXPECT_EQ(ship->AIGetStatusText().rfind("Intercept: Hub Nine", 0), 0u) << ship->AIGetStatusText();

	space->KillBody(station);
	Step();
	Step();
	EXPECT_EQ(ship->GetAICommand(), nullptr);
	EXPECT_EQ(completed, std::vector<std::string> { "NONE" });
}
