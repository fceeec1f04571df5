/*
 * Checks that a world written to JSON reads back the same, and that a damaged document is refused
 * whole. A sample world of nested frames, bodies, effects and components is saved into one
 * document, and its space is destroyed so that loading starts with no frames. One test loads the
 * document and compares a second save with it; another spoils a fresh copy in one way at a time;
 * the last works on single bodies. Frame indices count from 0, body indices from 1, as 0 stands
 * for no body.
 */
#include "WorldTestSupport.h"

#include "core/SavedGameCorruptException.h"
#include "support/LogCapture.h"
#include "world/Sfx.h"

#include <functional>

using namespace WorldTest;

namespace {

	// A component with a serializer, and one without.
	struct Cargo {
		int tonnes = 0;
		void SaveToJson(Json &out, Space *) const { out["tonnes"] = tonnes; }
		// at() throws when the key is absent and get<int>() when the value is no number. The case
		// that sets tonnes to "many" relies on this: the loader has to turn the throw into an
		// error that names "components".
		void LoadFromJson(const Json &in, Space *) { tonnes = in.at("tonnes").get<int>(); }
	};
	struct Scratch {
		int value = 0;
	};

	class SaveTest : public WorldFixture {
	protected:
		void SetUp() override
		{
			WorldFixture::SetUp();
			// Scratch is registered but gets no serializer, so a body can carry one while the
			// saved "components" object leaves it out.
			BodyComponentDB::RegisterComponent<Scratch>("Scratch");
			BodyComponentDB::RegisterComponent<Cargo>("Cargo");
			BodyComponentDB::RegisterSerializer<Cargo>();
		}
		void TearDown() override
		{
			WorldFixture::TearDown();
			BodyComponentDB::Uninit();
		}

		// A world with three frames (one with each kind of effect), four bodies (a station the body
		// of a frame) and a cloud carrying a ship; saved into a document.
		Json SaveSampleWorld()
		{
			Space &s = MakeSpace();
			const FrameId root = s.GetRootFrame();
			const FrameId planet = Frame::CreateFrame(root, "Quay", Frame::FLAG_HAS_ROTATING_CHILD, 1e8);
			const FrameId spin = Frame::CreateFrame(planet, "Quay spin", Frame::FLAG_ROTATING, 1e7);
			// Positions, angles and radii are set to values other than zero, so a member lost on
			// the way shows up when the two saved texts are compared.
			Frame::GetFrame(planet)->SetPosition(vector3d(1.5e11, -2e9, 3.25e10));
			Frame::GetFrame(spin)->SetAngSpeed(7.2e-5);
			Frame::GetFrame(spin)->SetOrientFromInitial(matrix3x3d::RotateX(0.4), 0.0);
			BareBody *ship = new BareBody(PhysicsObjectType::SHIP);
			ship->SetFrame(spin);
			ship->SetLabel("Vega Runner");
			ship->SetPosition(vector3d(6.4e6, 1.25, -3));
			ship->SetOrient(matrix3x3d::RotateZ(0.3));
			ship->SetPhysRadius(12.5);
			ship->SetClipRadius(14.0);
			ship->Properties().SetProperty(InternedString("hullPercent"), 87.5);
			BodyComponentDB::AddComponent<Cargo>(ship).tonnes = 42;
			BodyComponentDB::AddComponent<Scratch>(ship).value = 7; // not saved
			s.AddBody(ship);
			BareBody *crate = new BareBody(PhysicsObjectType::CARGOBODY);
			crate->SetFrame(root);
			// Only marked dead, not passed to KillBody, so it is not queued for removal and is
			// saved with its flag set.
			crate->SetDead(true);
			s.AddBody(crate);
			BareBody *port = new BareBody(PhysicsObjectType::SPACESTATION);
			port->SetFrame(planet);
			s.AddBody(port);
			// The port is the third body added, so this frame saves body index 3; with no system
			// body its other index is 0.
			Frame::GetFrame(planet)->SetBodies(nullptr, port);
			BareBody *cloud = new BareBody(PhysicsObjectType::HYPERSPACECLOUD);
			cloud->SetFrame(planet);
			BareBody *inCloud = new BareBody(PhysicsObjectType::SHIP);
			// A body outside space still takes a number after the four added ones, but its entry
			// is only the "is_not_in_space" marker.
			inCloud->inSpace = false;
			cloud->carried = inCloud;
			m_carried.reset(inCloud);
			s.AddBody(cloud);

			// The ship's explosion comes before the step and its damage after it, so they are
			// saved with different ages: 0.25 for the explosion, none yet for the damage. Each
			// effect lands in the frame of the body it was added for, which gives all three frames
			// something to save.
			SfxManager::AddExplosion(ship);
			SfxManager::Add(crate, SfxType::DAMAGE);
			SfxManager::AddThrustSmoke(cloud, vector3d(0, 1, 0), 3.f);
			SfxManager::TimeStepAll(root, 0.25f);
			SfxManager::Add(ship, SfxType::DAMAGE);
			Json doc = Json::object();
			// Must run while the cloud still points at its ship, or the fifth body entry would not
			// be written.
			s.ToJson(doc);
			// The space deletes the cloud but not what it carries, which m_carried owns.
			cloud->carried = nullptr;
			space.reset();
			return doc;
		}

		std::unique_ptr<BareBody> m_carried;
	};

} // namespace

TEST_F(SaveTest, WorldWithEffectsSavesLoadsAndSavesAgainTheSame)
{
	const Json saved = SaveSampleWorld();
	// The loader checks each frame id against its slot, so the sample's frames have to be gone
	// before the document is loaded.
	ASSERT_EQ(Frame::GetFrameCount(), 0u);
	const Json &space = saved["space"];
	EXPECT_FALSE(space.contains("star_system"));
	const Json &root = space["frame"];
	EXPECT_EQ(root["frameId"], 0);
	EXPECT_FALSE(root["child_frames"][0]["child_frames"][0].contains("child_frames")); // a leaf
	EXPECT_EQ(root["index_for_system_body"], 0);
	EXPECT_EQ(root["index_for_astro_body"], 0);
	// Body index 3 is the port: ship 1, crate 2, port 3, cloud 4, carried ship 5. In the "bodies"
	// array the same bodies sit one lower, at 0 to 4.
	EXPECT_EQ(root["child_frames"][0]["index_for_astro_body"], 3);
	EXPECT_EQ(root["sfx_array"].size(), 1u);
	EXPECT_EQ(root["child_frames"][0]["sfx_array"][0]["sfx"]["type"], 3);
	const Json &spinFx = root["child_frames"][0]["child_frames"][0]["sfx_array"];
	ASSERT_EQ(spinFx.size(), 2u); // the explosion before the damage: saved by type
	EXPECT_EQ(spinFx[0]["sfx"]["type"], 1);
	EXPECT_EQ(spinFx[0]["sfx"]["age"], 0.25);
	const Json &bodies = space["bodies"];
	ASSERT_EQ(bodies.size(), 5u);
	EXPECT_EQ(bodies[4], Json({ { "is_not_in_space", true } }));
	EXPECT_EQ(bodies[0]["body"]["index_for_frame"], 2);
	EXPECT_EQ(bodies[0]["components"], Json::parse(R"({"Cargo":{"tonnes":42}})"));
	EXPECT_EQ(bodies[0]["body"]["properties"]["hullPercent"], Json::parse(R"(["num",87.5])"));

	// Counted after the sample space has gone; the carried ship held by m_carried is still
	// included, so the later comparison is against this number and not zero.
	const int live = LiveBodies();
	{
		Space loaded(&context, GetGalaxy(), saved, 0.0);
		EXPECT_EQ(loaded.GetBodies().size(), 4u);
		EXPECT_EQ(Frame::GetFrameCount(), 3u);
		Body *ship = loaded.GetBodies()[0];
		EXPECT_EQ(ship->GetLabel(), "Vega Runner");
		ASSERT_NE(BodyComponentDB::GetComponent<Cargo>(ship), nullptr);
		EXPECT_EQ(BodyComponentDB::GetComponent<Cargo>(ship)->tonnes, 42);
		EXPECT_EQ(BodyComponentDB::GetComponent<Scratch>(ship), nullptr);
		// Saved index 3 becomes element 2 of the loaded list, which keeps the order of the
		// document.
		EXPECT_EQ(Frame::GetFrame(1)->GetBody(), loaded.GetBodies()[2]);
		ASSERT_NE(Frame::GetFrame(2)->GetSfxIfAny(), nullptr);
		EXPECT_EQ(Frame::GetFrame(2)->GetSfxIfAny()->GetNumberInstances(SfxType::EXPLOSION), 1u);
		// The carried ship is not in space: the cloud's class brings it back; here it keeps its place.
		static_cast<BareBody *>(loaded.GetBodies()[3])->carried = m_carried.get();
		Json again = Json::object();
		loaded.ToJson(again);
		// Comparing the whole text also catches changes of order or number formatting that single
		// checks would pass over.
		EXPECT_EQ(again.dump(), saved.dump());
		// Detached before the loaded space is destroyed, because m_carried still owns the ship.
		static_cast<BareBody *>(loaded.GetBodies()[3])->carried = nullptr;
	}
	EXPECT_EQ(LiveBodies(), live);
	EXPECT_EQ(Frame::GetFrameCount(), 0u);
}

// Each case makes one edit and looks for a fragment of the error text, so the message must lead to
// the faulty item and not merely report a failure.
TEST_F(SaveTest, EachBadItemFailsWithItsMessageAndLeavesNothing)
{
	const Json saved = SaveSampleWorld();
	using Edit = std::function<void(Json &)>;
	struct Case {
		const char *name;
		Edit edit;
		const char *message;
	};
	// Messages number frames by slot and effects from 0, but bodies by their index from 1: an edit
	// to bodies[1] is reported as entry 2. Frames are numbered parent first, so the root's child
	// is frame 1 and the grandchild frame 2.
	const Case cases[] = {
		{ "no space", [](Json &j) { j.erase("space"); }, "space: missing" },
		{ "no frame", [](Json &j) { j["space"].erase("frame"); }, "\"frame\" is missing" },
		{ "frame id not its slot", [](Json &j) { j["space"]["frame"]["child_frames"][0]["frameId"] = 5; },
			"frame 1: \"frameId\" 5 is not its slot 1" },
		{ "frame member missing", [](Json &j) { j["space"]["frame"]["child_frames"][0].erase("radius"); },
			"frame 1: \"radius\" is missing" },
		{ "frame label of the wrong kind", [](Json &j) { j["space"]["frame"]["label"] = 3; },
			"frame 0: \"label\" is not a string" },
		{ "system body index beyond the table",
			[](Json &j) { j["space"]["frame"]["index_for_system_body"] = 1; },
			"frame 0: \"index_for_system_body\" 1 is beyond" },
		{ "astro body index beyond the table",
			[](Json &j) { j["space"]["frame"]["child_frames"][0]["index_for_astro_body"] = 9; },
			"frame 1: \"index_for_astro_body\" 9 is beyond" },
		{ "no sfx_array", [](Json &j) { j["space"]["frame"]["child_frames"][0].erase("sfx_array"); },
			"frame 1: \"sfx_array\" is missing" },
		{ "effect type 4",
			[](Json &j) { j["space"]["frame"]["child_frames"][0]["sfx_array"][0]["sfx"]["type"] = 4; },
			"frame 1 effect 0: \"type\" 4 is not 1, 2 or 3" },
		{ "effect type 0",
			[](Json &j) { j["space"]["frame"]["child_frames"][0]["sfx_array"][0]["sfx"]["type"] = 0; },
			"\"type\" 0 is not 1, 2 or 3" },
		{ "body type that builds no body", [](Json &j) { j["space"]["bodies"][1]["body_type"] = 1; },
			"\"bodies\" entry 2: body: \"body_type\" 1 builds no body" },
		{ "body type out of range", [](Json &j) { j["space"]["bodies"][1]["body_type"] = 99; },
			"\"body_type\" 99 builds no body" },
		{ "body type not an integer", [](Json &j) { j["space"]["bodies"][1]["body_type"] = "9"; },
			"\"body_type\" is missing or not an integer" },
		{ "body member missing", [](Json &j) { j["space"]["bodies"][0]["body"].erase("dead"); },
			"body: \"dead\" is missing" },
		{ "body frame beyond the table", [](Json &j) { j["space"]["bodies"][0]["body"]["index_for_frame"] = 3; },
			"\"index_for_frame\" 3 is beyond the 3 frames" },
		{ "body in no frame", [](Json &j) { j["space"]["bodies"][1]["body"]["index_for_frame"] = 4294967295u; },
			"\"bodies\" entry 2: body: \"index_for_frame\" 4294967295 names no frame" },
		{ "components missing", [](Json &j) { j["space"]["bodies"][0].erase("components"); },
			"body: \"components\" is missing" },
		{ "component of the wrong kind",
			[](Json &j) { j["space"]["bodies"][0]["components"]["Cargo"]["tonnes"] = "many"; },
			"\"components\"" },
		{ "bodies not an array", [](Json &j) { j["space"]["bodies"] = Json::object(); },
			"\"bodies\" is not an array" },
		{ "frames nested too deep",
			[](Json &j) {
				// Copied while the frame is still a leaf, so each level added below holds exactly
				// one new frame.
				Json deep = j["space"]["frame"]["child_frames"][0]["child_frames"][0];
				Json *at = &j["space"]["frame"]["child_frames"][0]["child_frames"][0];
				for (int i = 0; i < 300; ++i) {
					deep["frameId"] = 3 + i; // each in its slot: only the depth is wrong
					(*at)["child_frames"] = Json::array({ deep });
					// Moves down to the frame just added. The pointer stays valid because later
					// rounds change only that deepest frame. After 300 rounds the ids run from 3
					// to 302 and the nesting is well past 256.
					at = &(*at)["child_frames"][0];
				}
			},
			"frames nested deeper than 256" },
	};
	const int live = LiveBodies();
	for (const Case &c : cases) {
		// A fresh copy for each case keeps the edits from piling up.
		Json doc = saved;
		c.edit(doc);
		try {
			Space loaded(&context, GetGalaxy(), doc, 0.0);
			ADD_FAILURE() << c.name << ": loaded";
		} catch (const SavedGameCorruptException &e) {
			EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
		}
		// A constructor that throws never has its own object's destructor run, so the frames and
		// bodies made before the bad item must be released on the failure path itself.
		EXPECT_EQ(Frame::GetFrameCount(), 0u) << c.name;
		EXPECT_EQ(LiveBodies(), live) << c.name;
	}
}

TEST_F(SaveTest, BodiesOfUnsavedTypesWriteOnlyTheirType)
{
	const FrameId root = Frame::CreateFrame(kNoFrame, "root", 0, 1e30);
	(void)root;
	Space &s = MakeSpace(); // its own root is frame 1; only the indices matter here
	TestModelBody model;
	Json j = Json::object();
	model.ToJson(j, &s);
	EXPECT_EQ(j, Json({ { "body_type", 1 } }));
	// A saved type without frame writes 4294967295 and reads it back as no frame.
	BareBody crate;
	// No frame is written as 4294967295, the largest 32-bit value. A single body reads it back as
	// kNoFrame, whereas loading a whole world refuses a body with that index.
	crate.SetFrame(kNoFrame);
	Json c = Json::object();
	crate.ToJson(c, &s);
	EXPECT_EQ(c["body"]["index_for_frame"], 4294967295u);
	std::unique_ptr<Body> back(Body::FromJson(c, &s));
	EXPECT_EQ(back->GetFrame(), kNoFrame);
	// An unknown component is skipped with a warning; a serialized one is made with its bit.
	c["components"] = Json::parse(R"({"Mystery":{}, "Cargo":{"tonnes":3}})");
	TestSupport::LogCapture log;
	std::unique_ptr<Body> withParts(Body::FromJson(c, &s));
	EXPECT_EQ(log.Count("Cannot deserialize body component 'Mystery'."), 1);
	ASSERT_NE(BodyComponentDB::GetComponent<Cargo>(withParts.get()), nullptr);
	EXPECT_EQ(BodyComponentDB::GetComponent<Cargo>(withParts.get())->tonnes, 3);
	withParts.reset();
	// Destroying the body must also give its component back to the pool; an entry left here would
	// belong to no body.
	EXPECT_EQ(BodyComponentDB::GetPool<Cargo>()->GetEntryCount(), 0u);
}
