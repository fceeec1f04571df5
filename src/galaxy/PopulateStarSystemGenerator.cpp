// The people of a system: population, trade, government, legal goods, economy and starports.

#include "galaxy/StarSystemGenerator.h"
#include "galaxy/StarSystemGeneratorDetail.h"
#include "galaxy/Economy.h"
#include "galaxy/Faction.h"
#include "galaxy/Galaxy.h"
#include "galaxy/NameGenerator.h"
#include "galaxy/Polit.h"
#include "galaxy/Sector.h"

#include <algorithm>
#include <cmath>

using namespace StarSystemGeneratorDetail;

namespace {
	// Shared by all systems generated in the process. While it is empty, BodyName falls back to
	// NameGenerator.
	PopulateStarSystemGenerator::BodyNamer s_bodyNamer;

	// Seeds the separate generators of one system from its seed and sector, so the same system
	// comes out alike each time and draws in one step do not shift another. The order of the words
	// is part of the result. Negative sectors wrap: -1 becomes 4294967295.
	struct SystemSeeds {
		uint32_t s, x, y, z;
		explicit SystemSeeds(const StarSystem &sys) :
			s(sys.GetSeed()),
			x(uint32_t(sys.GetPath().sectorX)),
			y(uint32_t(sys.GetPath().sectorY)),
			z(uint32_t(sys.GetPath().sectorZ))
		{
		}
		Random Make(uint32_t last) const
		{
			const uint32_t w[5] = { s, x, y, z, last };
			return Random(w, 5);
		}
		// The body's generator (population and its names).
		Random ForBody(uint32_t bodySeed) const
		{
			const uint32_t w[6] = { s, x, y, z, UNIVERSE_SEED, bodySeed };
			return Random(w, 6);
		}
		// The starport placement generator of a body.
		Random ForStarports(uint32_t bodySeed) const
		{
			// The words of ForBody with the last two swapped, which gives the starports a
			// different sequence from the body's population.
			const uint32_t w[6] = { s, x, y, z, bodySeed, UNIVERSE_SEED };
			return Random(w, 6);
		}
	};

	// A body must have more people than this to be given starports.
	constexpr fixed kPopulationForStarports = K(4294966);
} // namespace

void PopulateStarSystemGenerator::SetBodyNamer(BodyNamer namer) { s_bodyNamer = std::move(namer); }

std::string PopulateStarSystemGenerator::BodyName(SystemBody *body, Random &rng)
{
	return s_bodyNamer ? s_bodyNamer(body, rng) : NameGenerator::GetName(rng);
}

// The order of the steps matters. PopulateBody reads the human proximity and industry set first
// and adds to the agriculture reset here; the government depends on the total population, the
// legal goods on the government, and the economy type on the summed agriculture. The caller's
// generator is not drawn from.
bool PopulateStarSystemGenerator::Apply(Random &, Galaxy &galaxy, const Sector *sector, StarSystem::GeneratorAPI &system,
	GalaxyGenerator::StarSystemConfig &config)
{
	const SystemSeeds seeds(system);
	Random g = seeds.Make(UNIVERSE_SEED);
	const SystemPath &path = system.GetPath();
	if (galaxy.GetFactions()->IsHomeSystem(path)) {
		system.SetHumanProx(K(0xAAAAAAAA));
	} else {
		const int64_t d2 = int64_t(path.sectorX) * path.sectorX + int64_t(path.sectorY) * path.sectorY +
			int64_t(path.sectorZ) * path.sectorZ;
		// The 9 keeps h at 3 or more, so the division is never by zero and the result is at most
		// 1. Sector (3, 4, 0) has d2 = 25, the root of 259 is cut to 16, and the proximity is
		// 3/16.
		const int64_t h = int64_t(std::sqrt(double(10 * d2 + 9)));
		system.SetHumanProx(fixed::FromInt(3) / h);
	}
	system.SetIndustrial(F(g));
	system.SetAgricultural(fixed());

	fixed total;
	if (system.GetRootBody())
		PopulateBody(system.GetRootBody(), system, total);
	system.SetTotalPop(total);

	ScaleTradeLevels(system, g);

	ChooseGovernment(sector, system, total);
	ChooseLegalGoods(system);
	if (!config.isCustomOnly && system.GetRootBody())
		PlaceStarports(system.GetRootBody(), system);
	// A system that brings its own short description keeps it, and its economy type is left as it
	// was.
	if (!system.GetShortDescription().empty())
		return true;
	ChooseEconomyType(system);
	system.MakeShortDescription();
	return true;
}

// Trade levels are brought to a common scale of 25 and given a little noise.
void PopulateStarSystemGenerator::ScaleTradeLevels(StarSystem::GeneratorAPI &system, Random &rng)
{
	int32_t largest = 0;
	for (const Economy::CommodityInfo &c : Economy::GetCommodities())
		if (c.id < system.GetNumTradeLevels())
			largest = std::max(largest, std::abs(system.GetTradeLevel(c.id)));
	// Guards the division below; nothing is drawn in this case.
	if (largest == 0)
		return;
	for (const Economy::CommodityInfo &c : Economy::GetCommodities()) {
		if (c.id >= system.GetNumTradeLevels())
			continue;
		// With a largest level of 200, a level of 50 becomes 6 and -200 becomes -25. The noise
		// then adds -5 to 5, also to goods whose level is 0.
		const int32_t level = system.GetTradeLevel(c.id) * 25 / largest;
		system.SetTradeLevel(c.id, level + int32_t(rng.Int32() % 11) - 5);
	}
}

// Works from the leaves up, setting each body's population and adding it to total. Starports are
// passed in here too once they are placed, and take the unsettled branch.
void PopulateStarSystemGenerator::PopulateBody(SystemBody *body, StarSystem::GeneratorAPI &system, fixed &total)
{
	const std::vector<SystemBody *> children = body->GetChildren();
	for (SystemBody *child : children)
		PopulateBody(child, system, total);

	// Only systems explored at the start have people; elsewhere the total is forced back to zero.
	if (system.GetExplored() != StarSystem::eEXPLORED_AT_START) {
		total = fixed();
		body->population = fixed();
		return;
	}
	if (body->type == BT::TYPE_GRAVPOINT) {
		body->population = fixed();
		return;
	}

	const SystemSeeds seeds(system);
	Random rng = seeds.ForBody(body->seed);
	// Starts at the same point as rng but is kept for the name, so however many draws the namer
	// takes, the trade levels drawn afterwards stay the same.
	Random nameRng = seeds.ForBody(body->seed);
	body->population = fixed();

	const bool settled = body->averageTemp >= 100 && body->averageTemp <= 373 && body->CalcSurfaceGravity() <= 50.0 &&
		(body->type == BT::TYPE_PLANET_ASTEROID || body->type == BT::TYPE_PLANET_TERRESTRIAL);
	if (!settled) {
		Random first = seeds.ForBody(body->seed);
		const uint32_t x = first.Int32();
		if (body->type == BT::TYPE_STARPORT_SURFACE) {
			// The varying part runs from -2000 to 15000 hundred-millionths. For x = 20000 the
			// remainder is 2999, which gives 999 hundred-millionths on top of the fixed base.
			body->population = fixed(int64_t(x % 17001) - 2000, 100000000) + K(429496);
			total += body->population;
		} else if (body->type == BT::TYPE_STARPORT_ORBITAL) {
			body->population = fixed(int64_t(x % 21001) - 1000, 1000000000) + K(42949);
			total += body->population;
		}
		return;
	}

	body->agricultural = fixed();
	if (body->life > K(0xE6666666)) {
		// At 278 degrees the difference 20.15 is cut to 20, 20/40 is 0.5, and the agriculture is
		// 0.5. The clamp keeps it within 0 to 1, and the system's sum counts it twice on such
		// lively bodies.
		const int64_t e = int64_t(298.15 - double(body->averageTemp));
		body->agricultural = kOne - std::clamp(fixed(e, 40), fixed(), kOne);
		system.SetAgricultural(system.GetAgricultural() + body->agricultural * int64_t(2));
	} else if (body->life > fixed(1, 2)) {
		// A gentler slope for less life: 268 degrees gives 35/50, so an agriculture of 0.3,
		// counted once.
		const int64_t e = int64_t(303.15 - double(body->averageTemp));
		body->agricultural = kOne - std::clamp(fixed(e, 50), fixed(), kOne);
		system.SetAgricultural(system.GetAgricultural() + body->agricultural);
	} else if (body->metallicity < fixed(1, 2) && body->metallicity < kOne - system.GetHumanProx()) {
		// The population stays zero. Near populated space the metallicity limit drops: a proximity
		// of 0.75 lowers it from 0.5 to 0.25, so a body of metallicity 0.3 is still settled there.
		return; // nothing here worth settling
	}

	const fixed population = TradePopulation(body, system, rng);
	body->population = population;
	// Custom bodies keep their given names, and so do bodies without people.
	if (!system.HasCustomBodies() && body->population > fixed())
		body->name = BodyName(body, nameRng);

	for (const auto &[id, info] : Economy::GetConsumables()) {
		if (body->life <= info.locallyProducedMin && id < system.GetNumTradeLevels()) {
			// Both ends are included: 10 to 20 makes 11 values. A positive level is demand, as for
			// the inputs in TradePopulation. The 64-bit subtraction cannot overflow.
			const uint32_t span = uint32_t(int64_t(info.randomMax) - info.randomMin + 1);
			system.AddTradeLevel(id, info.randomMin + int32_t(rng.Int32() % span));
		}
	}

	// Rescaled only after naming and trade: a fixed share remains, plus the agricultural share.
	// The total takes this final figure.
	body->population = body->population * K(0x19999999) + body->population * body->agricultural;
	total += body->population;
}

// Adds up a population from what the body could produce of each commodity, and enters the matching
// trade levels on the way. The body's agriculture must be set before. Each commodity takes two
// draws whether or not it is traded, so the sequence does not depend on the amounts.
fixed PopulateStarSystemGenerator::TradePopulation(SystemBody *body, StarSystem::GeneratorAPI &system, Random &rng)
{
	const auto &consumables = Economy::GetConsumables();
	fixed population;
	for (const Economy::CommodityInfo &c : Economy::GetCommodities()) {
		const Economy::EconomyInfo &econ = Economy::GetEconomyById(c.producer);
		fixed sum;
		int64_t terms = 0;
		if (econ.affinityAgricultural > fixed()) {
			sum += body->agricultural * econ.affinityAgricultural;
			++terms;
		}
		if (econ.affinityMetallicity > fixed()) {
			sum += body->metallicity * econ.affinityMetallicity;
			++terms;
		}
		if (econ.affinityIndustrial > fixed()) {
			sum += system.GetIndustrial() * econ.affinityIndustrial;
			++terms;
		}
		// The mean over the positive affinities only: 0.5 for agriculture and 0.25 for
		// metallicity, both with affinity 1, give 0.375. An economy with none counts as 1.
		const fixed affinity = terms ? sum / terms : kOne;
		fixed q = affinity * F(rng);
		if (consumables.count(c.id))
			q = q * int64_t(2);
		population += system.GetHumanProx() * q;
		const fixed w = ((q * int64_t(256)) * F(rng)) * int64_t(3);
		const int32_t amount = w.ToInt32();
		if (amount != 0 && c.id < system.GetNumTradeLevels()) {
			// Goods produced here go negative, their inputs positive. With q = 0.5 and a second
			// draw of 0.25, w is 96: the commodity gets -192 and an input 96 times its share.
			system.AddTradeLevel(c.id, -2 * amount);
			for (const auto &[input, share] : c.inputs)
				if (input < system.GetNumTradeLevels())
					system.AddTradeLevel(input, (w * share).ToInt32());
		}
	}
	return population;
}

void PopulateStarSystemGenerator::ChooseGovernment(const Sector *sector, StarSystem::GeneratorAPI &system,
	fixed totalPopulation)
{
	const SystemSeeds seeds(system);
	Random h = seeds.Make(0x1234ABCDu);
	const SystemPath &path = system.GetPath();
	// Null without a sector, or when the system index lies beyond the sector's list.
	const CustomSystem *custom =
		sector && path.systemIndex < sector->m_systems.size() ? sector->m_systems[path.systemIndex].customSystem : nullptr;

	PolitGovType type;
	if (custom && system.GetSysPolit() != GOV_INVALID) {
		if (!custom->wantRandLawlessness)
			return; // both came with the custom system
		type = system.GetSysPolit();
	} else {
		if (path.sectorX == 0 && path.sectorY == 0 && path.sectorZ == 0 && path.systemIndex == 0)
			type = GOV_EARTHDEMOC;
		else if (totalPopulation <= fixed())
			type = GOV_NONE;
		else {
			// The faction's weighted choice comes first. If there is none, the fallback covers the
			// types 2 to 16: a draw of 32 leaves 2, so type 4, GOV_EMPIRERULE.
			type = system.GetFaction() ? system.GetFaction()->PickGovernment(h) : GOV_INVALID;
			if (type == GOV_INVALID)
				type = PolitGovType(2 + h.Int32() % 15);
		}
		// This custom system fixes its lawlessness but not its government, so only the government
		// is written.
		if (custom && !custom->wantRandLawlessness) {
			system.SetSysPolit(type);
			return;
		}
	}
	system.SetSysPolit(type);
	system.SetLawlessness(Polit::GetBaseLawlessness(type) * F(h));
}

void PopulateStarSystemGenerator::ChooseLegalGoods(StarSystem::GeneratorAPI &system)
{
	const SystemSeeds seeds(system);
	Random legality = seeds.Make(0x8732ABDFu);
	const Faction *faction = system.GetFaction();
	// Without a government or a faction the legal flags stay as they were.
	if (system.GetSysPolit() == GOV_NONE || !faction || faction->idx == 0xFFFFFFFFu)
		return;
	for (const auto &[id, probability] : faction->illegalGoodsProbabilities) {
		// Drawn before the range check, so an id without a flag still uses its draw and the later
		// goods are unaffected. A probability of 25 makes remainders 0 to 24 illegal; 0 never does
		// and 100 always does.
		const bool illegal = legality.Int32() % 100 < probability;
		if (id < system.GetNumCommodityLegalFlags())
			system.SetCommodityLegal(id, !illegal);
	}
}

void PopulateStarSystemGenerator::ChooseEconomyType(StarSystem::GeneratorAPI &system)
{
	fixed best;
	int32_t type = 0;
	for (const Economy::EconomyInfo &e : Economy::GetEconomies()) {
		const fixed score = e.generationAgricultural * system.GetAgricultural() +
			e.generationIndustrial * system.GetIndustrial() + e.generationMetallicity * system.GetMetallicity();
		// Starting from zero with a strict comparison, type 0 remains when no score is positive,
		// and the earlier economy wins a tie.
		if (score > best) {
			best = score;
			type = int32_t(e.id);
		}
	}
	system.SetEconType(type);
}

// Gives a name no other station of the system has. After kMaxNameTries it adds a number to the
// last answer, so a namer that always says "Planet Rock" leads to "Planet Rock 2". The search ends
// because the stations are finite.
std::string PopulateStarSystemGenerator::PickStarportName(SystemBody *body, const StarSystem &system, Random &rng)
{
	const auto taken = [&](const std::string &name) {
		for (const SystemBody *station : system.GetSpaceStations())
			if (station->name == name)
				return true;
		return false;
	};
	std::string name;
	for (int i = 0; i < kMaxNameTries; ++i) {
		name = BodyName(body, rng);
		if (!taken(name))
			return name;
	}
	// The namer keeps answering with taken names (a fixed fallback does): number the last one.
	for (uint32_t n = 2;; ++n) {
		const std::string numbered = name + " " + std::to_string(n);
		if (!taken(numbered))
			return numbered;
	}
}

void PopulateStarSystemGenerator::PlaceOnSurface(SystemBody *starport, std::vector<int64_t> &usedLatitudes)
{
	// Seeded by the port alone, so redraws here do not disturb the sequence that seeds the next
	// port.
	Random rng(starport->seed);
	fixed lon = F(rng);
	fixed lat = T(rng);
	int comparisons = 0;
	for (size_t i = 0; i < usedLatitudes.size() && comparisons < 128; ++i, ++comparisons) {
		const int64_t d = lat.v - usedLatitudes[i];
		if ((d < 0 ? -d : d) <= 0xCCCCCCB) {
			lon = F(rng);
			lat = T(rng);
			i = size_t(-1); // compare from the first entry again
		}
	}
	usedLatitudes.push_back(int64_t(double(lat.v) / 4294967296.0));
	// A surface port stores its latitude and longitude in these two fields. A lat of 0.5 becomes a
	// quarter of pi, a lon of 0.5 becomes pi.
	starport->inclination = (kPi * lat) / int64_t(2);
	starport->orbitalOffset = (kPi * int64_t(2)) * lon;
	starport->SetOrbitFromParameters();
}

void PopulateStarSystemGenerator::PlaceStarports(SystemBody *body, StarSystem::GeneratorAPI &system)
{
	const std::vector<SystemBody *> children = body->GetChildren();
	for (SystemBody *child : children)
		PlaceStarports(child, system);

	const SystemSeeds seeds(system);
	Random p = seeds.ForStarports(body->seed);
	// p places the ports and q names them. Both start alike but advance apart, so the namer cannot
	// shift the placement.
	Random q = seeds.ForStarports(body->seed);
	// Read after the children have stored their own additions; an earlier copy would lose them
	// when it is written back below.
	fixed total = system.GetTotalPop();
	if (body->population <= kPopulationForStarports)
		return;

	// The ports' orbits are chosen between lo, just above the atmosphere, and hi, a part of the
	// Hill radius that is also held to half the first child's closest approach. If nothing is left
	// between them, only surface ports are placed.
	fixed hi = fixed::FromRaw((HillRadius(body).v >> 16) >> 2);
	fixed lo = fixed::FromDouble(double(body->CalcAtmosphereParams().atmosRadius) + 0.07839282172610018) *
		kAuPerEarthRadius;
	if (!body->GetChildren().empty())
		hi = std::min(hi, body->GetChildren()[0]->GetOrbMin() / int64_t(2));

	if (lo < hi)
		PlaceOrbitalStarports(body, system, lo, hi, p, q, total);
	PlaceSurfaceStarports(body, system, p, q, total);
	system.SetTotalPop(total);
}

void PopulateStarSystemGenerator::PlaceOrbitalStarports(SystemBody *body, StarSystem::GeneratorAPI &system, fixed lo,
	fixed hi, Random &p, Random &q, fixed &total)
{
	auto &kids = body->GetChildrenForEdit();
	fixed v = body->population + F(p);
	// A statement of its own, because C++ does not fix which of two draws in one expression comes
	// first.
	v = v - F(p);
	int n = 0;
	if (v >= fixed()) {
		do {
			++n;
			// Each port uses up 1 less the size of a draw. From v = 1.2, draws of 0.25 and 0.5
			// leave 0.45 and then -0.05, so there are two ports.
			v += T(p).Abs() - kOne;
		} while (v >= fixed());
	} else if (body->CalcSurfaceGravity() > 10.5) {
		// A body of high gravity gets one orbital port even when the draw gave none.
		n = 1;
	}
	if (n > 0) {
		const double massKg = body->mass.ToDouble() * SystemBody::kEarthMass;
		// An orbit shorter than three hours is raised to the radius with that period, by Kepler's
		// third law, but not beyond hi; lo may then equal hi.
		if (KeplerOrbit::OrbitalPeriod(lo.ToDouble() * SystemBody::kAu, massKg) < 10800.0)
			lo = std::min(hi, fixed::FromDouble(std::cbrt(6.67428e-11 * massKg) * 488.595170987083 / 509384469409.0795));
		const fixed mid = lo == hi ? hi : lo + (hi - lo) / int64_t(2);
		const fixed slots[3] = { lo, mid, hi };
		// These draws are thrown away on purpose: they move p on, and dropping them would change
		// the seed and orbit of each port that follows.
		for (int i = 0, skip = lo == hi ? 3 : 9; i < skip; ++i)
			p.Int32();
		for (int i = 0; i < n; ++i) {
			// The ports take low, middle and high orbits in turn, the fourth being low again.
			const fixed slot = slots[i % 3];
			SystemBody *port = system.NewBody();
			port->type = BT::TYPE_STARPORT_ORBITAL;
			port->seed = p.Int32();
			port->SetParent(body);
			port->rotationPeriod = K(0x123456);
			port->averageTemp = body->averageTemp;
			port->mass = fixed();
			port->semiMajorAxis = slot * (K(0x133333333) + K(0x33333333) * T(p));
			port->eccentricity = T(p).Abs() / int64_t(8);
			port->inclination = (kPi / int64_t(4)) * T(p) + slot;
			port->argOfPeriapsis = (kPi * int64_t(2)) * F(p);
			port->axialTilt = fixed();
			port->SetOrbitFromParameters();
			// Inserted at the front and before naming. PlaceStarports has already read the first
			// child for its limit, so the new port does not affect it.
			kids.insert(kids.begin(), port);
			system.AppendStation(port);
			port->SetOrbMinMax(port->semiMajorAxis, port->semiMajorAxis);
			port->name = PickStarportName(body, system, q);
			// Needs the port's type and seed, and adds its people to the total.
			PopulateBody(port, system, total);
		}
	}
}

void PopulateStarSystemGenerator::PlaceSurfaceStarports(SystemBody *body, StarSystem::GeneratorAPI &system, Random &p,
	Random &q, fixed &total)
{
	auto &kids = body->GetChildrenForEdit();
	std::vector<int64_t> usedLatitudes;
	const auto makeSurfacePort = [&]() {
		SystemBody *port = system.NewBody();
		port->type = BT::TYPE_STARPORT_SURFACE;
		port->seed = p.Int32();
		port->SetParent(body);
		port->averageTemp = body->averageTemp;
		port->mass = fixed();
		// Among the body's children while it is named, as an orbital one is: the name generator,
		// asked with the body, knows a starport's name is wanted by its child that has none yet.
		kids.insert(kids.begin(), port);
		port->name = PickStarportName(body, system, q);
		PlaceOnSurface(port, usedLatitudes);
		// Listed only after naming, so the name is compared with the other stations alone.
		system.AppendStation(port);
		PopulateBody(port, system, total);
	};
	fixed h = body->population + F(p) * int64_t(3);
	for (int i = 0; i < 6; ++i) {
		// The budget shrinks before the test, so there may be no port, and there are at most six
		// from this loop. From h = 1.5, draws of 0.25 and -0.5 leave 0.75 and then -0.75: one
		// port.
		h += T(p) - kOne;
		if (h < fixed())
			break;
		makeSurfacePort();
	}
	// A system with a body populous enough to get here does not end up without a station.
	if (system.GetSpaceStations().empty())
		makeSurfacePort();
}
