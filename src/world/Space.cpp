#include "world/Space.h"

#include "core/Log.h"
#include "core/MathUtil.h"
#include "core/Random.h"
#include <fmt/format.h>
#include "core/SavedGameCorruptException.h"
#include "galaxy/Galaxy.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "galaxy/background/Container.h"
#include "collider/CollMesh.h"
#include "collider/CollisionContact.h"
#include "lang/Lang.h"
#include "lua/LuaEvent.h"
#include "lua/LuaTimer.h"
#include "world/DynamicBody.h"
#include "world/Planet.h"
#include "world/Star.h"
#include "world/GameContext.h"
#include "world/SaveHelpers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>

namespace {

	constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

	// The galaxy's sectors within this many sectors per axis are generated around the player.
	constexpr int32_t kSectorRadius = 5;
	// Star systems further than this many sectors per axis are dropped from the cache.
	constexpr int32_t kStarSystemKeepRadius = 15;

} // namespace

// ---- Construction ----

Space::Space(GameContext *game, RefCountedPtr<Galaxy> galaxy, const SystemPath &path, Space *oldSpace) :
	m_game(game),
	m_galaxy(galaxy),
	m_bodyNearFinder(this)
{
	m_starSystemCache = oldSpace ? oldSpace->m_starSystemCache : galaxy->GetStarSystemCache()->NewSlaveCache();
	m_starSystem = galaxy->GetStarSystemCache()->GetCached(path);
	RefreshBackground();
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

Space::Space(GameContext *game, RefCountedPtr<Galaxy> galaxy, const Json &jsonObj, double atTime) :
	m_game(game),
	m_galaxy(galaxy),
	m_bodyNearFinder(this)
{
	m_starSystemCache = galaxy->GetStarSystemCache()->NewSlaveCache();
	try {
		auto spaceIt = jsonObj.is_object() ? jsonObj.find("space") : jsonObj.end();
		if (spaceIt == jsonObj.end() || !spaceIt->is_object())
			throw SavedGameCorruptException("space: missing or not an object");
		const Json &space = *spaceIt;
		m_starSystem = StarSystem::FromJson(space, galaxy.Get());
		RefreshBackground();
		RebuildSystemBodyIndex();
		const Json &frame = WorldSave::Member(space, "frame", "space");
		m_rootFrameId = Frame::FromJson(frame, this, kNoFrame, atTime);
		const Json &bodies = WorldSave::Member(space, "bodies", "space");
		if (!bodies.is_array())
			throw SavedGameCorruptException("space: \"bodies\" is not an array");
		size_t index = 0;
		for (const Json &b : bodies) {
			++index;
			if (b.is_object() && b.contains("is_not_in_space"))
				continue;
			try {
				m_bodies.push_back(Body::FromJson(b, this));
				// Every step reads the frame of each body of the world; only a body kept outside
				// it (the ship a cloud carries) may have none.
				if (m_bodies.back()->GetFrame() == kNoFrame)
					throw SavedGameCorruptException("body: \"index_for_frame\" " + std::to_string(kNoFrame) + " names no frame");
			} catch (const SavedGameCorruptException &e) {
				throw SavedGameCorruptException(std::string("space: \"bodies\" entry ") + std::to_string(index) + ": " +
					e.what());
			}
		}
		RebuildBodyIndex();
		Frame::PostUnserializeFixup(m_rootFrameId, this);
		for (Body *b : m_bodies)
			b->PostLoadFixup(this);
		RelocateLoadedStarports();
	} catch (const nlohmann::json::exception &e) {
		TearDown();
		throw SavedGameCorruptException(std::string("space: ") + e.what());
	} catch (...) {
		TearDown();
		throw;
	}
	if (m_starSystem) {
		const SystemPath path = m_starSystem->GetPath();
		GenSectorCache(galaxy, &path);
	}
}

void Space::CreateRootFrame()
{
	m_rootFrameId = Frame::CreateFrame(kNoFrame, Lang::SYSTEM, Frame::FLAG_DEFAULT, FLT_MAX);
}

// Deletes what a failed load made: its bodies, then the frames (the load started from an empty
// table, so they are all its own).
void Space::TearDown()
{
	for (Body *b : m_bodies)
		delete b;
	m_bodies.clear();
	m_bodyIndex.clear();
	m_bodyNumbers.clear();
	if (m_rootFrameId != kNoFrame)
		Frame::DeleteFrames();
	m_rootFrameId = kNoFrame;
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

// ---- Numbering ----

void Space::RebuildBodyIndex()
{
	m_bodyIndex.clear();
	m_bodyIndex.push_back(nullptr);
	for (Body *b : m_bodies) {
		m_bodyIndex.push_back(b);
		if (b->IsType(PhysicsObjectType::HYPERSPACECLOUD)) {
			if (const BodyCarrier *carrier = dynamic_cast<const BodyCarrier *>(b)) {
				if (Body *carried = carrier->GetCarriedBody())
					m_bodyIndex.push_back(carried);
			}
		}
	}
	// Saving asks for the number of every body another refers to (targets, docked stations,
	// firers): a search of the list each time made saving a world of armed ships quadratic.
	m_bodyNumbers.clear();
	m_bodyNumbers.reserve(m_bodyIndex.size());
	for (size_t i = 1; i < m_bodyIndex.size(); ++i)
		m_bodyNumbers.emplace(m_bodyIndex[i], uint32_t(i));
	m_game->SetBackgroundStarSettings(std::clamp(m_game->GetAmountOfBackgroundStars(), 0.f, 1.f),
		std::clamp(m_game->GetStarFieldStarSizeFactor(), 0.f, 1.f));
	m_game->RequestBackgroundRefresh();
	m_bodyIndexValid = true;
}

void Space::RebuildSystemBodyIndex()
{
	m_sbodyIndex.clear();
	m_sbodyIndex.push_back(nullptr);
	if (m_starSystem && m_starSystem->GetRootBody()) {
		// Depth first, children in their stored order.
		std::vector<SystemBody *> stack { m_starSystem->GetRootBody() };
		while (!stack.empty()) {
			SystemBody *s = stack.back();
			stack.pop_back();
			m_sbodyIndex.push_back(s);
			const std::vector<SystemBody *> &children = s->GetChildren();
			for (auto it = children.rbegin(); it != children.rend(); ++it)
				stack.push_back(*it);
		}
	}
	m_sbodyIndexValid = true;
}

Body *Space::GetBodyByIndex(uint32_t idx) const
{
	if (idx == kNoIndex || idx >= m_bodyIndex.size()) {
		Log::LogPrintf(Log::Severity::Info, "GetBodyByIndex passed bad index %u", idx);
		return nullptr;
	}
	return m_bodyIndex[idx];
}

uint32_t Space::GetIndexForBody(const Body *body) const
{
	if (!body)
		return 0;
	auto it = m_bodyNumbers.find(body);
	if (it != m_bodyNumbers.end())
		return it->second;
	Log::LogPrintf(Log::Severity::Info, "GetIndexForBody passed unknown body");
	return kNoIndex;
}

SystemBody *Space::GetSystemBodyByIndex(uint32_t idx) const
{
	return idx < m_sbodyIndex.size() ? m_sbodyIndex[idx] : nullptr;
}

uint32_t Space::GetIndexForSystemBody(const SystemBody *sbody) const
{
	for (size_t i = 0; i < m_sbodyIndex.size(); ++i) {
		if (m_sbodyIndex[i] == sbody)
			return uint32_t(i);
	}
	return kNoIndex;
}

void Space::ToJson(Json &jsonObj)
{
	RebuildBodyIndex();
	RebuildSystemBodyIndex();
	Json space = Json::object();
	StarSystem::ToJson(space, m_starSystem.Get());
	Json frame = Json::object();
	Frame::ToJson(frame, m_rootFrameId, this);
	space["frame"] = std::move(frame);
	Json bodies = Json::array();
	// Sized once: growing the array moved the whole list of written bodies again and again.
	bodies.get_ref<Json::array_t &>().reserve(m_bodyIndex.size());
	for (size_t i = 1; i < m_bodyIndex.size(); ++i) {
		Body *b = m_bodyIndex[i];
		Json obj = Json::object();
		if (b->IsInSpace())
			b->ToJson(obj, this);
		else
			obj["is_not_in_space"] = true;
		bodies.push_back(std::move(obj));
	}
	space["bodies"] = std::move(bodies);
	jsonObj["space"] = std::move(space);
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

FrameId Space::FindFrameForSystemBody(FrameId start, const SystemBody *sbody) const
{
	const Frame *f = Frame::GetFrame(start);
	if (!f)
		return kNoFrame;
	if (f->GetSystemBody() == sbody)
		return start;
	const std::vector<FrameId> children = f->GetChildren();
	for (FrameId c : children) {
		const FrameId found = FindFrameForSystemBody(c, sbody);
		if (found != kNoFrame)
			return found;
	}
	return kNoFrame;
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

// ---- Frame dump ----

void Space::DebugDumpFrames()
{
	char pad[257];
	std::fill(pad, pad + 256, ' ');
	pad[256] = '\0';
	if (m_starSystem)
		Log::LogPrintf(Log::Severity::Info, "Frame structure for '%s':\n", m_starSystem->GetName());
	else
		Log::LogPrintf(Log::Severity::Info, "Frame structure while in hyperspace:\n");
	DumpFrame(m_rootFrameId, pad, 3);
}

void Space::DumpFrame(FrameId id, const char *pad, int indent) const
{
	const Frame *f = Frame::GetFrame(id);
	const int i = std::min(indent, 250);
	Log::LogPrintf(Log::Severity::Info, "%.*s%2i) %p (%s)%s\n", i, pad, 1, static_cast<const void *>(f), f->GetLabel(),
		f->IsRotating() ? " [rotating]" : " [non rotating]");
	if (f->GetParent() != kNoFrame) {
		const Frame *p = Frame::GetFrame(f->GetParent());
		Log::LogPrintf(Log::Severity::Info, "%.*s parent %p (%s)\n", i + 3, pad, static_cast<const void *>(p),
			p->GetLabel());
	}
	if (const Body *b = f->GetBody()) {
		Log::LogPrintf(Log::Severity::Info, "%.*s body %p (%s)\n", i + 3, pad, static_cast<const void *>(b),
			b->GetLabel());
		Log::LogPrintf(Log::Severity::Info, "%.*s bodyFor %p (%s)\n", i + 3, pad, static_cast<const void *>(b),
			b->GetLabel());
	}
	Log::LogPrintf(Log::Severity::Info, "%.*s distance: %f radius: %f children: %u\n", i + 3, pad,
		f->GetPosition().Length(), f->GetRadius(), unsigned(f->GetChildren().size()));
	const std::vector<FrameId> children = f->GetChildren();
	for (FrameId c : children)
		DumpFrame(c, pad, indent + 2);
}

// ---- The galaxy around ----

void Space::GenSectorCache(RefCountedPtr<Galaxy> galaxy, const SystemPath *here)
{
	SystemPath centre;
	if (here) {
		centre = *here;
	} else {
		if (!m_starSystem)
			return;
		centre = m_starSystem->GetPath();
	}
	if (!galaxy)
		return;
	std::vector<SystemPath> paths;
	paths.reserve((2 * kSectorRadius + 1) * (2 * kSectorRadius + 1) * (2 * kSectorRadius + 1));
	for (int32_t x = centre.sectorX - kSectorRadius; x <= centre.sectorX + kSectorRadius; ++x)
		for (int32_t y = centre.sectorY - kSectorRadius; y <= centre.sectorY + kSectorRadius; ++y)
			for (int32_t z = centre.sectorZ - kSectorRadius; z <= centre.sectorZ + kSectorRadius; ++z)
				paths.emplace_back(x, y, z);
	auto distSqr = [&centre](const SystemPath &p) {
		const float dx = float(p.sectorX - centre.sectorX);
		const float dy = float(p.sectorY - centre.sectorY);
		const float dz = float(p.sectorZ - centre.sectorZ);
		return dx * dx + dy * dy + dz * dz;
	};
	// Nearest first, so the sectors around the player are ready first.
	std::stable_sort(paths.begin(), paths.end(),
		[&distSqr](const SystemPath &a, const SystemPath &b) { return distSqr(a) < distSqr(b); });
	m_sectorCache = galaxy->GetSectorCache()->NewSlaveCache();
	const SystemPath captured = centre;
	m_sectorCache->FillCache(paths, [this, captured]() { UpdateStarSystemCache(captured); });
}

void Space::UpdateStarSystemCache(const SystemPath &c)
{
	if (!m_starSystemCache || !m_sectorCache)
		return;
	for (auto it = m_starSystemCache->Begin(); it != m_starSystemCache->End();) {
		const SystemPath &p = it->first;
		if (std::abs(p.sectorX - c.sectorX) > kStarSystemKeepRadius ||
			std::abs(p.sectorY - c.sectorY) > kStarSystemKeepRadius ||
			std::abs(p.sectorZ - c.sectorZ) > kStarSystemKeepRadius) {
			auto doomed = it++;
			m_starSystemCache->Erase(doomed);
		} else {
			++it;
		}
	}
	std::vector<SystemPath> paths;
	for (int32_t x = c.sectorX - kSectorRadius; x <= c.sectorX + kSectorRadius; ++x)
		for (int32_t y = c.sectorY - kSectorRadius; y <= c.sectorY + kSectorRadius; ++y)
			for (int32_t z = c.sectorZ - kSectorRadius; z <= c.sectorZ + kSectorRadius; ++z) {
				RefCountedPtr<Sector> sec = m_sectorCache->GetIfCached(SystemPath(x, y, z));
				if (!sec)
					continue;
				for (const Sector::System &s : sec->m_systems)
					paths.push_back(s.GetPath());
			}
	m_starSystemCache->FillCache(paths);
}

void Space::RefreshBackground()
{
	Graphics::Renderer *renderer = m_game->GetRenderer();
	if (!renderer)
		return; // nothing to draw with (tools and tests without a window)
	if (m_starSystem) {
		const SystemPath &p = m_starSystem->GetPath();
		const uint32_t seeds[5] = { p.systemIndex, uint32_t(p.sectorX), uint32_t(p.sectorY), uint32_t(p.sectorZ),
			0xABCD1234u };
		Random rand(seeds, 5);
		m_background = std::make_unique<Background::Container>(renderer, rand);
		m_background->GetStarfield().Fill(rand, &p, m_galaxy);
	} else {
		Random &rand = m_game->GetRandom();
		m_background = std::make_unique<Background::Container>(renderer, rand);
		m_background->GetStarfield().Fill(rand, nullptr, m_galaxy);
	}
}

void Space::GetHyperspaceExitPoint(const SystemPath &source, const SystemPath &dest, vector3d &pos, vector3d &vel)
{
	pos = vector3d();
	vel = vector3d();
	SectorCache::Slave *slave = m_sectorCache.Get();
	auto lookUp = [&](const SystemPath &p) {
		return slave ? slave->GetCached(p.SectorOnly()) : m_galaxy->GetSectorCache()->GetCached(p.SectorOnly());
	};
	RefCountedPtr<Sector> sourceSec = lookUp(source);
	RefCountedPtr<Sector> destSec = lookUp(dest);
	if (!sourceSec || !destSec || source.systemIndex >= sourceSec->m_systems.size() ||
		dest.systemIndex >= destSec->m_systems.size()) {
		Log::Warning("Hyperspace exit point: no system {} in sector ({},{},{}) or no system {} in sector ({},{},{}); "
					 "arriving at the origin\n",
			source.systemIndex, source.sectorX, source.sectorY, source.sectorZ, dest.systemIndex, dest.sectorX,
			dest.sectorY, dest.sectorZ);
		return;
	}
	const Sector::System &s = sourceSec->m_systems[source.systemIndex];
	const Sector::System &d = destSec->m_systems[dest.systemIndex];
	const vector3d sPos(vector3f(float(s.sx) * 8.f + s.pos.x, float(s.sy) * 8.f + s.pos.y, float(s.sz) * 8.f + s.pos.z));
	const vector3d dPos(vector3f(float(d.sx) * 8.f + d.pos.x, float(d.sy) * 8.f + d.pos.y, float(d.sz) * 8.f + d.pos.z));
	const vector3d diff = dPos - sPos;
	const double len = diff.Length();
	const vector3d v = len > 0.0 ? diff / len : vector3d(0.0, 0.0, 1.0);
	vel = v;

	Body *primary = nullptr;
	if (dest.IsBodyPath() && !m_game->IsHyperspace() && m_starSystem && dest.IsSameSystem(m_starSystem->GetPath())) {
		Body *b = FindBodyForPath(dest);
		while (b && b->GetSystemBody() && b->GetSystemBody()->GetSuperType() != SystemBodyType::SUPERTYPE_STAR) {
			const SystemBody *parent = b->GetSystemBody()->GetParent();
			b = parent ? FindBodyForPath(parent->GetPath()) : nullptr;
		}
		primary = b && b->GetSystemBody() ? b : nullptr;
	}
	if (!primary) {
		for (Body *b : m_bodies) {
			if (b->GetSystemBody() && b->GetSystemBody()->type != SystemBodyType::TYPE_GRAVPOINT) {
				primary = b;
				break;
			}
		}
	}
	if (!primary) {
		Log::Warning("Hyperspace exit point: the system has no body to arrive at; arriving 1e9 m out\n");
		pos = v * 1e9;
		return;
	}

	const SystemBody *sbody = primary->GetSystemBody();
	const double radius = sbody->GetRadius();
	const double gm = sbody->GetMass() * SystemBody::kGravConst;

	// A unit vector perpendicular to v: drop its smallest component, swap the other two with one
	// sign change.
	vector3d a;
	if (std::abs(v.x) > std::abs(v.y))
		a = std::abs(v.y) > std::abs(v.z) ? vector3d(-v.y, v.x, 0.0) : vector3d(v.z, 0.0, -v.x);
	else
		a = std::abs(v.x) > std::abs(v.z) ? vector3d(-v.y, v.x, 0.0) : vector3d(0.0, -v.z, v.y);
	a = a.Normalized();
	const vector3d c = MathUtil::RandomPointInCircle(1.0, 1.0);
	const vector3d dir = c.x * a + c.y * v.Cross(a);
	// Where a circular orbit has a speed of 100 km/s, but no farther than 100 AU and no closer
	// than 10 % above the surface.
	const double dist = std::max(1.1 * radius, std::min(gm / 1e10, 1.49598e13));
	const double u = m_game->GetRandom().Double();
	pos = dir * dist * (0.95 + 0.25 * u);
	vel = v * std::sqrt(gm / dist);
	pos += primary->GetPositionRelTo(m_rootFrameId);
}

// ---- Time step ----

namespace {

	void HandleContactCallback(CollisionContact *c)
	{
		Space::HandleContact(*c);
	}

} // namespace

void Space::HandleContact(const CollisionContact &c)
{
	Body *o1 = static_cast<Body *>(c.userData1);
	Body *o2 = static_cast<Body *>(c.userData2);
	if (!o1 || !o2)
		return;
	const bool dyn1 = o1->IsType(PhysicsObjectType::DYNAMICBODY);
	const bool dyn2 = o2->IsType(PhysicsObjectType::DYNAMICBODY);
	const vector3d &n = c.normal;

	if (dyn1 && dyn2) {
		auto *b1 = static_cast<DynamicBody *>(o1);
		auto *b2 = static_cast<DynamicBody *>(o2);
		const vector3d v1 = b1->GetVelocity(), v2 = b2->GetVelocity();
		const vector3d w1 = b1->GetAngVelocity(), w2 = b2->GetAngVelocity();
		const vector3d r1 = c.pos - b1->GetPosition(), r2 = c.pos - b2->GetPosition();
		const vector3d u1 = v1 + w1.Cross(r1), u2 = v2 + w2.Cross(r2);
		const double vn = (u1 - u2).Dot(n);
		if (vn > 0.0)
			return; // already separating
		if (!o1->OnCollision(o2, c.geomFlag, -vn))
			return;
		if (!o2->OnCollision(o1, c.geomFlag, -vn))
			return;
		const double m1 = b1->GetMass(), m2 = b2->GetMass();
		const double i1 = b1->GetAngularInertia(), i2 = b2->GetAngularInertia();
		const double k = 1.0 / m1 + 1.0 / m2 + n.Dot((r1.Cross(n) / i1).Cross(r1)) + n.Dot((r2.Cross(n) / i2).Cross(r2));
		const double j = -1.35 * vn / k;
		const vector3d impulse = n * j;
		const double t = c.timestep;
		b1->SetVelocity(v1 * (1.0 - 0.7 * t) + impulse / m1);
		b1->SetAngVelocity(w1 + r1.Cross(impulse) / i1);
		b2->SetVelocity(v2 * (1.0 - 0.7 * t) - impulse / m2);
		b2->SetAngVelocity(w2 - r2.Cross(impulse) / i2);
		return;
	}

	// Two bodies that cannot move (a station and a planet, say) have no mass to push with.
	if (!dyn1 && !dyn2)
		return;
	auto *mover = static_cast<DynamicBody *>(dyn1 ? o1 : o2);
	const vector3d v = mover->GetVelocity();
	const vector3d w = mover->GetAngVelocity();
	const vector3d r = c.pos - mover->GetPosition();
	const vector3d u = v + w.Cross(r);
	const double vn = u.Dot(n);
	if (vn > 0.0)
		return;
	if (!o1->OnCollision(o2, c.geomFlag, -vn))
		return;
	if (!o2->OnCollision(o1, c.geomFlag, -vn))
		return;
	const double m = mover->GetMass(), inertia = mover->GetAngularInertia();
	const double k = 1.0 / m + n.Dot((r.Cross(n) / inertia).Cross(r));
	const double j = -1.35 * vn / k;
	const vector3d impulse = n * j;
	const double t = c.timestep;
	// Lift out of the ground by what exceeds a small tolerance, scaled by the step.
	const double eps = double(0.005f);
	const double push = std::min(c.depth + eps, std::max(0.0, c.depth - eps) * t);
	mover->SetPosition(mover->GetPosition() + n * push);
	const double damping = double(float(std::max(0.0, 1.0 - 0.7 * t)));
	vector3d vNew = v * damping + impulse / m;
	if (vNew.LengthSqr() < 0.1)
		vNew = vector3d();
	mover->SetVelocity(vNew);
	mover->SetAngVelocity(w + r.Cross(impulse) / inertia);
}

void Space::TimeStep(float step)
{
	if (m_game->TakeBackgroundRefreshRequest())
		RefreshBackground();
	m_bodyIndexValid = false;
	m_sbodyIndexValid = false;

	Frame::CollideFrames(&HandleContactCallback);

	// Terrain contacts of moving bodies in the frame their planet lives in. Walks by index up to
	// the length at the start: a body a collision adds waits for the next step. Neighbours mostly
	// share a frame, so whether a frame has a planet surface is looked up once for a run of them,
	// before the body itself is looked at (most bodies are in frames without one); a contact
	// forgets it, as its handlers may change anything.
	bool surfaceKnown = false;
	FrameId surfaceFrame = kNoFrame;
	Body *surfaceBody = nullptr;
	const TerrainSurface *surface = nullptr;
	for (size_t i = 0, n = m_bodies.size(); i < n; ++i) {
		Body *b = m_bodies[i];
		if (!surfaceKnown || b->GetFrame() != surfaceFrame) {
			surfaceKnown = true;
			surfaceFrame = b->GetFrame();
			surfaceBody = nullptr;
			surface = nullptr;
			if (const Frame *f = Frame::GetFrame(surfaceFrame)) {
				Body *astro = f->GetBody();
				if (astro && astro->GetFrame() == f->GetId() && astro->IsType(PhysicsObjectType::TERRAINBODY)) {
					surfaceBody = astro;
					surface = dynamic_cast<const TerrainSurface *>(astro);
				}
			}
		}
		if (!surface || !b->IsType(PhysicsObjectType::DYNAMICBODY))
			continue;
		auto *dyn = static_cast<DynamicBody *>(b);
		if (!dyn->IsMoving())
			continue;
		Body *astro = surfaceBody;
		const TerrainSurface *terrain = surface;
		RefCountedPtr<CollMesh> mesh = dyn->GetCollMesh();
		if (!mesh)
			continue;
		const double d = b->GetPosition().Length();
		if (!(d > 0.0))
			continue;
		const double bottom = d + mesh->GetAabb().min.y;
		if (bottom >= 2.0 * terrain->GetMaxFeatureRadius())
			continue;
		const vector3d up = b->GetPosition() / d;
		const double height = terrain->GetTerrainHeight(up);
		if (bottom >= height)
			continue;
		CollisionContact c;
		c.pos = b->GetPosition();
		c.normal = up;
		c.depth = height - bottom;
		c.distance = 0.0;
		c.timestep = step;
		c.triIdx = -1;
		c.geomFlag = 0;
		c.userData1 = b;
		c.userData2 = astro;
		HandleContact(c);
		surfaceKnown = false;
	}

	// No frame moves during this pass: neighbours in one frame share their children's placements.
	Body::ChildFrames childFrames;
	for (size_t i = 0, n = m_bodies.size(); i < n; ++i)
		m_bodies[i]->UpdateFrame(childFrames);

	// Bodies added here are updated in the same pass: the length is read again each time.
	for (size_t i = 0; i < m_bodies.size(); ++i)
		m_bodies[i]->StaticUpdate(step);

	Frame::UpdateOrbitRails(m_game->GetTime(), m_game->GetTimeStep());

	// Every body present after the static pass moves; one added while moving waits a step.
	for (size_t i = 0, n = m_bodies.size(); i < n; ++i)
		m_bodies[i]->TimeStepUpdate(step);

	LuaEvent::Emit();
	if (LuaTimer *timer = m_game->GetLuaTimer())
		timer->Tick();

	UpdateBodies();
	m_bodyNearFinder.Prepare();
}

// ---- Building a star system ----

namespace {

	Space::StationFactory &StationFactoryRef()
	{
		static Space::StationFactory factory;
		return factory;
	}

} // namespace

// The surface starports' orbit planes are not saved: a load chooses their sites again, as the
// build did. The stations keep their saved positions.
void Space::RelocateLoadedStarports()
{
	if (!m_starSystem)
		return;
	for (const RefCountedPtr<SystemBody> &sb : m_starSystem->GetBodies()) {
		if (sb->GetSuperType() != SystemBody::SUPERTYPE_ROCKY_PLANET)
			continue;
		const Body *planet = FindBodyForPath(sb->GetPath());
		if (!planet)
			continue; // nothing to place them on
		std::vector<vector3d> dirs;
		for (SystemBody *child : sb->GetChildren()) {
			if (child->type != SystemBody::TYPE_STARPORT_SURFACE)
				continue;
			vector3d pos = child->GetOrbit().GetPlane() * vector3d(0, 1, 0);
			matrix3x3d orient = child->GetOrbit().GetPlane();
			RelocateSurfaceStarport(child, planet, pos, orient, dirs);
			child->GetOrbitForEdit().SetPlane(orient);
			dirs.push_back(pos);
		}
	}
}

void Space::SetStationFactory(StationFactory factory)
{
	StationFactoryRef() = std::move(factory);
}

void Space::GenerateBody(SystemBody *sbody, FrameId parent, std::vector<vector3d> &starportDirs, double time)
{
	const auto super = sbody->GetSuperType();
	const auto type = sbody->type;
	Body *body = nullptr;
	if (type == SystemBody::TYPE_GRAVPOINT) {
		// a barycentre: frames only
	} else if (super == SystemBody::SUPERTYPE_STAR) {
		body = new Star(sbody);
	} else if (type == SystemBody::TYPE_STARPORT_ORBITAL || type == SystemBody::TYPE_STARPORT_SURFACE) {
		if (StationFactoryRef())
			body = StationFactoryRef()(sbody);
		if (!body)
			Log::Info("Space: no station body for starport \"{}\"\n", sbody->name);
	} else if (super == SystemBody::SUPERTYPE_ROCKY_PLANET || super == SystemBody::SUPERTYPE_GAS_GIANT) {
		body = new Planet(sbody);
		starportDirs.clear();
	} else {
		// A type the generators do not know: it gets no body and no frame of its own.
		Log::Info("Space: system body \"{}\" of type {} has no kind of body; its children go under frame \"{}\"\n",
			sbody->name, int(type), Frame::GetFrame(parent)->GetLabel());
		for (SystemBody *child : sbody->GetChildren())
			GenerateBody(child, parent, starportDirs, time);
		return;
	}
	if (body) {
		body->SetLabel(sbody->name);
		body->SetPosition(vector3d());
		AddBody(body);
	}

	FrameId childFrame = parent;
	if (!sbody->GetParent()) {
		if (body)
			body->SetFrame(parent);
		Frame::GetFrame(parent)->SetBodies(sbody, body);
	} else if (type == SystemBody::TYPE_GRAVPOINT) {
		childFrame = Frame::CreateFrame(parent, sbody->name.c_str(), Frame::FLAG_DEFAULT,
			1.1 * sbody->GetMaxChildOrbitalDistance());
		Frame::GetFrame(childFrame)->SetBodies(sbody, nullptr);
	} else if (super == SystemBody::SUPERTYPE_ROCKY_PLANET || super == SystemBody::SUPERTYPE_GAS_GIANT) {
		const double radius = sbody->GetRadius();
		const double a = sbody->semiMajorAxis.ToDouble() * SystemBody::kAu;
		const double e = sbody->eccentricity.ToDouble();
		const double hill = a * (1.0 - e) * std::cbrt(sbody->GetMass() / (3.0 * sbody->GetParent()->GetMass()));
		const double frameRadius = std::max(4.0 * radius, std::max(1.05 * sbody->GetMaxChildOrbitalDistance(), hill));
		const FrameId nonRot = Frame::CreateFrame(parent, sbody->name.c_str(), Frame::FLAG_HAS_ROTATING_CHILD, frameRadius);
		Frame::GetFrame(nonRot)->SetBodies(sbody, body);
		const FrameId rot = Frame::CreateFrame(nonRot, sbody->name.c_str(), Frame::FLAG_ROTATING, body->GetPhysRadius());
		Frame *rotFrame = Frame::GetFrame(rot);
		rotFrame->SetBodies(sbody, body);
		const double period = sbody->rotationPeriod.ToDouble() * 86400.0;
		if (period > 0.0)
			rotFrame->SetAngSpeed(2.0 * M_PI / period);
		// The tilt turns the pole away from +y about x, the other way from RotateX's sense.
		matrix3x3d orient = matrix3x3d::RotateX(-sbody->axialTilt.ToDouble());
		if (sbody->rotationPhase != fixed())
			orient = orient * matrix3x3d::RotateY(-sbody->rotationPhase.ToDouble());
		rotFrame->SetOrientFromInitial(orient, time);
		body->SetFrame(rot);
		childFrame = nonRot;
	} else if (super == SystemBody::SUPERTYPE_STAR) {
		const double radius = sbody->radius.ToDouble() * 6.955e8;
		double frameRadius = std::max(10.0 * radius, 1.1 * sbody->GetMaxChildOrbitalDistance());
		// A member of a multiple system keeps its frame inside a tenth of its closest approach.
		const double limit = sbody->GetOrbMin().ToDouble() * 1.645578e10;
		if (frameRadius > limit)
			frameRadius = std::max(limit, 1.1 * radius);
		childFrame = Frame::CreateFrame(parent, sbody->name.c_str(), Frame::FLAG_DEFAULT, frameRadius);
		Frame::GetFrame(childFrame)->SetBodies(sbody, body);
		body->SetFrame(childFrame);
	} else if (type == SystemBody::TYPE_STARPORT_SURFACE) {
		const FrameId rot = Frame::GetFrame(parent)->GetRotFrame();
		childFrame = rot;
		Body *planet = Frame::GetFrame(rot)->GetBody();
		const auto *surface = dynamic_cast<const TerrainSurface *>(planet);
		vector3d dir = sbody->GetOrbit().GetPlane() * vector3d(0, 1, 0);
		matrix3x3d orient = sbody->GetOrbit().GetPlane();
		if (surface) {
			RelocateSurfaceStarport(sbody, planet, dir, orient, starportDirs);
			sbody->GetOrbitForEdit().SetPlane(orient);
		}
		if (body) {
			body->SetFrame(rot);
			body->SetPosition(surface ? dir * surface->GetTerrainHeight(dir) : vector3d());
			body->SetOrient(orient);
		}
		starportDirs.push_back(dir);
	} else if (type == SystemBody::TYPE_STARPORT_ORBITAL) {
		childFrame = Frame::CreateFrame(parent, sbody->name.c_str(), Frame::FLAG_DEFAULT, 20000.0);
		Frame::GetFrame(childFrame)->SetBodies(sbody, body);
		if (body)
			body->SetFrame(childFrame);
	}

	for (SystemBody *child : sbody->GetChildren())
		GenerateBody(child, childFrame, starportDirs, time);
}

void Space::RelocateSurfaceStarport(const SystemBody *sbody, const Body *planet, vector3d &pos, matrix3x3d &orient,
	const std::vector<vector3d> &starportDirs)
{
	const auto *surface = dynamic_cast<const TerrainSurface *>(planet);
	const SystemBody *planetSbody = planet ? planet->GetSystemBody() : nullptr;
	if (!surface || !planetSbody)
		return;
	const double radius = planetSbody->GetRadius();
	orient = sbody->GetOrbit().GetPlane();
	pos = orient * vector3d(0, 1, 0);
	const double delta = 20.0 / radius; // 20 m of arc
	const double tolerance = 0.2 * delta * radius;
	const bool smooth = surface->GetMaxFeatureRadius() / radius - 1.0 <= 0.008 &&
		planetSbody->type != SystemBody::TYPE_PLANET_ASTEROID && sbody->IsCustomBody();

	const uint32_t seed = sbody->seed;
	Random rng(&seed, 1);
	auto draw = [&rng]() { return double(rng.Int32()) / 4294967296.0; };

	double bestVariation = 1e10;
	vector3d bestPos = pos;
	matrix3x3d bestOrient = orient;
	bool initiallyNotFlat = false, initiallyUnderWater = false;
	vector3d p = pos;
	matrix3x3d o = orient;
	for (int tries = 0; tries < 200; ++tries) {
		const double h0 = surface->GetTerrainHeight(p) - radius;
		const vector3d offsets[6] = { vector3d(delta, 0, 0), vector3d(-delta, 0, 0), vector3d(0, 0, delta),
			vector3d(0, 0, -delta), vector3d(0, delta, 0), vector3d(0, -delta, 0) };
		bool flat = true;
		double variation = 0.0;
		for (const vector3d &off : offsets) {
			const double v = std::fabs(surface->GetTerrainHeight(p + off) - radius - h0);
			flat = flat && v < tolerance;
			variation = std::max(variation, v);
		}
		bool far = true;
		for (const vector3d &q : starportDirs)
			far = far && (p - q).LengthSqr() >= delta * delta;
		const bool under = h0 <= 0.0;
		if (tries == 0) {
			initiallyNotFlat = !flat;
			initiallyUnderWater = under;
		}
		if (!under && variation < bestVariation) {
			bestVariation = variation;
			bestPos = p;
			bestOrient = o;
		}
		if (!under && flat && far)
			break;
		const double u1 = draw(), u2 = draw(), u3 = draw();
		o = matrix3x3d::RotateZ(-2.0 * M_PI * u3) * matrix3x3d::RotateY(-2.0 * M_PI * u2) *
			matrix3x3d::RotateX(-2.0 * M_PI * u1);
		p = o * vector3d(0, 1, 0);
	}
	if (initiallyUnderWater || (initiallyNotFlat && !smooth)) {
		pos = bestPos;
		orient = bestOrient;
	}

	if (!sbody->IsCustomBody())
		return;
	const SystemPath &path = sbody->GetPath();
	const std::string tail = fmt::format("\n      Surface starport name: {}, Body name: {}, In sector: x = {}, y = {}, z = {}.\n",
		sbody->name, sbody->GetParent() ? sbody->GetParent()->name : std::string(), path.sectorX, path.sectorY,
		path.sectorZ);
	if (initiallyNotFlat && smooth)
		Log::Info("Warning: Lua custom Systems definition: Surface starport may have landing pads buried. The surface "
				  "starport has not been automatically relocated as the planet appears smooth enough to manually "
				  "relocate easily. This is not an error as such and you may attempt to move the starport to another "
				  "location by changing latitude and longitude fields.{}",
			tail);
	else if (initiallyNotFlat)
		Log::Info("Warning: Lua custom Systems definition: Surface starport has been automatically relocated. This is "
				  "in order to place it on flatter ground to reduce the chance of landing pads being buried. This is "
				  "not an error as such and you may attempt to move the starport to another location by changing "
				  "latitude and longitude fields.{}",
			tail);
	if (initiallyUnderWater)
		Log::Info("Error: Lua custom Systems definition: Surface starport is underwater (height not greater than 0.0) "
				  "and has been automatically relocated. Please move the starport to another location by changing "
				  "latitude and longitude fields.{}",
			tail);
}
