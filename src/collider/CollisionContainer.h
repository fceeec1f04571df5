#pragma once
// The collision space of one reference frame. Bodies register their collision objects as static
// (they do not move within the frame) or dynamic; a frame around a planet adds the planet as a
// sphere. Collide runs one pass: a broad phase over the objects' bounding cubes, then the mesh
// test of each touching pair, every contact going to a callback. Static objects sit in a midpoint
// hierarchy rebuilt only when the static set changes. Dynamic ones all move every step, but only a
// little: a search over cubes widened by a margin finds the candidate pairs, and later passes test
// only those, for as long as every cube stays inside its widened one. The search sorts the cubes
// into a grid of cells as wide as the widest of them (however far off some body of the container
// is), starting from the last search's order
// (nearly sorted already), so it costs about the number of objects plus the pairs; a pass between
// searches costs a check of each cube plus a test of each candidate. Candidates are tested with
// the objects' places at the start of the pass, cube against cube and bounding sphere against
// bounding sphere. Pairs whose meshes' boxes are apart skip the mesh test. Pairs are tested in a
// fixed order: static pairs by dynamic object, then dynamic pairs by (lower, higher) place in the
// list, so a pass gives the same contacts in the same order however the objects are spread, and
// whether or not the candidates were searched for in it. TraceRay finds the nearest hit along a
// ray; it builds the dynamic hierarchy when a ray first needs it after a pass. Every touching pair
// is tested in scenes of up to a few hundred bodies at one place; only a crowd far beyond that (a
// save can hold one) has its pairs and contacts bounded, in proportion to its size, which the log
// says once. The container does not own the objects.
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
	// Contacts of the touching pairs, see above; the callback must not add or remove objects.
	void Collide(CollisionCallback callback);
	// Nearest hit along start + t dir for 0 < t < length (dir a unit vector), never on the ignored
	// object. The contact is written only on a hit: pass a cleared one and test userData1.
	void TraceRay(const vector3d &start, const vector3d &dir, CollisionContact &contact, const CollisionObject *ignore,
		double length);

	uint32_t GetNumStaticInTree() const { return m_numStaticInTree; }
	uint32_t GetNumDynamicInTree() const { return m_numDynamicInTree; }

private:
	struct GridEntry {
		uint64_t key; // cell z, y, x from the high bits down; all ones for a cube tested with all
		uint32_t index;
	};
	struct AxisCell {
		int64_t cell;
		uint32_t index;
	};
	struct Sphere {
		vector3d centre;
		double radius;
	};

	void RebuildStaticTree();
	void BuildDynamicTree();
	// Fills the dynamic pairs with (lower | higher << 32) list places of every pair whose cubes
	// strictly overlap and whose spheres may meet, by lower place and then higher place.
	void FindDynamicPairs();
	// Every pair of the n boxes that strictly overlap, as (lower | higher << 32) places, by lower
	// place and then higher place. Boxes wider than widestSmall (and ones not finite) are tested
	// with all; the others go to the grid.
	void FindOverlappingPairs(const AABBd *boxes, uint32_t n, double widestSmall, std::vector<uint64_t> &pairs);
	// Gives each small cube (as FindOverlappingPairs keys them) a key of its cell numbers, each
	// axis's occupied numbers closed up so that a gap of two or more becomes two. False when an
	// axis still needs more cells than a key can name.
	bool CloseUpCells(const AABBd *boxes, uint32_t n, double widestSmall, double inv);
	// The width of the widest cube that goes to the grid: the widest of all, unless a few are much
	// wider than the rest. Zero when no finite cube has a size.
	double SmallCubeWidth(const AABBd *boxes, uint32_t n);
	// The objects' list changed: grid order and candidates no longer apply.
	void ListChanged()
	{
		m_gridValid = false;
		m_candidatesValid = false;
	}
	// Returns true when any object changed place.
	static bool PartitionEnabled(std::vector<CollisionObject *> &objects, uint32_t &numEnabled);
	// The same for the dynamic objects, taking the enabled ones' bounding spheres on the way.
	bool PartitionEnabledTakingSpheres();
	// An object's bounding cube, exactly as FillBoxes makes it.
	static AABBd CubeOf(const Sphere &s) { return AABBd { s.centre - vector3d(s.radius), s.centre + vector3d(s.radius) }; }
	static AABBd FillBoxes(uint32_t n, const std::vector<CollisionObject *> &objects, std::vector<AABBd> &boxes);
	static void BuildObjectTree(SingleBVHTree &tree, uint32_t n, const std::vector<CollisionObject *> &objects,
		std::vector<AABBd> &boxes);
	// Hands over at most `most` of the pair's contacts, while neither object has had its most for
	// the pass; each one counts for both (b's count is null for a static object, which has no
	// bound).
	void CollideObjects(CollisionObject *a, CollisionObject *b, CollisionCallback callback, uint32_t &contactsOfA,
		uint32_t *contactsOfB, uint32_t most);
	// Counts each enabled dynamic object's pairs of this pass; true when some object has more than
	// its contacts a pass allow in full, so that they must be shared out among its pairs.
	bool ShareNeeded();
	// The contacts object i's next pair may have: all, or its share of what the pass has left it
	// over its pairs still to come, at least one while any is left.
	uint32_t Share(uint32_t i);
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
	// The dynamic hierarchy was not built over the list as it stands since the last pass.
	bool m_dynamicTreeStale = true;

	// Kept from pass to pass: the grid order (valid while no object was added, removed or moved
	// in the list) and the scratch lists, so a pass allocates nothing once they have grown.
	std::vector<GridEntry> m_grid;
	bool m_gridValid = false;
	// The last search's widened cubes and the pairs of them that overlap, while the list stands.
	std::vector<AABBd> m_reachBoxes;
	std::vector<uint64_t> m_candidatePairs;
	bool m_candidatesValid = false;
	// The enabled dynamic objects' bounding spheres, taken at the start of a pass.
	std::vector<Sphere> m_dynamicSpheres;
	std::vector<double> m_widths;
	std::vector<uint64_t> m_pairScratch;
	// The pair search's copies of the small cubes' keys, boxes and list places in grid order.
	std::vector<uint64_t> m_scanKeys;
	std::vector<AABBd> m_scanBoxes;
	std::vector<uint32_t> m_scanIndices;
	std::vector<uint32_t> m_pairStart;
	// Cell keys and one axis's cells of the cubes, for a grid whose cell numbers are closed up.
	std::vector<uint64_t> m_cellKeys;
	std::vector<AxisCell> m_axisCells;
	// The last pair search's cell width.
	double m_gridCell = 0.0;
	std::vector<uint64_t> m_staticPairs;
	std::vector<uint64_t> m_dynamicPairs;
	std::vector<CollisionContact> m_contacts;
	std::vector<uint32_t> m_contactCounts; // contacts of each enabled dynamic object in this pass
	std::vector<uint32_t> m_pairsLeft; // pairs of each enabled dynamic object still to test in this pass
	// The bounds this pass met (a pair search's or a contact bound); said once in the log.
	uint8_t m_crowdSeen = 0;
	bool m_crowdLogged = false;
	std::vector<AABBd> m_staticBoxes;
	std::vector<int32_t> m_rayCandidates;
};
