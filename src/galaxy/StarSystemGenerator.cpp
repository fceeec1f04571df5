#include "galaxy/StarSystemGenerator.h"

#include "core/Log.h"
#include "core/Random.h"
#include "galaxy/CustomSystem.h"
#include "galaxy/Economy.h"
#include "galaxy/Faction.h"
#include "galaxy/Galaxy.h"
#include "galaxy/NameGenerator.h"
#include "galaxy/Polit.h"
#include "galaxy/Sector.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
	using BT = SystemBodyType;

	// Constants as raw 32.32 values: the raw form is what the galaxy is made of.
	constexpr fixed K(int64_t raw) { return fixed::FromRaw(raw); }
	constexpr fixed ONE = fixed::FromInt(1);
	constexpr fixed AU_PER_SOL_RADIUS = K(0x1310000);
	constexpr fixed AU_PER_EARTH_RADIUS = K(0x30000);
	constexpr int64_t EARTH_MASSES_PER_SOL = 332998;
	constexpr fixed PI = K(0x3243F6A86);

	// The draws of the generator stages, each taking 32-bit outputs in order.
	fixed F(Random &r) { return fixed::FromRaw(int64_t(r.Int32())); }
	fixed P(Random &r, int n)
	{
		fixed p = F(r);
		for (int i = 1; i < n; ++i)
			p = p * F(r);
		return p;
	}
	fixed T(Random &r)
	{
		uint64_t s = r.Int32();
		s += r.Int32();
		s += r.Int32();
		return fixed::FromRaw(int64_t(s)) * K(0xAAAAAAAA) - ONE;
	}
	double D(Random &r) { return r.Int32() * (1.0 / 4294967296.0); }
	// |x| times k with x's sign.
	fixed SignedTimes(fixed x, fixed k)
	{
		const fixed m = x.Abs() * k;
		return x < fixed() ? -m : m;
	}
	fixed Half(fixed x) { return fixed::FromRaw(x.v >> 1); }

	bool SolarUnits(const SystemBody *b)
	{
		const BT::BodySuperType st = b->GetSuperType();
		return st == BT::SUPERTYPE_NONE || st == BT::SUPERTYPE_STAR;
	}

	struct StarTypeInfo {
		int32_t massMin, massMax;     // hundredths of a solar mass
		int32_t radiusMin, radiusMax; // hundredths of a solar radius
		int32_t tempMin, tempMax;     // kelvin
	};
	const StarTypeInfo STAR_TYPES[BT::TYPE_STAR_MAX + 1] = {
		{ 0, 0, 0, 0, 0, 0 },                             // gravpoint
		{ 2, 8, 10, 30, 1000, 2000 },                     // brown dwarf
		{ 20, 100, 1, 2, 4000, 40000 },                   // white dwarf
		{ 10, 47, 30, 60, 2000, 3500 },                   // M
		{ 50, 78, 60, 100, 3500, 5000 },                  // K
		{ 80, 110, 80, 120, 5000, 6000 },                 // G
		{ 115, 170, 110, 150, 6000, 7500 },               // F
		{ 180, 320, 120, 220, 7500, 10000 },              // A
		{ 200, 300, 120, 290, 10000, 30000 },             // B
		{ 300, 400, 200, 310, 30000, 60000 },             // O
		{ 60, 357, 2000, 5000, 2500, 3500 },              // giants M..O
		{ 125, 500, 1500, 3000, 3500, 5000 },
		{ 200, 800, 1000, 2000, 5000, 6000 },
		{ 250, 900, 800, 1500, 6000, 7500 },
		{ 400, 1000, 600, 1000, 7500, 10000 },
		{ 500, 1000, 600, 1000, 10000, 30000 },
		{ 600, 1200, 600, 1000, 30000, 60000 },
		{ 1050, 5000, 7000, 15000, 2500, 3500 },          // super giants M..O
		{ 1100, 5000, 5000, 9000, 3500, 5000 },
		{ 1200, 5000, 4000, 8000, 5000, 6000 },
		{ 1500, 6000, 3500, 7000, 6000, 7500 },
		{ 2000, 8000, 3000, 6000, 7500, 10000 },
		{ 3000, 9000, 2500, 5000, 10000, 30000 },
		{ 5000, 10000, 2000, 4000, 30000, 60000 },
		{ 5000, 15000, 20000, 40000, 2500, 3500 },        // hyper giants M..O
		{ 5000, 17000, 17000, 25000, 3500, 5000 },
		{ 5000, 18000, 14000, 20000, 5000, 6000 },
		{ 5000, 19000, 12000, 17500, 6000, 7500 },
		{ 5000, 20000, 10000, 15000, 7500, 10000 },
		{ 5000, 23000, 6000, 10000, 10000, 30000 },
		{ 10000, 30000, 4000, 7000, 30000, 60000 },
		{ 2000, 5000, 2500, 5000, 25000, 35000 },         // Wolf-Rayet M, B, O
		{ 2000, 7500, 2500, 5000, 35000, 45000 },
		{ 2000, 10000, 2500, 5000, 45000, 60000 },
		{ 20, 2000, 0, 0, 10, 24 },                       // stellar black hole
		{ 900000, 1000000, 100, 500, 1, 10 },             // intermediate-mass black hole
		{ 2000000, 5000000, 10000, 20000, 10, 24 },       // supermassive black hole
	};

	bool IsFastRotating(BT::BodyType t)
	{
		switch (t) {
		case BT::TYPE_STAR_F: case BT::TYPE_STAR_A: case BT::TYPE_STAR_B: case BT::TYPE_STAR_O:
		case BT::TYPE_STAR_F_GIANT: case BT::TYPE_STAR_A_GIANT: case BT::TYPE_STAR_B_GIANT: case BT::TYPE_STAR_O_GIANT:
		case BT::TYPE_STAR_F_SUPER_GIANT: case BT::TYPE_STAR_A_SUPER_GIANT: case BT::TYPE_STAR_B_SUPER_GIANT:
		case BT::TYPE_STAR_O_SUPER_GIANT: case BT::TYPE_STAR_F_HYPER_GIANT: case BT::TYPE_STAR_A_HYPER_GIANT:
		case BT::TYPE_STAR_O_HYPER_GIANT: case BT::TYPE_STAR_B_WF: case BT::TYPE_STAR_O_WF:
			return true;
		default:
			return false;
		}
	}

	// Metallicity of a system or a planet by the type of the star it belongs to.
	const int64_t STAR_METALLICITY[BT::TYPE_STAR_MAX + 1] = {
		0x100000000, 0xE6666666, 0x80000000, 0xB3333333, 0x99999999, 0x80000000, 0x66666666, 0x4CCCCCCC,
		0x33333333, 0x19999999,
		0xCCCCCCCC, 0xA6666666, 0x8CCCCCCC, 0x66666666, 0x4CCCCCCC, 0x33333333, 0x19999999, // giants
		0xE6666666, 0xB3333333, 0x99999999, 0x66666666, 0x4CCCCCCC, 0x33333333, 0x19999999, // super giants
		0x100000000, 0xB3333333, 0x99999999, 0x66666666, 0x4CCCCCCC, 0x33333333, 0x19999999, // hyper giants
		0x100000000, 0xCCCCCCCC, 0x99999999,                                                 // Wolf-Rayet
		0x100000000, 0x100000000, 0x100000000,                                               // black holes
	};
	fixed StarMetallicity(int32_t type)
	{
		return type >= 0 && type <= BT::TYPE_STAR_MAX ? K(STAR_METALLICITY[type]) : ONE;
	}

	// Parent radius in metres against the orbit's semi-major axis in metres: a body may not orbit
	// inside 1.2 radii of its parent.
	double DataRadiusMetres(const SystemBodyData &d)
	{
		const BT::BodySuperType st = BT::SuperTypeOf(d.type);
		if (st == BT::SUPERTYPE_NONE || st == BT::SUPERTYPE_STAR)
			return (d.aspectRatio == fixed() ? 0.0 : (d.radius / d.aspectRatio).ToDouble()) * SystemBody::SOL_RADIUS;
		return d.radius.ToDouble() * SystemBody::EARTH_RADIUS;
	}
} // namespace

// --- from the sector record ---

bool StarSystemFromSectorGenerator::Apply(Random &, Galaxy &galaxy, const Sector *sector,
	StarSystem::GeneratorAPI &system, GalaxyGenerator::StarSystemConfig &)
{
	const Sector::System &rec = sector->m_systems[system.GetPath().systemIndex];
	system.SetPos(rec.pos);
	system.SetSeed(rec.seed);
	system.SetName(rec.name);
	system.SetOtherNames(rec.otherNames);
	system.SetExplored(rec.explored, rec.exploredTime);
	system.SetFaction(galaxy.GetFactions()->GetNearestClaimant(rec));
	return true;
}

// --- shared ---

void StarSystemLegacyGeneratorBase::SetAtmosphereColour(SystemBody *body)
{
	if (body->type == BT::TYPE_PLANET_ASTEROID) {
		body->atmosColor = Color(0, 0, 0, 0);
		return;
	}
	if (body->type == BT::TYPE_PLANET_GAS_GIANT) {
		body->atmosColor = Color(255, 255, 255, 3);
		return;
	}
	if (body->atmosDensity.ToDouble() <= 0.001) {
		body->atmosColor = Color(0, 0, 0, 0);
		return;
	}
	// The band constants are single-precision values widened to double.
	const double x = body->atmosOxidizing.ToDouble();
	const double c95 = double(0.95f), c7 = double(0.7f), c65 = double(0.65f), c55 = double(0.55f),
				 c35 = double(0.35f), c4 = double(0.4f), c8 = double(0.8f), c05 = double(0.05f),
				 c15 = double(0.15f), c1 = double(0.1f);
	double r, g, b;
	if (x > c95) {
		r = 15.0 * (c95 - x) + 1.0;
		g = 10.0 * (c95 - x) + c95;
		b = x * x * x * x * x;
	} else if (x > c7) {
		r = x + c05;
		g = (c7 - x) + 1.0;
		b = c8;
	} else if (x > c65) {
		r = (c65 - x) + 1.0;
		g = c8;
		b = x + 0.25;
	} else if (x > c55) {
		const double t = 5.0 * (c55 - x);
		r = 1.0 + t;
		g = c35 - t;
		b = c4;
	} else if (x > 0.2) {
		r = g = b = 1.0;
	} else if (x > c15) {
		const double t = 5.0 * (c15 - x);
		r = 0.5 - t;
		g = 0.0;
		b = 0.5 + t;
	} else if (x > c1) {
		r = c8 - 4.0 * (c1 - x);
		g = 1.0;
		b = 0.5 - 10.0 * (c1 - x);
	} else {
		r = g = b = 1.0;
	}
	auto byte = [](double v) { return uint8_t(int64_t(v * 255.0) & 0xFF); };
	body->atmosColor = Color(byte(r), byte(g), byte(b), 255);
}

void StarSystemLegacyGeneratorBase::MakeRings(SystemBodyData &data, bool force)
{
	data.ringsMinRadius = fixed();
	data.ringsMaxRadius = fixed();
	data.ringsBaseColor = Color(255, 255, 255, 255);
	const uint32_t seed = data.seed + 965467u;
	if (!force) {
		Random first(seed);
		const double draw = D(first);
		const bool rings = (data.type == BT::TYPE_PLANET_TERRESTRIAL && draw < 0.1) ||
			(data.type == BT::TYPE_PLANET_GAS_GIANT && draw < 0.5);
		if (!rings)
			return;
	}
	Random rng(seed);
	if (D(rng) >= 0.5 && !force)
		return;
	static const uint8_t COLOURS[5][3] = {
		{ 156, 122, 98 }, { 156, 122, 98 }, { 181, 173, 174 }, { 130, 122, 98 }, { 207, 122, 98 },
	};
	const uint8_t *row = COLOURS[rng.Int32() % 5];
	auto clamp = [](int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); };
	const uint8_t r = clamp(int64_t(row[0]) + int64_t(rng.Int32() % 41) - 20);
	const uint8_t g = clamp(int64_t(row[1]) + int64_t(rng.Int32() % 41) - 20);
	const uint8_t b = clamp(int64_t(row[2]) + int64_t(rng.Int32() % 31) - 20);
	const uint8_t a = uint8_t(212 + rng.Int32() % 11);
	data.ringsBaseColor = Color(r, g, b, a);
	data.ringsMinRadius = K(0x119999999) + F(rng) * K(0x5999999A);
	data.ringsMaxRadius = K(0x180000000) + F(rng) * K(0x2FB9389B);
}

fixedf<48> StarSystemLegacyGeneratorBase::HillRadius(const SystemBody *body)
{
	using fixed48 = fixedf<48>;
	if (SolarUnits(body) || !body->GetParent())
		return fixed48();
	const SystemBody *parent = body->GetParent();
	const fixed parentMass = SolarUnits(parent) ? parent->mass * EARTH_MASSES_PER_SOL : parent->mass;
	const fixed48 a(body->semiMajorAxis), e(body->eccentricity);
	const fixed48 ratio(body->mass / (parentMass * int64_t(3)));
	return (a * (fixed48::FromInt(1) - e)) * fixed48::CubeRoot(ratio);
}

// --- hand-made bodies ---

bool StarSystemCustomGenerator::Apply(Random &rng, Galaxy &, const Sector *sector, StarSystem::GeneratorAPI &system,
	GalaxyGenerator::StarSystemConfig &config)
{
	system.SetIsCustom(false);
	system.SetHasCustomBodies(false);
	const uint32_t index = system.GetPath().systemIndex;
	if (index < sector->m_systems.size() && sector->m_systems[index].customSystem)
		config.isCustomOnly = ApplyToSystem(rng, system, sector->m_systems[index].customSystem);
	return true;
}

std::string StarSystemCustomGenerator::CheckOrbits(const CustomSystemBody *root)
{
	if (!root)
		return std::string();
	for (const auto &child : root->children) {
		const SystemBodyData &d = child->bodyData;
		if (d.type != BT::TYPE_STARPORT_SURFACE && BT::SuperTypeOf(d.type) != BT::SUPERTYPE_STARPORT) {
			const double limit = 1.2 * DataRadiusMetres(root->bodyData);
			if (limit > d.semiMajorAxis.ToDouble() * SystemBody::AU)
				return d.name + "'s orbit is too close to its parent";
		} else if (d.type == BT::TYPE_STARPORT_ORBITAL) {
			// The station's semi-major axis in metres against the parent's atmosphere in parent
			// radii plus 500 km in Earth radii. The two sides do not share a unit, which keeps
			// every station the population stage places (some sit inside the atmosphere of a large
			// world) loadable; it still refuses a station put at the centre of its parent.
			SystemBody parent(SystemPath(), nullptr);
			static_cast<SystemBodyData &>(parent) = root->bodyData;
			double atmosphere = DataRadiusMetres(root->bodyData) > 0.0 ? double(parent.CalcAtmosphereParams().atmosRadius) : 1.0;
			if (!std::isfinite(atmosphere))
				atmosphere = 1.0;
			const fixed limit = fixed::FromDouble(atmosphere + 0.0783928217);
			const double orbit = d.semiMajorAxis.ToDouble() * SystemBody::AU;
			if (limit.ToDouble() > orbit)
				return fmt::format("{}'s orbit is too close to its parent ({:.2f}/{:.2f})", d.name, orbit, limit.ToDouble());
		}
		std::string deeper = CheckOrbits(child.get());
		if (!deeper.empty())
			return deeper;
	}
	return std::string();
}

bool StarSystemCustomGenerator::ApplyToSystem(Random &, StarSystem::GeneratorAPI &system, const CustomSystem *custom)
{
	system.SetIsCustom(true);
	system.SetHasCustomBodies(false);
	system.SetSeed(custom->seed);
	system.SetNumStars(uint32_t(custom->numStars));
	system.SetPos(custom->pos);
	system.SetOtherNames(custom->otherNames);
	if (!custom->name.empty())
		system.SetName(custom->name);
	if (!custom->shortDesc.empty())
		system.SetShortDesc(custom->shortDesc);
	if (!custom->longDesc.empty())
		system.SetLongDesc(custom->longDesc);
	system.SetSysPolit(custom->govType);
	system.SetLawlessness(custom->lawlessness);
	if (!custom->sBody)
		return false;

	// A tree with a body inside its parent cannot be flown: the system is reported and gets random
	// bodies instead of stopping the program.
	const std::string fault = CheckOrbits(custom->sBody.get());
	if (!fault.empty()) {
		Log::LogPrintf(Log::Severity::Error, "Custom system %s: %s\n", custom->name, fault);
		return false;
	}

	system.SetHasCustomBodies(true);
	SystemBody *root = system.NewBody();
	static_cast<SystemBodyData &>(*root) = custom->sBody->bodyData;
	root->SetIsCustomBody(true);
	system.SetRootBody(root);
	uint32_t stations = 0;
	BuildCustomChildren(system, root, custom->sBody->children, stations);
	for (const auto &body : system.GetBodies())
		if (body->GetSuperType() == BT::SUPERTYPE_STAR)
			system.AppendStar(body.Get());
	return true;
}

void StarSystemCustomGenerator::BuildCustomChildren(StarSystem::GeneratorAPI &system, SystemBody *parent,
	const std::vector<std::unique_ptr<CustomSystemBody>> &children, uint32_t &stationCounter)
{
	if (parent->type == BT::TYPE_GRAVPOINT) {
		fixed sum;
		for (const auto &child : children) {
			sum += child->bodyData.type <= BT::TYPE_STAR_MAX ? child->bodyData.mass
															   : child->bodyData.mass / EARTH_MASSES_PER_SOL;
			parent->mass = sum;
		}
	}
	for (const auto &def : children) {
		SystemBody *body = system.NewBody();
		static_cast<SystemBodyData &>(*body) = def->bodyData;
		body->SetParent(parent);
		body->SetIsCustomBody(true);
		body->SetOrbitFromParameters();
		body->SetAtmFromParameters();
		if (body->GetSuperType() == BT::SUPERTYPE_STARPORT) {
			++stationCounter;
			system.AppendStation(body);
		}
		parent->AddChild(body);
		SetAtmosphereColour(body);
		BuildCustomChildren(system, body, def->children, stationCounter);
	}
}

// --- random bodies ---

bool StarSystemRandomGenerator::Apply(Random &rng, Galaxy &, const Sector *sector, StarSystem::GeneratorAPI &system,
	GalaxyGenerator::StarSystemConfig &config)
{
	if (config.isCustomOnly)
		return true;
	const Sector::System &rec = sector->m_systems[system.GetPath().systemIndex];
	const std::string &name = rec.name;
	const uint32_t numStars = std::clamp<uint32_t>(rec.numStars, 1, 4);

	SystemBody *star[4] = { nullptr, nullptr, nullptr, nullptr };
	SystemBody *centGrav1 = nullptr, *centGrav2 = nullptr;

	if (numStars == 1) {
		SystemBody *a = system.NewBody();
		a->name = name;
		a->SetOrbMinMax(fixed(), fixed());
		FillStar(a, rec.starType[0], rng);
		system.SetRootBody(a);
		system.SetNumStars(1);
		star[0] = a;
	} else {
		centGrav1 = system.NewBody();
		centGrav1->type = BT::TYPE_GRAVPOINT;
		centGrav1->name = name + " A,B";
		system.SetRootBody(centGrav1);

		star[0] = system.NewBody();
		star[0]->name = name + " A";
		star[0]->SetParent(centGrav1);
		FillStar(star[0], rec.starType[0], rng);

		star[1] = system.NewBody();
		star[1]->name = name + " B";
		star[1]->SetParent(centGrav1);
		FillStarLighterThan(star[1], rec.starType[1], star[0]->mass, rng);

		centGrav1->mass = star[0]->mass + star[1]->mass;
		centGrav1->AddChild(star[0]);
		centGrav1->AddChild(star[1]);

		const auto minPeri = [](const SystemBody *x, const SystemBody *y) {
			const fixed rx = x->radius + x->radius * K(0x33333333);
			const fixed ry = y->radius + y->radius * K(0x33333333);
			return (rx + ry) * AU_PER_SOL_RADIUS;
		};
		do {
			PlaceBinaryPair(star[0], star[1], minPeri(star[0], star[1]), rng);
			system.SetNumStars(2);
		} while (numStars > 2 && star[0]->GetOrbMax() > fixed::FromInt(100));

		if (numStars > 2) {
			SystemBody *outer;
			if (numStars == 3) {
				star[2] = system.NewBody();
				star[2]->name = name + " C";
				star[2]->SetOrbMinMax(fixed(), fixed());
				FillStarLighterThan(star[2], rec.starType[2], star[0]->mass, rng);
				outer = star[2];
				system.SetNumStars(3);
			} else {
				centGrav2 = system.NewBody();
				centGrav2->type = BT::TYPE_GRAVPOINT;
				centGrav2->name = name + " C,D";
				centGrav2->SetOrbMinMax(centGrav2->GetOrbMin(), fixed());

				star[2] = system.NewBody();
				star[2]->name = name + " C";
				star[2]->SetParent(centGrav2);
				FillStarLighterThan(star[2], rec.starType[2], star[0]->mass, rng);

				star[3] = system.NewBody();
				star[3]->name = name + " D";
				star[3]->SetParent(centGrav2);
				FillStarLighterThan(star[3], rec.starType[3], star[2]->mass, rng);

				PlaceBinaryPair(star[2], star[3], minPeri(star[2], star[3]), rng);
				centGrav2->mass = star[2]->mass + star[3]->mass;
				centGrav2->AddChild(star[2]);
				centGrav2->AddChild(star[3]);
				outer = centGrav2;
				system.SetNumStars(4);
			}
			SystemBody *superCentGrav = system.NewBody();
			superCentGrav->type = BT::TYPE_GRAVPOINT;
			superCentGrav->name = name;
			superCentGrav->mass = centGrav1->mass + outer->mass;
			centGrav1->SetParent(superCentGrav);
			outer->SetParent(superCentGrav);
			system.SetRootBody(superCentGrav);
			PlaceBinaryPair(centGrav1, outer, (star[0]->GetOrbMax() + star[2]->GetOrbMax()) * int64_t(4), rng);
			superCentGrav->AddChild(centGrav1);
			superCentGrav->AddChild(outer);
		}
	}

	system.SetMetallicity(StarMetallicity(system.GetRootBody()->type));
	for (SystemBody *s : star)
		if (s)
			system.AppendStar(s);
	for (SystemBody *s : star)
		if (s)
			MakeBodiesAround(system, s, rng);
	if (centGrav1)
		MakeBodiesAround(system, centGrav1, rng);
	if (centGrav2)
		MakeBodiesAround(system, centGrav2, rng);
	return true;
}

void StarSystemRandomGenerator::FillStar(SystemBody *body, SystemBody::BodyType type, Random &rng)
{
	const int32_t t = std::clamp<int32_t>(type, 0, BT::TYPE_STAR_MAX);
	const StarTypeInfo &info = STAR_TYPES[t];
	body->type = type;
	body->seed = rng.Int32();
	body->radius = fixed(info.radiusMin + int64_t(rng.Int32() % uint32_t(info.radiusMax - info.radiusMin + 1)), 100);
	if (IsFastRotating(type)) {
		const uint64_t u = rng.Int32();
		const uint64_t f = (((u * 0xCCCCCCCCull) >> 32) * u) >> 32;
		body->aspectRatio = ONE + fixed::FromRaw(int64_t(f));
	}
	body->mass = fixed(info.massMin + int64_t(rng.Int32() % uint32_t(info.massMax - info.massMin + 1)), 100);
	body->averageTemp = info.tempMin + int32_t(rng.Int32() % uint32_t(info.tempMax - info.tempMin + 1));
	body->UpdateColorFromTemperature();
}

void StarSystemRandomGenerator::FillStarLighterThan(SystemBody *body, SystemBody::BodyType type, fixed maxMass,
	Random &rng)
{
	for (int i = 0; i < 16; ++i) {
		FillStar(body, type, rng);
		if (body->mass <= maxMass)
			break;
	}
}

void StarSystemRandomGenerator::FillRandomStar(SystemBody *body, Random &rng)
{
	FillStar(body, SystemBody::BodyType(rng.Int32() % 36 + 1), rng);
}

void StarSystemRandomGenerator::PlaceBinaryPair(SystemBody *a, SystemBody *b, fixed minPeriapsis, Random &rng)
{
	const fixed m = a->mass + b->mass;
	const fixed qa = b->mass / m, qb = a->mass / m;
	const fixed e = P(rng, 3);

	// The separation doubles on every pass; the bound only guards against a wrap-around that the
	// galaxy's own masses and radii never reach.
	fixed s;
	int64_t factor = 1;
	for (int pass = 0; pass < 62; ++pass) {
		const uint32_t k = rng.Int32() % 3;
		uint32_t x;
		if (k == 2)
			x = 100 + rng.Int32() % 9901;
		else if (k == 1)
			x = 10 + rng.Int32() % 991;
		else
			x = 1 + rng.Int32() % 100;
		s = fixed(x, 100) * factor;
		factor *= 2;
		if (s - s * e >= minPeriapsis)
			break;
	}

	a->semiMajorAxis = s * qa;
	b->semiMajorAxis = s * qb;
	a->eccentricity = e;
	b->eccentricity = e;
	const double totalKg = a->GetMass() + b->GetMass();
	a->GetOrbitForEdit().SetShapeAroundBarycentre(a->semiMajorAxis.ToDouble() * SystemBody::AU, totalKg, a->GetMass(),
		e.ToDouble());
	b->GetOrbitForEdit().SetShapeAroundBarycentre(b->semiMajorAxis.ToDouble() * SystemBody::AU, totalKg, b->GetMass(),
		e.ToDouble());

	const float theta = float(D(rng) * M_PI);
	const auto plane = [](double t) {
		const double c = 0.999999999999999, s2 = -4.371139000186241e-8;
		const double st = std::sin(t), ct = std::cos(t);
		const double v[9] = { ct, -st * c, -st * s2, 0.0, s2, -c, st, ct * c, ct * s2 };
		return matrix3x3d(v);
	};
	a->GetOrbitForEdit().SetPlane(plane(double(theta)));
	b->GetOrbitForEdit().SetPlane(plane(double(theta) - M_PI));

	if (b->orbitalPhase <= PI)
		b->orbitalPhase += PI;
	else
		b->orbitalPhase -= PI;
	if (a->orbitalPhase < fixed())
		a->orbitalPhase += PI * int64_t(2);
	else if (a->orbitalPhase > PI * int64_t(2))
		a->orbitalPhase -= PI * int64_t(2);
	a->GetOrbitForEdit().SetPhase(a->orbitalPhase.ToDouble());
	b->GetOrbitForEdit().SetPhase(b->orbitalPhase.ToDouble());

	const fixed offset(std::lround(double(theta) * 10000.0), 10000);
	a->orbitalOffset = offset;
	b->orbitalOffset = offset;

	const fixed orbMin = s - s * e;
	const fixed orbMax = s * int64_t(2) - orbMin;
	a->SetOrbMinMax(orbMin, orbMax);
	b->SetOrbMinMax(orbMin, orbMax);
}

fixed StarSystemRandomGenerator::DiscArea(fixed a, fixed b, fixed max)
{
	const fixed k = fixed::FromInt(2) / (max * int64_t(3));
	b = std::min(b, max);
	return (b * b) * (ONE - k * b) - (a * a) * (ONE - k * a);
}

fixed StarSystemRandomGenerator::DiscDensity(const SystemBody *primary, fixed discMin, fixed discMax, fixed share)
{
	discMax = std::max(discMax, discMin + K(0x28F5C28));
	const fixed total = DiscArea(discMin, discMax, discMax);
	const fixed mass = SolarUnits(primary) ? primary->mass * EARTH_MASSES_PER_SOL : primary->mass;
	return (mass * share) / total;
}

fixed StarSystemRandomGenerator::CalcOrbitRange(Random &rng, const StarSystem &system, const SystemBody *primary,
	fixed &outMin, fixed &outMax)
{
	const BT::BodySuperType st = primary->GetSuperType();
	if (st == BT::SUPERTYPE_ROCKY_PLANET || st == BT::SUPERTYPE_GAS_GIANT) {
		outMin = (primary->radius * int64_t(4)) * AU_PER_EARTH_RADIUS;
		const fixed hill = fixed::FromRaw((HillRadius(primary).v >> 2) >> 16);
		outMax = std::min(fixed::FromInt(5000), hill);
		return DiscDensity(primary, outMin, outMax, K(0x83126E));
	}

	if (primary->type == BT::TYPE_GRAVPOINT)
		outMin = primary->GetChildren().empty() ? ONE : primary->GetChildren()[0]->GetOrbMax() * int64_t(5);
	else if (primary->type == BT::TYPE_BROWN_DWARF)
		outMin = (primary->radius * int64_t(100)) * AU_PER_SOL_RADIUS;
	else if (primary->type == BT::TYPE_WHITE_DWARF)
		outMin = (primary->radius * int64_t(1000)) * AU_PER_SOL_RADIUS;
	else
		outMin = (primary->radius * int64_t(4)) * AU_PER_SOL_RADIUS;

	if (primary->type == BT::TYPE_WHITE_DWARF) {
		const fixed p = P(rng, 2) * int64_t(100);
		outMax = p * fixed::SquareRoot(fixed(1, 2) + F(rng) * int64_t(8));
	} else {
		outMax = (T(rng).Abs() * int64_t(100)) * fixed::SquareRoot(primary->mass);
	}

	const fixed density = DiscDensity(primary, outMin, outMax, K(0x28F5C28)) * std::min(primary->radius / primary->mass, ONE);

	if (st == BT::SUPERTYPE_STAR && primary->GetParent())
		outMax = std::min(outMax, primary->GetOrbMin() * K(0x19999999));
	const SystemBody *root = system.GetRootBody();
	if (system.GetNumStars() >= 3 && root && !root->GetChildren().empty())
		outMax = std::min(outMax, root->GetChildren()[0]->GetOrbMin() * K(0xCCCCCCC));
	return density;
}

void StarSystemRandomGenerator::MakeBodiesAround(StarSystem::GeneratorAPI &system, SystemBody *primary, Random &rng)
{
	const SystemPath &path = system.GetPath();
	const uint32_t seeds[6] = { 0xF5123A90u, primary->seed, uint32_t(path.sectorX), uint32_t(path.sectorY),
		uint32_t(path.sectorZ), UNIVERSE_SEED };
	Random discRng(seeds, 6);
	fixed discMin, discMax;
	const fixed density = CalcOrbitRange(discRng, system, primary, discMin, discMax);
	if (discMax < discMin || density <= fixed())
		return;

	const bool primaryIsStar = primary->GetSuperType() == BT::SUPERTYPE_STAR;
	const fixed spacing = primaryIsStar ? (primary->radius * int64_t(10)) * AU_PER_SOL_RADIUS
										: (primary->radius * int64_t(16)) * AU_PER_EARTH_RADIUS;
	fixed pos = discMax * P(rng, 5) + discMin;
	pos = pos + spacing * (fixed::FromInt(3) + SignedTimes(T(rng), fixed(5, 2)));

	for (int attempt = 0; attempt < 30 && pos < discMax; ++attempt) {
		SystemBody *body = MakePlanetsAround(rng, system, primary, pos, fixed(), discMax, density);
		if (!body)
			continue;
		primary->AddChild(body);
		if (primary->GetSuperType() == BT::SUPERTYPE_ROCKY_PLANET && primary->ringsMaxRadius != fixed()) {
			// A moon that crosses the rings clears them; the rings are in planet radii, the moon in AU.
			const fixed ringMin = (primary->ringsMinRadius * primary->radius) * AU_PER_EARTH_RADIUS;
			const fixed ringMax = (primary->ringsMaxRadius * primary->radius) * AU_PER_EARTH_RADIUS;
			if (body->GetOrbMin() <= ringMax && body->GetOrbMax() >= ringMin) {
				primary->ringsMinRadius = fixed();
				primary->ringsMaxRadius = fixed();
				primary->ringsBaseColor = Color(255, 255, 255, 255);
			}
		}
		pos = body->GetOrbMax() * (K(0x133333333) + P(rng, 3));
	}

	const bool solarPrimary = SolarUnits(primary);
	int32_t index = 0;
	for (SystemBody *child : primary->GetChildren()) {
		if (child->GetSuperType() == BT::SUPERTYPE_STAR)
			continue;
		char suffix[16];
		if (solarPrimary)
			snprintf(suffix, sizeof(suffix), " %c", char('a' + index));
		else
			snprintf(suffix, sizeof(suffix), " %d", 1 + index);
		++index;
		child->name = primary->name + suffix;
		PickPlanetType(child, rng);
		if (solarPrimary)
			MakeBodiesAround(system, child, rng);
	}
}

SystemBody *StarSystemRandomGenerator::MakePlanetsAround(Random &rng, StarSystem::GeneratorAPI &system,
	SystemBody *primary, fixed min, fixed max, fixed discMax, fixed density)
{
	fixed a, e, w, o;
	if (max != fixed()) {
		const fixed h = (max - min) / int64_t(2);
		const fixed lo = min + h * P(rng, 2);
		const fixed hi = max - h * P(rng, 3);
		a = lo + (hi - lo) / int64_t(2);
		const fixed ratio = hi / a;
		e = ratio - ONE;
		w = (max - min).Abs();
		o = (ratio - fixed::FromInt(2)).Abs();
	} else {
		fixed j = min / int64_t(2);
		if (primary->GetSuperType() == BT::SUPERTYPE_STAR) {
			const fixed x = ONE - min / discMax;
			j += min * (x * x);
		}
		const fixed peri = min + j * T(rng).Abs();
		if (discMax < peri)
			return nullptr;
		const fixed y = ONE - peri / discMax;
		e = P(rng, 3) * (ONE - y * y);
		o = (e - ONE).Abs();
		a = peri / o;
		const fixed apo = a * int64_t(2) - peri;
		if (discMax < apo)
			return nullptr;
		w = apo + apo * K(0x59999999) - min;
	}

	const fixed outer = min + w * (o * o);
	const fixed third = discMax * K(0x55555555);
	const fixed q = a / third;
	const fixed l = std::max(a - third, fixed()) / (third - discMax).Abs();
	const fixed area = DiscArea(min, outer, discMax);
	const fixed f = fixed(1, 2) + SignedTimes(T(rng), fixed(1, 2));
	const fixed l2 = l * l;
	const fixed oneMinusL2 = l2 <= ONE ? (l2 - ONE).Abs() : -(l2 - ONE).Abs();
	fixed mass = f * std::min(q, ONE);
	mass = mass * oneMinusL2;
	mass = mass * area;
	mass = mass * density;
	if (mass < fixed()) {
		Log::LogPrintf(Log::Severity::Info, "WARNING: planetary mass has overflowed! (child %d of %s)\n",
			int(primary->GetChildren().size()), primary->name);
		mass = fixed::FromRaw(0x7FFFFFFFFFFFFFFF);
	}

	SystemBody *body = system.NewBody();
	body->semiMajorAxis = a;
	body->eccentricity = e;
	body->axialTilt = P(rng, 2) * K(0xA30EACD7);
	body->type = BT::TYPE_PLANET_TERRESTRIAL;
	body->seed = rng.Int32();
	body->SetParent(primary);
	body->mass = mass;
	body->rotationPeriod = fixed(int64_t(rng.Int32() % 200 + 1), 24);
	body->orbitalOffset = (PI * int64_t(2)) * F(rng);
	fixed incl = K(0xAA7EF9DB) * F(rng);
	incl = incl * T(rng).Abs();
	incl = incl * PI;
	body->inclination = incl / int64_t(2);
	body->argOfPeriapsis = PI * T(rng);
	if (rng.Int32() <= 214748363u)
		body->inclination = PI - body->inclination;
	body->orbitalPhase = (PI * int64_t(2)) * F(rng);
	body->SetOrbitFromParameters();
	body->SetAtmFromParameters();
	return body;
}

// --- planet types ---

fixed StarSystemRandomGenerator::StarEnergyAtDistance(fixed radius, int32_t temperature, fixed distance)
{
	const fixed t = fixed::FromRaw(int64_t(temperature) * 0xB57A3);
	return ((((t * t) * t) * t) * radius) * radius / (distance * distance);
}

void StarSystemRandomGenerator::CollectAncestors(const SystemBody *body, std::vector<const SystemBody *> &out)
{
	for (; body; body = body->GetParent())
		out.push_back(body);
}

int32_t StarSystemRandomGenerator::SurfaceTemperature(const SystemBody *primary, fixed distance, fixed albedo,
	fixed greenhouse)
{
	fixed energy = StarEnergyAtDistance(primary->radius, primary->averageTemp, distance);
	const StarSystem *system = primary->GetStarSystem();
	if (system) {
		for (const SystemBody *star : system->GetStars()) {
			if (star == primary)
				continue;
			std::vector<const SystemBody *> pa, sa;
			CollectAncestors(primary, pa);
			CollectAncestors(star, sa);
			std::reverse(pa.begin(), pa.end());
			std::reverse(sa.begin(), sa.end());
			size_t common = 0;
			while (common < pa.size() && common < sa.size() && pa[common] == sa[common])
				++common;
			// The first body of each chain below the last common ancestor, or that ancestor.
			const SystemBody *a = common < pa.size() ? pa[common] : pa[common ? common - 1 : 0];
			const SystemBody *b = common < sa.size() ? sa[common] : sa[common ? common - 1 : 0];
			fixed dist;
			if (a->IsCoOrbitalWith(b)) {
				dist = Half(a->GetOrbMin() + a->GetOrbMax());
			} else if (b->IsCoOrbital()) {
				bool met = false;
				for (const SystemBody *x = b; x; x = x->GetParent())
					if (x == a)
						met = true;
				dist = met ? distance : Half(a->GetOrbMin() + a->GetOrbMax());
			} else if (a->IsCoOrbital()) {
				dist = Half(b->GetOrbMin() + b->GetOrbMax());
			} else {
				dist = std::max(a->semiMajorAxis, b->semiMajorAxis);
			}
			energy += StarEnergyAtDistance(star->radius, star->averageTemp, dist);
		}
	}
	const fixed p = (energy * (ONE - albedo)) / (ONE - greenhouse);
	const int64_t x = int64_t(std::sqrt(double(p.v)));
	const int32_t y = int32_t(std::sqrt(double(x)));
	return int32_t((int64_t(y) * 279) >> 8);
}

void StarSystemRandomGenerator::PickPlanetType(SystemBody *body, Random &rng)
{
	using fixed48 = fixedf<48>;
	SystemBody *c = body;
	while (c->GetParent()) {
		const BT::BodySuperType pst = c->GetParent()->GetSuperType();
		if (pst != BT::SUPERTYPE_ROCKY_PLANET && pst != BT::SUPERTYPE_GAS_GIANT && pst != BT::SUPERTYPE_STARPORT)
			break;
		c = c->GetParent();
	}
	const SystemBody *star = c->GetParent() ? c->GetParent() : c;
	const fixed lo = c->GetOrbMin(), hi = c->GetOrbMax();
	const fixed mid = Half(lo + hi);

	body->averageTemp = SurfaceTemperature(star, mid, fixed(), fixed());

	const fixed m = body->mass;
	fixed radius;
	if (m <= ONE) {
		const fixed48 r = fixed48::CubeRoot(fixed48(m) * fixed48::FromRaw(0x10375C28F5C28F5)) *
			fixed48::FromRaw(0x2822BBECAAB8);
		radius = fixed(r);
	} else if (m < fixed::FromInt(200)) {
		radius = fixed::FromDouble(std::sqrt(m.ToDouble()));
	} else {
		radius = fixed::FromDouble(22.6 / std::pow(m.ToDouble(), 0.0886));
	}
	radius = fixed::FromDouble(radius.ToDouble() * (1.2 - 0.4 * D(rng)));
	body->radius = std::max(radius, K(0x680680));

	const SystemBody *parent = body->GetParent();
	int32_t metalType = parent ? parent->type : BT::TYPE_GRAVPOINT;
	if (metalType > BT::TYPE_STAR_MAX && parent->GetParent())
		metalType = parent->GetParent()->type;
	body->metallicity = StarMetallicity(metalType) * F(rng);
	body->volcanicity = std::min(m, ONE) * F(rng);
	body->atmosOxidizing = F(rng);
	body->life = fixed();
	body->volatileLiquid = fixed();
	body->volatileIces = fixed();
	body->atmosDensity = fixed();

	if (m < K(357914)) {
		body->type = BT::TYPE_PLANET_ASTEROID;
	} else if (m <= fixed::FromInt(6)) {
		body->type = BT::TYPE_PLANET_TERRESTRIAL;
		fixed v = fixed::FromRaw(int64_t(uint64_t(rng.Int32()) << 1));
		if (rng.Int32() % 3 != 0)
			v = m * v;
		if (m < F(rng))
			v = fixed();

		const int32_t t0 = body->averageTemp;
		fixed albedo, greenhouse;
		if (t0 < 196) {
			albedo = K(0xD5555555);
		} else {
			greenhouse = v * K(0x55555555);
			if (t0 < 274) {
				albedo = fixed(1, 2);
			} else {
				greenhouse = v * K(0x55555555) + v * K(0x33333333);
				if (t0 >= 374)
					greenhouse += v * K(0x55555555);
			}
		}
		if (greenhouse > K(0xB3333333)) {
			const fixed g4 = (greenhouse * greenhouse) * (greenhouse * greenhouse);
			greenhouse = g4 / (g4 + K(0x1A574107));
		}

		const int32_t t = SurfaceTemperature(star, mid, albedo, greenhouse);
		body->averageTemp = t;
		const fixed gas(t, int64_t(t) + 100);
		const fixed liquid = (ONE - gas) * fixed(t, int64_t(t) + 50);
		const fixed ice = ONE - (gas + liquid);
		body->atmosDensity = gas * v;
		body->volatileLiquid = liquid * v;
		body->volatileIces = ice * v;

		if (t >= 214 && t <= 473 && body->volatileLiquid > fixed()) {
			const int32_t tFar = SurfaceTemperature(star, hi, albedo, greenhouse);
			const int32_t tNear = SurfaceTemperature(star, lo, albedo, greenhouse);
			if (tFar >= 264 && tFar <= 363 && tNear >= 264 && tNear <= 363) {
				fixed heaviest;
				if (const StarSystem *system = body->GetStarSystem())
					for (const SystemBody *s : system->GetStars())
						heaviest = std::max(heaviest, s->mass);
				const fixed k = std::max(fixed(5, 2) - heaviest, fixed());
				body->life = k * F(rng);
			}
		}
	} else if (m <= fixed::FromInt(4121)) {
		body->type = BT::TYPE_PLANET_GAS_GIANT;
		body->atmosDensity = (K(0x10CCCCCCC) + SignedTimes(T(rng), fixed::FromInt(8))).Abs();
		body->atmosOxidizing = K(0x4CCCCCCC) * T(rng).Abs();
	} else {
		body->type = BT::TYPE_BROWN_DWARF;
		body->averageTemp += int32_t(rng.Int32() % 1001 + 1000);
		body->mass = std::min(m, fixed::FromInt(20605)) / EARTH_MASSES_PER_SOL;
		body->radius = fixed(10 + int64_t(rng.Int32() % 21), 100);
		body->UpdateColorFromTemperature();
	}

	// Tidal locking against the parent.
	if (parent) {
		const fixed a = body->semiMajorAxis, a2 = a * a;
		const fixed pm = parent->mass;
		fixed q;
		if (parent->type <= BT::TYPE_STAR_MAX) {
			q = ONE / a2;
			q = m * q;
			q = q / a2;
		} else {
			const fixed k = a2 * EARTH_MASSES_PER_SOL;
			q = ONE / k;
			q = m * q;
			q = q / k;
		}
		q = (pm * pm) * q;
		q = q / body->radius;
		const fixed lock = q / (a2 * int64_t(6286));
		const double period = body->GetOrbit().Period();
		if (lock > fixed::FromInt(10)) {
			body->rotationPeriod = fixed(int64_t(std::llround(period)), 86400);
			body->axialTilt = body->inclination;
		} else if (lock > K(0x28F5C28)) {
			const fixed r = lock / (lock + K(0xCCCCCCC));
			const fixed p = fixed::FromInt(int64_t(period));
			body->rotationPeriod = body->rotationPeriod * (ONE - r) + ((r * p) / int64_t(3600)) / int64_t(24);
			body->axialTilt = body->axialTilt * (ONE - r) + body->inclination * r;
		}
	}

	body->SetAtmFromParameters();
	SetAtmosphereColour(body);
	MakeRings(*body, false);
}

// --- population ---

namespace {
	PopulateStarSystemGenerator::BodyNamer s_bodyNamer;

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
			const uint32_t w[6] = { s, x, y, z, bodySeed, UNIVERSE_SEED };
			return Random(w, 6);
		}
	};

	constexpr fixed POPULATION_FOR_STARPORTS = K(4294966);
} // namespace

void PopulateStarSystemGenerator::SetBodyNamer(BodyNamer namer) { s_bodyNamer = std::move(namer); }

std::string PopulateStarSystemGenerator::BodyName(SystemBody *body, Random &rng)
{
	return s_bodyNamer ? s_bodyNamer(body, rng) : NameGenerator::GetName(rng);
}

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
		const int64_t h = int64_t(std::sqrt(double(10 * d2 + 9)));
		system.SetHumanProx(fixed::FromInt(3) / h);
	}
	system.SetIndustrial(F(g));
	system.SetAgricultural(fixed());

	fixed total;
	if (system.GetRootBody())
		PopulateBody(system.GetRootBody(), system, total);
	system.SetTotalPop(total);

	// Trade levels are brought to a common scale of 25 and given a little noise.
	int32_t largest = 0;
	for (const Economy::CommodityInfo &c : Economy::GetCommodities())
		if (c.id < system.GetNumTradeLevels())
			largest = std::max(largest, std::abs(system.GetTradeLevel(c.id)));
	if (largest != 0) {
		for (const Economy::CommodityInfo &c : Economy::GetCommodities()) {
			if (c.id >= system.GetNumTradeLevels())
				continue;
			const int32_t level = system.GetTradeLevel(c.id) * 25 / largest;
			system.SetTradeLevel(c.id, level + int32_t(g.Int32() % 11) - 5);
		}
	}

	ChooseGovernment(sector, system, total);
	ChooseLegalGoods(system);
	if (!config.isCustomOnly && system.GetRootBody())
		PlaceStarports(system.GetRootBody(), system);
	if (!system.GetShortDescription().empty())
		return true;
	ChooseEconomyType(system);
	system.MakeShortDescription();
	return true;
}

void PopulateStarSystemGenerator::PopulateBody(SystemBody *body, StarSystem::GeneratorAPI &system, fixed &total)
{
	const std::vector<SystemBody *> children = body->GetChildren();
	for (SystemBody *child : children)
		PopulateBody(child, system, total);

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
	Random nameRng = seeds.ForBody(body->seed);
	body->population = fixed();

	const bool settled = body->averageTemp >= 100 && body->averageTemp <= 373 && body->CalcSurfaceGravity() <= 50.0 &&
		(body->type == BT::TYPE_PLANET_ASTEROID || body->type == BT::TYPE_PLANET_TERRESTRIAL);
	if (!settled) {
		Random first = seeds.ForBody(body->seed);
		const uint32_t x = first.Int32();
		if (body->type == BT::TYPE_STARPORT_SURFACE) {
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
		const int64_t e = int64_t(298.15 - double(body->averageTemp));
		body->agricultural = ONE - std::clamp(fixed(e, 40), fixed(), ONE);
		system.SetAgricultural(system.GetAgricultural() + body->agricultural * int64_t(2));
	} else if (body->life > fixed(1, 2)) {
		const int64_t e = int64_t(303.15 - double(body->averageTemp));
		body->agricultural = ONE - std::clamp(fixed(e, 50), fixed(), ONE);
		system.SetAgricultural(system.GetAgricultural() + body->agricultural);
	} else if (body->metallicity < fixed(1, 2) && body->metallicity < ONE - system.GetHumanProx()) {
		return; // nothing here worth settling
	}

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
		const fixed affinity = terms ? sum / terms : ONE;
		fixed q = affinity * F(rng);
		if (consumables.count(c.id))
			q = q * int64_t(2);
		population += system.GetHumanProx() * q;
		const fixed w = ((q * int64_t(256)) * F(rng)) * int64_t(3);
		const int32_t amount = w.ToInt32();
		if (amount != 0 && c.id < system.GetNumTradeLevels()) {
			system.AddTradeLevel(c.id, -2 * amount);
			for (const auto &[input, share] : c.inputs)
				if (input < system.GetNumTradeLevels())
					system.AddTradeLevel(input, (w * share).ToInt32());
		}
	}

	body->population = population;
	if (!system.HasCustomBodies() && body->population > fixed())
		body->name = BodyName(body, nameRng);

	for (const auto &[id, info] : consumables) {
		if (body->life <= info.locallyProducedMin && id < system.GetNumTradeLevels()) {
			const uint32_t span = uint32_t(int64_t(info.randomMax) - info.randomMin + 1);
			system.AddTradeLevel(id, info.randomMin + int32_t(rng.Int32() % span));
		}
	}

	body->population = body->population * K(0x19999999) + body->population * body->agricultural;
	total += body->population;
}

void PopulateStarSystemGenerator::ChooseGovernment(const Sector *sector, StarSystem::GeneratorAPI &system,
	fixed totalPopulation)
{
	const SystemSeeds seeds(system);
	Random h = seeds.Make(0x1234ABCDu);
	const SystemPath &path = system.GetPath();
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
			type = system.GetFaction() ? system.GetFaction()->PickGovernment(h) : GOV_INVALID;
			if (type == GOV_INVALID)
				type = PolitGovType(2 + h.Int32() % 15);
		}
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
	if (system.GetSysPolit() == GOV_NONE || !faction || faction->idx == 0xFFFFFFFFu)
		return;
	for (const auto &[id, probability] : faction->illegalGoodsProbabilities) {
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
		if (score > best) {
			best = score;
			type = int32_t(e.id);
		}
	}
	system.SetEconType(type);
}

std::string PopulateStarSystemGenerator::PickStarportName(SystemBody *body, const StarSystem &system, Random &rng)
{
	const auto taken = [&](const std::string &name) {
		for (const SystemBody *station : system.GetSpaceStations())
			if (station->name == name)
				return true;
		return false;
	};
	std::string name;
	for (int i = 0; i < MAX_NAME_TRIES; ++i) {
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
	starport->inclination = (PI * lat) / int64_t(2);
	starport->orbitalOffset = (PI * int64_t(2)) * lon;
	starport->SetOrbitFromParameters();
}

void PopulateStarSystemGenerator::PlaceStarports(SystemBody *body, StarSystem::GeneratorAPI &system)
{
	const std::vector<SystemBody *> children = body->GetChildren();
	for (SystemBody *child : children)
		PlaceStarports(child, system);

	const SystemSeeds seeds(system);
	Random p = seeds.ForStarports(body->seed);
	Random q = seeds.ForStarports(body->seed);
	fixed total = system.GetTotalPop();
	if (body->population <= POPULATION_FOR_STARPORTS)
		return;

	fixed hi = fixed::FromRaw((HillRadius(body).v >> 16) >> 2);
	fixed lo = fixed::FromDouble(double(body->CalcAtmosphereParams().atmosRadius) + 0.07839282172610018) *
		AU_PER_EARTH_RADIUS;
	if (!body->GetChildren().empty())
		hi = std::min(hi, body->GetChildren()[0]->GetOrbMin() / int64_t(2));

	auto &kids = body->GetChildrenForEdit();
	if (lo < hi) {
		fixed v = body->population + F(p);
		v = v - F(p);
		int n = 0;
		if (v >= fixed()) {
			do {
				++n;
				v += T(p).Abs() - ONE;
			} while (v >= fixed());
		} else if (body->CalcSurfaceGravity() > 10.5) {
			n = 1;
		}
		if (n > 0) {
			const double massKg = body->mass.ToDouble() * SystemBody::EARTH_MASS;
			if (KeplerOrbit::OrbitalPeriod(lo.ToDouble() * SystemBody::AU, massKg) < 10800.0)
				lo = std::min(hi, fixed::FromDouble(std::cbrt(6.67428e-11 * massKg) * 488.595170987083 / 509384469409.0795));
			const fixed mid = lo == hi ? hi : lo + (hi - lo) / int64_t(2);
			const fixed slots[3] = { lo, mid, hi };
			for (int i = 0, skip = lo == hi ? 3 : 9; i < skip; ++i)
				p.Int32();
			for (int i = 0; i < n; ++i) {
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
				port->inclination = (PI / int64_t(4)) * T(p) + slot;
				port->argOfPeriapsis = (PI * int64_t(2)) * F(p);
				port->axialTilt = fixed();
				port->SetOrbitFromParameters();
				kids.insert(kids.begin(), port);
				system.AppendStation(port);
				port->SetOrbMinMax(port->semiMajorAxis, port->semiMajorAxis);
				port->name = PickStarportName(body, system, q);
				PopulateBody(port, system, total);
			}
		}
	}

	std::vector<int64_t> usedLatitudes;
	const auto makeSurfacePort = [&]() {
		SystemBody *port = system.NewBody();
		port->type = BT::TYPE_STARPORT_SURFACE;
		port->seed = p.Int32();
		port->SetParent(body);
		port->averageTemp = body->averageTemp;
		port->mass = fixed();
		port->name = PickStarportName(body, system, q);
		PlaceOnSurface(port, usedLatitudes);
		kids.insert(kids.begin(), port);
		system.AppendStation(port);
		PopulateBody(port, system, total);
	};
	fixed h = body->population + F(p) * int64_t(3);
	for (int i = 0; i < 6; ++i) {
		h += T(p) - ONE;
		if (h < fixed())
			break;
		makeSurfacePort();
	}
	if (system.GetSpaceStations().empty())
		makeSurfacePort();
	system.SetTotalPop(total);
}
