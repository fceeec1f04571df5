#pragma once
// The collision triangles of one model part: welded vertices, the unique edges with their
// triangle flags, and two surface-area hierarchies, one over the triangles (for ray casts) and
// one over the edges (for the mesh-against-mesh test). Complete after either constructor and not
// changed afterwards.

#include "collider/Aabb.h"
#include "collider/AABBd.h"
#include "collider/BinnedAreaBVHTree.h"
#include "core/vector3.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Serializer {
	class Reader;
}

// Input limit and output of a ray cast: the nearest triangle crossed closer than dist.
struct TriangleHit {
	int32_t triIdx = -1;
	float dist = 0.0f;
};

class CollisionMeshTree {
public:
	struct Edge {
		int32_t v1i; // the lower vertex index
		int32_t v2i; // the higher vertex index
		float len; // edge length
		float dir[3]; // unit vector from v1i to v2i
		uint32_t triFlag; // flag of the last triangle, in triangle order, that has this edge
	};

	// Builds from triangles: welds exact duplicate vertices (numVertices becomes the welded
	// count), derives the edges and builds both hierarchies. indices holds at least 3 numTris
	// entries below vertices.size(), triFlags at least numTris; entries beyond are kept unused.
	CollisionMeshTree(int32_t numVertices, int32_t numTris, const std::vector<vector3f> &vertices,
		const std::vector<uint32_t> &indices, const std::vector<uint32_t> &triFlags);
	// Reads one record written by Save and rebuilds what is derived. A truncated record throws
	// std::out_of_range; a malformed one (counts that disagree, an index past the vertices)
	// throws std::runtime_error naming what is wrong.
	explicit CollisionMeshTree(Serializer::Reader &reader);
	~CollisionMeshTree();
	CollisionMeshTree(const CollisionMeshTree &) = delete;
	CollisionMeshTree &operator=(const CollisionMeshTree &) = delete;

	// Appends the record.
	void Save(std::string &out) const;

	// Nearest triangle crossed by start + t dir with 0 < t < hit.dist (t in units of |dir|); sets
	// hit on success. In the tree's own space.
	void TraceRay(const vector3f &start, const vector3f &dir, TriangleHit &hit) const;
	// Tests numRays rays sharing one start against the triangle whose first index is firstIndex.
	void RayTriIntersect(int numRays, const vector3f &start, const vector3f *dirs, int firstIndex,
		TriangleHit *hits) const;
	// The same for one ray and triangle tri, with the same arithmetic and so the same result; for
	// the mesh-against-mesh test, which tests one edge at a time.
	void RayTriIntersect(const vector3f &start, const vector3f &dir, int tri, TriangleHit &hit) const
	{
		const TriRecord &r = m_triRecords[size_t(tri)];
		const vector3f P = r.p0 - start, Q = r.p1 - start, R = r.p2 - start;
		const float a = dir.Dot(P.Cross(R)), b = dir.Dot(Q.Cross(P)), c = dir.Dot(R.Cross(Q));
		// Either winding counts; a zero (the ray grazes an edge or runs in the plane) is a miss.
		// Tested as one, without a branch per sign.
		if (!(((a > 0.0f) & (b > 0.0f) & (c > 0.0f)) | ((a < 0.0f) & (b < 0.0f) & (c < 0.0f))))
			return;
		const float t = r.n.Dot(P) / r.n.Dot(dir);
		if (t > 0.0f && t < hit.dist) {
			hit.dist = t;
			hit.triIdx = tri;
		}
	}
	// Unit normal (p1 - p0) x (p2 - p0) of a triangle.
	vector3f GetTriNormal(int tri) const;

	double GetRadius() const { return m_radius; }
	const Aabb &GetAabb() const { return m_aabb; }
	uint32_t GetNumVertices() const { return m_numVertices; }
	uint32_t GetNumEdges() const { return m_numEdges; }
	uint32_t GetNumTris() const { return m_numTris; }
	const BinnedAreaBVHTree *GetTriTree() const { return m_triTree.get(); }
	const BinnedAreaBVHTree *GetEdgeTree() const { return m_edgeTree.get(); }
	const std::vector<vector3f> &GetVertices() const { return m_vertices; }
	const std::vector<uint32_t> &GetIndices() const { return m_indices; }
	const std::vector<uint32_t> &GetTriFlags() const { return m_triFlags; }
	const std::vector<Edge> &GetEdges() const { return m_edges; }
	const std::vector<AABBd> &GetEdgeAabbs() const { return m_edgeAabbs; }

	// Merges exact duplicates (same bits, so +0 and -0 stay apart) in place, keeping first
	// occurrences in order; remap[j] is the new index of vertex j. Returns the unique count.
	static uint32_t WeldVertices(std::vector<vector3f> &vertices, std::vector<uint32_t> &remap);

private:
	// A triangle's corners in index order and its unnormalised normal (p2 - p0) x (p1 - p0), kept
	// side by side for the ray test.
	struct TriRecord {
		vector3f p0, p1, p2, n;
	};

	void BuildTriTree();

	uint32_t m_numVertices = 0;
	uint32_t m_numEdges = 0;
	uint32_t m_numTris = 0;
	double m_radius = 0.0;
	Aabb m_aabb;
	std::unique_ptr<BinnedAreaBVHTree> m_triTree;
	std::unique_ptr<BinnedAreaBVHTree> m_edgeTree;
	std::vector<AABBd> m_triAabbs;
	std::vector<TriRecord> m_triRecords;
	std::vector<AABBd> m_edgeAabbs;
	std::vector<Edge> m_edges;
	std::vector<vector3f> m_vertices;
	std::vector<uint32_t> m_indices;
	std::vector<uint32_t> m_triFlags;
};
