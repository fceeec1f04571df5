/*
 * Loads models through Loader and inspects the resulting node tree, collision mesh, animations and
 * messages. Some tests use models from the data set, others write small definitions and OBJ meshes
 * into the GameData folder first. Names drive much of what is checked: prefixes such as thruster_,
 * navlight_, collision_ and decal_ decide which node a mesh file's entry becomes. Failures arrive
 * as a LoadingError whose text names the file at fault, while lesser problems end up in the
 * loader's log and the model still loads.
 */
#include "SceneTestSupport.h"

#include "collider/CollMesh.h"
#include "scenegraph/Animation.h"
#include "scenegraph/CollisionGeometry.h"
#include "scenegraph/FindNodeVisitor.h"
#include "scenegraph/LOD.h"
#include "scenegraph/Label3D.h"
#include "scenegraph/MatrixTransform.h"
#include "scenegraph/StaticGeometry.h"
#include "scenegraph/Model.h"
#include "scenegraph/Thruster.h"
#include "scenegraph/loader/Loader.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace SceneGraph;
using SceneTest::RecordingRenderer;

namespace {

	// Collects the nodes below root whose name starts with the prefix and which are of type T. The
	// cast matters because nodes of different types can share a name prefix; those of another type
	// are left out silently. The pointers belong to the model's tree and are valid only as long as
	// it lives.
	template <typename T>
	std::vector<T *> FindAll(Node *root, const std::string &prefix)
	{
		FindNodeVisitor v(FindNodeVisitor::Criteria::MATCH_NAME_STARTSWITH, prefix);
		root->Accept(v);
		std::vector<T *> out;
		for (Node *n : v.GetResults())
			if (T *t = dynamic_cast<T *>(n)) out.push_back(t);
		return out;
	}

	// A cube of side 2 around the origin: eight corners and six four-sided faces, which makes 12
	// triangles once imported. The %s is a marker for the material name.
	const char *kBoxObj =
		"v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
		"usemtl %s\nf 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 5 1 4 8\n";

	std::string BoxObj(const std::string &material)
	{
		// The marker is swapped by plain text replacement, not by printf, so the material name may
		// contain any characters.
		std::string s = kBoxObj;
		return s.replace(s.find("%s"), 2, material);
	}

} // namespace

TEST(ModelLoader, ShipFromTheDataSet)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	Loader loader(&r, true, false);
	std::unique_ptr<Model> m(loader.LoadModel("kestrel"));
	ASSERT_TRUE(m);
	EXPECT_EQ(m->GetName(), "kestrel");

	// Two detail levels: a LOD node under the root, the OBJ level first.
	Group *root = m->GetRoot();
	LOD *lod = dynamic_cast<LOD *>(root->GetChildAt(0));
	ASSERT_TRUE(lod);
	EXPECT_EQ(lod->GetNumChildren(), 2u);

	EXPECT_TRUE(m->FindTagByName("tag_front"));
	EXPECT_TRUE(m->FindTagByName("tag_back"));
	ASSERT_EQ(m->GetBounds().size(), 1u);
	// Pointer equality: the bound must refer to the very tag node in this model's tree, not to a
	// copy with the same name.
	EXPECT_EQ(m->GetBounds()[0].startTagNode, m->FindTagByName("tag_front"));

	auto thrusters = FindAll<Thruster>(root, "thruster_");
	ASSERT_EQ(thrusters.size(), 2u);
	// Comparing the flag with the name test checks both ways: thruster_linear_up must be linear
	// only and the other thruster must not be.
	for (Thruster *t : thrusters)
		EXPECT_EQ(t->GetLinearOnly(), t->GetName() == "thruster_linear_up") << t->GetName();
	auto navlights = FindAll<MatrixTransform>(root, "navlight_");
	ASSERT_EQ(navlights.size(), 2u);
	// A mask of 0 matches neither the solid nor the transparent pass, so the light's transform
	// node is skipped when the model is drawn.
	EXPECT_EQ(navlights[0]->GetNodeMask(), 0u);
	EXPECT_EQ(FindAll<Label3D>(root, "label_name").size(), 1u);

	auto decals = FindAll<StaticGeometry>(root, "decal_01");
	ASSERT_EQ(decals.size(), 1u);
	EXPECT_TRUE(decals[0]->GetNodeFlags() & NODE_FLAG_DECAL);
	// Decal names count from 1 and decal materials from 0, so decal_01 uses material 0.
	EXPECT_EQ(decals[0]->GetMeshAt(0).material.Get(), m->GetDecalMaterial(0));

	// The glass is half opaque, so its geometry is drawn in the transparent pass.
	auto canopy = FindAll<StaticGeometry>(root, "canopy");
	ASSERT_EQ(canopy.size(), 1u);
	EXPECT_EQ(canopy[0]->GetNodeMask(), uint32_t(NODE_TRANSPARENT));
	// Half of 255 is 127.5, which is cut down to 127.
	EXPECT_EQ(canopy[0]->GetMeshAt(0).material->diffuse.a, 127);

	ASSERT_EQ(m->GetAnimations().size(), 1u);
	Animation *gear = m->GetAnimations()[0];
	EXPECT_EQ(gear->GetName(), "gear_down");
	ASSERT_EQ(gear->GetChannels().size(), 1u);
	EXPECT_EQ(gear->GetChannels()[0].node->GetName(), "gear");
	EXPECT_NEAR(gear->GetDuration(), 1.0, 1e-6);

	ASSERT_TRUE(m->HasCollisionMesh());
	RefCountedPtr<CollMesh> coll = m->GetCollisionMesh();
	EXPECT_EQ(coll->GetTotalTriangles(), 12);
	EXPECT_NEAR(coll->GetAabb().max.z, 4.0, 1e-6);

	EXPECT_FALSE(m->GetPatterns().empty()); // the hull uses patterns
	EXPECT_GE(m->GetNumMaterials(), 2u);
}

TEST(ModelLoader, StationDockingTags)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	Loader loader(&r, false, false);
	std::unique_ptr<Model> m(loader.LoadModel("outpost"));
	ASSERT_TRUE(m);
	for (const char *tag : { "entrance_port1", "loc_port1_stage1", "loc_port1_stage2", "exit_port1", "tag_bay1" })
		EXPECT_TRUE(m->FindTagByName(tag)) << tag;
	EXPECT_FALSE(dynamic_cast<LOD *>(m->GetRoot()->GetChildAt(0))); // one level: no LOD node
}

TEST(ModelLoader, StationCollisionNodesAndCollisionFileOfSeveralMeshes)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	Loader loader(&r, false, false);
	std::unique_ptr<Model> m(loader.LoadModel("outpost"));
	ASSERT_TRUE(m);

	// collision_ nodes: the pad and the port carry their flags, the "collision_d" door is dynamic.
	struct Case {
		const char *node;
		uint32_t flag;
		bool dynamic;
	};
	for (const Case &c : { Case { "collision_pad1", 1, false }, Case { "collision_port1", 2, false }, Case { "collision_dbay_door", 0, true } }) {
		SCOPED_TRACE(c.node);
		// The collision shape made from a collision_ node is named after it with _cgeom appended.
		auto found = FindAll<CollisionGeometry>(m->GetRoot(), std::string(c.node) + "_cgeom");
		ASSERT_EQ(found.size(), 1u);
		EXPECT_EQ(found[0]->GetTriFlag(), c.flag);
		EXPECT_EQ(found[0]->IsDynamic(), c.dynamic);
		EXPECT_EQ(found[0]->GetIndices().size(), 36u); // a box of one mesh
	}

	// The collision file holds the ring and the spire (a box each, four corners a face): one
	// geometry, the spire's indices after the ring's vertices.
	CollisionGeometry *file = nullptr;
	// Only direct children of the root are looked at, since the geometry of the collision file
	// hangs right there. The 48 vertices asserted next show that it is the file's shape and not
	// one of the single boxes.
	for (unsigned i = 0; i < m->GetRoot()->GetNumChildren(); ++i)
		if (auto *cg = dynamic_cast<CollisionGeometry *>(m->GetRoot()->GetChildAt(i))) file = cg;
	ASSERT_TRUE(file);
	// Each box has 6 faces of 4 corners, so 24 vertices and 36 indices; two boxes give 48 and 72.
	EXPECT_EQ(file->GetVertices().size(), 48u);
	ASSERT_EQ(file->GetIndices().size(), 72u);
	// The first 36 indices belong to the ring and stay within vertices 0 to 23. The spire's must
	// be shifted by 24; without that shift its triangles would be built from the ring's corners.
	EXPECT_EQ(*std::max_element(file->GetIndices().begin(), file->GetIndices().begin() + 36), 23u);
	EXPECT_EQ(*std::min_element(file->GetIndices().begin() + 36, file->GetIndices().end()), 24u);
	EXPECT_NEAR(m->GetCollisionMesh()->GetAabb().max.y, 25.0, 1e-6); // the spire's top

	// Static triangles: ring, spire, pad and port; the door has a tree of its own.
	RefCountedPtr<CollMesh> coll = m->GetCollisionMesh();
	// The counts stop after GetNumTris() entries, so that anything the flag list might hold beyond
	// the triangles is not counted.
	const std::vector<uint32_t> &flags = coll->GetGeomTree()->GetTriFlags();
	EXPECT_EQ(std::count(flags.begin(), flags.begin() + coll->GetGeomTree()->GetNumTris(), 1u), 12);
	EXPECT_EQ(std::count(flags.begin(), flags.begin() + coll->GetGeomTree()->GetNumTris(), 2u), 12);
	// Four static boxes of 12 triangles make 48. The door's 12 are kept apart in the dynamic tree
	// and bring the total to 60.
	EXPECT_EQ(coll->GetGeomTree()->GetNumTris(), 48u);
	ASSERT_EQ(coll->GetDynGeomTrees().size(), 1u);
	EXPECT_EQ(coll->GetDynGeomTrees()[0]->GetNumTris(), 12u);
	EXPECT_EQ(coll->GetTotalTriangles(), 60);
}

TEST(ModelLoader, GltfLabelCarryingAMeshBecomesATurnedLabel)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	Loader loader(&r, false, false);
	std::unique_ptr<Model> m(loader.LoadModel("beacon"));
	ASSERT_TRUE(m);
	auto labels = FindAll<Label3D>(m->GetRoot(), "label_beacon");
	ASSERT_EQ(labels.size(), 1u);
	// Both searches use the same name, so it is the type in FindAll that tells the label from the
	// geometry it replaced.
	EXPECT_TRUE(FindAll<StaticGeometry>(m->GetRoot(), "label_beacon").empty()); // its mesh is dropped
	EXPECT_EQ(FindAll<StaticGeometry>(m->GetRoot(), "beacon").size(), 1u);
	EXPECT_TRUE(m->FindTagByName("tag_top"));

	// The label's transform: the node's translation, turned +90 degrees about X.
	auto *trans = dynamic_cast<MatrixTransform *>(labels[0]->GetParent());
	ASSERT_TRUE(trans);
	const matrix4x4f &t = trans->GetTransform();
	EXPECT_NEAR(t.GetTranslate().y, 2.5f, 1e-6f);
	// At() takes row, then column: columns 1 and 2 are the directions in which the label's own Y
	// and Z axes point after the turn.
	const vector3f y(t.At(0, 1), t.At(1, 1), t.At(2, 1)), z(t.At(0, 2), t.At(1, 2), t.At(2, 2));
	EXPECT_NEAR(y.z, -1.0f, 1e-6f); // the label's up axis was the node's Z, reversed
	EXPECT_NEAR(z.y, 1.0f, 1e-6f);
}

TEST(ModelLoader, TwoAnimationsOnOneNodeAreAnError)
{
	SceneTest::GameData data;
	// Mesh paths are relative to the definition's folder, here models/a, which is why the error
	// below names models/ships/kestrel. Both animations cover the same frames of the same file and
	// so move the same node, gear.
	data.Write("models/a/twice.model", "material hull\nmaterial glass\nmesh ../ships/kestrel/kestrel.dae\n"
									   "anim gear_down 0 24\nanim gear_up 0 24\n");
	RecordingRenderer r;
	Loader loader(&r, false, false);
	TestSupport::LogCapture log;
	try {
		// LoadModel() hands over ownership, so a model that loads against expectation is deleted
		// before the failure is recorded.
		delete loader.LoadModel("twice");
		ADD_FAILURE() << "loaded";
	} catch (const LoadingError &e) {
		EXPECT_STREQ(e.what(), "models/ships/kestrel/kestrel.dae:\nAnimations gear_up and gear_down both control node: gear");
	}
	EXPECT_EQ(log.Count("Error processing animation conflicts for animation definition gear_up: Animations gear_up and gear_down"), 1);
}

TEST(ModelLoader, SharedMeshAcrossLevelsAndFallbackMaterial)
{
	SceneTest::GameData data;
	// Both levels use box.obj, whose material the definition does not declare. That one file
	// therefore exercises the sharing and the fallback to a declared material.
	data.Write("models/t/shared.model", "material first\nmaterial second\nlod 10\nmesh box.obj\nlod 20\nmesh box.obj\nmesh other.obj\n");
	data.Write("models/t/box.obj", BoxObj("unknown"));
	data.Write("models/t/other.obj", BoxObj("second"));
	RecordingRenderer r;
	Loader loader(&r, true, false);
	std::unique_ptr<Model> m(loader.LoadModel("shared"));
	ASSERT_TRUE(m);
	LOD *lod = dynamic_cast<LOD *>(m->GetRoot()->GetChildAt(0));
	ASSERT_TRUE(lod);
	ASSERT_EQ(lod->GetNumChildren(), 2u);
	// A level of several meshes gets a Group to hold them, whereas the single mesh of the first
	// level hangs directly under the LOD node. That is why child 0 of the LOD is compared with
	// child 0 of the second level.
	Group *level2 = dynamic_cast<Group *>(lod->GetChildAt(1));
	ASSERT_TRUE(level2);
	ASSERT_EQ(level2->GetNumChildren(), 2u);
	EXPECT_EQ(lod->GetChildAt(0), level2->GetChildAt(0)); // imported once, shared

	bool warned = false;
	// The material index at the end of the message is left out of the search, so the test does not
	// depend on which material was chosen.
	for (const std::string &line : loader.GetLogs())
		warned |= line.find("box.obj: no material unknown, using material at index") != std::string::npos;
	EXPECT_TRUE(warned);
}

TEST(ModelLoader, Errors)
{
	SceneTest::GameData data;
	data.Write("models/e/nomesh.model", "material m\nlod 10\nmesh missing.obj\n");
	data.Write("models/e/decal.model", "material m\nmesh decal.obj\n");
	// Seven is beyond the four decals a model can have, and the limit is checked on the number in
	// the name: this single decal is enough to fail.
	data.Write("models/e/decal.obj", "o decal_07\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n");
	data.Write("models/e/broken.model", "material m\nlod 10\n");
	data.Write("models/e/noext.model", "material m\nmesh plainname\n");
	RecordingRenderer r;
	Loader loader(&r, false, false);

	struct Case {
		const char *name;
		const char *message;
	};
	const Case cases[] = {
		{ "no_such_model", "File not found" },
		{ "nomesh", "models/e/missing.obj:\nAssimp " },
		{ "broken", "No meshes defined" },
		{ "decal", "models/e/decal.obj:\nMore than 4 different decals" },
	};
	for (const Case &c : cases) {
		try {
			delete loader.LoadModel(c.name);
			ADD_FAILURE() << c.name << " loaded";
		} catch (const LoadingError &e) {
			// Only part of the text is compared, because an import error continues with wording
			// from Assimp itself.
			EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
		}
	}
	// The definition lies two folders deep and the path climbs four, so it would leave the data
	// folder.
	data.Write("models/e/climb.model", "material m\nmesh ../../../../x.obj\n");
	// Bad paths are loading errors too, naming the definition.
	for (const char *name : { "noext", "climb" }) {
		try {
			delete loader.LoadModel(name);
			ADD_FAILURE() << name << " loaded";
		} catch (const LoadingError &e) {
			// rfind() with position 0 can match only at the very start, so this tests for a
			// prefix. Here the definition is named, not the mesh, because the path is refused
			// before any mesh file is opened.
			EXPECT_EQ(std::string(e.what()).rfind(std::string("models/e/") + name + ".model: ", 0), 0u) << e.what();
		}
	}
}

TEST(ModelLoader, ThrustersAndLightsOnlyFromTheMostDetailedLevel)
{
	SceneTest::GameData data;
	// The larger lod number is the more detailed level, so the ship with its thrusters and lights
	// sits in the lesser one and the plain box in the top one.
	data.Write("models/w/w.model", "material hull\nlod 10\nmesh ../ships/kestrel/kestrel.dae\nlod 20\nmesh plain.obj\n");
	data.Write("models/w/plain.obj", BoxObj("hull"));
	RecordingRenderer r;
	Loader loader(&r, true, false);
	std::unique_ptr<Model> m(loader.LoadModel("w"));
	ASSERT_TRUE(m);
	EXPECT_TRUE(FindAll<Thruster>(m->GetRoot(), "thruster_").empty());
	EXPECT_TRUE(FindAll<MatrixTransform>(m->GetRoot(), "navlight_").empty());
	// The ship has two thrusters and two navigation lights, and each ignored one must be reported
	// once. Whole lines are compared, so other messages in the log do not disturb the counts.
	int thrusterWarnings = 0, navlightWarnings = 0;
	for (const std::string &line : loader.GetLogs()) {
		thrusterWarnings += line == "Thruster outside highest LOD, ignored";
		navlightWarnings += line == "Navlight outside highest LOD, ignored";
	}
	EXPECT_EQ(thrusterWarnings, 2);
	EXPECT_EQ(navlightWarnings, 2);
	EXPECT_TRUE(m->FindTagByName("tag_front")); // tags come from every level
}

TEST(ModelLoader, ShippedGltfModelsCarryTextureCoordinatesAndTangents)
{
	// The shipped data itself, not a copy: what the model viewer opens.
	SceneTest::GameData data;
	RecordingRenderer r;
	for (const char *name : { "beacon", "error", "tombstone" }) {
		// A new loader for each model keeps its log apart, so a message is blamed on the right
		// one.
		Loader loader(&r, true, false);
		std::unique_ptr<Model> m(loader.LoadModel(name));
		ASSERT_TRUE(m) << name;
		// Texture coordinates and tangents are not looked at directly: the test relies on the
		// loader writing a message when something is lacking, so any log line at all counts as a
		// failure.
		for (const std::string &line : loader.GetLogs())
			ADD_FAILURE() << name << ": " << line;
	}
}
