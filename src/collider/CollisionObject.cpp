#include "collider/CollisionObject.h"

#include "collider/CollisionMeshTree.h"

#include <algorithm>
#include <cmath>
#include <utility>

CollisionObject::CollisionObject(CollisionMeshTree *tree, const matrix4x4d &orient, const vector3d &position,
	void *userData) :
	m_position(position),
	m_geomTree(tree),
	m_userData(userData),
	m_transform(orient)
{
	m_transform.SetTranslate(position);
	UpdateInverse();
}

void CollisionObject::MoveTo(const matrix4x4d &transform)
{
	m_transform = transform;
	m_position = transform.GetTranslate();
	UpdateInverse();
}

void CollisionObject::MoveTo(const matrix4x4d &orient, const vector3d &position)
{
	m_transform = orient;
	m_transform.SetTranslate(position);
	m_position = position;
	UpdateInverse();
}

void CollisionObject::UpdateInverse()
{
	// Rigid inverse: the transposed rotation and minus that times the position.
	matrix4x4d inv = matrix4x4d::Identity();
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 3; ++c)
			inv.At(r, c) = m_transform.At(c, r);
	inv.SetTranslate(-inv.ApplyRotationOnly(m_position));
	m_invTransform = inv;
}

std::vector<CollisionContact> CollideMeshes(const CollisionObject &a, const CollisionObject &b)
{
	std::vector<CollisionContact> contacts;
	CollideMeshes(a, b, contacts);
	return contacts;
}

void CollideMeshes(const CollisionObject &a, const CollisionObject &b, std::vector<CollisionContact> &contacts)
{
	constexpr uint32_t kMaxContacts = 8;
	contacts.clear();
	contacts.reserve(kMaxContacts);
	const matrix4x4d toB = b.GetInvTransform() * a.GetTransform();
	a.CollideEdgesWithTrisOf(contacts, kMaxContacts, b, toB);
	if (contacts.size() < kMaxContacts) {
		const matrix4x4d toA = a.GetInvTransform() * b.GetTransform();
		b.CollideEdgesWithTrisOf(contacts, kMaxContacts, a, toA);
	}
}

namespace {
	// The pair walk's stack lives on the call stack unless a hierarchy is unusually deep.
	constexpr size_t kInlineWalk = 64;
} // namespace

void CollisionObject::CollideEdgesWithTrisOf(std::vector<CollisionContact> &contacts, uint32_t maxContacts,
	const CollisionObject &other, const matrix4x4d &toOther) const
{
	const CollisionMeshTree &mine = *m_geomTree;
	const CollisionMeshTree &theirs = *other.m_geomTree;
	if (mine.GetNumEdges() == 0 || theirs.GetNumTris() == 0)
		return;
	const BVHNode *E = mine.GetEdgeTree()->GetNodes();
	const BVHNode *T = theirs.GetTriTree()->GetNodes();

	// Pairs of (edge node, triangle node). An edge node is split while the triangle node only
	// narrows, so the stack never holds more than one entry per level of the edge hierarchy.
	struct Pair {
		uint32_t e, t;
	};
	Pair inlineStack[kInlineWalk]; // left uninitialised: only what is pushed is read
	std::vector<Pair> heapStack;
	Pair *stack = inlineStack;
	const size_t room = 2 * size_t(std::max(mine.GetEdgeTree()->GetMaxDepth(), theirs.GetTriTree()->GetMaxDepth())) + 1;
	if (room > kInlineWalk) {
		heapStack.resize(room);
		stack = heapStack.data();
	}
	size_t size = 0;
	stack[size++] = { 0, 0 };

	// The absolute rotation, for the half extents of the edge nodes' boxes in the other's space.
	double absRot[3][3];
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			absRot[i][j] = std::fabs(toOther.At(i, j));

	while (size > 0 && contacts.size() < maxContacts) {
		const auto [e, t] = stack[size - 1];
		const BVHNode &en = E[e];
		if (en.IsLeaf()) {
			CollideEdgeWithTrisOf(contacts, toOther, other, en.object, t);
			if (contacts.size() >= maxContacts)
				break;
			--size;
			continue;
		}
		const BVHNode &tn = T[t];
		if (tn.IsLeaf()) {
			stack[size - 1] = { en.kids[1], t };
			stack[size++] = { en.kids[0], t };
			continue;
		}
		// The edge node's box in the other's space: the transformed centre with half extents
		// through the absolute rotation, instead of eight transformed corners.
		const vector3d c((en.min[0] + en.max[0]) * 0.5, (en.min[1] + en.max[1]) * 0.5, (en.min[2] + en.max[2]) * 0.5);
		const double h[3] = { (en.max[0] - en.min[0]) * 0.5, (en.max[1] - en.min[1]) * 0.5,
			(en.max[2] - en.min[2]) * 0.5 };
		const vector3d cc = toOther * c;
		double boxMin[3], boxMax[3];
		for (int i = 0; i < 3; ++i) {
			const double hi = absRot[i][0] * h[0] + absRot[i][1] * h[1] + absRot[i][2] * h[2];
			boxMin[i] = cc[i] - hi;
			boxMax[i] = cc[i] + hi;
		}
		const auto overlaps = [&boxMin, &boxMax](const BVHNode &n) {
			return (n.max[0] > boxMin[0]) & (boxMax[0] > n.min[0]) & (n.max[1] > boxMin[1]) & (boxMax[1] > n.min[1]) &
				(n.max[2] > boxMin[2]) & (boxMax[2] > n.min[2]);
		};
		const uint32_t tA = tn.kids[0], tB = tn.kids[1];
		const bool a = overlaps(T[tA]), b = overlaps(T[tB]);
		if (a && b) {
			stack[size - 1] = { en.kids[1], t };
			stack[size++] = { en.kids[0], t };
		} else if (a) {
			stack[size - 1] = { e, tA };
		} else if (b) {
			stack[size - 1] = { e, tB };
		} else {
			--size;
		}
	}
}

void CollisionObject::CollideEdgeWithTrisOf(std::vector<CollisionContact> &contacts, const matrix4x4d &toOther,
	const CollisionObject &other, uint32_t edgeIndex, uint32_t triNode) const
{
	const CollisionMeshTree &mine = *m_geomTree;
	const CollisionMeshTree &theirs = *other.m_geomTree;
	const CollisionMeshTree::Edge &edge = mine.GetEdges()[edgeIndex];

	const vector3d start = toOther * vector3d(mine.GetVertices()[edge.v1i]);
	const vector3d dir = toOther.ApplyRotationOnly(vector3d(edge.dir[0], edge.dir[1], edge.dir[2]));
	const vector3d invDir(1.0 / dir.x, 1.0 / dir.y, 1.0 / dir.z);

	TriangleHit hit;
	hit.triIdx = -1;
	hit.dist = edge.len;
	const vector3f startf(start), dirf(dir);
	// Every triangle whose box the edge meets, nearest kept; the boxes are tested against the
	// edge's whole length, so the order of the tests does not depend on the hits.
	theirs.GetTriTree()->ForEachLeafOnRay(start, invDir, triNode, edge.len,
		[&](int32_t tri) { theirs.RayTriIntersect(startf, dirf, tri, hit); });
	if (hit.triIdx < 0)
		return;

	CollisionContact c;
	c.pos = other.m_transform * (start + dir * double(hit.dist));
	c.normal = other.m_transform.ApplyRotationOnly(vector3d(theirs.GetTriNormal(hit.triIdx)));
	c.depth = double(edge.len) - double(hit.dist);
	c.distance = hit.dist;
	c.timestep = 0.0;
	c.triIdx = hit.triIdx;
	c.geomFlag = edge.triFlag | theirs.GetTriFlags()[hit.triIdx];
	c.userData1 = m_userData;
	c.userData2 = other.m_userData;
	contacts.push_back(c);
}

void CollisionObject::CollidePlanet(const vector3d &centre, double radius, void *planetOwner,
	CollisionCallback callback) const
{
	const vector3d off = m_position - centre;
	const double d = off.Length();
	if (!(radius > d))
		return;
	CollisionContact c;
	c.pos = m_position;
	c.normal = d > 0.0 ? off / d : vector3d(0.0, 1.0, 0.0);
	c.depth = radius - d;
	c.distance = 0.0;
	c.timestep = 0.0;
	c.triIdx = 0;
	c.geomFlag = 0;
	c.userData1 = m_userData;
	c.userData2 = planetOwner;
	callback(&c);
}
