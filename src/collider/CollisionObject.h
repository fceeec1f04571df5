#pragma once
// Places one collision-mesh tree in a reference frame: the tree (not owned), the object's rigid
// transform and its inverse, the owner's data, a collision group and an enabled switch. Its owner
// creates, moves, registers and destroys it.

#include "collider/CollisionContact.h"
#include "core/matrix4x4.h"
#include "core/vector3.h"

#include <cstdint>
#include <vector>

class CollisionMeshTree;

class CollisionObject {
public:
	// transform = orient with its translation replaced by position.
	CollisionObject(CollisionMeshTree *tree, const matrix4x4d &orient, const vector3d &position, void *userData);

	// The whole transform, translation included (animated parts).
	void MoveTo(const matrix4x4d &transform);
	// An orientation with its translation replaced by the position.
	void MoveTo(const matrix4x4d &orient, const vector3d &position);

	void Enable() { m_enabled = true; }
	void Disable() { m_enabled = false; }
	bool IsEnabled() const { return m_enabled; }
	// Two objects of the same non-zero group never collide with each other.
	void SetGroup(int32_t group) { m_group = group; }
	int32_t GetGroup() const { return m_group; }
	CollisionMeshTree *GetGeomTree() const { return m_geomTree; }
	void *GetUserData() const { return m_userData; }
	const vector3d &GetPosition() const { return m_position; }
	const matrix4x4d &GetTransform() const { return m_transform; }
	const matrix4x4d &GetInvTransform() const { return m_invTransform; }

	// Appends contacts of this object's edges piercing the other's triangles while fewer than
	// maxContacts are held; toOther maps this object's space into the other's.
	void CollideEdgesWithTrisOf(std::vector<CollisionContact> &contacts, uint32_t maxContacts,
		const CollisionObject &other, const matrix4x4d &toOther) const;
	// Tests one edge, searching the other's triangles from the given node.
	void CollideEdgeWithTrisOf(std::vector<CollisionContact> &contacts, const matrix4x4d &toOther,
		const CollisionObject &other, uint32_t edgeIndex, uint32_t triNode) const;
	// One contact when the object's position lies strictly inside the sphere. An object at the
	// exact centre is pushed out along +y.
	void CollidePlanet(const vector3d &centre, double radius, void *planetOwner, CollisionCallback callback) const;

private:
	void UpdateInverse();

	// What every collision pass reads of every object comes first, in the first cache line; the
	// transforms only a pair's own tests read follow.
	vector3d m_position;
	CollisionMeshTree *m_geomTree;
	void *m_userData;
	int32_t m_group = 0;
	bool m_enabled = true;
	matrix4x4d m_transform;
	matrix4x4d m_invTransform;
};

// At most 8 contacts between two objects' meshes: a's edges against b's triangles, then, while
// fewer than 8 were found, b's edges against a's triangles (those contacts name b first).
std::vector<CollisionContact> CollideMeshes(const CollisionObject &a, const CollisionObject &b);
// The same into a list the caller keeps (cleared first), so that a pass over many pairs does not
// allocate per pair.
void CollideMeshes(const CollisionObject &a, const CollisionObject &b, std::vector<CollisionContact> &contacts);
