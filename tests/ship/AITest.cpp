// AI commands: the ship's AI step and entry points, the saved command chain, flights to planets
// and positions with their detours and dive recovery, orbits, holding position and formation
// flying, and what each command says of itself and saves.

#include "ShipTestSupport.h"

#include "core/JsonForms.h"
#include "core/SavedGameCorruptException.h"
#include "ship/AICommand.h"
#include "ship/ShipAICmd.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace ShipTest;

namespace {

	// Lets the tests work out the expected effective radius themselves: the distance where the
	// pull kG * mass / r² equals the ship's upward acceleration.
	constexpr double kG = 6.67428e-11;

	// A round planet with mass, living in its own (large) frame under the root.
	class MassivePlanet : public Body, public TerrainSurface {
	public:
		MassivePlanet(double radius, double mass) :
			m_radius(radius),
			m_mass(mass)
		{
			// The physical radius and the terrain height are the same number, so ground level is
			// m_radius from the centre in all directions.
			SetPhysRadius(radius);
		}
		PhysicsObjectType GetType() const override { return PhysicsObjectType::PLANET; }
		// GetType gives a single type, but code asking for a terrain body must be told yes too, so
		// both types are accepted here.
		bool IsType(PhysicsObjectType t) const override
		{
			return t == PhysicsObjectType::PLANET || t == PhysicsObjectType::TERRAINBODY;
		}
		double GetMass() const override { return m_mass; }
		// The direction is ignored and the greatest feature radius below equals this height: the
		// surface has no hills to allow for.
		double GetTerrainHeight(const vector3d &) const override { return m_radius; }
		double GetMaxFeatureRadius() const override { return m_radius; }
		void Render(Graphics::Renderer *, const Camera *, const vector3d &, const matrix4x4d &) override {}

	private:
		double m_radius;
		double m_mass;
	};

	// Fixture that records command completions. The tests build a world, give a ship a command,
	// step, and then compare `completed` with what they expect.
	class AITests : public ShipFixture {
	protected:
		void SetUp() override
		{
			ShipFixture::SetUp();
			// The message is copied into a std::string, so the record doesn't depend on the hook's
			// character pointer staying valid.
			Ship::GetHooks().aiCompleted.Fill("AITest", [this](Ship *ship, const char *message) {
				completed.emplace_back(ship, message);
			});
		}
		// Puts a planet in a child frame of the root and makes it that frame's body. Tests then
		// place ships in this frame with coordinates measured from the planet's centre, so (0, 0,
		// 6e6) is 6,000 km from it.
		MassivePlanet *AddPlanet(double r, double mass, double frameRadius)
		{
			// The root frame is needed as the parent just below, so a world has to exist first.
			if (!space)
				MakeSpace();
			const FrameId f = Frame::CreateFrame(space->GetRootFrame(), "planet", Frame::FLAG_DEFAULT, frameRadius);
			auto *planet = new MassivePlanet(r, mass);
			planet->SetFrame(f);
			// This link lets the path checks find the planet from the ship's frame; in a frame
			// without a body AICheckCollision reports a clear path.
			Frame::GetFrame(f)->SetBodies(nullptr, planet);
			space->AddBody(planet);
			return planet;
		}
		// The frame is set before the position because `pos` is meant in that frame's coordinates.
		Ship *AddShipIn(FrameId frame, const vector3d &pos)
		{
			Ship *ship = AddShip("kestrel");
			ship->SetFrame(frame);
			ship->SetPosition(pos);
			return ship;
		}
		// Steps until the ship's command has ended, at most maxSteps; the steps taken.
		int StepUntilDone(Ship *ship, int maxSteps, float step)
		{
			for (int i = 0; i < maxSteps; ++i) {
				// Checked before stepping, so a ship without a command gives 0. A command that
				// ends on the very last allowed step still gives maxSteps, which is why callers
				// assert a result below the limit.
				if (!ship->GetAICommand())
					return i;
				Step(step);
			}
			return maxSteps;
		}
		// Completions in the order they came, kept for the whole test. Tests that run several
		// cases in one body must clear it between them.
		std::vector<std::pair<Ship *, std::string>> completed;
	};

	// A saved ship object with the given "ai_command" member, for the loader.
	Json ShipObjWith(const Json &aiCommand)
	{
		Json obj = Json::object();
		obj["ai_command"] = aiCommand;
		return obj;
	}

	// Builds the block shared by all saved commands. A child command is nested inside its parent's
	// block, so a chain has to be built from the innermost command outwards. In these tests name 2
	// is a flight and 6 is holding position.
	Json Common(int name, uint32_t body, const Json *child = nullptr)
	{
		Json c = Json::object();
		c["command_name"] = name;
		c["index_for_body"] = body;
		c["is_flyto"] = false;
		if (child)
			c["ai_command"] = *child;
		return c;
	}

	// A complete saved flight that the tests can spoil one member at a time. Target index 0 names
	// no body, frame 0 is the root, and -6 is the state a flight has before its first step.
	Json SavedFlyTo(uint32_t body)
	{
		Json f = Json::object();
		f["common_ai_command"] = Common(2, body);
		f["index_for_target"] = 0u;
		f["dist"] = 0.0;
		f["target_frame"] = 0u;
		JsonUtils::VectorToJson(f["pos_off"], vector3d(1000.0, 2000.0, 3000.0));
		f["end_vel"] = 0.0;
		f["tangent"] = false;
		f["state"] = -6;
		f["suicide_recovery"] = false;
		return f;
	}

} // namespace

TEST_F(AITests, AnEndedCommandIsDroppedWithOneCompletionNamingTheMessage)
{
	Ship *ship = AddShip();
	// A flight with neither a target nor a frame ends on its first step.
	ship->SetAICommand(new AICmdFlyTo(ship, kNoFrame, vector3d(0.0), 0.0, false));
	// The message is set before the step because the completion reports whatever the ship holds
	// when the command ends. The step then puts it back to NONE, so it can't leak into the next
	// command's completion.
	ship->SetAIMessage(int32_t(ShipAIError::REFUSED_PERM));
	EXPECT_TRUE(ship->AITimeStep(1.0f / 60.0f));
	EXPECT_EQ(ship->GetAICommand(), nullptr);
	ASSERT_EQ(completed.size(), 1u);
	EXPECT_EQ(completed[0].first, ship);
	EXPECT_EQ(completed[0].second, "REFUSED_PERM");
	EXPECT_EQ(ship->GetAIMessage(), int32_t(ShipAIError::NONE));

	// Without a command a computer-flown ship coasts.
	ship->GetPropulsion()->SetLinThrusterState(vector3d(0.0, 0.0, -1.0));
	// The thruster was set to full just before, so reading zero afterwards shows that the step
	// itself cleared it. False means that no command ended here, and no second completion may be
	// recorded.
	EXPECT_FALSE(ship->AITimeStep(1.0f / 60.0f));
	EXPECT_EQ(ship->GetPropulsion()->GetLinThrusterState(), vector3d(0.0));
	EXPECT_EQ(completed.size(), 1u);
	EXPECT_EQ(ship->AIGetStatusText(), "AI inactive");
}

// The command used here would end on its first step if it ran. That it is still there afterwards
// shows that the lock stopped the step before the command was reached.
TEST_F(AITests, TheLaunchLockHoldsTheCommandAndTheDeceleratingFlag)
{
	Ship *ship = AddShip();
	ship->SetFlightState(ShipFlightState::DOCKED);
	// Going from docked to flying is what starts the launch lock, so both states are set in this
	// order.
	ship->SetFlightState(ShipFlightState::FLYING);
	ASSERT_GT(ship->GetLaunchLockTimeout(), 0.0f);
	ship->SetAICommand(new AICmdFlyTo(ship, kNoFrame, vector3d(0.0), 0.0, false));
	// Set after the command, since giving a ship a new command clears this flag.
	ship->SetDecelerating(true);
	ship->AITimeStep(1.0f / 60.0f);
	EXPECT_NE(ship->GetAICommand(), nullptr);
	EXPECT_TRUE(ship->IsDecelerating());
	EXPECT_TRUE(completed.empty());
}

TEST_F(AITests, EntryPointsBuildTheirCommandsAndSetTheFuelReserve)
{
	Ship *ship = AddShip();
	Ship *leader = AddShip("kestrel", vector3d(50000.0, 0.0, 0.0));

	// The reserve depends on the fuel left: 0.8 gives 0.25, while 0.3 below gives only 0.15, so a
	// low tank isn't held back by the full reserve.
	ship->GetPropulsion()->SetFuel(0.8);
	ship->AIFlyTo(leader);
	EXPECT_DOUBLE_EQ(ship->GetPropulsion()->GetFuelReserve(), 0.25);
	// Flying to another ship becomes a formation with it, while no target gives a plain flight.
	// The nose points along -z, so the offset is one kilometre to the left of the leader and one
	// behind.
	auto *formation = dynamic_cast<AICmdFormation *>(ship->GetAICommand());
	ASSERT_NE(formation, nullptr);
	EXPECT_EQ(formation->GetLeader(), leader);
	EXPECT_EQ(formation->GetOffset(), vector3d(-1000.0, 0.0, 1000.0));

	ship->GetPropulsion()->SetFuel(0.3);
	ship->SetDecelerating(true);
	ship->AIFlyTo(nullptr);
	EXPECT_DOUBLE_EQ(ship->GetPropulsion()->GetFuelReserve(), 0.15);
	EXPECT_FALSE(ship->IsDecelerating()); // replacing the command clears it
	ASSERT_NE(dynamic_cast<AICmdFlyTo *>(ship->GetAICommand()), nullptr);

	// 0.5 is neither of the reserves set above, so finding it unchanged proves that holding
	// position didn't write one.
	ship->GetPropulsion()->SetFuelReserve(0.5);
	ship->AIHoldPosition();
	EXPECT_EQ(ship->GetPropulsion()->GetFuelReserve(), 0.5); // holding leaves the reserve
	EXPECT_EQ(ship->GetAICommand()->GetType(), ShipAICmdName::CMD_HOLDPOSITION);
	EXPECT_EQ(ship->AIGetStatusText(), "AI state unknown");
	EXPECT_FALSE(ship->AIIsAttacking(leader));
}

// The chain is two hold-position commands around a flight. It is checked first on its own as JSON
// and then as part of a whole saved world.
TEST_F(AITests, ASavedChainOfThreeCommandsLoadsAndSavesUnchanged)
{
	Ship *ship = AddShip();
	SaveText(); // numbers the bodies
	// Body indexes exist once a save has numbered the bodies. Index 0 stands for no body, so the
	// ship's must be greater for the chain to name it.
	const uint32_t index = space->GetIndexForBody(ship);
	ASSERT_GT(index, 0u);
	const Json flyTo = SavedFlyTo(index);
	Json middle = Json::object();
	middle["common_ai_command"] = Common(6, index, &flyTo);
	Json top = Json::object();
	top["common_ai_command"] = Common(6, index, &middle);
	ship->SetAICommand(AICommand::LoadFromJson(ShipObjWith(top)));
	// Loading leaves bodies as saved indexes. This second pass ties them to the bodies of the
	// world and has to come before the command is saved or stepped.
	ship->GetAICommand()->PostLoadFixup(space.get());

	Json saved = Json::object();
	ship->GetAICommand()->SaveToJson(saved, space.get());
	EXPECT_EQ(saved["ai_command"], top);
	// Walks down through both parents to the innermost command, to show that the third level
	// wasn't cut off or flattened.
	const Json &bottom = saved["ai_command"]["common_ai_command"]["ai_command"]["common_ai_command"]["ai_command"];
	EXPECT_EQ(bottom["common_ai_command"]["command_name"], 2);
	vector3d posOff;
	JsonUtils::JsonToVector(posOff, bottom["pos_off"]);
	EXPECT_EQ(posOff, vector3d(1000.0, 2000.0, 3000.0));

	// Through the whole world: saved, loaded and saved again, byte for byte.
	const std::string first = Reload();
	EXPECT_NE(first.find("\"command_name\":6"), std::string::npos);
	EXPECT_EQ(SaveText(), first);
}

// Damaged saves must raise SavedGameCorruptException, while an absent or unknown command loads as
// none. The difference matters: the first stops the load, the second leaves the ship without a
// command.
TEST_F(AITests, SavedCommandsThatCannotBeReadAreCorrupt)
{
	MakeSpace(); // its root frame is the one the saved flight aims at
	// Each case starts from this valid flight and spoils one thing, so a throw can have just one
	// cause.
	const Json good = SavedFlyTo(1);
	std::vector<std::pair<std::string, Json>> cases;
	{
		Json j = good;
		j.erase("index_for_target");
		cases.emplace_back("no index_for_target", j);
	}
	{
		Json j = good;
		j.erase("common_ai_command");
		cases.emplace_back("no common_ai_command", j);
	}
	{
		Json j = good;
		j["common_ai_command"].erase("command_name");
		cases.emplace_back("no command_name", j);
	}
	{
		Json j = good;
		j["common_ai_command"].erase("is_flyto");
		cases.emplace_back("no is_flyto", j);
	}
	{
		Json j = good;
		j["dist"] = "far";
		cases.emplace_back("dist of the wrong kind", j);
	}
	{
		Json j = good;
		j["pos_off"] = 7;
		cases.emplace_back("pos_off of the wrong kind", j);
	}
	{
		Json j = good;
		// A negative index must be refused and not wrap round to a large unsigned number.
		j["index_for_target"] = -3;
		cases.emplace_back("negative index", j);
	}
	{
		// Every step would read the frame, as a body's saved frame is read.
		Json j = good;
		// Frames are numbered from 0, so the count itself is the first number past the end.
		j["target_frame"] = uint32_t(Frame::GetFrameCount());
		cases.emplace_back("a target frame beyond the frames", j);
	}
	{
		// A chain of hold-position commands far deeper than any command builds.
		Json j = good;
		// Each turn wraps the chain built so far in one more parent. Common copies `j` into the
		// new object, so `j` can be replaced straight afterwards.
		for (int i = 0; i < 200; ++i) {
			Json parent = Json::object();
			parent["common_ai_command"] = Common(6, 1, &j);
			j = std::move(parent);
		}
		cases.emplace_back("a chain nested 200 deep", std::move(j));
	}
	for (const auto &[what, aiCommand] : cases) {
		SCOPED_TRACE(what);
		// The delete matters only if the loader fails to throw: the returned command is then freed
		// and not leaked.
		EXPECT_THROW(delete AICommand::LoadFromJson(ShipObjWith(aiCommand)), SavedGameCorruptException);
	}

	// An unknown command number is no command; no member is none.
	Json unknown = good;
	unknown["common_ai_command"]["command_name"] = 9;
	EXPECT_EQ(AICommand::LoadFromJson(ShipObjWith(unknown)), nullptr);
	EXPECT_EQ(AICommand::LoadFromJson(Json::object()), nullptr);
	// A value that isn't an object has no member to look up; it counts as no command and doesn't
	// throw.
	EXPECT_EQ(AICommand::LoadFromJson(Json(5)), nullptr);
	// "suicide_recovery" may be left out.
	Json noRecovery = good;
	noRecovery.erase("suicide_recovery");
	AICommand *cmd = AICommand::LoadFromJson(ShipObjWith(noRecovery));
	ASSERT_NE(cmd, nullptr);
	delete cmd;
}

TEST_F(AITests, AFramePositionFlightSavesDistAsZeroAndReloadsByteIdentically)
{
	Ship *ship = AddShip();
	ship->SetAICommand(new AICmdFlyTo(ship, space->GetRootFrame(), vector3d(1e6, 0.0, 0.0), 0.0, false));
	// The steps put the flight under way, so the save holds a running command and not a freshly
	// built one.
	for (int i = 0; i < 10; ++i)
		Step();
	const std::string first = Reload();
	const Json saved = Json::parse(first);
	// Searched for in the text because JSON comparison treats 0 and 0.0 as equal, while a
	// byte-for-byte comparison does not.
	EXPECT_NE(first.find("\"dist\":0.0"), std::string::npos);
	EXPECT_EQ(SaveText(), first);
	(void)saved;
	// The loaded flight still flies.
	Ship *loaded = nullptr;
	// The reload replaced the world, so the old `ship` pointer must not be used again. This world
	// has one ship, so the type is enough to find it.
	for (Body *b : space->GetBodies())
		if (b->IsType(PhysicsObjectType::SHIP))
			loaded = static_cast<Ship *>(b);
	ASSERT_NE(loaded, nullptr);
	ASSERT_NE(dynamic_cast<AICmdFlyTo *>(loaded->GetAICommand()), nullptr);
	EXPECT_EQ(loaded->GetAICommand()->GetBody(), loaded);
}

// The planet's surface pull is kG * 5e22 / (2e6)², about 0.83 m/s². A ship that can lift more than
// that gets the plain radius of 2e6 as its effective radius, and the flight ends 8e6 from the
// centre.
TEST_F(AITests, AFlightToAPlanetFromFarStopsFourEffectiveRadiiShort)
{
	context.timeAccel = GameContext::TimeAccel::X10;
	// Read after the time acceleration is set, since the step length depends on it. Longer steps
	// keep the number of steps for this long flight down.
	const float step = GameContext::Get().GetTimeStep();
	MassivePlanet *planet = AddPlanet(2e6, 5e22, 1e9);
	Ship *ship = AddShipIn(planet->GetFrame(), vector3d(0.0, 0.0, 1e8));
	ship->AIFlyTo(planet);
	auto *flyTo = dynamic_cast<AICmdFlyTo *>(ship->GetAICommand());
	ASSERT_NE(flyTo, nullptr);
	const double erad = AIGetEffectiveRadius(planet, ship->GetPropulsion());
	const double up = double(ship->GetPropulsion()->GetThrust(THRUSTER_UP)) / ship->GetMass();
	// The effective radius is the larger of the surface and the height at which upward thrust just
	// balances gravity; lower than that the ship couldn't hover.
	EXPECT_DOUBLE_EQ(erad, std::max(2e6, std::sqrt(kG * 5e22 / up)));
	EXPECT_DOUBLE_EQ(flyTo->GetDist(), 4.0 * erad);

	const int steps = StepUntilDone(ship, 400000, step);
	ASSERT_LT(steps, 400000);
	ASSERT_EQ(completed.size(), 1u);
	EXPECT_EQ(completed[0].second, "NONE");
	const double d = ship->GetPositionRelTo(planet).Length();
	// The tolerance is a hundredth of the effective radius, 20 km when that is 2e6.
	EXPECT_NEAR(d, 4.0 * erad, 0.01 * erad);
	EXPECT_LT(ship->GetVelocityRelTo(planet).Length(), 5.0) << steps;
}

// Ship and target lie on opposite sides of the planet, so the straight line runs through its
// centre. The flight should put a fly-around child in front of itself and drop it once the line is
// free.
TEST_F(AITests, APathThroughThePlanetMakesOneDetourThatGoesWhenThePathClears)
{
	MassivePlanet *planet = AddPlanet(2e6, 5e22, 1e9);
	Ship *ship = AddShipIn(planet->GetFrame(), vector3d(0.0, 0.0, 3e7));
	auto *flyTo = new AICmdFlyTo(ship, planet->GetFrame(), vector3d(0.0, 0.0, -3e7), 0.0, false);
	ship->SetAICommand(flyTo);
	const double erad = AIGetEffectiveRadius(planet, ship->GetPropulsion());
	EXPECT_EQ(AICheckCollision(ship, vector3d(0.0, 0.0, -1.0), 6e7, 3e7, erad), 4);

	Step();
	// The state is the path check's answer negated: 4, a path through the planet, becomes -4.
	EXPECT_EQ(flyTo->GetState(), -4);
	AICommand *detour = flyTo->GetChild();
	ASSERT_NE(detour, nullptr);
	auto *around = dynamic_cast<AICmdFlyAround *>(detour);
	ASSERT_NE(around, nullptr);
	// The detour keeps five per cent outside the effective radius; with a radius of 2e6 it goes
	// round at 2.1e6.
	EXPECT_DOUBLE_EQ(around->GetAlt(), 1.05 * erad);
	EXPECT_EQ(around->GetTargMode(), 0);
	Step();
	EXPECT_EQ(flyTo->GetChild(), detour); // one detour, kept while the path is blocked
	EXPECT_EQ(flyTo->GetState(), -4);
	EXPECT_NE(ship->AIGetStatusText().find("FlyTo"), std::string::npos); // the detour's leg

	// Beside the planet the path is clear: the detour goes, the flight resumes.
	ship->SetPosition(vector3d(2e7, 0.0, -2e7));
	ship->SetVelocity(vector3d(0.0));
	Step();
	EXPECT_EQ(flyTo->GetChild(), nullptr);
	EXPECT_EQ(flyTo->GetState(), 1); // still more than 10,000 km away
}

TEST_F(AITests, AShipInsideThePlanetTurnsStraightUpBeforeClimbing)
{
	MassivePlanet *planet = AddPlanet(2e6, 5e22, 1e9);
	// Nose along -z, the ship sits under the surface on the +x axis.
	Ship *ship = AddShipIn(planet->GetFrame(), vector3d(1e6, 0.0, 0.0));
	auto *flyTo = new AICmdFlyTo(ship, planet->GetFrame(), vector3d(0.0, 0.0, 5e7), 0.0, false);
	ship->SetAICommand(flyTo);
	// Calls the AI step directly, so the thruster settings checked below are those of a single
	// decision.
	ship->AITimeStep(1.0f / 60.0f);
	// -1 answers the path check's result 1, a ship below the surface. Straight up is +x here and
	// the nose points along -z, so the ship is 90 degrees off and has to turn first.
	EXPECT_EQ(flyTo->GetState(), -1);
	// Not yet facing up: it asks for no outward speed.
	EXPECT_LE(ship->GetPropulsion()->GetLinThrusterState().LengthSqr(), 1e-12);
	EXPECT_GT(ship->GetPropulsion()->GetAngThrusterState().LengthSqr(), 0.0);
}

TEST_F(AITests, HoldPositionNeverEndsAndSurvivesASave)
{
	Ship *ship = AddShip();
	// Gives the command some speed to cancel; a ship already at rest would pass without any
	// braking.
	ship->SetVelocity(vector3d(5.0, 0.0, 0.0));
	ship->AIHoldPosition();
	for (int i = 0; i < 600; ++i)
		Step();
	EXPECT_TRUE(completed.empty());
	EXPECT_LT(ship->GetVelocity().Length(), 0.01);
	const std::string first = Reload();
	EXPECT_EQ(SaveText(), first);
	int holding = 0;
	for (Body *b : space->GetBodies())
		if (b->IsType(PhysicsObjectType::SHIP)) {
			AICommand *cmd = static_cast<Ship *>(b)->GetAICommand();
			// The && is worked out before the addition, so each ship adds 1 or 0 and a ship
			// without a command is never asked for its type.
			holding += cmd && cmd->GetType() == ShipAICmdName::CMD_HOLDPOSITION;
		}
	EXPECT_EQ(holding, 1);
}

TEST_F(AITests, FormationKeepsItsPlaceInTheLeadersAxesAndEndsWhenTheLeaderGoes)
{
	Ship *leader = AddShip("kestrel", vector3d(0.0));
	leader->SetVelocity(vector3d(0.0, 0.0, -20.0));
	leader->AIHoldPosition(); // not steered; just coasts under the command
	// With its command gone the leader coasts on at 20 m/s, which makes the follower match a
	// moving place.
	leader->CancelAI();
	Ship *ship = AddShip("kestrel", vector3d(8000.0, 3000.0, 0.0));
	ship->AIFlyTo(leader);
	for (int i = 0; i < 60 * 300; ++i)
		Step();
	// The offset is turned by the leader's orientation, because it is given in the leader's own
	// axes and not in the world's.
	const vector3d place = leader->GetPosition() + leader->GetOrient() * vector3d(-1000.0, 0.0, 1000.0);
	EXPECT_LT((ship->GetPosition() - place).Length(), 20.0);
	EXPECT_LT((ship->GetVelocity() - leader->GetVelocity()).Length(), 1.0);
	EXPECT_TRUE(completed.empty());

	// The leader pointer must not be used after this. Two steps follow, to leave time for the body
	// to go and for the command to find that its leader is missing.
	space->KillBody(leader);
	Step();
	Step();
	EXPECT_EQ(ship->GetAICommand(), nullptr);
	ASSERT_EQ(completed.size(), 1u);
	EXPECT_EQ(completed[0].second, "NONE");
}

TEST_F(AITests, AnOrbitForgetsAnObstructorThatLeavesAndEnds)
{
	MassivePlanet *planet = AddPlanet(2e6, 5e22, 1e9);
	Ship *ship = AddShipIn(planet->GetFrame(), vector3d(0.0, 0.0, 6e6));
	ship->AIOrbit(planet, 1.6);
	Step();
	auto *around = dynamic_cast<AICmdFlyAround *>(ship->GetAICommand());
	ASSERT_NE(around, nullptr);
	ASSERT_EQ(around->GetObstructor(), planet);

	// A removal notice as the world gives it (a jump's deleted world gives one for each body).
	ship->NotifyRemoved(planet);
	// The pointer has to be cleared by the notice itself, before any step could follow it to a
	// deleted body. The planet is in fact still in this world, so the lost obstructor alone is
	// what ends the command.
	EXPECT_EQ(around->GetObstructor(), nullptr);
	Step();
	EXPECT_EQ(ship->GetAICommand(), nullptr);
	ASSERT_EQ(completed.size(), 1u);
	EXPECT_EQ(completed[0].second, "NONE");
}

TEST_F(AITests, AFlightToAPointOfAFrameForgetsTheFrameWhenTheFramesAreDeleted)
{
	MassivePlanet *planet = AddPlanet(2e6, 5e22, 1e9);
	Ship *ship = AddShipIn(space->GetRootFrame(), vector3d(0.0, 0.0, 5e8));
	ship->SetAICommand(new AICmdFlyTo(ship, planet->GetFrame(), vector3d(0.0, 0.0, 4e6), 0.0, false));
	Step();
	auto *flight = dynamic_cast<AICmdFlyTo *>(ship->GetAICommand());
	ASSERT_NE(flight, nullptr);
	// Makes sure that the flight really held a frame number, so that kNoFrame below can be put
	// down to the notice.
	ASSERT_EQ(flight->GetTargetFrame(), planet->GetFrame());

	// Told that its world's frames go (its cloud is taken through the player's jump), the
	// flight keeps no frame number and ends at its next step.
	ship->NotifyFramesDeleted();
	EXPECT_EQ(flight->GetTargetFrame(), kNoFrame);
	Step();
	EXPECT_EQ(ship->GetAICommand(), nullptr);
}

TEST_F(AITests, AnOrderedOrbitSettlesAndEnds)
{
	context.timeAccel = GameContext::TimeAccel::X10;
	const float step = GameContext::Get().GetTimeStep();
	MassivePlanet *planet = AddPlanet(2e6, 5e22, 1e9);
	Ship *ship = AddShipIn(planet->GetFrame(), vector3d(0.0, 0.0, 6e6));
	ship->AIOrbit(planet, 1.6);
	auto *around = dynamic_cast<AICmdFlyAround *>(ship->GetAICommand());
	ASSERT_NE(around, nullptr);
	const double alt = around->GetAlt();
	// The factor counts planet radii: 1.6 * 2e6 is 3.2e6. It is raised to the effective radius
	// when that is larger, since the ship couldn't hold itself up lower down.
	EXPECT_DOUBLE_EQ(alt, std::max(1.6 * 2e6, AIGetEffectiveRadius(planet, ship->GetPropulsion())));
	const int steps = StepUntilDone(ship, 100000, step);
	ASSERT_LT(steps, 100000);
	ASSERT_EQ(completed.size(), 1u);
	EXPECT_EQ(completed[0].second, "NONE");
	EXPECT_NEAR(ship->GetPositionRelTo(planet).Length(), alt, 0.05 * alt);
}

TEST_F(AITests, EffectiveRadiiAndPathChecks)
{
	MassivePlanet *planet = AddPlanet(2e6, 5e22, 1e9);
	Ship *ship = AddShipIn(planet->GetFrame(), vector3d(0.0, 0.0, 1e7));
	const Propulsion *prop = ship->GetPropulsion();
	EXPECT_EQ(AIGetEffectiveRadius(nullptr, prop), 0.0);
	// A body that is neither null nor a planet gets its own radius plus a fixed kilometre.
	EXPECT_EQ(AIGetEffectiveRadius(ship, prop), ship->GetPhysRadius() + 1000.0);
	const double erad = AIGetEffectiveRadius(planet, prop);
	const double R = 3e6;
	ASSERT_GT(R, erad * 0.0);
	struct Case {
		const char *what;
		vector3d pos, dir;
		double len, targ;
		int expected;
	};
	// The results are 0 for a clear path, 1 inside the planet, 2 low and not climbing, 3 for a
	// target below R and 4 for a path through R. With R at 3e6, a path of 5e6 from 1e7 stops at
	// 5e6 and is clear, and one of 2e7 runs through. At 2.5e6 the ship is above ground but below
	// R, so its heading decides between 2 and 0.
	const Case cases[] = {
		{ "short path", { 0, 0, 1e7 }, { 0, 0, -1 }, 50.0, 1e7, 0 },
		{ "away from the planet", { 0, 0, 1e7 }, { 0, 0, 1 }, 1e7, 2e7, 0 },
		{ "through the effective radius", { 0, 0, 1e7 }, { 0, 0, -1 }, 2e7, 1e7, 4 },
		{ "stops before the planet", { 0, 0, 1e7 }, { 0, 0, -1 }, 5e6, 1e7, 0 },
		{ "passes beside", { 4e6, 0, 1e7 }, { 0, 0, -1 }, 2e7, 1e7, 0 },
		{ "inside the planet", { 0, 0, 1e6 }, { 0, 0, 1 }, 1e6, 2e7, 1 },
		{ "low and level", { 0, 0, 2.5e6 }, { 1, 0, 0 }, 1e6, 2e7, 2 },
		{ "low and climbing", { 0, 0, 2.5e6 }, { 0, 0, 1 }, 1e6, 2e7, 0 },
		{ "to a low target through the planet", { 0, 0, 1e7 }, { 0, 0, -1 }, 1.2e7, 2.5e6, 3 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ship->SetPosition(c.pos);
		EXPECT_EQ(AICheckCollision(ship, c.dir, c.len, c.targ, R), c.expected);
	}
	// In a frame without a body nothing is in the way.
	ship->SetFrame(space->GetRootFrame());
	ship->SetPosition(vector3d(0.0));
	EXPECT_EQ(AICheckCollision(ship, vector3d(0, 0, -1), 1e7, 1e7, R), 0);
}

TEST_F(AITests, EveryCommandSaysWhatItIsDoing)
{
	MassivePlanet *planet = AddPlanet(2e6, 5e22, 1e9);
	Ship *ship = AddShipIn(space->GetRootFrame(), vector3d(0.0));
	Ship *other = AddShipIn(space->GetRootFrame(), vector3d(0.0, 0.0, -50000.0));
	other->SetLabel("Bravo");
	struct Case {
		const char *what;
		// A maker and not a finished command, so that each command is created just before it is
		// handed to the ship.
		std::function<AICommand *()> make;
		std::string text;
	};
	// The texts give lengths in kilometres and speeds in km/s. The offset (0, 3000, 4000) is 5,000
	// m long and reads 5.0km; an end speed of 300 reads 0.3km/s. An intercept shows the 15 km at
	// which it stops, not the present distance of 50 km.
	const Case cases[] = {
		{ "intercept", [&] { return new AICmdFlyTo(ship, other); }, "Intercept: Bravo, dist 15.0km, state -6" },
		{ "fly to a position",
			[&] { return new AICmdFlyTo(ship, planet->GetFrame(), vector3d(0.0, 3000.0, 4000.0), 300.0, false); },
			"FlyTo: planet, dist 5.0km, endvel 0.3km/s, state -6" },
		{ "fly around", [&] { return new AICmdFlyAround(ship, planet, 4e6, 500.0, 1); },
			"FlyAround: alt 4000.0km, vel 0.5km/s, mode 1" },
		{ "formation", [&] { return new AICmdFormation(ship, other, vector3d(0.0, 0.0, 2000.0)); },
			"Formation: Bravo, dist 2.0km" },
		{ "hold position", [&] { return new AICmdHoldPosition(ship); }, "AI state unknown" },
		{ "kill", [&] { return new AICmdKill(ship, other); }, "AI state unknown" },
		{ "kamikaze", [&] { return new AICmdKamikaze(ship, other); }, "AI state unknown" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ship->SetAICommand(c.make());
		EXPECT_EQ(ship->AIGetStatusText(), c.text);
	}

	// A command running a child says what the child does.
	ship->SetAICommand(new AICmdKill(ship, other));
	Step();
	ASSERT_NE(ship->GetAICommand()->GetChild(), nullptr);
	// Finding the text at position 0 makes this a test of the beginning only. The state number is
	// left open because the child may already have moved on from -6.
	EXPECT_EQ(ship->AIGetStatusText().rfind("Intercept: Bravo, dist 15.0km, state ", 0), 0u) << ship->AIGetStatusText();
}

// Runs each kind of command for a few steps, compares the members it saves, reloads the world, and
// checks both the loaded command and a second save.
TEST_F(AITests, EachCommandSavesItsOwnMembersAndGetsThemBackOnLoading)
{
	struct Case {
		const char *what;
		ShipAICmdName name;
		std::function<AICommand *(Ship *ship, Ship *other)> make;
		// The members the command alone writes, with the values it must write.
		std::function<Json(const AICommand *cmd, uint32_t otherIndex)> members;
		// The loaded command's view of them.
		std::function<void(const AICommand *cmd, const Body *other)> check;
		// The member naming a body that the load does not take back (saved again as 0), if any.
		const char *dropped = nullptr;
	};
	const Case cases[] = {
		{ "intercept", ShipAICmdName::CMD_FLYTO, [](Ship *s, Ship *o) { return new AICmdFlyTo(s, o); },
			[](const AICommand *cmd, uint32_t other) {
				const auto *f = static_cast<const AICmdFlyTo *>(cmd);
				// The state is read from the running command, since the steps before the save may
				// have changed it.
				return Json { { "index_for_target", other }, { "dist", 15000.0 }, { "state", f->GetState() } };
			},
			[](const AICommand *cmd, const Body *other) {
				const auto *f = dynamic_cast<const AICmdFlyTo *>(cmd);
				ASSERT_NE(f, nullptr);
				EXPECT_EQ(f->GetTarget(), other);
				EXPECT_EQ(f->GetDist(), 15000.0);
			} },
		{ "fly around", ShipAICmdName::CMD_FLYAROUND,
			[](Ship *s, Ship *o) { return new AICmdFlyAround(s, o, 40000.0, 120.0, 1); },
			[](const AICommand *, uint32_t other) {
				return Json { { "index_for_obstructor", other }, { "alt", 40000.0 }, { "vel", 120.0 }, { "targ_mode", 1 } };
			},
			[](const AICommand *cmd, const Body *) {
				const auto *f = dynamic_cast<const AICmdFlyAround *>(cmd);
				ASSERT_NE(f, nullptr);
				// A ship owns no frame to go round in: a saved obstructor is only a star, planet or
				// station.
				EXPECT_EQ(f->GetObstructor(), nullptr);
				EXPECT_EQ(f->GetAlt(), 40000.0);
				EXPECT_EQ(f->GetVel(), 120.0);
				EXPECT_EQ(f->GetTargMode(), 1);
			},
			"index_for_obstructor" },
		{ "formation", ShipAICmdName::CMD_FORMATION,
			[](Ship *s, Ship *o) { return new AICmdFormation(s, o, vector3d(-500.0, 250.0, 1500.0)); },
			[](const AICommand *, uint32_t other) {
				Json j { { "index_for_target", other } };
				JsonUtils::VectorToJson(j["pos_off"], vector3d(-500.0, 250.0, 1500.0));
				return j;
			},
			[](const AICommand *cmd, const Body *other) {
				const auto *f = dynamic_cast<const AICmdFormation *>(cmd);
				ASSERT_NE(f, nullptr);
				EXPECT_EQ(f->GetLeader(), other);
				EXPECT_EQ(f->GetOffset(), vector3d(-500.0, 250.0, 1500.0));
			} },
		{ "kill", ShipAICmdName::CMD_KILL, [](Ship *s, Ship *o) { return new AICmdKill(s, o); },
			[](const AICommand *, uint32_t other) { return Json { { "index_for_target", other } }; },
			[](const AICommand *cmd, const Body *other) {
				const auto *f = dynamic_cast<const AICmdKill *>(cmd);
				ASSERT_NE(f, nullptr);
				EXPECT_EQ(f->GetTarget(), other);
				EXPECT_EQ(f->GetAttackTarget(), other);
			} },
		{ "kamikaze", ShipAICmdName::CMD_KAMIKAZE, [](Ship *s, Ship *o) { return new AICmdKamikaze(s, o); },
			[](const AICommand *, uint32_t other) { return Json { { "index_for_target", other } }; },
			[](const AICommand *cmd, const Body *other) {
				const auto *f = dynamic_cast<const AICmdKamikaze *>(cmd);
				ASSERT_NE(f, nullptr);
				EXPECT_EQ(f->GetTarget(), other);
			} },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// The world goes before the frames, so no body is left pointing at a deleted frame.
		// AddShip then starts a new world.
		space.reset();
		Frame::DeleteFrames();
		Ship *ship = AddShip("kestrel", vector3d(0.0));
		ship->SetLabel("Alpha");
		// Sixty kilometres is well beyond the 15 km at which an intercept ends, so the command is
		// still running after the three steps.
		Ship *other = AddShip("kestrel", vector3d(0.0, 0.0, -60000.0));
		other->SetLabel("Bravo");
		ship->SetAICommand(c.make(ship, other));
		for (int i = 0; i < 3; ++i)
			Step();
		ASSERT_NE(ship->GetAICommand(), nullptr);

		SaveText(); // numbers the bodies
		Json saved = Json::object();
		ship->GetAICommand()->SaveToJson(saved, space.get());
		const Json &aiObj = saved["ai_command"];
		EXPECT_EQ(aiObj["common_ai_command"]["command_name"], int(c.name));
		const Json members = c.members(ship->GetAICommand(), space->GetIndexForBody(other));
		for (const auto &[key, value] : members.items())
			EXPECT_EQ(aiObj[key], value) << key;

		// `ship` and `other` belong to the old world and must not be used from here on. The loaded
		// ships are found again by label, which survives the save.
		const std::string first = Reload();
		Ship *loaded = nullptr;
		const Body *loadedOther = nullptr;
		for (Body *b : space->GetBodies()) {
			if (b->GetLabel() == "Alpha")
				loaded = static_cast<Ship *>(b);
			if (b->GetLabel() == "Bravo")
				loadedOther = b;
		}
		ASSERT_NE(loaded, nullptr);
		ASSERT_NE(loadedOther, nullptr);
		ASSERT_NE(loaded->GetAICommand(), nullptr);
		EXPECT_EQ(loaded->GetAICommand()->GetType(), c.name);
		c.check(loaded->GetAICommand(), loadedOther);
		// The second save should equal the first except for a body reference that loading drops.
		// That one member is set to 0 in the first save, and the result is written out again for
		// comparison.
		Json expected = Json::parse(first);
		if (c.dropped)
			for (Json &b : expected["space"]["bodies"])
				if (b["body"]["label"] == "Alpha")
					b["ship"]["ai_command"][c.dropped] = 0u;
		EXPECT_EQ(SaveText(), expected.dump());
	}
}

// The first flight covers 50 km in empty space, the second goes 1,000 km down towards a planet but
// ends 1,000 km above its surface.
TEST_F(AITests, AFlightToAPositionArrivesThereAndStops)
{
	struct Case {
		const char *what;
		bool nearPlanet;
		vector3d from, to;
	};
	const Case cases[] = {
		{ "in empty space", false, { 0.0, 0.0, 0.0 }, { 30000.0, 0.0, -40000.0 } },
		{ "down towards a planet", true, { 0.0, 0.0, 4e6 }, { 0.0, 0.0, 3e6 } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		space.reset();
		Frame::DeleteFrames();
		// Completions of the previous case would otherwise be counted with this one.
		completed.clear();
		context.timeAccel = GameContext::TimeAccel::X10;
		const float step = GameContext::Get().GetTimeStep();
		MakeSpace();
		const FrameId frame = c.nearPlanet ? AddPlanet(2e6, 5e22, 1e9)->GetFrame() : space->GetRootFrame();
		Ship *ship = AddShipIn(frame, c.from);
		ship->SetAICommand(new AICmdFlyTo(ship, frame, c.to, 0.0, false));
		const int steps = StepUntilDone(ship, 100000, step);
		ASSERT_LT(steps, 100000);
		ASSERT_EQ(completed.size(), 1u);
		EXPECT_EQ(completed[0].second, "NONE");
		EXPECT_LT((ship->GetPosition() - c.to).Length(), 1.0);
		EXPECT_LT(ship->GetVelocity().Length(), 1.0);
		// It got there by flying, not by starting there.
		EXPECT_GT(steps, 10);
	}
}

// The target moves sideways at 100 m/s and starts about 201 km away. The ship must match that
// speed as well as close the distance, so both are compared relative to the target.
TEST_F(AITests, AnInterceptOfACoastingShipStopsFifteenKilometresShortAtItsSpeed)
{
	context.timeAccel = GameContext::TimeAccel::X10;
	const float step = GameContext::Get().GetTimeStep();
	Ship *ship = AddShip("kestrel", vector3d(0.0));
	Ship *target = AddShip("kestrel", vector3d(0.0, 20000.0, -200000.0));
	target->SetVelocity(vector3d(100.0, 0.0, 0.0));
	ship->SetAICommand(new AICmdFlyTo(ship, target));
	const int steps = StepUntilDone(ship, 100000, step);
	ASSERT_LT(steps, 100000);
	ASSERT_EQ(completed.size(), 1u);
	EXPECT_EQ(completed[0].second, "NONE");
	const vector3d rel = target->GetPositionRelTo(ship);
	EXPECT_NEAR(rel.Length(), 15000.0, 100.0);
	EXPECT_LT((ship->GetVelocity() - target->GetVelocity()).Length(), 2.0);
	// It ends facing the target.
	EXPECT_GT((-ship->GetOrient().VectorZ()).Dot(rel.Normalized()), std::cos(0.0872664626));
}

// Stopping 3,000 m/s within 50 km takes 3000² / (2 * 50000) = 90 m/s², against 40 m/s² for a
// descent at 2,000 m/s. The first dive must start the recovery, the second must leave it off.
TEST_F(AITests, ADiveTheMainEngineCannotStopInTimeIsPulledOutOfBeforeAnythingElse)
{
	struct Case {
		const char *what;
		vector3d vel;
		bool recovers;
	};
	// 50 km above the ground, bound for the far side of the planet. Braking from 3 km/s straight
	// down within 50 km is beyond the main engine; a slanting 2 km/s is not, and that path is only
	// flown round.
	const Case cases[] = {
		{ "too steep and fast to brake", { 300.0, 0.0, -3000.0 }, true },
		{ "slow enough to brake", { 1000.0, 0.0, -2000.0 }, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		space.reset();
		Frame::DeleteFrames();
		MassivePlanet *planet = AddPlanet(2e6, 5e22, 1e9);
		const double erad = 2e6;
		Ship *ship = AddShipIn(planet->GetFrame(), vector3d(0.0, 0.0, erad + 50000.0));
		// The 50 km in the table are a height above ground only if the effective radius is the
		// surface itself, so that is checked first.
		ASSERT_DOUBLE_EQ(AIGetEffectiveRadius(planet, ship->GetPropulsion()), erad);
		ship->SetVelocity(c.vel);
		auto *flyTo = new AICmdFlyTo(ship, planet->GetFrame(), vector3d(0.0, 0.0, -5e7), 0.0, false);
		ship->SetAICommand(flyTo);
		Step();
		Json saved = Json::object();
		// The recovery flag is read from the saved form of the command.
		flyTo->SaveToJson(saved, space.get());
		EXPECT_EQ(saved["ai_command"]["suicide_recovery"], c.recovers);
		if (!c.recovers) {
			EXPECT_EQ(flyTo->GetState(), -4); // the path check's detour instead
			continue;
		}
		// -6 is the state from before the first step: the recovery came ahead of the path check,
		// so that check set no state and made no detour.
		EXPECT_EQ(flyTo->GetState(), -6); // nothing else was looked at
		EXPECT_EQ(flyTo->GetChild(), nullptr);
		// Turned against the fall it thrusts forward and up, to brake and pull out.
		for (int i = 0; i < 60 * 10 && ship->GetPropulsion()->GetLinThrusterState().z == 0.0; ++i)
			Step();
		EXPECT_EQ(ship->GetPropulsion()->GetLinThrusterState().y, 1.0);
		// Forward thrust is negative z, so this means more than half of the main engine's power,
		// together with full upward thrust.
		EXPECT_LT(ship->GetPropulsion()->GetLinThrusterState().z, -0.5);
		// The z axis points out of the tail. Lying along the velocity to within about 8 degrees,
		// it shows the ship flying tail first, with its main engine braking the fall.
		EXPECT_GT(ship->GetOrient().VectorZ().Dot(ship->GetVelocity().Normalized()), 0.99);
		EXPECT_EQ(flyTo->GetState(), -6);
	}
}
