/*
 * Fills a sector with star system records and keeps the exploration states that change during
 * play. The stages work on one record list and one random generator, so a record's index is its
 * position in the list, and an added or dropped draw changes whatever is drawn after it. The first
 * stage leaves two notes in the config: whether random systems are to be skipped, and how many
 * records at the front are hand-made and may not be replaced. The last stage overlays stored
 * states by path and connects a handler to the sector's signal, which feeds later changes back
 * into the store.
 */
#include "galaxy/SectorGenerator.h"

#include "core/DateTime.h"
#include "core/Log.h"
#include "core/Random.h"
#include "galaxy/CustomSystem.h"
#include "galaxy/CustomSystemsDatabase.h"
#include "galaxy/FactionsDatabase.h"
#include "galaxy/Galaxy.h"
#include "galaxy/NameGenerator.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

using BT = SystemBodyType;

// The three distances are read from m_config, so it has to stay declared before them. Without
// settings they are 0, and then only home systems start explored.
SectorGeneratorWithConfig::SectorGeneratorWithConfig() :
	m_exploredMax(m_config.Int("", "GalaxyExploredMax", 0)),
	m_exploredMin(m_config.Int("", "GalaxyExploredMin", 0)),
	m_exploredMix(m_config.Int("", "GalaxyExploredMix", 0))
{
}

StarSystem::ExplorationState SectorGeneratorWithConfig::ExploredRule(Random &rng, const Galaxy &galaxy,
	const SystemPath &path) const
{
	// In 64 bits: no sector of a 32-bit grid overflows it, and the divisor is never 0.
	auto sq = [](int64_t v) { return uint64_t(v * v); };
	const uint64_t dist = sq(path.sectorX) + sq(path.sectorY) + sq(path.sectorZ) + 1;
	const uint64_t maxSq = sq(m_exploredMax), minSq = sq(m_exploredMin), mixSq = sq(m_exploredMix);
	// Beyond the maximum a system is far, within the minimum it is near, and neither case uses a
	// draw. Between them chance decides: with minimum 10, maximum 20 and mix 10, sector (15,0,0)
	// has dist 226, and the remainders 0 to 100 of 226 count as near.
	bool far = maxSq < dist;
	if (!far && minSq < dist)
		far = mixSq < uint64_t(rng.Int32()) % dist;
	if (!far)
		return StarSystem::eEXPLORED_AT_START;
	return galaxy.GetFactions()->IsHomeSystem(path) ? StarSystem::eEXPLORED_AT_START : StarSystem::eUNEXPLORED;
}

Sector::System SectorGeneratorWithConfig::MakeCustomRecord(Random &rng, const Galaxy &galaxy, Sector &sector,
	const CustomSystem *cs, uint32_t index) const
{
	Sector::System s(&sector, sector.sx, sector.sy, sector.sz, index);
	s.name = cs->name;
	s.otherNames = cs->otherNames;
	s.pos = cs->pos;
	s.seed = cs->seed;
	s.customSystem = cs;
	uint32_t stars = 0;
	// Counts leading stars: it stops at four, at the declared number or at the first gravpoint. A
	// declared 3 with the types G, gravpoint, M gives one star.
	while (stars < 4 && int32_t(stars) < cs->numStars && cs->primaryType[stars] != BT::TYPE_GRAVPOINT) {
		s.starType[stars] = cs->primaryType[stars];
		++stars;
	}
	s.numStars = stars;
	// This may take a draw, so changing the flag on one hand-made system can alter the systems
	// generated after it.
	if (cs->wantRandExplored)
		s.explored = ExploredRule(rng, galaxy, s.GetPath());
	else
		s.explored = cs->explored ? StarSystem::eEXPLORED_AT_START : StarSystem::eUNEXPLORED;
	return s;
}

bool SectorCustomSystemsGenerator::Apply(Random &rng, Galaxy &galaxy, Sector &sector, GalaxyGenerator::SectorConfig &config)
{
	const int32_t r = m_customOnlyRadius;
	// The cube is half open: a radius of 1 covers the sectors -1 and 0 on each axis, and a radius
	// of 0 covers none.
	if (sector.sx >= -r && sector.sx < r && sector.sy >= -r && sector.sy < r && sector.sz >= -r && sector.sz < r)
		config.isCustomOnly = true;

	for (const CustomSystem *cs : galaxy.GetCustomSystems()->GetCustomSystemsForSector(sector.sx, sector.sy, sector.sz)) {
		if (cs->overrideRandom)
			continue;
		sector.m_systems.push_back(MakeCustomRecord(rng, galaxy, sector, cs, uint32_t(sector.m_systems.size())));
	}
	// Records below this count are hand-made; SectorOverrideSystemsGenerator refuses to replace
	// them.
	config.customCount = uint32_t(sector.m_systems.size());
	return true;
}

namespace {
	// One row of a cumulative table: it covers draws from the previous row's bound up to, but not
	// including, its own. The first match wins, so the bounds must ascend. In the outer table a
	// draw of 3 fails { 3 } and lands in { 5 }, a type with 2 chances in a million.
	struct TypeRow {
		uint32_t below;
		BT::BodyType type;
	};

	// Outer galaxy (p² of 101 or more) before the main sequence.
	const TypeRow kOuterRows[] = {
		{ 1, BT::TYPE_STAR_IM_BH },
		{ 3, BT::TYPE_STAR_S_BH },
		{ 5, BT::TYPE_STAR_O_WF },
		{ 8, BT::TYPE_STAR_B_WF },
		{ 12, BT::TYPE_STAR_M_WF },
		{ 15, BT::TYPE_STAR_K_HYPER_GIANT },
		{ 18, BT::TYPE_STAR_G_HYPER_GIANT },
		{ 23, BT::TYPE_STAR_O_HYPER_GIANT },
		{ 28, BT::TYPE_STAR_A_HYPER_GIANT },
		{ 33, BT::TYPE_STAR_F_HYPER_GIANT },
		{ 41, BT::TYPE_STAR_B_HYPER_GIANT },
		{ 48, BT::TYPE_STAR_M_HYPER_GIANT },
		{ 58, BT::TYPE_STAR_K_SUPER_GIANT },
		{ 68, BT::TYPE_STAR_G_SUPER_GIANT },
		{ 78, BT::TYPE_STAR_O_SUPER_GIANT },
		{ 88, BT::TYPE_STAR_A_SUPER_GIANT },
		{ 98, BT::TYPE_STAR_F_SUPER_GIANT },
		{ 108, BT::TYPE_STAR_B_SUPER_GIANT },
		{ 158, BT::TYPE_STAR_M_SUPER_GIANT },
		{ 208, BT::TYPE_STAR_K_GIANT },
		{ 250, BT::TYPE_STAR_G_GIANT },
		{ 300, BT::TYPE_STAR_O_GIANT },
		{ 350, BT::TYPE_STAR_A_GIANT },
		{ 400, BT::TYPE_STAR_F_GIANT },
		{ 500, BT::TYPE_STAR_B_GIANT },
		{ 700, BT::TYPE_STAR_M_GIANT },
		{ 800, BT::TYPE_STAR_O },
		{ 2000, BT::TYPE_STAR_B },
	};
	// Inner galaxy before the main sequence.
	const TypeRow kInnerRows[] = { { 100, BT::TYPE_STAR_O }, { 1300, BT::TYPE_STAR_B } };
	// The main sequence after STAR_A, the same everywhere.
	const TypeRow kMainRows[] = {
		{ 37300, BT::TYPE_STAR_F },
		{ 113300, BT::TYPE_STAR_G },
		{ 234300, BT::TYPE_STAR_K },
		{ 250000, BT::TYPE_WHITE_DWARF },
		{ 900000, BT::TYPE_STAR_M },
		{ 1000000, BT::TYPE_BROWN_DWARF },
	};

	// The primary type for a draw u, and whether it is of the main sequence (which may turn giant).
	BT::BodyType PrimaryType(uint32_t u, bool outer, bool &mainSequence)
	{
		// Only draws past the first table count as main sequence, so types O and B from that table
		// stay as drawn. A draw of 1500 is a B star in the outer galaxy but a main-sequence A star
		// in the inner one.
		mainSequence = false;
		if (outer) {
			for (const TypeRow &row : kOuterRows)
				if (u < row.below)
					return row.type;
		} else {
			for (const TypeRow &row : kInnerRows)
				if (u < row.below)
					return row.type;
		}
		mainSequence = true;
		if (u < (outer ? 8000u : 7300u))
			return BT::TYPE_STAR_A;
		for (const TypeRow &row : kMainRows)
			if (u < row.below)
				return row.type;
		return BT::TYPE_BROWN_DWARF;
	}

	BT::BodyType OuterGiant(uint32_t w)
	{
		// Thousandths, read like the tables above: 874 is still an M giant, 980 already an O
		// giant.
		static const TypeRow kGiants[] = {
			{ 875, BT::TYPE_STAR_M_GIANT },
			{ 950, BT::TYPE_STAR_M_SUPER_GIANT },
			{ 975, BT::TYPE_STAR_M_HYPER_GIANT },
			{ 980, BT::TYPE_STAR_K_GIANT },
			{ 985, BT::TYPE_STAR_O_GIANT },
			{ 990, BT::TYPE_STAR_B_GIANT },
			{ 993, BT::TYPE_STAR_K_SUPER_GIANT },
			{ 995, BT::TYPE_STAR_O_SUPER_GIANT },
			{ 997, BT::TYPE_STAR_B_SUPER_GIANT },
			{ 998, BT::TYPE_STAR_K_HYPER_GIANT },
			{ 999, BT::TYPE_STAR_O_HYPER_GIANT },
			{ 1000, BT::TYPE_STAR_B_HYPER_GIANT },
		};
		for (const TypeRow &row : kGiants)
			if (w < row.below)
				return row.type;
		return BT::TYPE_STAR_B_HYPER_GIANT;
	}
} // namespace

bool SectorRandomSystemsGenerator::Apply(Random &rng, Galaxy &galaxy, Sector &sector, GalaxyGenerator::SectorConfig &config)
{
	if (config.isCustomOnly)
		return true;

	const uint32_t v = rng.Int32();
	const uint32_t density = galaxy.GetSectorDensity(sector.sx, sector.sy, sector.sz) & 0xFF;
	// The factor runs from 4 to 20. Density 128 with a factor of 14 gives 1792 / 256 = 7 systems;
	// a density of 12 or less gives none, and 255 at most 19.
	const uint32_t numSystems = density * (v % 17 + 4) / 256;
	const int64_t planeDistSq = int64_t(sector.sx) * sector.sx + int64_t(sector.sy) * sector.sy + 1;
	// Height above the plane does not count. Because of the added 1, sector (10,0) is the first
	// outer one on its axis with 101, while (9,4) has 98 and is inner.
	const bool outer = planeDistSq >= 101;

	sector.m_systems.reserve(sector.m_systems.size() + numSystems);
	for (uint32_t i = 0; i < numSystems; ++i) {
		const uint32_t index = uint32_t(sector.m_systems.size());
		Sector::System s(&sector, sector.sx, sector.sy, sector.sz, index);

		// Of 15 equal cases, one gives four stars, two give three, four give two and eight give
		// one.
		const uint32_t k = rng.Int32() % 15;
		s.numStars = k == 0 ? 4 : k <= 2 ? 3
			: k <= 6					 ? 2
										 : 1;

		// Separate statements fix the order of the three draws; as arguments of one call they
		// could be evaluated in any order.
		s.pos.x = float(rng.Double() * 8.0);
		s.pos.y = float(rng.Double() * 8.0);
		s.pos.z = float(rng.Double() * 8.0);

		s.explored = ExploredRule(rng, galaxy, s.GetPath());

		bool mainSequence = false;
		s.starType[0] = PrimaryType(rng.Int32() % 1000000, outer, mainSequence);
		// Companions are drawn from 1 to this value, so their type number does not exceed that of
		// the primary as first drawn. It is taken before the primary may turn giant, which leaves
		// the companions unaffected.
		const uint32_t t = uint32_t(s.starType[0]);
		if (s.numStars >= 2)
			s.starType[1] = BT::BodyType(rng.Int32() % t + 1);
		if (s.numStars >= 3) {
			s.starType[2] = BT::BodyType(rng.Int32() % t + 1);
			// Drawn for three stars as well, where the slot lies beyond numStars; the draw is
			// still part of the sequence.
			s.starType[3] = BT::BodyType(rng.Int32() % uint32_t(s.starType[2]) + 1);
		}

		// One main-sequence primary in ten is changed. In the inner galaxy, (4,2) with 21 gives an
		// M star and (5,0) with 26 an M giant; the outer galaxy takes one more draw. Other
		// primaries skip even the first draw.
		if (mainSequence && rng.Int32() % 10 == 0) {
			if (!outer)
				s.starType[0] = planeDistSq < 26 ? BT::TYPE_STAR_M : BT::TYPE_STAR_M_GIANT;
			else
				s.starType[0] = OuterGiant(rng.Int32() % 1000);
		}

		// The name depends on the final primary type, so it comes after the giant step. GenName
		// takes a varying number of draws, and the seed follows from wherever it stops.
		s.name = GenName(galaxy, sector, s, index, rng);
		s.seed = rng.Int32();
		sector.m_systems.push_back(std::move(s));
	}
	return true;
}

std::string SectorRandomSystemsGenerator::GenName(const Galaxy &galaxy, const Sector &sector, const Sector::System &sys,
	uint32_t index, Random &rng)
{
	// The distance is the largest of the three coordinates, widened first so that the lowest
	// 32-bit value has an absolute value.
	const int64_t dist = std::max({ std::abs(int64_t(sector.sx)), std::abs(int64_t(sector.sy)), std::abs(int64_t(sector.sz)) });
	int64_t range;
	switch (sys.starType[0]) {
	case BT::TYPE_STAR_K: range = 8 * dist + 100; break;
	case BT::TYPE_STAR_G: range = 4 * dist + 100; break;
	case BT::TYPE_STAR_F: range = 2 * dist + 100; break;
	case BT::TYPE_STAR_A: range = dist + 100; break;
	case BT::TYPE_STAR_B:
	case BT::TYPE_STAR_O: range = 100; break;
	case BT::TYPE_STAR_M_GIANT:
	case BT::TYPE_STAR_K_GIANT: range = dist; break;
	case BT::TYPE_STAR_G_GIANT: range = int64_t(double(dist) * 0.5); break;
	case BT::TYPE_STAR_F_GIANT: range = int64_t(double(dist) * 0.4); break;
	case BT::TYPE_STAR_A_GIANT: range = int64_t(double(dist) * 0.2); break;
	case BT::TYPE_STAR_B_GIANT:
	case BT::TYPE_STAR_O_GIANT: range = 50; break;
	case BT::TYPE_STAR_M_SUPER_GIANT: range = 20; break;
	case BT::TYPE_STAR_K_SUPER_GIANT:
	case BT::TYPE_STAR_G_SUPER_GIANT:
	case BT::TYPE_STAR_F_SUPER_GIANT:
	case BT::TYPE_STAR_A_SUPER_GIANT: range = 15; break;
	case BT::TYPE_STAR_B_SUPER_GIANT:
	case BT::TYPE_STAR_O_SUPER_GIANT: range = 10; break;
	default:
		// This relies on the enum listing the hyper giants without a gap from M to O.
		if (sys.starType[0] >= BT::TYPE_STAR_M_HYPER_GIANT && sys.starType[0] <= BT::TYPE_STAR_O_HYPER_GIANT)
			range = 1;
		else
			range = 16 * dist + 100; // below STAR_K and above the hyper giants
		break;
	}

	// A giant near the origin has a range of 0: the draw still happens and gives 0.
	const uint32_t draw = rng.Int32();
	const int64_t g = range > 0 ? int64_t(uint64_t(draw) % uint64_t(range)) : 0;

	// Catalogue names need a draw of 500 or more, so they start where the range exceeds 500: for a
	// K star at distance 51 (8 * 51 + 100 = 508), for a B or O star nowhere. A home system gets a
	// generated name whatever the draw.
	if (g >= 500 && !galaxy.GetFactions()->IsHomeSystem(SystemPath(sector.sx, sector.sy, sector.sz, index))) {
		char buf[128];
		if (g >= 1200)
			snprintf(buf, sizeof(buf), "DSC %d%+d%+d", int(rng.Int32() % 9000 + 1000), sector.sx, sector.sy);
		else if (g >= 800)
			snprintf(buf, sizeof(buf), "SC %d%+d%+d", int(rng.Int32() % 9000 + 1000), sector.sx, sector.sy);
		else
			snprintf(buf, sizeof(buf), "MJBN %d%+d%+d", int(rng.Int32() % 990 + 10), sector.sx, sector.sy);
		return buf;
	}
	return NameGenerator::GetName(rng);
}

bool SectorOverrideSystemsGenerator::Apply(Random &rng, Galaxy &galaxy, Sector &sector, GalaxyGenerator::SectorConfig &config)
{
	for (const CustomSystem *cs : galaxy.GetCustomSystems()->GetCustomSystemsForSector(sector.sx, sector.sy, sector.sz)) {
		if (!cs->overrideRandom)
			continue;
		uint32_t index = cs->systemIndex;
		// Only a random record can be replaced. With 2 hand-made records out of 7, the indices 2
		// to 6 are replaced, while 1 or 7 is appended at 7. The record is built after this choice
		// so that its own index matches its place.
		if (index >= sector.m_systems.size() || index < config.customCount) {
			Log::Warning("Custom system {} specifies it wants to override random system with index {} but no such random system exists.\n",
				cs->name, index);
			index = uint32_t(sector.m_systems.size());
		}
		Sector::System record = MakeCustomRecord(rng, galaxy, sector, cs, index);
		if (index < sector.m_systems.size())
			sector.m_systems[index] = std::move(record);
		else
			sector.m_systems.push_back(std::move(record));
	}
	return true;
}

SectorPersistenceGenerator::SectorPersistenceGenerator(int32_t version) :
	m_version(version),
	// Not make_shared: every sector copies the pointer, and the count's line should not be the one
	// that holds `size`, which every sector reads.
	m_store(new Store)
{
}

bool SectorPersistenceGenerator::Apply(Random &rng, Galaxy &galaxy, Sector &sector, GalaxyGenerator::SectorConfig &config)
{
	// The acquire load pairs with the release stores made under the lock. A 0 skips both the lock
	// and the lookups.
	if (galaxy.IsInitialized() && m_store->size.load(std::memory_order_acquire) != 0) {
		std::lock_guard<std::mutex> lock(m_store->lock);
		for (Sector::System &sys : sector.m_systems) {
			auto it = m_store->exploredMap.find(sys.GetPath());
			if (it == m_store->exploredMap.end())
				continue;
			const int32_t value = it->second;
			if (value == 0) {
				sys.explored = StarSystem::eEXPLORED_AT_START;
				sys.exploredTime = 0.0;
			} else if (value > 0) {
				// Unpacks the day from bits 0 to 4, the month from bits 5 to 8 and the year above
				// them: 1638437 is day 5, month 1, year 3200. The hour is not stored, so the time
				// comes back as midnight.
				const int day = value & 31, month = (value >> 5) & 15, year = value >> 9;
				sys.explored = StarSystem::eRECENTLY_EXPLORED;
				sys.exploredTime = DateTime(year, month, day, 0, 0, 0, 0).ToGameTime();
			}
		}
	}
	sector.explorationSignal.connect([store = ShareStore()](Sector::System *sys, StarSystem::ExplorationState state, double time) {
		SetExplored(*store, sys, state, time);
	});
	return true;
}

// Every sector takes a share of the store. Shares copied from one pointer by every worker would all
// write one count, the busiest cache line of sector generation; each thread hands out shares of a
// proxy of its own instead (an aliasing pointer whose count belongs to the proxy), so that only
// the thread itself writes it until the sectors are let go. The proxy keeps the last store its
// thread served alive until the thread serves another one or ends.
std::shared_ptr<SectorPersistenceGenerator::Store> SectorPersistenceGenerator::ShareStore() const
{
	thread_local std::shared_ptr<Store> proxy;
	// Comparing addresses is enough: the proxy keeps its store alive, so a new store cannot appear
	// at the same address.
	if (proxy.get() != m_store.get())
		proxy = std::shared_ptr<Store>(std::make_shared<std::shared_ptr<Store>>(m_store), m_store.get());
	return proxy;
}

void SectorPersistenceGenerator::SetExplored(Store &store, Sector::System *sys, StarSystem::ExplorationState state, double time)
{
	const SystemPath path = sys->GetPath();
	std::lock_guard<std::mutex> lock(store.lock);
	switch (state) {
	case StarSystem::eEXPLORED_AT_START:
		store.exploredMap[path] = 0;
		break;
	case StarSystem::eRECENTLY_EXPLORED: {
		int year = 0, month = 0, day = 0;
		DateTime::FromGameTime(time).GetDateParts(&year, &month, &day);
		store.exploredMap[path] = day + 32 * month + 512 * year;
		break;
	}
	case StarSystem::eUNEXPLORED:
		// With no entry left, the next generation of the sector keeps the state the earlier stages
		// give it.
		store.exploredMap.erase(path);
		break;
	}
	// Updated before the lock is released, so the count matches the map whenever the lock is free.
	store.size.store(store.exploredMap.size(), std::memory_order_release);
}

bool SectorPersistenceGenerator::GetStored(const SystemPath &path, int32_t &value) const
{
	std::lock_guard<std::mutex> lock(m_store->lock);
	auto it = m_store->exploredMap.find(path);
	if (it == m_store->exploredMap.end())
		return false;
	value = it->second;
	return true;
}

void SectorPersistenceGenerator::ToJson(Json &jsonObj, Galaxy &galaxy)
{
	Json dict = Json::array();
	std::lock_guard<std::mutex> lock(m_store->lock);
	for (const auto &[path, value] : m_store->exploredMap) {
		Json entry = Json::object();
		path.ToJson(entry);
		// Written as decimal text, which FromJson expects: it reads a string, and a JSON number
		// there would throw.
		entry["value"] = std::to_string(value);
		dict.push_back(std::move(entry));
	}
	jsonObj["dict"] = std::move(dict);
}

void SectorPersistenceGenerator::FromJson(const Json &jsonObj, Galaxy &galaxy)
{
	std::lock_guard<std::mutex> lock(m_store->lock);
	// Cleared before the early return, so loading a game with nothing stored also drops the states
	// of the previous one.
	m_store->exploredMap.clear();
	m_store->size.store(0, std::memory_order_release);
	// A saved game without an element for this stage has nothing stored.
	if (m_version <= 0 || jsonObj.is_null())
		return;
	for (const Json &entry : jsonObj.at("dict")) {
		const SystemPath path = SystemPath::FromJson(entry);
		const std::string text = entry.at("value").get<std::string>();
		m_store->exploredMap[path] = int32_t(std::strtol(text.c_str(), nullptr, 10));
	}
	// Published after the whole list is read; until then Apply sees 0 and does not wait for the
	// lock.
	m_store->size.store(m_store->exploredMap.size(), std::memory_order_release);
}
