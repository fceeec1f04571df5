#pragma once
// A model's collision mesh: one static tree of all fixed collision triangles in model space and a
// tree per collision geometry that moves with an animated part, each in its own node's space.
// Filled once (when the model is built, or read from a compiled model), then only read; models
// share it by reference.

#include "collider/Aabb.h"
#include "collider/CollisionMeshTree.h"
#include "core/RefCounted.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Serializer {
	class Reader;
}

class CollMesh : public RefCounted {
public:
	// The empty mesh: inverted box with radius 0.1, no trees, no triangles.
	CollMesh();
	~CollMesh() override;

	// Appends the collision-mesh record. Requires a static tree (throws std::logic_error without).
	void Save(std::string &out) const;
	// Reads a record written by Save into this mesh, replacing what it held. Nothing is changed
	// when the record is truncated (std::out_of_range) or malformed (std::runtime_error).
	void Load(Serializer::Reader &reader);

	const Aabb &GetAabb() const { return m_aabb; }
	Aabb &GetAabb() { return m_aabb; }
	double GetRadius() const { return m_aabb.radius; }
	CollisionMeshTree *GetGeomTree() const { return m_geomTree.get(); }
	const std::vector<std::unique_ptr<CollisionMeshTree>> &GetDynGeomTrees() const { return m_dynGeomTrees; }
	int32_t GetTotalTriangles() const { return m_totalTriangles; }

	// For whoever assembles the mesh from a model's graph.
	void SetGeomTree(std::unique_ptr<CollisionMeshTree> tree) { m_geomTree = std::move(tree); }
	CollisionMeshTree *AddDynGeomTree(std::unique_ptr<CollisionMeshTree> tree);
	void SetTotalTriangles(int32_t n) { m_totalTriangles = n; }

	// Of the static tree, for drawing the collision mesh; the last two need at least one triangle.
	const std::vector<vector3f> &GetVertices() const { return m_geomTree->GetVertices(); }
	const uint32_t *GetIndices() const { return m_geomTree->GetIndices().data(); }
	const uint32_t *GetTrisFlags() const { return m_geomTree->GetTriFlags().data(); }
	uint32_t GetNumTriangles() const { return m_geomTree->GetNumTris(); }

private:
	Aabb m_aabb;
	std::unique_ptr<CollisionMeshTree> m_geomTree;
	std::vector<std::unique_ptr<CollisionMeshTree>> m_dynGeomTrees;
	int32_t m_totalTriangles = 0;
};
