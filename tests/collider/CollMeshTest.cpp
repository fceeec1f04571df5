/*
 * Checks that a collision mesh survives being written to a byte string and read back, and that a
 * failed read changes nothing. One helper builds the mesh that the save and load tests share. Its
 * record is compared field by field, then by tracing the same rays through both meshes, and last
 * by saving again. The failure tests cut or corrupt that record and load it into a mesh that
 * already holds other data.
 */
#include "collider/CollMesh.h"
#include "collider/SerializerReader.h"

#include "CollisionTestMeshes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <random>
#include <stdexcept>
#include <string>

using namespace CollisionTest;

namespace {
	RefCountedPtr<CollMesh> MakeMesh()
	{
		RefCountedPtr<CollMesh> mesh(new CollMesh);
		mesh->GetAabb().min = vector3d(-2, -1, -1);
		mesh->GetAabb().max = vector3d(3, 1, 1);
		mesh->GetAabb().radius = 3.5;
		mesh->SetGeomTree(Cube(1.0f, 4).Build());
		mesh->AddDynGeomTree(Torus(2.0f, 0.5f, 8, 6).Build());
		mesh->AddDynGeomTree(Mesh {}.Build());
		// The total is set by hand: 12 triangles of the cube plus 8 * 6 * 2 = 96 of the torus; the
		// empty tree adds none.
		mesh->SetTotalTriangles(12 + 96);
		return mesh;
	}
} // namespace

TEST(CollMesh, StartsEmpty)
{
	CollMesh mesh;
	// The empty box is inside out, so the first point it is extended by becomes both min and max.
	EXPECT_EQ(mesh.GetAabb().min, vector3d(DBL_MAX, DBL_MAX, DBL_MAX));
	EXPECT_EQ(mesh.GetAabb().max, vector3d(-DBL_MAX, -DBL_MAX, -DBL_MAX));
	EXPECT_EQ(mesh.GetRadius(), 0.1);
	EXPECT_EQ(mesh.GetGeomTree(), nullptr);
	EXPECT_TRUE(mesh.GetDynGeomTrees().empty());
	EXPECT_EQ(mesh.GetTotalTriangles(), 0);
	std::string out;
	EXPECT_THROW(mesh.Save(out), std::logic_error);
	EXPECT_TRUE(out.empty());
}

TEST(CollMesh, RecordRoundTrips)
{
	RefCountedPtr<CollMesh> mesh = MakeMesh();
	std::string data;
	mesh->Save(data);

	// Box max first, then min and radius.
	Serializer::Reader head(data);
	EXPECT_EQ(head.Double(), 3.0);
	// Skips y and z, two doubles of 8 bytes each.
	head.Skip(16);
	EXPECT_EQ(head.Double(), -2.0);
	head.Skip(16);
	EXPECT_EQ(head.Double(), 3.5);

	CollMesh loaded;
	Serializer::Reader r(data);
	loaded.Load(r);
	EXPECT_TRUE(r.AtEnd());
	EXPECT_EQ(loaded.GetAabb().min, mesh->GetAabb().min);
	EXPECT_EQ(loaded.GetAabb().max, mesh->GetAabb().max);
	EXPECT_EQ(loaded.GetRadius(), 3.5);
	EXPECT_EQ(loaded.GetTotalTriangles(), 108);
	ASSERT_NE(loaded.GetGeomTree(), nullptr);
	EXPECT_EQ(loaded.GetNumTriangles(), 12u);
	EXPECT_EQ(loaded.GetVertices(), mesh->GetVertices());
	EXPECT_EQ(loaded.GetTrisFlags()[11], 4u);
	EXPECT_EQ(loaded.GetIndices()[35], mesh->GetIndices()[35]);
	ASSERT_EQ(loaded.GetDynGeomTrees().size(), 2u);
	EXPECT_EQ(loaded.GetDynGeomTrees()[0]->GetNumTris(), 96u);
	EXPECT_EQ(loaded.GetDynGeomTrees()[0]->GetVertices(), mesh->GetDynGeomTrees()[0]->GetVertices());
	EXPECT_EQ(loaded.GetDynGeomTrees()[1]->GetNumTris(), 0u);

	// Every tree of the loaded mesh answers rays as the original does; the empty one never hits.
	std::mt19937 rng(4);
	for (int i = 0; i < 200; ++i) {
		const vector3f start(RandomUnit(rng) * 4.0), dir(RandomUnit(rng));
		for (size_t t = 0; t < 3; ++t) {
			const CollisionMeshTree *a = t == 0 ? mesh->GetGeomTree() : mesh->GetDynGeomTrees()[t - 1].get();
			const CollisionMeshTree *b = t == 0 ? loaded.GetGeomTree() : loaded.GetDynGeomTrees()[t - 1].get();
			TriangleHit ha, hb;
			// Equal starting distances keep the comparison below valid for rays that miss.
			ha.dist = hb.dist = FLT_MAX;
			a->TraceRay(start, dir, ha);
			b->TraceRay(start, dir, hb);
			EXPECT_EQ(ha.triIdx, hb.triIdx);
			EXPECT_EQ(ha.dist, hb.dist);
			if (t == 2) {
				EXPECT_EQ(hb.triIdx, -1);
			}
		}
	}

	std::string again;
	loaded.Save(again);
	EXPECT_EQ(again, data);
}

TEST(CollMesh, AFailedLoadLeavesTheMeshAsItWas)
{
	RefCountedPtr<CollMesh> mesh = MakeMesh();
	std::string data;
	mesh->Save(data);

	// The target's tree and total differ from the record's (12 triangles against 108), so a partly
	// applied load would show.
	CollMesh target;
	target.SetGeomTree(Cube(7.0f).Build());
	target.SetTotalTriangles(12);
	const CollisionMeshTree *before = target.GetGeomTree();
	// The cuts leave nothing, only the seven doubles of box and radius (7 * 8 = 56 bytes), half
	// the record, and all but its last byte. The last one fails only if nothing is stored before
	// the final read.
	for (const size_t cut : { size_t(0), size_t(56), data.size() / 2, data.size() - 1 }) {
		Serializer::Reader r(data.data(), data.data() + cut);
		EXPECT_THROW(target.Load(r), std::out_of_range) << cut;
		EXPECT_EQ(target.GetGeomTree(), before);
		EXPECT_EQ(target.GetTotalTriangles(), 12);
		EXPECT_TRUE(target.GetDynGeomTrees().empty());
	}
	// A dynamic tree count far beyond the data fails on the first missing tree.
	std::string bad = data;
	// Rebuilds the record's start, so that its length is the offset of the four-byte dynamic tree
	// count.
	std::string prefix;
	prefix.append(data, 0, 56);
	mesh->GetGeomTree()->Save(prefix);
	for (int i = 0; i < 4; ++i)
		bad[prefix.size() + i] = char(0xFF);
	Serializer::Reader r(bad);
	// Reserving memory for that count up front could throw another exception type and fail this
	// check.
	EXPECT_THROW(target.Load(r), std::out_of_range);
	EXPECT_EQ(target.GetGeomTree(), before);
}
