// The world's life, its bodies and its queries. Its other parts: building a star system
// (SpaceSystem.cpp), frames (SpaceFrames.cpp), the time step and collisions (SpaceTimeStep.cpp),
// the galaxy around (SpaceGalaxy.cpp), arrival from hyperspace (SpaceHyperspace.cpp), saved games
// (SpaceSave.cpp).

#include "world/Space.h"

#include "galaxy/Galaxy.h"
#include "galaxy/StarSystem.h"
#include "galaxy/background/Container.h"
#include "world/GameContext.h"

#include <algorithm>
#include <functional>

Seam<void(const SystemPath &)> Space::prepareSystem { "Space.prepareSystem", Seams::Game };

// ---- Construction ----

Space::Space(GameContext *game, RefCountedPtr<Galaxy> galaxy, const SystemPath &path, Space *oldSpace) :
	m_game(game),
	m_galaxy(galaxy),
	m_bodyNearFinder(this)
{
	m_starSystemCache = oldSpace ? oldSpace->m_starSystemCache : galaxy->GetStarSystemCache()->NewSlaveCache();
	m_starSystem = galaxy->GetStarSystemCache()->GetCached(path);
	RefreshBackground();
	if (prepareSystem)
		prepareSystem(path);
	CreateRootFrame();
	if (m_starSystem && m_starSystem->GetRootBody()) {
		std::vector<vector3d> starportDirs;
		GenerateBody(m_starSystem->GetRootBody(), m_rootFrameId, starportDirs, m_game->GetTime());
	}
	Frame::UpdateOrbitRails(m_game->GetTime(), m_game->GetTimeStep());
	GenSectorCache(galaxy, &path);
}

Space::Space(GameContext *game, RefCountedPtr<Galaxy> galaxy, Space *oldSpace) :
	m_game(game),
	m_galaxy(galaxy),
	m_bodyNearFinder(this)
{
	m_starSystemCache = oldSpace ? oldSpace->m_starSystemCache : galaxy->GetStarSystemCache()->NewSlaveCache();
	RefreshBackground();
	CreateRootFrame();
	const SystemPath dest = m_game->GetHyperspaceDest();
	GenSectorCache(galaxy, &dest);
}

Space::~Space()
{
	UpdateBodies();
	// Every body goes, also one that is already dead (a saved game keeps the flag) and so would
	// never be queued by KillBody; the player stays for the game, which owns it from here.
	Body *player = m_game->GetPlayer();
	const std::vector<Body *> bodies = m_bodies;
	for (Body *b : bodies) {
		if (b == player) {
			b->SetDead(true);
			continue;
		}
		b->SetDead(true);
		m_killList.push_back({ b, false });
	}
	UpdateBodies();
	if (player)
		player->SetFrame(kNoFrame);
	Frame::DeleteFrames();
}

RefCountedPtr<StarSystem> Space::GetStarSystem() const
{
	return m_starSystem;
}

// ---- Bodies ----

void Space::AddBody(Body *body)
{
	m_bodies.push_back(body);
}

bool Space::HasBody(const Body *body) const
{
	return body && std::find(m_bodies.begin(), m_bodies.end(), body) != m_bodies.end();
}

void Space::KillBody(Body *body)
{
	if (body->IsDead())
		return;
	body->SetDead(true);
	// The player stays, dead; the game decides what follows.
	if (body == m_game->GetPlayer())
		return;
	m_killList.push_back({ body, false });
}

void Space::RemoveBody(Body *body)
{
	m_killList.push_back({ body, true });
}

void Space::UpdateBodies()
{
	// Kills and removals requested while the list is walked (from NotifyRemoved or a destructor)
	// join this pass: the walk re-reads the list's length.
	if (m_updatingBodies)
		return;
	m_updatingBodies = true;
	const auto takeOut = [this](const KillEntry &entry) {
		// Handlers may have changed the list: look the body up again.
		auto it = std::find(m_bodies.begin(), m_bodies.end(), entry.body);
		if (it == m_bodies.end())
			return;
		*it = m_bodies.back();
		m_bodies.pop_back();
		if (entry.removeOnly)
			entry.body->SetFrame(kNoFrame);
		else
			delete entry.body;
	};
	size_t k = 0;
	// Several bodies going at once: each body hears of them all in one visit, of those before its
	// own entry only when it goes itself (as it would, gone from the list, one entry at a time),
	// rather than every body being visited once per entry.
	const size_t batch = m_killList.size();
	if (batch > 1) {
		m_killOrder.clear();
		for (size_t j = 0; j < batch; ++j)
			m_killOrder.emplace_back(m_killList[j].body, j);
		// By body, then entry: the first entry of each body comes first.
		const auto before = [](const std::pair<Body *, size_t> &a, const std::pair<Body *, size_t> &b) {
			return std::less<Body *>()(a.first, b.first) || (a.first == b.first && a.second < b.second);
		};
		std::sort(m_killOrder.begin(), m_killOrder.end(), before);
		for (size_t i = 0; i < m_bodies.size(); ++i) {
			Body *b = m_bodies[i];
			const auto own = std::lower_bound(m_killOrder.begin(), m_killOrder.end(), std::make_pair(b, size_t(0)), before);
			const size_t until = own != m_killOrder.end() && own->first == b ? own->second : batch;
			for (size_t j = 0; j < until; ++j)
				b->NotifyRemoved(m_killList[j].body);
		}
		for (; k < batch; ++k)
			takeOut(m_killList[k]);
	}
	for (; k < m_killList.size(); ++k) {
		const KillEntry entry = m_killList[k];
		for (size_t i = 0; i < m_bodies.size(); ++i) {
			if (m_bodies[i] != entry.body)
				m_bodies[i]->NotifyRemoved(entry.body);
		}
		takeOut(entry);
	}
	m_killList.clear();
	m_updatingBodies = false;
}

void Space::NotifyAllRemoved(Body *body) const
{
	// A copy: a handler may queue kills or removals, never change the list (UpdateBodies does).
	const std::vector<Body *> bodies = m_bodies;
	for (Body *b : bodies) {
		if (b != body)
			body->NotifyRemoved(b);
	}
}

// ---- Queries ----

Body *Space::FindBodyForPath(const SystemPath &path) const
{
	if (m_game->IsHyperspace() || !m_starSystem || !path.IsSameSystem(m_starSystem->GetPath()))
		return nullptr;
	const SystemBody *s = m_starSystem->GetBodyByPath(path);
	if (!s)
		return nullptr;
	for (Body *b : m_bodies) {
		if (b->GetSystemBody() == s)
			return b;
	}
	return nullptr;
}

Body *Space::FindNearestTo(const Body *b, PhysicsObjectType t) const
{
	Body *nearest = nullptr;
	double dist = 3.4028234663852886e38;
	for (Body *other : m_bodies) {
		if (other->IsDead() || !other->IsType(t))
			continue;
		const double d = other->GetPositionRelTo(b).Length();
		if (d < dist) {
			dist = d;
			nearest = other;
		}
	}
	return nearest;
}

std::vector<Space::BodyDist> Space::GetBodiesInCone(const Body *origin, const vector3d &offset, const vector3d &axis,
	double cosLimit) const
{
	std::vector<BodyDist> result;
	for (Body *b : m_bodies) {
		if (b == origin || b->IsDead())
			continue;
		const vector3d r = b->GetPositionRelTo(origin);
		const vector3d v = r * origin->GetOrient() - offset;
		const double g = v.Length();
		if ((v / g).Dot(axis) >= cosLimit)
			result.push_back({ b, g });
	}
	return result;
}

void NearBodyIndex::Prepare()
{
	const FrameId root = m_space->GetRootFrame();
	const std::vector<Body *> &bodies = m_space->GetBodies();
	const auto distOf = [root](const Body *b) {
		return b->GetFrame() == kNoFrame ? b->GetPosition().Length() : b->GetPositionRelTo(root).Length();
	};
	// Distances then places: a total order, so the index is the same however it was sorted.
	const auto less = [](const Entry &a, const Entry &b) { return a.dist < b.dist || (a.dist == b.dist && a.place < b.place); };

	bool sameBodies = m_bodyDist.size() == bodies.size();
	for (size_t k = 0; k < m_bodyDist.size() && sameBodies; ++k)
		sameBodies = m_bodyDist[k].place < bodies.size() && bodies[m_bodyDist[k].place] == m_bodyDist[k].body;
	if (!sameBodies) {
		m_bodyDist.clear();
		for (size_t i = 0; i < bodies.size(); ++i)
			m_bodyDist.push_back({ bodies[i], distOf(bodies[i]), uint32_t(i) });
		std::sort(m_bodyDist.begin(), m_bodyDist.end(), less);
		return;
	}
	// The same bodies as last step, a little moved: the last order is nearly right, and an
	// insertion sort moves only the bodies that overtook others. Should many have, a full sort.
	// The distances are taken in the list's order, which walks the bodies in the order they were
	// made (and mostly lie in memory), rather than from body to body in the distance order.
	m_listDist.resize(bodies.size());
	for (size_t i = 0; i < bodies.size(); ++i)
		m_listDist[i] = distOf(bodies[i]);
	for (Entry &e : m_bodyDist)
		e.dist = m_listDist[e.place];
	const size_t limit = 8 * m_bodyDist.size() + 64;
	size_t shifts = 0;
	for (size_t k = 1; k < m_bodyDist.size() && shifts <= limit; ++k) {
		const Entry e = m_bodyDist[k];
		size_t m = k;
		while (m > 0 && less(e, m_bodyDist[m - 1])) {
			m_bodyDist[m] = m_bodyDist[m - 1];
			--m;
		}
		shifts += k - m;
		m_bodyDist[m] = e;
	}
	if (shifts > limit)
		std::sort(m_bodyDist.begin(), m_bodyDist.end(), less);
}

const std::vector<Body *> &NearBodyIndex::GetBodiesMaybeNear(const Body *body, double dist)
{
	m_result.clear();
	if (m_bodyDist.empty())
		return m_result;
	const double c = body->GetPositionRelTo(m_space->GetRootFrame()).Length();
	auto lo = std::lower_bound(m_bodyDist.begin(), m_bodyDist.end(), c - dist,
		[](const Entry &e, double v) { return e.dist < v; });
	auto hi = std::upper_bound(lo, m_bodyDist.end(), c + dist, [](double v, const Entry &e) { return v < e.dist; });
	for (auto it = lo; it != hi; ++it)
		m_result.push_back(it->body);
	return m_result;
}
