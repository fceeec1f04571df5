/*
 * Assembles a collision mesh and moves it to and from a flat record, which Load reads in exactly
 * the order Save writes, so both must change together.
 */
#include "collider/CollMesh.h"

#include "collider/SerializerReader.h"
#include "collider/SerializerWriter.h"

#include <cfloat>
#include <stdexcept>

CollMesh::CollMesh()
{
	// With inverted corners the first Update sets both to its point; a zero box would keep the
	// origin inside.
	m_aabb.min = vector3d(DBL_MAX, DBL_MAX, DBL_MAX);
	m_aabb.max = vector3d(-DBL_MAX, -DBL_MAX, -DBL_MAX);
	m_aabb.radius = 0.1;
}

CollMesh::~CollMesh() = default;

CollisionMeshTree *CollMesh::AddDynGeomTree(std::unique_ptr<CollisionMeshTree> tree)
{
	m_dynGeomTrees.push_back(std::move(tree));
	// Stays valid as the vector grows, because only the owning pointers move.
	return m_dynGeomTrees.back().get();
}

void CollMesh::Save(std::string &out) const
{
	if (!m_geomTree)
		throw std::logic_error("collision mesh saved before its static tree was built");
	Serializer::Writer w;
	w.Double(m_aabb.max.x), w.Double(m_aabb.max.y), w.Double(m_aabb.max.z);
	w.Double(m_aabb.min.x), w.Double(m_aabb.min.y), w.Double(m_aabb.min.z);
	w.Double(m_aabb.radius);
	// A reference to the writer's own buffer: the trees append behind the box, and later Int32
	// calls land behind them.
	std::string &data = w.GetData();
	m_geomTree->Save(data);
	w.Int32(uint32_t(m_dynGeomTrees.size()));
	for (const auto &tree : m_dynGeomTrees)
		tree->Save(data);
	w.Int32(uint32_t(m_totalTriangles));
	out += data;
}

void CollMesh::Load(Serializer::Reader &reader)
{
	Aabb box;
	box.max.x = reader.Double(), box.max.y = reader.Double(), box.max.z = reader.Double();
	box.min.x = reader.Double(), box.min.y = reader.Double(), box.min.z = reader.Double();
	box.radius = reader.Double();
	auto geomTree = std::make_unique<CollisionMeshTree>(reader);
	const uint32_t numDynamic = reader.Int32();
	std::vector<std::unique_ptr<CollisionMeshTree>> dynamic;
	// Each tree record takes at least its fixed header, so a huge count is refused by the reads
	// themselves long before memory runs out.
	for (uint32_t i = 0; i < numDynamic; ++i)
		dynamic.push_back(std::make_unique<CollisionMeshTree>(reader));
	const int32_t total = int32_t(reader.Int32());

	// All reads that can throw are done, so a bad record never leaves the mesh half replaced.
	m_aabb = box;
	m_geomTree = std::move(geomTree);
	m_dynGeomTrees = std::move(dynamic);
	m_totalTriangles = total;
}
