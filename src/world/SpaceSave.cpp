// Space: saved games: the loading constructor, the numbers of bodies and system bodies that saved
// objects refer to each other by, and writing the world.

#include "world/Space.h"

#include "core/Log.h"
#include "core/SavedGameCorruptException.h"
#include "galaxy/Galaxy.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "galaxy/background/Container.h"
#include "world/GameContext.h"
#include "world/SaveHelpers.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

	constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

} // namespace

// ---- Loading ----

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
		if (prepareSystem && m_starSystem)
			prepareSystem(m_starSystem->GetPath());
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
		// A star or planet is in a frame built round it: flights round it (orbits, detours) are
		// planned in its frame, and in any other would plan a detour round it again without end.
		for (Body *b : m_bodies) {
			if (!b->IsType(PhysicsObjectType::TERRAINBODY))
				continue;
			const Frame *f = Frame::GetFrame(b->GetFrame());
			if (!f || f->GetBody() != b)
				throw SavedGameCorruptException(std::string("space: \"bodies\" entry ") + std::to_string(GetIndexForBody(b)) +
					": body: \"index_for_frame\" " + std::to_string(b->GetFrame()) + " is no frame built round it");
		}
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

// Deletes what a failed load made: its bodies, then the frames (the load started from an empty
// table, so they are all its own).
void Space::TearDown()
{
	for (Body *b : m_bodies)
		delete b;
	m_bodies.clear();
	m_bodyIndex.clear();
	m_bodyIndexCarried.clear();
	m_bodyNumbers.clear();
	if (m_rootFrameId != kNoFrame)
		Frame::DeleteFrames();
	m_rootFrameId = kNoFrame;
}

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

// ---- Numbering ----

void Space::RebuildBodyIndex()
{
	m_bodyIndex.clear();
	m_bodyIndexCarried.clear();
	m_bodyIndex.push_back(nullptr);
	m_bodyIndexCarried.push_back(false);
	for (Body *b : m_bodies) {
		m_bodyIndex.push_back(b);
		m_bodyIndexCarried.push_back(false);
		if (b->IsType(PhysicsObjectType::HYPERSPACECLOUD)) {
			if (const BodyCarrier *carrier = dynamic_cast<const BodyCarrier *>(b)) {
				if (Body *carried = carrier->GetCarriedBody()) {
					m_bodyIndex.push_back(carried);
					m_bodyIndexCarried.push_back(true);
				}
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

Body *Space::GetBodyInWorldByIndex(uint32_t idx, PhysicsObjectType kind) const
{
	Body *body = GetBodyByIndex(idx);
	if (!body)
		return nullptr;
	if (m_bodyIndexCarried[idx] || (kind != PhysicsObjectType::BODY && !body->IsType(kind))) {
		Log::LogPrintf(Log::Severity::Info, "saved body index %u names a body out of the world or of another kind: none taken", idx);
		return nullptr;
	}
	return body;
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
