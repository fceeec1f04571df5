/*
 * Holds a triangle mesh for collision tests: welded vertices, one entry per distinct edge, and two
 * box hierarchies, over the edges and over the triangles. A mesh comes either from raw arrays,
 * which are checked, welded and searched for edges, or from a record that Save wrote, which
 * already holds those results. Both routes end by building the two hierarchies, which are never
 * saved. Ray queries then take candidate triangles from the triangle hierarchy and test each one
 * exactly, narrowing the caller's hit as they go.
 */
#include "collider/CollisionMeshTree.h"

#include "collider/SerializerReader.h"
#include "collider/SerializerWriter.h"

#include <fmt/format.h>

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

namespace {
	// The sizes must match what Save writes and the reading constructor takes, because the check
	// for a truncated record relies on them: 56 bytes for a box and 28 for an edge.
	constexpr size_t kEdgeBoxBytes = 6 * 8 + 8;
	constexpr size_t kEdgeBytes = 4 + 4 + 4 + 3 * 4 + 4;

	AABBd TriangleBox(const vector3f &a, const vector3f &b, const vector3f &c)
	{
		AABBd box;
		box.min = vector3d(std::min({ a.x, b.x, c.x }), std::min({ a.y, b.y, c.y }), std::min({ a.z, b.z, c.z }));
		box.max = vector3d(std::max({ a.x, b.x, c.x }), std::max({ a.y, b.y, c.y }), std::max({ a.z, b.z, c.z }));
		return box;
	}

	// The maximum goes before the minimum here, the reverse of the edge boxes in the same record;
	// the reading constructor relies on both orders.
	void WriteAabb(Serializer::Writer &w, const Aabb &box)
	{
		w.Double(box.max.x), w.Double(box.max.y), w.Double(box.max.z);
		w.Double(box.min.x), w.Double(box.min.y), w.Double(box.min.z);
		w.Double(box.radius);
	}
} // namespace

CollisionMeshTree::CollisionMeshTree(int32_t numVertices, int32_t numTris, const std::vector<vector3f> &vertices,
	const std::vector<uint32_t> &indices, const std::vector<uint32_t> &triFlags) :
	m_numTris(numTris > 0 ? uint32_t(numTris) : 0),
	m_triTree(new BinnedAreaBVHTree),
	m_edgeTree(new BinnedAreaBVHTree),
	m_vertices(vertices),
	m_indices(indices),
	m_triFlags(triFlags)
{
	if (m_indices.size() < size_t(m_numTris) * 3 || m_triFlags.size() < m_numTris)
		throw std::invalid_argument(fmt::format("collision mesh of {} triangles given {} indices and {} flags",
			m_numTris, m_indices.size(), m_triFlags.size()));
	// Must come before welding, which shrinks the vertex list, and before the loops below, which
	// look vertices up unchecked.
	for (size_t i = 0; i < size_t(m_numTris) * 3; ++i)
		if (m_indices[i] >= m_vertices.size())
			throw std::invalid_argument(fmt::format("collision mesh index {} at {} is past its {} vertices",
				m_indices[i], i, m_vertices.size()));

	// The loop below replaces this 0.1 only when a vertex lies further than that from the origin;
	// m_radius has no such floor.
	m_aabb.radius = 0.1;
	std::vector<uint32_t> remap;
	m_numVertices = WeldVertices(m_vertices, remap);
	// Entries past the last triangle were not range checked, so one that is too large is left
	// alone.
	for (uint32_t &i : m_indices)
		if (i < remap.size())
			i = remap[i];

	m_aabb.min = vector3d(FLT_MAX, FLT_MAX, FLT_MAX);
	m_aabb.max = vector3d(-FLT_MAX, -FLT_MAX, -FLT_MAX);
	double radiusSqr = 0.0;
	// Keyed by (lower, higher) vertex, so neighbouring triangles share an edge, and the edges come
	// out sorted. Triangles (0,1,2) and (2,1,3) have six sides but give five edges, as 1-2 occurs
	// twice.
	std::map<std::pair<uint32_t, uint32_t>, uint32_t> edgeFlags;
	for (uint32_t t = 0; t < m_numTris; ++t) {
		const uint32_t *tri = &m_indices[3 * t];
		const uint32_t flag = m_triFlags[t];
		const std::pair<uint32_t, uint32_t> pairs[3] = { { tri[0], tri[1] }, { tri[0], tri[2] }, { tri[1], tri[2] } };
		for (const auto &p : pairs) {
			// Two corners welded into one vertex leave a side with no direction.
			if (p.first == p.second)
				continue;
			// On a shared edge the flag of the last triangle wins.
			edgeFlags[{ std::min(p.first, p.second), std::max(p.first, p.second) }] = flag;
		}
		for (int k = 0; k < 3; ++k) {
			const vector3d v(m_vertices[tri[k]]);
			m_aabb.Update(v);
			const double lenSqr = v.LengthSqr();
			if (lenSqr > m_aabb.radius * m_aabb.radius)
				m_aabb.radius = std::sqrt(lenSqr);
			radiusSqr = std::max(radiusSqr, lenSqr);
		}
	}
	m_radius = std::sqrt(radiusSqr);

	m_numEdges = uint32_t(edgeFlags.size());
	m_edges.reserve(m_numEdges);
	m_edgeAabbs.reserve(m_numEdges);
	// Edges and their boxes are appended together, so entry i of both lists is the same edge.
	for (const auto &[key, flag] : edgeFlags) {
		const vector3f &a = m_vertices[key.first];
		const vector3f &b = m_vertices[key.second];
		const vector3f d = b - a;
		Edge e;
		e.v1i = int32_t(key.first);
		e.v2i = int32_t(key.second);
		e.len = d.Length();
		const vector3f dir = d * (1.0f / e.len);
		e.dir[0] = dir.x, e.dir[1] = dir.y, e.dir[2] = dir.z;
		e.triFlag = flag;
		m_edges.push_back(e);
		AABBd box;
		box.min = vector3d(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
		box.max = vector3d(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
		m_edgeAabbs.push_back(box);
	}

	const AABBd bounds { m_aabb.min, m_aabb.max };
	m_edgeTree->Build(bounds, m_edgeAabbs.data(), m_numEdges);
	BuildTriTree();
}

// Reads the fields in exactly the order Save writes them, so the two must change together. Welding
// and edge finding are not repeated.
CollisionMeshTree::CollisionMeshTree(Serializer::Reader &reader) :
	m_triTree(new BinnedAreaBVHTree),
	m_edgeTree(new BinnedAreaBVHTree)
{
	m_numVertices = reader.Int32();
	m_numEdges = reader.Int32();
	m_numTris = reader.Int32();
	m_radius = reader.Double();
	m_aabb.max.x = reader.Double(), m_aabb.max.y = reader.Double(), m_aabb.max.z = reader.Double();
	m_aabb.min.x = reader.Double(), m_aabb.min.y = reader.Double(), m_aabb.min.z = reader.Double();
	m_aabb.radius = reader.Double();
	const uint32_t numEdgesAgain = reader.Int32();
	if (numEdgesAgain != m_numEdges)
		throw std::runtime_error(fmt::format(
			"collision mesh record is corrupt: its edge counts differ ({} and {})", m_numEdges, numEdgesAgain));

	// Counts are checked against what is left before anything is allocated from them.
	const uint64_t needed = uint64_t(m_numEdges) * (kEdgeBoxBytes + kEdgeBytes) + uint64_t(m_numVertices) * 12 +
		uint64_t(m_numTris) * 16;
	// The sum is 64-bit so that huge counts cannot wrap. One triangle with three vertices and
	// three edges needs 3 * 84 + 3 * 12 + 16 = 304 bytes. Data left over after the record is
	// accepted.
	if (needed > reader.Remaining())
		throw std::out_of_range("Serializer::Reader encountered truncated stream.");

	m_edgeAabbs.resize(m_numEdges);
	for (AABBd &box : m_edgeAabbs) {
		box.min.x = reader.Double(), box.min.y = reader.Double(), box.min.z = reader.Double();
		box.max.x = reader.Double(), box.max.y = reader.Double(), box.max.z = reader.Double();
		reader.Skip(8);
	}
	m_edges.resize(m_numEdges);
	for (Edge &e : m_edges) {
		e.v1i = int32_t(reader.Int32());
		e.v2i = int32_t(reader.Int32());
		e.len = reader.Float();
		e.dir[0] = reader.Float(), e.dir[1] = reader.Float(), e.dir[2] = reader.Float();
		e.triFlag = reader.Int32();
		// A stored index of 2^31 or more turns negative in the signed field, hence the sign test
		// before the cast.
		if (e.v1i < 0 || uint32_t(e.v1i) >= m_numVertices || e.v2i < 0 || uint32_t(e.v2i) >= m_numVertices)
			throw std::runtime_error(fmt::format("collision mesh record is corrupt: edge ({}, {}) is past its {} vertices",
				e.v1i, e.v2i, m_numVertices));
	}
	m_vertices.resize(m_numVertices);
	for (vector3f &v : m_vertices) {
		v.x = reader.Float(), v.y = reader.Float(), v.z = reader.Float();
	}
	m_indices.resize(size_t(m_numTris) * 3);
	for (uint32_t &i : m_indices) {
		i = reader.Int32();
		if (i >= m_numVertices)
			throw std::runtime_error(fmt::format(
				"collision mesh record is corrupt: triangle index {} is past its {} vertices", i, m_numVertices));
	}
	m_triFlags.resize(m_numTris);
	for (uint32_t &f : m_triFlags)
		f = reader.Int32();

	const AABBd bounds { m_aabb.min, m_aabb.max };
	m_edgeTree->Build(bounds, m_edgeAabbs.data(), m_numEdges);
	BuildTriTree();
}

CollisionMeshTree::~CollisionMeshTree() = default;

// Needs the vertices, the bounds and in-range indices in place, so both constructors call it last.
void CollisionMeshTree::BuildTriTree()
{
	m_triAabbs.resize(m_numTris);
	m_triRecords.resize(m_numTris);
	for (uint32_t t = 0; t < m_numTris; ++t) {
		const uint32_t *tri = &m_indices[3 * t];
		const vector3f &p0 = m_vertices[tri[0]], &p1 = m_vertices[tri[1]], &p2 = m_vertices[tri[2]];
		m_triAabbs[t] = TriangleBox(p0, p1, p2);
		// This cross product is not normalised and points opposite to GetTriNormal. For corners
		// (0,0,0), (1,0,0), (0,1,0) it is (0,0,-1), where GetTriNormal gives (0,0,1).
		m_triRecords[t] = { p0, p1, p2, (p2 - p0).Cross(p1 - p0) };
	}
	const AABBd bounds { m_aabb.min, m_aabb.max };
	m_triTree->Build(bounds, m_triAabbs.data(), m_numTris);
}

// Appends the record to whatever the string already holds.
void CollisionMeshTree::Save(std::string &out) const
{
	Serializer::Writer w;
	w.Int32(m_numVertices);
	w.Int32(m_numEdges);
	w.Int32(m_numTris);
	w.Double(m_radius);
	WriteAabb(w, m_aabb);
	w.Int32(m_numEdges);
	for (const AABBd &box : m_edgeAabbs) {
		w.Double(box.min.x), w.Double(box.min.y), w.Double(box.min.z);
		w.Double(box.max.x), w.Double(box.max.y), w.Double(box.max.z);
		w.Double(0.0);
	}
	for (const Edge &e : m_edges) {
		w.Int32(uint32_t(e.v1i));
		w.Int32(uint32_t(e.v2i));
		w.Float(e.len);
		w.Float(e.dir[0]), w.Float(e.dir[1]), w.Float(e.dir[2]);
		w.Int32(e.triFlag);
	}
	for (uint32_t i = 0; i < m_numVertices; ++i) {
		const vector3f &v = m_vertices[i];
		w.Float(v.x), w.Float(v.y), w.Float(v.z);
	}
	// The count comes from the triangles, not the list's size, as the constructor accepts longer
	// lists.
	for (size_t i = 0; i < size_t(m_numTris) * 3; ++i)
		w.Int32(m_indices[i]);
	for (uint32_t t = 0; t < m_numTris; ++t)
		w.Int32(m_triFlags[t]);
	out += w.GetData();
}

// The hit is input as well as output: its distance must hold the furthest one wanted, and nothing
// is written unless a triangle is nearer. Distances are in multiples of dir's length.
void CollisionMeshTree::TraceRay(const vector3f &start, const vector3f &dir, TriangleHit &hit) const
{
	const vector3d invDir(1.0 / double(dir.x), 1.0 / double(dir.y), 1.0 / double(dir.z));
	// Keeps its capacity between calls, with one list per thread so that concurrent rays do not
	// share it.
	thread_local std::vector<int32_t> candidates;
	candidates.clear();
	m_triTree->QueryRay(vector3d(start), invDir, candidates, 0, FLT_MAX);
	for (const int32_t tri : candidates)
		RayTriIntersect(1, start, &dir, tri * 3, &hit);
}

// The rays share one start; dirs and hits run in parallel. firstIndex is a place in m_indices,
// three times the triangle number.
void CollisionMeshTree::RayTriIntersect(int numRays, const vector3f &start, const vector3f *dirs, int firstIndex,
	TriangleHit *hits) const
{
	const vector3f &p0 = m_vertices[m_indices[firstIndex]];
	const vector3f &p1 = m_vertices[m_indices[firstIndex + 1]];
	const vector3f &p2 = m_vertices[m_indices[firstIndex + 2]];
	const vector3f n = (p2 - p0).Cross(p1 - p0);
	const vector3f P = p0 - start, Q = p1 - start, R = p2 - start;
	const float num = n.Dot(P);
	const vector3f PR = P.Cross(R), QP = Q.Cross(P), RQ = R.Cross(Q);
	for (int i = 0; i < numRays; ++i) {
		const vector3f &d = dirs[i];
		// Each value is a triple product of the ray with two corners seen from the start; equal
		// signs mean the ray's line passes inside all three sides. For the triangle (0,0,0),
		// (1,0,0), (0,1,0), start (0.25,0.25,-1) and direction (0,0,1), they are -0.25, -0.25 and
		// -0.5, and t is -1 / -1 = 1.
		const float a = d.Dot(PR), b = d.Dot(QP), c = d.Dot(RQ);
		// Either winding counts; a zero (the ray grazes an edge or runs in the plane) is a miss.
		if (!((a > 0.0f && b > 0.0f && c > 0.0f) || (a < 0.0f && b < 0.0f && c < 0.0f)))
			continue;
		// Rounding aside, the divisor equals a + b + c, which cannot be zero once all three share
		// a sign.
		const float t = num / n.Dot(d);
		// The sign test also passes triangles behind the start, which t > 0 drops. On equal
		// distances the earlier candidate stays.
		if (t > 0.0f && t < hits[i].dist) {
			hits[i].dist = t;
			hits[i].triIdx = firstIndex / 3;
		}
	}
}

vector3f CollisionMeshTree::GetTriNormal(int tri) const
{
	const vector3f &p0 = m_vertices[m_indices[3 * tri]];
	const vector3f &p1 = m_vertices[m_indices[3 * tri + 1]];
	const vector3f &p2 = m_vertices[m_indices[3 * tri + 2]];
	return (p1 - p0).Cross(p2 - p0).Normalized();
}

// Merges identical vertices in place, keeping first occurrences in order, and fills remap with
// each old index's new one. A, B, A, C becomes A, B, C with remap 0, 1, 0, 2.
uint32_t CollisionMeshTree::WeldVertices(std::vector<vector3f> &vertices, std::vector<uint32_t> &remap)
{
	const uint32_t n = uint32_t(vertices.size());
	remap.assign(n, 0);
	if (n == 0)
		return 0;
	// Copies the top bit downwards to get a mask of all ones, so the bucket count is a power of
	// two no smaller than n: 5 vertices give 4, then 7, so 8 buckets. An empty list has returned
	// already, as n - 1 would wrap.
	uint32_t mask = n - 1;
	mask |= mask >> 1;
	mask |= mask >> 2;
	mask |= mask >> 4;
	mask |= mask >> 8;
	mask |= mask >> 16;
	std::vector<int32_t> heads(size_t(mask) + 1, -1);
	std::vector<int32_t> next(n, -1);

	uint32_t kept = 0;
	for (uint32_t j = 0; j < n; ++j) {
		const vector3f v = vertices[j];
		unsigned char bytes[12];
		std::memcpy(bytes, &v.x, 4);
		std::memcpy(bytes + 4, &v.y, 4);
		std::memcpy(bytes + 8, &v.z, 4);
		uint32_t hash = 5381;
		for (unsigned char byte : bytes)
			hash = hash * 65599u + byte;
		const uint32_t bucket = hash & mask;

		int32_t found = -1;
		// Chains hold places in the compacted part of the list, so the vertex compared is one
		// already kept.
		for (int32_t k = heads[bucket]; k != -1; k = next[k]) {
			// Compared bit for bit, so that +0 and -0 stay apart even when they share a bucket.
			if (std::memcmp(&vertices[k].x, bytes, 4) == 0 && std::memcmp(&vertices[k].y, bytes + 4, 4) == 0 &&
				std::memcmp(&vertices[k].z, bytes + 8, 4) == 0) {
				found = k;
				break;
			}
		}
		if (found >= 0) {
			remap[j] = uint32_t(found);
			continue;
		}
		// kept never exceeds j, so this overwrites no vertex still to be read.
		vertices[kept] = v;
		next[kept] = heads[bucket];
		heads[bucket] = int32_t(kept);
		remap[j] = kept;
		++kept;
	}
	vertices.resize(kept);
	return kept;
}
