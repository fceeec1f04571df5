#include "collider/CollisionContainer.h"

#include "collider/CollisionMeshTree.h"
#include "collider/CollisionObject.h"

#include <algorithm>
#include <cmath>

CollisionContainer::CollisionContainer() = default;
CollisionContainer::~CollisionContainer() = default;

void CollisionContainer::AddObject(CollisionObject *obj)
{
	m_dynamicObjects.push_back(obj);
}

void CollisionContainer::RemoveObject(CollisionObject *obj)
{
	const auto it = std::find(m_dynamicObjects.begin(), m_dynamicObjects.end(), obj);
	if (it == m_dynamicObjects.end())
		return;
	// Any object the hierarchy still refers to moves the list under it, whether or not it is
	// enabled now: one disabled since the last rebuild is still in the hierarchy.
	const size_t index = size_t(it - m_dynamicObjects.begin());
	if (obj->IsEnabled() || index < m_numDynamicInTree)
		m_dynamicDirty = true;
	std::swap(*it, m_dynamicObjects.back());
	m_dynamicObjects.pop_back();
}

void CollisionContainer::AddStaticObject(CollisionObject *obj)
{
	m_staticObjects.push_back(obj);
	m_staticDirty = true;
}

void CollisionContainer::RemoveStaticObject(CollisionObject *obj)
{
	m_staticDirty = true;
	const auto it = std::find(m_staticObjects.begin(), m_staticObjects.end(), obj);
	if (it == m_staticObjects.end())
		return;
	std::swap(*it, m_staticObjects.back());
	m_staticObjects.pop_back();
}

void CollisionContainer::SetPlanet(const vector3d &centre, double radius, void *owner)
{
	m_planetCentre = centre;
	m_planetRadius = radius;
	m_planetOwner = owner;
}

void CollisionContainer::PartitionEnabled(std::vector<CollisionObject *> &objects, uint32_t &numEnabled)
{
	size_t i = 0, j = objects.size();
	while (i < j) {
		if (objects[i]->IsEnabled())
			++i;
		else {
			std::swap(objects[i], objects[j - 1]);
			--j;
		}
	}
	numEnabled = uint32_t(i);
}

void CollisionContainer::BuildObjectTree(SingleBVHTree &tree, uint32_t n, const std::vector<CollisionObject *> &objects,
	std::vector<AABBd> &boxes)
{
	boxes.clear();
	if (n == 0) {
		tree.Clear();
		return;
	}
	boxes.reserve(n);
	AABBd bounds { vector3d(0.0), vector3d(0.0) };
	for (uint32_t i = 0; i < n; ++i) {
		const double r = objects[i]->GetGeomTree()->GetRadius();
		const vector3d &p = objects[i]->GetPosition();
		const AABBd box { p - vector3d(r), p + vector3d(r) };
		boxes.push_back(box);
		bounds.Update(box);
	}
	tree.Build(bounds, boxes.data(), n);
}

void CollisionContainer::RebuildStaticTree()
{
	PartitionEnabled(m_staticObjects, m_numStaticInTree);
	std::vector<AABBd> boxes;
	BuildObjectTree(m_staticTree, m_numStaticInTree, m_staticObjects, boxes);
	m_staticDirty = false;
}

void CollisionContainer::RebuildObjectTrees()
{
	if (m_staticDirty)
		RebuildStaticTree();
	PartitionEnabled(m_dynamicObjects, m_numDynamicInTree);
	BuildObjectTree(m_dynamicTree, m_numDynamicInTree, m_dynamicObjects, m_dynamicBoxes);
	m_dynamicDirty = false;
}

void CollisionContainer::Collide(CollisionCallback callback)
{
	RebuildObjectTrees();

	std::vector<uint64_t> staticPairs, dynamicPairs;
	staticPairs.reserve(32);
	dynamicPairs.reserve(32);
	for (uint32_t i = 0; i < m_numDynamicInTree; ++i) {
		if (m_numStaticInTree > 0)
			m_staticTree.QueryOverlaps(i, m_dynamicBoxes[i], staticPairs);
		m_dynamicTree.QueryOverlaps(i, m_dynamicBoxes[i], dynamicPairs);
	}
	for (const uint64_t pair : staticPairs)
		CollideObjects(m_dynamicObjects[uint32_t(pair)], m_staticObjects[uint32_t(pair >> 32)], callback);
	for (const uint64_t pair : dynamicPairs) {
		const uint32_t i = uint32_t(pair), j = uint32_t(pair >> 32);
		// Drops self pairs and the mirrored copy of every pair.
		if (i < j)
			CollideObjects(m_dynamicObjects[i], m_dynamicObjects[j], callback);
	}
	if (m_planetRadius > 0.0) {
		for (CollisionObject *obj : m_dynamicObjects)
			if (obj->IsEnabled())
				obj->CollidePlanet(m_planetCentre, m_planetRadius, m_planetOwner, callback);
	}
}

void CollisionContainer::CollideObjects(CollisionObject *a, CollisionObject *b, CollisionCallback callback)
{
	if (!a->IsEnabled() || !b->IsEnabled())
		return;
	if (a->GetGroup() != 0 && a->GetGroup() == b->GetGroup())
		return;
	if ((a->GetPosition() - b->GetPosition()).Length() > a->GetGeomTree()->GetRadius() + b->GetGeomTree()->GetRadius())
		return;
	std::vector<CollisionContact> contacts = CollideMeshes(*a, *b);
	for (CollisionContact &c : contacts)
		callback(&c);
}

void CollisionContainer::TraceRay(const vector3d &start, const vector3d &dir, CollisionContact &contact,
	const CollisionObject *ignore, double length)
{
	// A removed static object shifts the list the static hierarchy indexes, so a changed static
	// set is rebuilt here rather than waiting for the next pass.
	if (m_staticDirty)
		RebuildStaticTree();

	contact.distance = length;
	const vector3d invDir(1.0 / dir.x, 1.0 / dir.y, 1.0 / dir.z);
	std::vector<int32_t> candidates;
	candidates.reserve(8);
	if (m_numStaticInTree > 0) {
		m_staticTree.QueryRay(start, invDir, candidates, 0, length);
		for (const int32_t j : candidates)
			if (m_staticObjects[j] != ignore)
				RayVsObject(*m_staticObjects[j], start, dir, contact, length);
	}
	if (m_numDynamicInTree > 0 && !m_dynamicDirty) {
		candidates.clear();
		m_dynamicTree.QueryRay(start, invDir, candidates, 0, length);
		for (const int32_t j : candidates)
			if (m_dynamicObjects[j] != ignore)
				RayVsObject(*m_dynamicObjects[j], start, dir, contact, length);
	}
	if (m_planetRadius > 0.0) {
		const vector3d D = start - m_planetCentre;
		const double b = D.Dot(dir);
		const double s = m_planetRadius * m_planetRadius + b * b - D.LengthSqr();
		if (s > 0.0 && b < std::sqrt(s)) {
			const double t = -b - std::sqrt(s);
			if (t > 0.0 && t < double(float(contact.distance))) {
				const double tf = double(float(t));
				contact.pos = start + dir * tf;
				contact.normal = vector3d(0.0);
				contact.depth = length - tf;
				contact.triIdx = -1;
				contact.geomFlag = 0;
				contact.userData1 = m_planetOwner;
				contact.userData2 = nullptr;
				contact.distance = tf;
			}
		}
	}
}

void CollisionContainer::RayVsObject(const CollisionObject &obj, const vector3d &start, const vector3d &dir,
	CollisionContact &contact, double length)
{
	const matrix4x4d &inv = obj.GetInvTransform();
	const vector3f s(inv * start);
	const vector3f d(inv.ApplyRotationOnly(dir));
	TriangleHit hit;
	hit.triIdx = -1;
	hit.dist = float(contact.distance);
	const CollisionMeshTree &tree = *obj.GetGeomTree();
	tree.TraceRay(s, d, hit);
	if (hit.triIdx < 0)
		return;
	contact.pos = start + dir * double(hit.dist);
	contact.normal = obj.GetTransform().ApplyRotationOnly(vector3d(tree.GetTriNormal(hit.triIdx)));
	contact.depth = length - double(hit.dist);
	contact.triIdx = hit.triIdx;
	contact.userData1 = obj.GetUserData();
	contact.userData2 = nullptr;
	contact.geomFlag = tree.GetTriFlags()[hit.triIdx];
	contact.distance = hit.dist;
}
