#include "collider/CollisionContainer.h"

#include "collider/Aabb.h"
#include "collider/CollisionMeshTree.h"
#include "collider/CollisionObject.h"
#include "core/Log.h"

#include <fmt/core.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

CollisionContainer::CollisionContainer() = default;
CollisionContainer::~CollisionContainer() = default;

void CollisionContainer::AddObject(CollisionObject *obj)
{
	m_dynamicObjects.push_back(obj);
	ListChanged();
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
	ListChanged();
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

namespace {
	// Moves the disabled objects behind the enabled ones, calling kept(place, object) for each
	// enabled one at its final place as the walk passes it; true when any object changed place.
	template <class Kept>
	bool PartitionEnabledObjects(std::vector<CollisionObject *> &objects, uint32_t &numEnabled, Kept kept)
	{
		bool moved = false;
		size_t i = 0, j = objects.size();
		while (i < j) {
			if (objects[i]->IsEnabled()) {
				kept(i, *objects[i]);
				++i;
			} else {
				if (i != j - 1) {
					std::swap(objects[i], objects[j - 1]);
					moved = true;
				}
				--j;
			}
		}
		numEnabled = uint32_t(i);
		return moved;
	}
} // namespace

bool CollisionContainer::PartitionEnabled(std::vector<CollisionObject *> &objects, uint32_t &numEnabled)
{
	return PartitionEnabledObjects(objects, numEnabled, [](size_t, const CollisionObject &) {});
}

AABBd CollisionContainer::FillBoxes(uint32_t n, const std::vector<CollisionObject *> &objects, std::vector<AABBd> &boxes)
{
	boxes.resize(n);
	AABBd bounds { vector3d(0.0), vector3d(0.0) };
	for (uint32_t i = 0; i < n; ++i) {
		const double r = objects[i]->GetGeomTree()->GetRadius();
		const vector3d &p = objects[i]->GetPosition();
		boxes[i] = AABBd { p - vector3d(r), p + vector3d(r) };
		bounds.Update(boxes[i]);
	}
	return bounds;
}

void CollisionContainer::BuildObjectTree(SingleBVHTree &tree, uint32_t n, const std::vector<CollisionObject *> &objects,
	std::vector<AABBd> &boxes)
{
	if (n == 0) {
		boxes.clear();
		tree.Clear();
		return;
	}
	const AABBd bounds = FillBoxes(n, objects, boxes);
	tree.Build(bounds, boxes.data(), n);
}

void CollisionContainer::RebuildStaticTree()
{
	PartitionEnabled(m_staticObjects, m_numStaticInTree);
	BuildObjectTree(m_staticTree, m_numStaticInTree, m_staticObjects, m_staticBoxes);
	m_staticDirty = false;
}

void CollisionContainer::BuildDynamicTree()
{
	BuildObjectTree(m_dynamicTree, m_numDynamicInTree, m_dynamicObjects, m_dynamicBoxes);
	m_dynamicTreeStale = false;
}

void CollisionContainer::RebuildObjectTrees()
{
	if (m_staticDirty)
		RebuildStaticTree();
	if (PartitionEnabled(m_dynamicObjects, m_numDynamicInTree))
		ListChanged();
	BuildDynamicTree();
	m_dynamicDirty = false;
}

namespace {
	// Cell coordinates take 21 bits an axis in a key; the grid never spans more than 2^20 cells an
	// axis, so a key one row or slice below the first still names no occupied cell.
	constexpr int kCellBits = 21;
	constexpr double kMaxCells = double(1 << 20);
	constexpr uint64_t kLargeKey = ~uint64_t(0);
	constexpr uint64_t kRow = uint64_t(1) << kCellBits;
	constexpr uint64_t kSlice = uint64_t(1) << (2 * kCellBits);
	// A crowd (thousands of bodies at one place, which no flight makes but a save can hold) would
	// make every pair of it a candidate, and its contacts cost more than the square of its size.
	// Every pair is found while a window a cube scans holds at most kCrowd cubes after it; beyond
	// that the window is a crowd, and the cube is paired with only the next kCrowdScan of it (a
	// much wider cube with at most kMaxPairsOfWide others). An object gets at most
	// kMaxContactsPerObject contacts a pass, shared out so that each of its pairs gets some while
	// it has no more pairs than that. A crowd then costs in proportion to its size, and its bodies
	// still push each other apart, some neighbours at a time. A window's cubes lie in the cells
	// next to the scanning cube's, each as wide as the widest cube and its margin, wherever else
	// the container's bodies are: more than kCrowd of them means bodies stacked through each other
	// many deep (packed face to face, a window holds about a hundred containers). Scenes of a few
	// hundred bodies at one place, far beyond any flight makes, stay within all of these.
	constexpr uint32_t kCrowd = 512;
	constexpr uint32_t kCrowdScan = 16;
	constexpr uint32_t kMaxPairsOfWide = 1024;
	constexpr uint32_t kMaxContactsPerObject = 1024;
	// The most contacts the mesh test gives a pair.
	constexpr uint32_t kMaxContactsPerPair = 8;
	// Which bound a pass met, for the log.
	constexpr uint8_t kCrowdNear = 1, kCrowdWide = 2, kCrowdContacts = 4;

	bool Overlap(const AABBd &a, const AABBd &b)
	{
		return a.max.x > b.min.x && b.max.x > a.min.x && a.max.y > b.min.y && b.max.y > a.min.y && a.max.z > b.min.z &&
			b.max.z > a.min.z;
	}

	// The same test without a branch per axis.
	inline bool OverlapBits(const AABBd &a, const AABBd &b)
	{
		return (a.max.x > b.min.x) & (b.max.x > a.min.x) & (a.max.y > b.min.y) & (b.max.y > a.min.y) &
			(a.max.z > b.min.z) & (b.max.z > a.min.z);
	}

	// False too for a sum that overflows: such a cube goes to the short list, which is only slower.
	inline bool Finite(const AABBd &b)
	{
		return std::isfinite(b.min.x + b.min.y + b.min.z + b.max.x + b.max.y + b.max.z);
	}

	// False for a box with a coordinate that is not a number.
	inline bool Contains(const AABBd &outer, const AABBd &b)
	{
		return (b.min.x >= outer.min.x) & (b.min.y >= outer.min.y) & (b.min.z >= outer.min.z) &
			(b.max.x <= outer.max.x) & (b.max.y <= outer.max.y) & (b.max.z <= outer.max.z);
	}

	inline AABBd Widened(const AABBd &b, double margin)
	{
		return { b.min - vector3d(margin), b.max + vector3d(margin) };
	}

	// True when the boxes of the two meshes, each turned and placed with its object, are apart
	// along one of the fifteen axes that can separate two boxes. Every vertex lies in its mesh's
	// box, so a mesh test of such a pair finds nothing; it is skipped. The boxes are widened by a
	// margin far above the rounding of the mesh test, so a pair it would find touching is never
	// called apart. False for a mesh with no box.
	bool MeshBoxesApart(const CollisionObject &a, const CollisionObject &b)
	{
		const Aabb &boxA = a.GetGeomTree()->GetAabb(), &boxB = b.GetGeomTree()->GetAabb();
		if (boxA.IsEmpty() || boxB.IsEmpty())
			return false;
		const vector3d halfA = (boxA.max - boxA.min) * 0.5, halfB = (boxB.max - boxB.min) * 0.5;
		const double margin = 1e-5 * (halfA.Length() + halfB.Length()) + 1e-9;
		const double eA[3] = { halfA.x + margin, halfA.y + margin, halfA.z + margin };
		const double eB[3] = { halfB.x + margin, halfB.y + margin, halfB.z + margin };
		// b's space into a's: R turns b's axes, t is b's box centre from a's box centre. Only the
		// upper three rows of a.GetInvTransform() * b.GetTransform() are used; each entry is summed
		// as the full product sums it.
		const matrix4x4d &inv = a.GetInvTransform(), &xf = b.GetTransform();
		const auto entry = [&inv, &xf](int r, int c) {
			return inv[r] * xf[4 * c] + inv[4 + r] * xf[4 * c + 1] + inv[8 + r] * xf[4 * c + 2] + inv[12 + r] * xf[4 * c + 3];
		};
		double R[3][3], absR[3][3], move[3];
		for (int i = 0; i < 3; ++i) {
			for (int j = 0; j < 3; ++j) {
				R[i][j] = entry(i, j);
				absR[i][j] = std::fabs(R[i][j]) + 1e-12;
			}
			move[i] = entry(i, 3);
		}
		const vector3d cB = (boxB.min + boxB.max) * 0.5, cA = (boxA.min + boxA.max) * 0.5;
		const double t[3] = { R[0][0] * cB.x + R[0][1] * cB.y + R[0][2] * cB.z + move[0] - cA.x,
			R[1][0] * cB.x + R[1][1] * cB.y + R[1][2] * cB.z + move[1] - cA.y,
			R[2][0] * cB.x + R[2][1] * cB.y + R[2][2] * cB.z + move[2] - cA.z };
		for (int i = 0; i < 3; ++i) {
			const double rb = eB[0] * absR[i][0] + eB[1] * absR[i][1] + eB[2] * absR[i][2];
			if (std::fabs(t[i]) > eA[i] + rb)
				return true;
		}
		for (int j = 0; j < 3; ++j) {
			const double ra = eA[0] * absR[0][j] + eA[1] * absR[1][j] + eA[2] * absR[2][j];
			if (std::fabs(t[0] * R[0][j] + t[1] * R[1][j] + t[2] * R[2][j]) > ra + eB[j])
				return true;
		}
		for (int i = 0; i < 3; ++i) {
			const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
			for (int j = 0; j < 3; ++j) {
				const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
				const double ra = eA[i1] * absR[i2][j] + eA[i2] * absR[i1][j];
				const double rb = eB[j1] * absR[i][j2] + eB[j2] * absR[i][j1];
				if (std::fabs(t[i2] * R[i1][j] - t[i1] * R[i2][j]) > ra + rb)
					return true;
			}
		}
		return false;
	}
} // namespace

void CollisionContainer::FindDynamicPairs()
{
	const uint32_t n = m_numDynamicInTree;
	const Sphere *spheres = m_dynamicSpheres.data();
	// The candidates hold every pair that overlaps now while each cube lies inside its widened
	// cube: two cubes that overlap lie in two widened ones that overlap. The comparisons are the
	// overlap test's own, so this holds exactly, without rounding. The cubes are made from the
	// spheres as FillBoxes makes them, so that a pass reads half a cache line an
	// object.
	bool covered = m_candidatesValid && m_reachBoxes.size() == n;
	for (uint32_t i = 0; i < n && covered; ++i)
		covered = Contains(m_reachBoxes[i], CubeOf(spheres[i]));
	if (!covered) {
		// A margin of a quarter of the grid's cell lets the containers of a crowd drift for
		// dozens of steps between searches, while the candidates stay a few per object.
		m_reachBoxes.resize(n);
		for (uint32_t i = 0; i < n; ++i)
			m_reachBoxes[i] = CubeOf(spheres[i]);
		const double margin = 0.25 * SmallCubeWidth(m_reachBoxes.data(), n);
		for (AABBd &box : m_reachBoxes)
			if (Finite(box))
				box = Widened(box, margin);
		// Far from the frame's centre the widened cubes' widths differ in their last bits: the grid
		// takes the widest of them, not the sum.
		FindOverlappingPairs(m_reachBoxes.data(), n, SmallCubeWidth(m_reachBoxes.data(), n), m_candidatePairs);
		m_candidatesValid = true;
	}

	// The candidates that touch now, in their order; a candidate that does not is written and then
	// overwritten, which is cheaper than a branch whose outcome is as good as random.
	m_dynamicPairs.resize(m_candidatePairs.size() + 1);
	// The pair test's own sphere test (centre distance at most the radii's sum), a little
	// generous, so that rounding never drops a pair it would take.
	const auto mayMeet = [](const Sphere &a, const Sphere &b) {
		const double reach = a.radius + b.radius;
		return (a.centre - b.centre).LengthSqr() <= reach * reach * (1.0 + 1e-9);
	};
	size_t count = 0;
	for (const uint64_t p : m_candidatePairs) {
		const Sphere &a = spheres[uint32_t(p)], &b = spheres[uint32_t(p >> 32)];
		m_dynamicPairs[count] = p;
		count += size_t(OverlapBits(CubeOf(a), CubeOf(b)) & mayMeet(a, b));
	}
	m_dynamicPairs.resize(count);
}

double CollisionContainer::SmallCubeWidth(const AABBd *boxes, uint32_t n)
{
	// The cell is as wide as the widest cube, so touching cubes lie in neighbouring cells. A few
	// cubes much wider than the rest (ships among containers) would make cells that hold crowds:
	// those go to a short list tested against everything instead.
	double widest = 0.0, narrowest = HUGE_VAL;
	for (uint32_t i = 0; i < n; ++i) {
		if (!Finite(boxes[i]))
			continue;
		const double w = boxes[i].max.x - boxes[i].min.x;
		widest = std::max(widest, w);
		narrowest = std::min(narrowest, w);
	}
	if (!(widest > 0.0))
		return 0.0;
	double cell = widest;
	const uint32_t maxLarge = std::min<uint32_t>(32, n / 16);
	if (narrowest < 0.25 * widest && maxLarge > 0) {
		m_widths.clear();
		for (uint32_t i = 0; i < n; ++i)
			if (Finite(boxes[i]))
				m_widths.push_back(boxes[i].max.x - boxes[i].min.x);
		if (m_widths.size() > maxLarge) {
			const auto nth = m_widths.end() - maxLarge - 1;
			std::nth_element(m_widths.begin(), nth, m_widths.end());
			if (*nth > 0.0)
				cell = *nth;
		}
	}
	return cell;
}

bool CollisionContainer::CloseUpCells(const AABBd *boxes, uint32_t n, double widestSmall, double inv)
{
	m_cellKeys.assign(n, 0);
	for (int axis = 0; axis < 3; ++axis) {
		m_axisCells.clear();
		for (uint32_t i = 0; i < n; ++i) {
			const AABBd &b = boxes[i];
			if (!Finite(b) || b.max.x - b.min.x > widestSmall)
				continue;
			// From the frame's centre, not the grid's corner: the bodies near by keep their
			// precision however far off the corner is. Beyond 2^61 cells (no place a body reaches)
			// cells share a number: only slower.
			const double v = std::floor((b.min[axis] + b.max[axis]) * 0.5 * inv);
			m_axisCells.push_back({ int64_t(std::clamp(v, -0x1p61, 0x1p61)), i });
		}
		std::sort(m_axisCells.begin(), m_axisCells.end(),
			[](const AxisCell &a, const AxisCell &b) { return a.cell < b.cell; });
		uint64_t closed = 0;
		for (size_t k = 0; k < m_axisCells.size(); ++k) {
			if (k > 0)
				closed += uint64_t(std::min<int64_t>(m_axisCells[k].cell - m_axisCells[k - 1].cell, 2));
			if (closed > uint64_t(kMaxCells)) {
				m_cellKeys.clear();
				return false;
			}
			m_cellKeys[m_axisCells[k].index] |= closed << (axis * kCellBits);
		}
	}
	return true;
}

void CollisionContainer::FindOverlappingPairs(const AABBd *boxes, uint32_t n, double widestSmall,
	std::vector<uint64_t> &pairs)
{
	pairs.clear();
	if (m_grid.size() != n)
		m_gridValid = false;
	// Cubes of no size never strictly overlap anything.
	if (!(widestSmall > 0.0))
		return;
	AABBd bounds = AABBd::Inverted();
	for (uint32_t i = 0; i < n; ++i)
		if (Finite(boxes[i]))
			bounds.Update(boxes[i]);
	const vector3d extent = bounds.max - bounds.min;
	// A hair wider than the widest small cube, so rounding cannot put touching ones two cells apart:
	// a millionth of it, and more than the rounding of centres and cell numbers, which grows with
	// the distance from the frame's centre. Not more than the cube's width again: only a body
	// thousands of AU off (no frame holds one) would ask for more.
	const double farthest = std::max({ std::fabs(bounds.min.x), std::fabs(bounds.min.y), std::fabs(bounds.min.z),
		std::fabs(bounds.max.x), std::fabs(bounds.max.y), std::fabs(bounds.max.z) });
	double cell = widestSmall * (1.0 + 1e-6) + std::min(32.0 * farthest * DBL_EPSILON, widestSmall);
	// One body far off (a frame holds bodies millions of km apart) would stretch the grid beyond
	// the cells a key can name. The cells then stay as wide as the cubes, and each axis's occupied
	// cell numbers are closed up instead: a gap of two cells or more becomes one of two, so that
	// neighbouring cells stay neighbours, cells that are not stay apart, and the order of keys is
	// kept. Only more than half a million columns of cubes on one axis need wider cells.
	const double span = std::max(extent.x, std::max(extent.y, extent.z));
	bool closedUp = false;
	if (span / cell >= kMaxCells) {
		closedUp = CloseUpCells(boxes, n, widestSmall, 1.0 / cell);
		if (!closedUp)
			cell = std::max(cell, span / kMaxCells);
	}
	const double inv = 1.0 / cell;
	m_gridCell = cell;

	const auto keyOf = [&](uint32_t i) {
		const AABBd &b = boxes[i];
		if (!Finite(b) || b.max.x - b.min.x > widestSmall)
			return kLargeKey;
		if (closedUp)
			return m_cellKeys[i];
		const vector3d c = (b.min + b.max) * 0.5 - bounds.min;
		const auto at = [inv](double v) { return std::min(uint64_t(v * inv), uint64_t(kMaxCells)); };
		return at(c.z) << (2 * kCellBits) | at(c.y) << kCellBits | at(c.x);
	};
	const auto less = [](const GridEntry &a, const GridEntry &b) { return a.key < b.key; };
	if (m_gridValid) {
		// Last pass's order with this pass's cells: few objects changed cell, so an insertion sort
		// moves only those. Should many have jumped, a full sort is cheaper.
		for (GridEntry &e : m_grid)
			e.key = keyOf(e.index);
		const size_t limit = 8 * size_t(n) + 64;
		size_t shifts = 0;
		for (uint32_t k = 1; k < n && shifts <= limit; ++k) {
			const GridEntry e = m_grid[k];
			uint32_t m = k;
			while (m > 0 && e.key < m_grid[m - 1].key) {
				m_grid[m] = m_grid[m - 1];
				--m;
			}
			shifts += k - m;
			m_grid[m] = e;
		}
		if (shifts > limit)
			std::sort(m_grid.begin(), m_grid.end(), less);
	} else {
		m_grid.resize(n);
		for (uint32_t i = 0; i < n; ++i)
			m_grid[i] = { keyOf(i), i };
		std::sort(m_grid.begin(), m_grid.end(), less);
		m_gridValid = true;
	}

	// Each pair once, from the cube whose cell comes first: its own cell after it, the next cell
	// of its row, and the three cells of the four rows that follow (next row, and the three rows
	// of the next slice around it). A cursor per row only moves forward.
	uint32_t small = n;
	while (small > 0 && m_grid[small - 1].key == kLargeKey)
		--small;
	// The small cubes' keys and boxes in grid order, with entries behind them whose key ends every
	// scan: a window (of two or three cells) mostly holds no cube or one, so its first place is
	// tested without a branch on the outcome, which is as good as random, and only a fuller window
	// takes the loop.
	constexpr uint32_t kPad = 2;
	m_scanKeys.resize(size_t(small) + kPad);
	m_scanBoxes.resize(size_t(small) + kPad);
	m_scanIndices.resize(size_t(small) + kPad);
	for (uint32_t k = 0; k < small; ++k) {
		m_scanKeys[k] = m_grid[k].key;
		m_scanIndices[k] = m_grid[k].index;
		m_scanBoxes[k] = boxes[m_grid[k].index];
	}
	for (uint32_t k = small; k < small + kPad; ++k) {
		m_scanKeys[k] = kLargeKey;
		m_scanIndices[k] = 0;
		m_scanBoxes[k] = AABBd::Inverted();
	}
	const uint64_t *keys = m_scanKeys.data();
	const AABBd *scanBoxes = m_scanBoxes.data();
	const uint32_t *indices = m_scanIndices.data();

	// Where a window that starts at place first and holds keys up to hi stops being scanned: past
	// all of it, unless it holds more than kCrowd cubes from there (a crowd), then after the first
	// kCrowdScan. Asked only once a window has held more than kCrowdScan.
	const auto lastOfWindow = [&](uint32_t first, uint64_t hi) {
		if (first + kCrowd < small && keys[first + kCrowd] <= hi) {
			m_crowdSeen |= kCrowdNear;
			return first + kCrowdScan - 1;
		}
		return ~uint32_t(0);
	};

	// Pairs go straight into the list, which always has room for one more body's worth of the
	// branch-free tests; a pair that is not one is written and then overwritten.
	size_t count = 0;
	if (m_pairScratch.size() < 64)
		m_pairScratch.resize(64);
	uint64_t *out = m_pairScratch.data();
	const auto consider = [&](uint32_t i, const AABBd &a, uint32_t q, bool inWindow) {
		const uint32_t j = indices[q];
		out[count] = i < j ? (uint64_t(i) | (uint64_t(j) << 32)) : (uint64_t(j) | (uint64_t(i) << 32));
		count += size_t(inWindow & OverlapBits(a, scanBoxes[q]));
	};
	const uint64_t rowStart[4] = { kRow - 1, kSlice - kRow - 1, kSlice - 1, kSlice + kRow - 1 };
	uint32_t cursor[4] = { 0, 0, 0, 0 };
	for (uint32_t k = 0; k < small; ++k) {
		// Room for this body's tests: five without branches, and any that a fuller window adds.
		if (m_pairScratch.size() < count + 16) {
			m_pairScratch.resize(2 * m_pairScratch.size());
			out = m_pairScratch.data();
		}
		const uint64_t key = keys[k];
		const uint32_t i = indices[k];
		const AABBd a = scanBoxes[k];
		consider(i, a, k + 1, keys[k + 1] <= key + 1);
		for (uint32_t q = k + 2, last = k + kCrowdScan; keys[q] <= key + 1; ++q) {
			if (q > last && (last = lastOfWindow(k + 1, key + 1)) < q)
				break;
			if (m_pairScratch.size() < count + 16) {
				m_pairScratch.resize(2 * m_pairScratch.size());
				out = m_pairScratch.data();
			}
			consider(i, a, q, true);
		}
		for (int r = 0; r < 4; ++r) {
			const uint64_t lo = key + rowStart[r], hi = lo + 2;
			uint32_t c = cursor[r];
			c += uint32_t(keys[c] < lo);
			c += uint32_t(keys[c] < lo);
			while (keys[c] < lo)
				++c;
			cursor[r] = c;
			consider(i, a, c, keys[c] <= hi);
			for (uint32_t q = c + 1, last = c + kCrowdScan - 1; keys[q] <= hi; ++q) {
				if (q > last && (last = lastOfWindow(c, hi)) < q)
					break;
				if (m_pairScratch.size() < count + 16) {
					m_pairScratch.resize(2 * m_pairScratch.size());
					out = m_pairScratch.data();
				}
				consider(i, a, q, true);
			}
		}
	}
	m_pairScratch.resize(count);
	const auto add = [this](uint32_t i, uint32_t j) {
		m_pairScratch.push_back(i < j ? (uint64_t(i) | (uint64_t(j) << 32)) : (uint64_t(j) | (uint64_t(i) << 32)));
	};
	for (uint32_t k = small; k < n; ++k) {
		const uint32_t i = m_grid[k].index;
		uint32_t found = 0;
		for (uint32_t q = 0; q < n; ++q)
			if ((q < small || q > k) && Overlap(boxes[i], boxes[m_grid[q].index])) {
				if (found == kMaxPairsOfWide) {
					m_crowdSeen |= kCrowdWide;
					break;
				}
				add(i, m_grid[q].index);
				++found;
			}
	}

	// By lower place (a counting sort), then higher place within each.
	m_pairStart.assign(size_t(n) + 1, 0);
	for (const uint64_t p : m_pairScratch)
		++m_pairStart[uint32_t(p) + 1];
	for (uint32_t i = 0; i < n; ++i)
		m_pairStart[i + 1] += m_pairStart[i];
	pairs.resize(m_pairScratch.size());
	for (const uint64_t p : m_pairScratch)
		pairs[m_pairStart[uint32_t(p)]++] = p;
	// m_pairStart[i] is now the end of i's pairs.
	uint32_t begin = 0;
	for (uint32_t i = 0; i < n; ++i) {
		const uint32_t end = m_pairStart[i];
		for (uint32_t k = begin + 1; k < end; ++k) {
			const uint64_t p = pairs[k];
			uint32_t m = k;
			while (m > begin && pairs[m - 1] > p) {
				pairs[m] = pairs[m - 1];
				--m;
			}
			pairs[m] = p;
		}
		begin = end;
	}
}

bool CollisionContainer::PartitionEnabledTakingSpheres()
{
	// One walk reads each object once: at 10,000 objects a second walk would fetch them all from
	// memory again.
	m_dynamicSpheres.resize(m_dynamicObjects.size());
	const bool moved = PartitionEnabledObjects(m_dynamicObjects, m_numDynamicInTree,
		[this](size_t i, const CollisionObject &o) { m_dynamicSpheres[i] = Sphere { o.GetPosition(), o.GetGeomTree()->GetRadius() }; });
	m_dynamicSpheres.resize(m_numDynamicInTree);
	return moved;
}

void CollisionContainer::Collide(CollisionCallback callback)
{
	if (m_staticDirty)
		RebuildStaticTree();
	if (PartitionEnabledTakingSpheres())
		ListChanged();
	m_dynamicDirty = false;
	// The hierarchy of the dynamic objects is left for a ray that needs it.
	m_dynamicTreeStale = true;

	m_staticPairs.clear();
	m_dynamicPairs.clear();
	m_crowdSeen = 0;
	if (m_numStaticInTree > 0) {
		for (uint32_t i = 0; i < m_numDynamicInTree; ++i)
			m_staticTree.QueryOverlaps(i, CubeOf(m_dynamicSpheres[i]), m_staticPairs);
	}
	FindDynamicPairs();

	m_contactCounts.assign(m_numDynamicInTree, 0);
	const bool share = ShareNeeded();
	for (const uint64_t pair : m_staticPairs) {
		const uint32_t i = uint32_t(pair);
		const uint32_t most = share ? Share(i) : kMaxContactsPerPair;
		CollideObjects(m_dynamicObjects[i], m_staticObjects[uint32_t(pair >> 32)], callback, m_contactCounts[i], nullptr,
			most);
		if (share)
			--m_pairsLeft[i];
	}
	// A pair's objects lie anywhere in memory: those of a pair a few places on are fetched while
	// this one is tested.
	constexpr size_t kAhead = 4;
	const auto fetch = [](const CollisionObject *o) {
		for (size_t at = 0; at < sizeof(CollisionObject); at += 64)
			__builtin_prefetch(reinterpret_cast<const char *>(o) + at);
	};
	for (size_t k = 0, n = m_dynamicPairs.size(); k < n; ++k) {
		if (k + kAhead < n) {
			fetch(m_dynamicObjects[uint32_t(m_dynamicPairs[k + kAhead])]);
			fetch(m_dynamicObjects[uint32_t(m_dynamicPairs[k + kAhead] >> 32)]);
		}
		const uint64_t pair = m_dynamicPairs[k];
		const uint32_t i = uint32_t(pair), j = uint32_t(pair >> 32);
		uint32_t &first = m_contactCounts[i], &second = m_contactCounts[j];
		const uint32_t most = share ? std::min(Share(i), Share(j)) : kMaxContactsPerPair;
		if (first < kMaxContactsPerObject && second < kMaxContactsPerObject)
			CollideObjects(m_dynamicObjects[i], m_dynamicObjects[j], callback, first, &second, most);
		if (share) {
			--m_pairsLeft[i];
			--m_pairsLeft[j];
		}
	}
	if (m_crowdSeen && !m_crowdLogged) {
		m_crowdLogged = true;
		// Says which bound bit, in figures that hold for this crowd.
		std::string what;
		if (m_crowdSeen & kCrowdNear)
			what += fmt::format("more than {} bodies whose centres lie within {:.3g} m of one body's on every axis",
				kCrowd, 2.0 * m_gridCell);
		if (m_crowdSeen & kCrowdWide)
			what += fmt::format("{}a body whose bounding cube overlaps more than {} others", what.empty() ? "" : "; ",
				kMaxPairsOfWide);
		if (m_crowdSeen & kCrowdContacts)
			what += fmt::format("{}a body with {} contacts in a step and touching pairs left", what.empty() ? "" : "; ",
				kMaxContactsPerObject);
		Log::Info("Collisions: a crowd of bodies at one place ({}): only some of its pairs are tested each step", what);
	}
	if (m_planetRadius > 0.0) {
		for (CollisionObject *obj : m_dynamicObjects)
			if (obj->IsEnabled())
				obj->CollidePlanet(m_planetCentre, m_planetRadius, m_planetOwner, callback);
	}
}

bool CollisionContainer::ShareNeeded()
{
	// An object of at most this many pairs gets every contact of each.
	constexpr uint32_t kPairsInFull = kMaxContactsPerObject / kMaxContactsPerPair;
	m_pairsLeft.assign(m_numDynamicInTree, 0);
	bool needed = false;
	for (const uint64_t pair : m_staticPairs)
		needed |= ++m_pairsLeft[uint32_t(pair)] > kPairsInFull;
	for (const uint64_t pair : m_dynamicPairs) {
		needed |= ++m_pairsLeft[uint32_t(pair)] > kPairsInFull;
		needed |= ++m_pairsLeft[uint32_t(pair >> 32)] > kPairsInFull;
	}
	return needed;
}

uint32_t CollisionContainer::Share(uint32_t i)
{
	const uint32_t left = std::max<uint32_t>(m_pairsLeft[i], 1);
	const uint32_t room = kMaxContactsPerObject - std::min(m_contactCounts[i], kMaxContactsPerObject);
	if (room >= left * kMaxContactsPerPair)
		return kMaxContactsPerPair;
	if (room == 0) {
		m_crowdSeen |= kCrowdContacts; // a pair of it goes untested
		return 0;
	}
	return std::max<uint32_t>(room / left, 1);
}

void CollisionContainer::CollideObjects(CollisionObject *a, CollisionObject *b, CollisionCallback callback,
	uint32_t &contactsOfA, uint32_t *contactsOfB, uint32_t most)
{
	if (contactsOfA >= kMaxContactsPerObject || most == 0)
		return;
	if (!a->IsEnabled() || !b->IsEnabled())
		return;
	if (a->GetGroup() != 0 && a->GetGroup() == b->GetGroup())
		return;
	if ((a->GetPosition() - b->GetPosition()).Length() > a->GetGeomTree()->GetRadius() + b->GetGeomTree()->GetRadius())
		return;
	if (MeshBoxesApart(*a, *b))
		return;
	CollideMeshes(*a, *b, m_contacts);
	uint32_t given = 0;
	for (CollisionContact &c : m_contacts) {
		if (given++ == most || contactsOfA >= kMaxContactsPerObject ||
			(contactsOfB && *contactsOfB >= kMaxContactsPerObject))
			break;
		++contactsOfA;
		if (contactsOfB)
			++*contactsOfB;
		callback(&c);
	}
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
	std::vector<int32_t> &candidates = m_rayCandidates;
	candidates.clear();
	if (m_numStaticInTree > 0) {
		m_staticTree.QueryRay(start, invDir, candidates, 0, length);
		for (const int32_t j : candidates)
			if (m_staticObjects[j] != ignore)
				RayVsObject(*m_staticObjects[j], start, dir, contact, length);
	}
	if (m_numDynamicInTree > 0 && !m_dynamicDirty) {
		if (m_dynamicTreeStale)
			BuildDynamicTree();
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
