#pragma once
// The collision space of one reference frame. Bodies register their collision objects as static
// (they do not move within the frame) or dynamic; a frame around a planet adds the planet as a
// sphere. Collide runs one pass: a broad phase through two midpoint hierarchies over the objects'
// bounding cubes, then the mesh test of each touching pair, every contact going to a callback.
// TraceRay finds the nearest hit along a ray. The container does not own the objects.
//
// Main thread only; callbacks must not add or remove objects of the container they come from.

#include "collider/AABBd.h"
#include "collider/CollisionContact.h"
#include "collider/SingleBVHTree.h"
#include "core/vector3.h"

#include <cstdint>
#include <vector>

class CollisionObject;

class CollisionContainer {
public:
	CollisionContainer();
	~CollisionContainer();
	CollisionContainer(const CollisionContainer &) = delete;
	CollisionContainer &operator=(const CollisionContainer &) = delete;

	// A new dynamic object takes part from the next rebuild on.
	void AddObject(CollisionObject *obj);
	// Nothing happens when the object is absent; removing one the dynamic hierarchy refers to
	// makes ray casts skip that hierarchy until the next rebuild.
	void RemoveObject(CollisionObject *obj);
	void AddStaticObject(CollisionObject *obj);
	void RemoveStaticObject(CollisionObject *obj);
	// Radius 0 means no planet.
	void SetPlanet(const vector3d &centre, double radius, void *owner);

	// Rebuilds the static hierarchy when the static set changed and the dynamic one always, each
	// over the objects enabled at this moment.
	void RebuildObjectTrees();
	void Collide(CollisionCallback callback);
	// Nearest hit along start + t dir for 0 < t < length (dir a unit vector), never on the ignored
	// object. The contact is written only on a hit: pass a cleared one and test userData1.
	void TraceRay(const vector3d &start, const vector3d &dir, CollisionContact &contact, const CollisionObject *ignore,
		double length);

	uint32_t GetNumStaticInTree() const { return m_numStaticInTree; }
	uint32_t GetNumDynamicInTree() const { return m_numDynamicInTree; }

private:
	void RebuildStaticTree();
	static void PartitionEnabled(std::vector<CollisionObject *> &objects, uint32_t &numEnabled);
	static void BuildObjectTree(SingleBVHTree &tree, uint32_t n, const std::vector<CollisionObject *> &objects,
		std::vector<AABBd> &boxes);
	static void CollideObjects(CollisionObject *a, CollisionObject *b, CollisionCallback callback);
	static void RayVsObject(const CollisionObject &obj, const vector3d &start, const vector3d &dir,
		CollisionContact &contact, double length);

	SingleBVHTree m_staticTree;
	SingleBVHTree m_dynamicTree;
	std::vector<CollisionObject *> m_staticObjects;
	std::vector<CollisionObject *> m_dynamicObjects;
	uint32_t m_numStaticInTree = 0;
	uint32_t m_numDynamicInTree = 0;
	std::vector<AABBd> m_dynamicBoxes;
	vector3d m_planetCentre;
	double m_planetRadius = 0.0;
	void *m_planetOwner = nullptr;
	bool m_staticDirty = true;
	bool m_dynamicDirty = true;
};
