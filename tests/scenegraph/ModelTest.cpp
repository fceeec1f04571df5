/*
 * Tests a model from construction to saving against a renderer that records its draw calls. Many
 * of the tests start from the same small ship, whose masks, key frames and tag positions are
 * picked so that results can be worked out by hand. They change the model, render or reload it,
 * then read the recorded draws, the textures bound to materials or the transforms of nodes.
 * Instances made from a model share its materials, pattern textures and collision mesh, while
 * pattern choice, colour map and decal textures belong to each instance, and several tests check
 * exactly that border.
 */
#include "core/SavedGameCorruptException.h"
#include "graphics/TextureLoader.h"
#include "graphics/dummy/TextureDummy.h"
#include "scenegraph/Animation.h"
#include "scenegraph/Label3D.h"
#include "scenegraph/Model.h"
#include "scenegraph/Tag.h"
#include "scenegraph/TextureSlots.h"
#include "scenegraph/Thruster.h"

#include "SceneTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

using namespace SceneGraph;
using SceneTest::MakeGeometry;
using SceneTest::MakeMaterial;
using SceneTest::RecordingRenderer;

namespace {
	// Tests compare textures by pointer, so this asks the renderer for another texture on each
	// call instead of handing out a common one.
	RefCountedPtr<Graphics::Texture> NewTexture(Graphics::Renderer &r)
	{
		return RefCountedPtr<Graphics::Texture>(r.CreateTexture(Graphics::TextureDescriptor()));
	}

	// A ship: a patterned hull (opaque), a cockpit (transparent), two patterns, two animations
	// moving "door" and "gear", tags, a capsule bound and a thruster group.
	struct Ship {
		// Nodes made with new are handed to the graph through AddChild or AddTag, so the
		// constructor keeps no ownership of them. The order in which materials, patterns and
		// animations are pushed fixes the indices the tests use.
		explicit Ship(RecordingRenderer &r) :
			model(&r, "ship")
		{
			// The flag makes this a pattern material. The glass is made without it, so a render
			// has to leave the glass alone when it binds pattern and colour textures.
			hullMat.Reset(MakeMaterial(&r, true));
			glassMat.Reset(MakeMaterial(&r));
			// Position in this list is the material index: hull is 0, glass is 1 and also the
			// last, which is where too large an index ends up.
			model.GetMaterials().push_back({ "hull", hullMat });
			model.GetMaterials().push_back({ "glass", glassMat });
			Group *root = model.GetRoot();
			root->AddChild(MakeGeometry(&r, hullMat.Get(), "hull"));
			StaticGeometry *glass = MakeGeometry(&r, glassMat.Get(), "glass");
			// Geometry starts out in the solid pass, so without this mask the glass would be drawn
			// together with the hull and the order of passes could not be seen.
			glass->SetNodeMask(NODE_TRANSPARENT);
			root->AddChild(glass);

			// Two patterns make 0 and 1 the valid indices, and 2 the first one that SetPattern
			// ignores.
			for (int i = 0; i < 2; ++i) {
				Pattern p;
				p.name = i ? "pattern02.png" : "pattern01.png";
				p.smoothColor = i == 1;
				p.texture = NewTexture(r);
				model.GetPatterns().push_back(p);
			}

			door = new MatrixTransform(&r, matrix4x4f::Identity());
			door->SetName("door");
			root->AddChild(door);
			gear = new MatrixTransform(&r, matrix4x4f::Identity());
			gear->SetName("gear");
			root->AddChild(gear);
			// Both animations last 4 seconds and raise their node from y = 0 to y = 8 at an even
			// rate. Progress 0.5 is therefore second 2 and y = 4, progress 0.25 is second 1 and y
			// = 2. The door animation gets index 0 and the gear animation index 1.
			for (MatrixTransform *node : { door, gear }) {
				Animation *a = new Animation(node == door ? "door_open" : "gear_down", 4.0);
				AnimationChannel c;
				c.node = node;
				c.positionKeys = { { 0.0, vector3f(0, 0, 0) }, { 4.0, vector3f(0, 8, 0) } };
				a->GetChannels().push_back(c);
				model.GetAnimations().push_back(a);
			}

			// The gun and entrance tags hang under the root, but the tail tag hangs under the gear
			// node, so running the gear animation has to carry it along.
			model.AddTag("tag_gun", root, new Tag(&r, matrix4x4f::Translation(0.0f, 0.0f, -5.0f)));
			model.AddTag("tag_tail", gear, new Tag(&r, matrix4x4f::Translation(0.0f, 0.0f, 5.0f)));
			model.AddTag("entrance_1", root, new Tag(&r, matrix4x4f::Translation(3.0f, 0.0f, 0.0f)));
			// A bound names the tags at the ends of its axis instead of holding positions. With
			// the gun at z = -5 and the tail at z = 5, the axis is 10 long as long as the gear is
			// at rest.
			Model::Bound b;
			b.startTag = "tag_gun";
			b.endTag = "tag_tail";
			b.radius = 1.5;
			b.name = "body";
			model.AddBound(b);

			Group *thrusters = new Group(&r);
			thrusters->SetName("thrusters");
			root->AddChild(thrusters);
			// Each thruster sits in a mount group of its own, so setting colours has to search
			// deeper than the direct children of the "thrusters" group.
			for (const vector3f &dir : { vector3f(0, 0, 1), vector3f(0, 1, 0) }) {
				Group *mount = new Group(&r);
				Thruster *t = new Thruster(&r, true, vector3f(0, 0, 0), dir);
				mount->AddChild(t);
				thrusters->AddChild(mount);
				thrusterNodes.push_back(t);
			}
			// Only the second thruster, facing (0, 1, 0), gets a name, so a lookup by name can
			// match just one of the two.
			thrusterNodes[1]->SetName("thruster_up");
		}

		// Members are destroyed in reverse order, so declaring the materials ahead of the model
		// keeps these references alive until the model is gone.
		RefCountedPtr<Graphics::Material> hullMat, glassMat;
		Model model;
		// Plain pointers into the graph, like the thruster list below: the model's nodes own them,
		// and they are valid only while the model lives.
		MatrixTransform *door, *gear;
		std::vector<Thruster *> thrusterNodes;
	};
} // namespace

// Covers the two passes of a normal render, the single pass a caller can ask for, the wireframe
// switch and the path of thrust to the thruster nodes.
TEST(SceneGraphModel, RendersOpaqueThenTransparentUnlessSinglePass)
{
	// Declared first here and in the tests below, so it is still there when the renderer and the
	// models are destroyed.
	SceneTest::GameData data;
	RecordingRenderer r;
	Ship ship(r);
	const matrix4x4f at = matrix4x4f::Translation(0.0f, 0.0f, -50.0f);
	ship.model.Render(at);
	ASSERT_EQ(r.draws.size(), 2u); // hull, then glass; thrusters are idle
	EXPECT_EQ(r.draws[0].material, ship.hullMat.Get());
	EXPECT_EQ(r.draws[1].material, ship.glassMat.Get());
	EXPECT_TRUE(SceneTest::Near(r.draws[1].transform, at));
	EXPECT_TRUE(r.wireframeCalls.empty());

	r.draws.clear();
	RenderData rd;
	// With the single pass flag the model keeps to the caller's mask and adds no pass of its own,
	// so only the glass matches.
	rd.nodemask = NODE_TRANSPARENT | NODE_SINGLE_PASS;
	ship.model.Render(at, &rd);
	ASSERT_EQ(r.draws.size(), 1u);
	EXPECT_EQ(r.draws[0].material, ship.glassMat.Get());

	r.draws.clear();
	ship.model.SetDebugFlags(uint32_t(ModelDebugFlags::WIREFRAME));
	ship.model.Render(at);
	// Wireframe goes on once before both passes and off again afterwards. If the second call were
	// lost, whatever the renderer drew next would be wireframe too.
	EXPECT_EQ(r.wireframeCalls, (std::vector<bool> { true, false }));
	EXPECT_EQ(r.draws.size(), 2u);

	// Thrust reaches the thrusters through the model's own render data.
	r.draws.clear();
	ship.model.SetThrust(vector3f(0, 0, -1), vector3f(0, 0, 0));
	ship.model.Render(at);
	// Hull and glass as before, plus two draws that come from the thrusters now that they are no
	// longer idle.
	EXPECT_EQ(r.draws.size(), 4u);
}

// Renders the same model with the same debug flags once at a single placement and once at a list
// of placements, and compares the kinds of draws recorded.
TEST(SceneGraphModel, InstancedRenderDrawsNoDebugLines)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	Ship ship(r);
	ship.model.SetDebugFlags(uint32_t(ModelDebugFlags::BBOX) | uint32_t(ModelDebugFlags::TAGS) | uint32_t(ModelDebugFlags::WIREFRAME));
	const matrix4x4f at = matrix4x4f::Translation(0.0f, 0.0f, -50.0f);
	// Counts plain mesh draws only. Instanced draws are recorded under another kind, which is how
	// the second half tells them apart.
	auto meshDraws = [&] {
		size_t n = 0;
		for (const SceneTest::Draw &d : r.draws) n += d.kind == SceneTest::Draw::Kind::Mesh;
		return n;
	};

	// One placement: hull, glass, then the debug lines.
	ship.model.Render(at);
	ASSERT_EQ(meshDraws(), 3u);
	EXPECT_NE(r.draws.back().material, ship.hullMat.Get());
	EXPECT_NE(r.draws.back().material, ship.glassMat.Get());

	// Many placements: the geometry is drawn instanced, wireframe is honoured, no lines.
	r.draws.clear();
	r.wireframeCalls.clear();
	const std::vector<matrix4x4f> instances = { matrix4x4f::Translation(1.0f, 0.0f, 0.0f), matrix4x4f::Translation(-1.0f, 0.0f, 0.0f) };
	ship.model.Render(at, instances);
	// Checked ahead of the count below, which would also be zero if nothing had been drawn at all.
	EXPECT_FALSE(r.draws.empty());
	EXPECT_EQ(meshDraws(), 0u);
	EXPECT_EQ(r.wireframeCalls, (std::vector<bool> { true, false }));
}

// The source model is moved away from its starting pattern and colours first, so an instance that
// merely copied them would show up.
TEST(SceneGraphModel, InstancesStartOnPatternZeroWithRedGreenBlue)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	Ship ship(r);
	EXPECT_TRUE(ship.model.SupportsPatterns());
	ship.model.SetPattern(1);
	EXPECT_EQ(ship.model.GetPattern(), 1u);
	ship.model.SetPattern(2); // one past the last: ignored
	EXPECT_EQ(ship.model.GetPattern(), 1u);
	ship.model.SetColors({ Color::WHITE, Color::WHITE, Color::WHITE });

	std::unique_ptr<Model> copy(ship.model.MakeInstance());
	EXPECT_EQ(copy->GetPattern(), 0u);
	ASSERT_NE(copy->GetColorMapTexture(), nullptr);
	// Each instance has a colour map texture of its own; sharing one would let SetColors on one
	// ship repaint the others.
	EXPECT_NE(copy->GetColorMapTexture(), ship.model.GetColorMapTexture());
	EXPECT_EQ(copy->GetMaterialByIndex(0), ship.hullMat);
	// An index outside the list is clamped to its ends: -3 gives material 0 and 99 gives the last
	// one. With no materials there is nothing to clamp to, so the empty model further down throws.
	EXPECT_EQ(copy->GetMaterialByIndex(-3), ship.hullMat);
	EXPECT_EQ(copy->GetMaterialByIndex(99), ship.glassMat);
	EXPECT_EQ(copy->GetNumTags(), 3u);
	// The tags are copies as well, so moving a tag's parent in one instance leaves the tags of the
	// other in place.
	EXPECT_NE(copy->FindTagByName("tag_gun"), ship.model.FindTagByName("tag_gun"));
	// The list must hold three colours; two are refused with an exception instead of being padded.
	EXPECT_THROW(ship.model.SetColors({ Color::WHITE, Color::WHITE }), std::out_of_range);

	Model empty(&r, "empty");
	EXPECT_FALSE(empty.SupportsPatterns());
	EXPECT_THROW(empty.GetMaterialByIndex(0), std::out_of_range);
}

// Follows the collision mesh and the bounding radius from a model into its instance, and the
// radius on into the render data that nodes receive.
TEST(SceneGraphModel, InstancesShareTheCollisionMeshAndKeepTheRadius)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	Model m(&r, "hull");
	EXPECT_FALSE(m.HasCollisionMesh());
	EXPECT_FLOAT_EQ(m.GetBoundingRadius(), 10.0f);
	RefCountedPtr<CollMesh> mesh(new CollMesh);
	m.SetCollisionMesh(mesh);
	m.SetBoundingRadius(42.0f);
	std::unique_ptr<Model> copy(m.MakeInstance());
	EXPECT_EQ(copy->GetCollisionMesh().Get(), mesh.Get());
	// Three owners: the local pointer, the source model and the instance. A count of 3 shows that
	// the mesh was not duplicated.
	EXPECT_EQ(mesh->GetRefCount(), 3);
	EXPECT_FLOAT_EQ(copy->GetBoundingRadius(), 42.0f);

	// The radius reaches the LOD choice through the render data the model fills in.
	RenderData seen;
	// A node that stores the render data it is handed. Its solid mask keeps it out of the
	// transparent pass, so what remains in the target afterwards is the data of the opaque pass.
	struct Probe : Node {
		explicit Probe(Graphics::Renderer *r, RenderData &out) :
			Node(r, NODE_SOLID), out(out) {}
		// The probe joins the instance after it was made, so it need not support real copying and
		// may return itself.
		Node *Clone(NodeCopyCache *) override { return this; }
		void Render(const matrix4x4f &, const RenderData *rd) override { out = *rd; }
		RenderData &out;
	};
	copy->GetRoot()->AddChild(new Probe(&r, seen));
	RenderData mine;
	// The caller's radius is deliberately wrong: the model replaces it with its own 42, while the
	// time of 7.5 goes through untouched.
	mine.boundingRadius = 1.0f;
	mine.time = 7.5;
	copy->Render(matrix4x4f::Identity(), &mine);
	EXPECT_FLOAT_EQ(seen.boundingRadius, 42.0f);
	EXPECT_EQ(seen.time, 7.5);
	EXPECT_EQ(seen.nodemask, uint32_t(NODE_SOLID));
}

// Two instances share their materials but differ in pattern and decal, so each render has to bind
// its own textures again before drawing.
TEST(SceneGraphModel, RenderBindsPatternColoursAndDecalsOfThisInstance)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	Ship ship(r);
	RefCountedPtr<Graphics::Material> decal(MakeMaterial(&r));
	// Done before the instances are made, so that both of them inherit a material in decal slot 1.
	// No geometry uses this material, which means the binding checked below comes from the model's
	// render and not from a draw.
	ship.model.SetDecalMaterial(1, decal.Get());
	std::unique_ptr<Model> a(ship.model.MakeInstance()), b(ship.model.MakeInstance());
	RefCountedPtr<Graphics::Texture> logo = NewTexture(r);
	a->SetPattern(1);
	a->SetDecalTexture(logo.Get(), 1);

	auto *hull = static_cast<SceneTest::RecordingMaterial *>(ship.hullMat.Get());
	auto *glass = static_cast<SceneTest::RecordingMaterial *>(ship.glassMat.Get());
	auto *decalMat = static_cast<SceneTest::RecordingMaterial *>(decal.Get());
	a->Render(matrix4x4f::Identity());
	// The texture is looked up in the source model's pattern list and still matches, so instances
	// refer to the same pattern textures.
	EXPECT_EQ(hull->textures[TextureSlots::pattern], ship.model.GetPatterns()[1].texture.Get());
	EXPECT_EQ(hull->textures[TextureSlots::color], a->GetColorMapTexture());
	EXPECT_TRUE(glass->textures.empty()); // not a pattern material
	EXPECT_EQ(decalMat->textures[TextureSlots::diffuse], logo.Get());

	// The materials are shared: the next instance drawn binds its own textures.
	b->Render(matrix4x4f::Identity());
	EXPECT_EQ(hull->textures[TextureSlots::pattern], ship.model.GetPatterns()[0].texture.Get());
	EXPECT_EQ(hull->textures[TextureSlots::color], b->GetColorMapTexture());
	EXPECT_EQ(decalMat->textures[TextureSlots::diffuse], b->GetDecalTexture(1));
	EXPECT_NE(b->GetDecalTexture(1), logo.Get());
}

// Decal slots count from 0 to 3. Setting and clearing clamp a larger index to 3, and a slot
// without a material does not accept a texture.
TEST(SceneGraphModel, DecalSlotsAreClampedAndClearedOnlyWhereTheyExist)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	Model model(&r, "decals");
	// Slots start out with the transparent texture, not null. The pointer is kept to recognise a
	// slot that is empty or has been cleared.
	Graphics::Texture *transparent = model.GetDecalTexture(0);
	ASSERT_NE(transparent, nullptr);
	EXPECT_FALSE(model.SupportsDecals());
	RefCountedPtr<Graphics::Material> decal4(MakeMaterial(&r)), decal1(MakeMaterial(&r));
	model.SetDecalMaterial(3, decal4.Get());
	model.SetDecalMaterial(0, decal1.Get());
	EXPECT_TRUE(model.SupportsDecals());
	RefCountedPtr<Graphics::Texture> logo = NewTexture(r);

	model.SetDecalTexture(logo.Get(), 7);
	EXPECT_EQ(model.GetDecalTexture(3), logo.Get());
	model.SetDecalTexture(logo.Get(), 1); // no material in slot 1
	EXPECT_EQ(model.GetDecalTexture(1), transparent);
	model.SetDecalTexture(logo.Get(), 0);
	// Index 9 is clamped to 3, so slot 3 is cleared while slot 0 keeps its logo.
	model.ClearDecal(9);
	EXPECT_EQ(model.GetDecalTexture(3), transparent);
	EXPECT_EQ(model.GetDecalTexture(0), logo.Get());
	model.ClearDecals();
	EXPECT_EQ(model.GetDecalTexture(0), transparent);

	// Names count from one although slots count from zero, so the material in slot 3 is called
	// "decal_4".
	EXPECT_EQ(model.GetNameForMaterial(decal4.Get()), "decal_4");
	RefCountedPtr<Graphics::Material> stranger(MakeMaterial(&r));
	EXPECT_EQ(model.GetNameForMaterial(stranger.Get()), "unknown");
}

// Covers refused duplicate tags, lookup by prefix and index, and the signed distance from a point
// to a capsule stretched between two tags.
TEST(SceneGraphModel, TagsAreUniqueAndBoundsMeasureCapsules)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	Ship ship(r);
	Model &m = ship.model;
	const unsigned int children = m.GetRoot()->GetNumChildren();
	// Held by a reference here because the model refuses it; without an owner in the graph nothing
	// else would keep the tag alive for the checks.
	RefCountedPtr<Tag> dup(new Tag(&r, matrix4x4f::Identity()));
	m.AddTag("tag_gun", m.GetRoot(), dup.Get());
	EXPECT_EQ(m.GetNumTags(), 3u);
	EXPECT_EQ(m.GetRoot()->GetNumChildren(), children);
	// The name is still unset, so the duplicate is turned down before the tag is touched.
	EXPECT_EQ(dup->GetName(), "");

	MatrixTransform *gun = m.FindTagByName("tag_gun");
	ASSERT_NE(gun, nullptr);
	EXPECT_TRUE(gun->GetNodeFlags() & NODE_FLAG_TAG);
	EXPECT_EQ(m.GetTagAt(3), nullptr);
	Model::TagContainer found;
	m.FindTagsByStartOfName("tag_", found);
	EXPECT_EQ(found.size(), 2u);

	// The capsule runs from z = -5 to z = 5 with radius 1.5.
	EXPECT_FLOAT_EQ(m.DistanceFromPointToBound("body", vector3f(0, 0, 2)), -1.5f);
	EXPECT_FLOAT_EQ(m.DistanceFromPointToBound("body", vector3f(4, 0, 0)), 2.5f);
	EXPECT_FLOAT_EQ(m.DistanceFromPointToBound("body", vector3f(0, 0, 9)), 2.5f);
	EXPECT_EQ(m.DistanceFromPointToBound("wings", vector3f(0, 0, 0)), std::numeric_limits<float>::infinity());

	Model::Bound broken;
	broken.startTag = "tag_gun";
	broken.endTag = "tag_missing";
	broken.name = "broken";
	// Adding a bound whose tag does not exist is accepted. The missing end shows only on
	// measuring, which then gives infinity, just as for an unknown bound name.
	m.AddBound(broken);
	EXPECT_EQ(m.DistanceFromPointToBound("broken", vector3f(0, 0, 0)), std::numeric_limits<float>::infinity());
}

// Setting progress alone moves nothing: the animation must be active and UpdateAnimations must
// run.
TEST(SceneGraphModel, ActiveAnimationsMoveNodesAndTags)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	Ship ship(r);
	Model &m = ship.model;
	Animation *gear = m.FindAnimationByName("gear_down");
	ASSERT_NE(gear, nullptr);
	EXPECT_EQ(m.FindAnimationIndex(gear), 1);
	gear->SetProgress(0.5);
	m.UpdateAnimations(); // nothing active yet
	EXPECT_EQ(ship.gear->GetTransform()[13], 0.0f);

	m.SetAnimationActive(1, true);
	m.SetAnimationActive(5, true); // no such animation
	EXPECT_FALSE(m.GetAnimationActive(5));
	m.UpdateAnimations();
	// Progress 0.5 of 4 seconds is second 2, halfway from y = 0 to y = 8. Element 13 of the matrix
	// is its y translation.
	EXPECT_FLOAT_EQ(ship.gear->GetTransform()[13], 4.0f);
	auto *tail = static_cast<Tag *>(m.FindTagByName("tag_tail"));
	// The tag's own translation has y = 0, so the 4 comes from its parent, the gear node.
	EXPECT_FLOAT_EQ(tail->GetGlobalTransform()[13], 4.0f);
	EXPECT_EQ(ship.door->GetTransform()[13], 0.0f);
}

// Saves a model with distinct values in each field and loads them into an instance that starts
// from other ones, so a field that was not restored cannot pass unnoticed.
TEST(SceneGraphModel, SavesAndRestoresItsAnimationsAndPattern)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	Ship ship(r);
	ship.model.FindAnimationByName("door_open")->SetProgress(0.25);
	ship.model.FindAnimationByName("gear_down")->SetProgress(1.0);
	ship.model.SetAnimationActive(1, true);
	ship.model.SetPattern(1);

	Json saved = Json::object();
	ship.model.SaveToJson(saved);
	EXPECT_EQ(saved["model"]["animations"], Json::parse("[0.25, 1.0]"));
	EXPECT_EQ(saved["model"]["activeAnimations"], Json::parse("[false, true]"));
	EXPECT_EQ(saved["model"]["cur_pattern_index"], 1);

	// Through text, as a saved game stores it.
	const Json reread = Json::parse(saved.dump());
	std::unique_ptr<Model> restored(ship.model.MakeInstance());
	ASSERT_EQ(restored->GetPattern(), 0u);
	// The door is not active, yet its saved progress of 0.25 is still applied to the node on
	// loading: second 1 of 4, so y = 2.
	restored->LoadFromJson(reread);
	EXPECT_EQ(restored->GetPattern(), 1u);
	EXPECT_DOUBLE_EQ(restored->FindAnimationByName("door_open")->GetProgress(), 0.25);
	EXPECT_FALSE(restored->GetAnimationActive(0));
	EXPECT_TRUE(restored->GetAnimationActive(1));
	// Loading interpolates: the copied door stands where the saved position puts it.
	EXPECT_FLOAT_EQ(static_cast<MatrixTransform *>(restored->GetRoot()->FindNode("door"))->GetTransform()[13], 2.0f);

	// Saving the restored model again must give the same record, so repeated saving and loading
	// does not let values drift.
	Json roundTrip = Json::object();
	restored->SaveToJson(roundTrip);
	EXPECT_EQ(roundTrip, saved);
}

// Separates three cases: records that can be read with defaults, records that do not fit this
// model and are partly used, and malformed records that are refused whole.
TEST(SceneGraphModel, OlderOrDamagedSavesAreHandled)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	Ship ship(r);
	Model &m = ship.model;

	// Two values need care here: progress 2.0 is limited to 1.0, and pattern 7 does not exist in a
	// model with two patterns, so it is not selected.
	m.LoadFromJson(Json::parse(R"({"model": {"animations": [0.5, 2.0], "cur_pattern_index": 7}})"));
	EXPECT_TRUE(m.GetAnimationActive(0)); // no list of active animations: all run
	EXPECT_TRUE(m.GetAnimationActive(1));
	EXPECT_DOUBLE_EQ(m.GetAnimations()[1]->GetProgress(), 1.0);
	EXPECT_EQ(m.GetPattern(), 0u);

	{
		TestSupport::LogCapture log;
		// The record is well formed but lists one animation where the model has two. That is
		// logged and the animations keep their state, while the pattern is still applied. It
		// leaves pattern 1 and progress 0.5 as the state the malformed records are measured
		// against.
		m.LoadFromJson(Json::parse(R"({"model": {"animations": [0.1], "activeAnimations": [false], "cur_pattern_index": 1}})"));
		EXPECT_EQ(log.Count("Saved model 'ship' has invalid animation data"), 1);
		EXPECT_DOUBLE_EQ(m.GetAnimations()[0]->GetProgress(), 0.5);
		EXPECT_EQ(m.GetPattern(), 1u);
	}

	// Most entries name pattern 0 and the last two carry progress 0.3, both different from the
	// current state. If loading applied values while still checking the rest, a refused record
	// would leave such traces.
	const char *bad[] = {
		R"({})",
		R"({"model": 3})",
		R"({"model": {"cur_pattern_index": 0}})",
		R"({"model": {"animations": {}, "cur_pattern_index": 0}})",
		R"({"model": {"animations": [0.5, 0.5]}})",
		R"({"model": {"animations": [0.5, 0.5], "cur_pattern_index": -1}})",
		R"({"model": {"animations": [0.5, "x"], "cur_pattern_index": 0}})",
		R"({"model": {"animations": [0.3, 0.3], "activeAnimations": [true], "cur_pattern_index": 0}})",
		R"({"model": {"animations": [0.3, 0.3], "activeAnimations": [true, 1], "cur_pattern_index": 0}})",
	};
	for (const char *text : bad) {
		EXPECT_THROW(m.LoadFromJson(Json::parse(text)), SavedGameCorruptException) << text;
		EXPECT_EQ(m.GetPattern(), 1u) << text; // a refused record changes nothing
		EXPECT_DOUBLE_EQ(m.GetAnimations()[0]->GetProgress(), 0.5) << text;
	}
}

// Colours all thrusters, then those facing one direction, then one by name. Each step uses another
// colour, so it also shows which thrusters were left alone.
TEST(SceneGraphModel, ThrusterColoursByAllDirectionAndName)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	Ship ship(r);
	const Color red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);
	ship.model.SetThrusterColor(red);
	EXPECT_EQ(ship.thrusterNodes[0]->GetColor(), red);
	EXPECT_EQ(ship.thrusterNodes[1]->GetColor(), red);
	ship.model.SetThrusterColor(vector3f(0, 1, 0), green);
	EXPECT_EQ(ship.thrusterNodes[0]->GetColor(), red);
	EXPECT_EQ(ship.thrusterNodes[1]->GetColor(), green);
	ship.model.SetThrusterColor(std::string("thruster_up"), blue);
	EXPECT_EQ(ship.thrusterNodes[1]->GetColor(), blue);
	// Matching no thruster is an error and not a silent no-op. The same holds for a model that has
	// no thrusters at all.
	EXPECT_THROW(ship.model.SetThrusterColor(std::string("nothing"), blue), std::out_of_range);

	Model bare(&r, "bare");
	EXPECT_THROW(bare.SetThrusterColor(red), std::out_of_range);
	EXPECT_THROW(bare.SetThrusterColor(vector3f(0, 0, 1), red), std::out_of_range);
}

// One label sits directly under the root and one in a nested group, so SetLabel has to walk the
// whole graph.
TEST(SceneGraphModel, SetLabelReachesEveryLabelAndCopiesNeedItAgain)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	// The font describes a single glyph, code 65 or "A", which is why the labels use no other
	// letter.
	auto font = Text::DistanceFieldFont::FromText("info size=10\ncommon lineHeight=10 scaleW=64 scaleH=64\nchars count=1\nchar id=65 width=8 height=10 xadvance=10\n", nullptr);
	Model m(&r, "labelled");
	Label3D *a = new Label3D(&r, font), *b = new Label3D(&r, font);
	m.GetRoot()->AddChild(a);
	Group *inner = new Group(&r);
	m.GetRoot()->AddChild(inner);
	inner->AddChild(b);
	m.SetLabel("AA");
	// Each glyph is two triangles of three vertices, so two letters give 2 * 6 = 12.
	EXPECT_EQ(a->GetGeometry().GetNumVerts(), 12u);
	EXPECT_EQ(b->GetGeometry().GetNumVerts(), 12u);
	m.Render(matrix4x4f::Identity());
	EXPECT_EQ(r.draws.size(), 2u);

	std::unique_ptr<Model> copy(m.MakeInstance());
	r.draws.clear();
	copy->Render(matrix4x4f::Identity());
	// The text is not carried over to the copied labels, and a label without text draws nothing.
	// Whoever makes an instance has to set its label again.
	EXPECT_TRUE(r.draws.empty());
	copy->SetLabel("A");
	copy->Render(matrix4x4f::Identity());
	EXPECT_EQ(r.draws.size(), 2u);
}

// Binds a real decal first, so that the later check proves the transparent texture replaced it and
// was not simply there from the start.
TEST(SceneGraphModel, AnEmptyDecalSlotBindsTheTransparentTexture)
{
	// A draw with no texture bound would read opaque black over the decal's geometry.
	SceneTest::GameData data;
	RecordingRenderer r;
	Ship ship(r);
	RefCountedPtr<Graphics::Material> decal(MakeMaterial(&r));
	ship.model.SetDecalMaterial(1, decal.Get());
	RefCountedPtr<Graphics::Texture> logo = NewTexture(r);
	ship.model.SetDecalTexture(logo.Get(), 1);
	auto *decalMat = static_cast<SceneTest::RecordingMaterial *>(decal.Get());
	ship.model.Render(matrix4x4f::Identity());
	EXPECT_EQ(decalMat->textures[TextureSlots::diffuse], logo.Get());

	ship.model.ClearDecal(1);
	ship.model.Render(matrix4x4f::Identity());
	ASSERT_NE(decalMat->textures[TextureSlots::diffuse], nullptr);
	EXPECT_EQ(decalMat->textures[TextureSlots::diffuse], Graphics::TextureLoader::GetTransparentTexture(&r));
}
