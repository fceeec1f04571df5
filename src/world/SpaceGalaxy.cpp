// Space: the galaxy around the current system: the sector and star-system caches and the
// background.

#include "world/Space.h"

#include "core/Random.h"
#include "galaxy/Galaxy.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"
#include "galaxy/background/Container.h"
#include "world/GameContext.h"

#include <algorithm>
#include <cstdlib>

namespace {

	// The galaxy's sectors within this many sectors per axis are generated around the player.
	constexpr int32_t kSectorRadius = 5;
	// Star systems further than this many sectors per axis are dropped from the cache.
	constexpr int32_t kStarSystemKeepRadius = 15;

} // namespace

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
