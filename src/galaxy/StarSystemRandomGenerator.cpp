// The random stars of a system, their pairs and the discs of planets and moons around them.

#include "galaxy/StarSystemGenerator.h"
#include "galaxy/StarSystemGeneratorDetail.h"
#include "core/Log.h"
#include "galaxy/Sector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace StarSystemGeneratorDetail;

namespace {
	// Both ends of each range can be drawn, and FillStar divides masses and radii by 100. Rows are
	// indexed by body type, so their order must follow the enum.
	struct StarTypeInfo {
		int32_t massMin, massMax; // hundredths of a solar mass
		int32_t radiusMin, radiusMax; // hundredths of a solar radius
		int32_t tempMin, tempMax; // kelvin
	};
	const StarTypeInfo kStarTypes[BT::TYPE_STAR_MAX + 1] = {
		{ 0, 0, 0, 0, 0, 0 }, // gravpoint
		{ 2, 8, 10, 30, 1000, 2000 }, // brown dwarf
		{ 20, 100, 1, 2, 4000, 40000 }, // white dwarf
		{ 10, 47, 30, 60, 2000, 3500 }, // M
		{ 50, 78, 60, 100, 3500, 5000 }, // K
		{ 80, 110, 80, 120, 5000, 6000 }, // G
		{ 115, 170, 110, 150, 6000, 7500 }, // F
		{ 180, 320, 120, 220, 7500, 10000 }, // A
		{ 200, 300, 120, 290, 10000, 30000 }, // B
		{ 300, 400, 200, 310, 30000, 60000 }, // O
		{ 60, 357, 2000, 5000, 2500, 3500 }, // giants M..O
		{ 125, 500, 1500, 3000, 3500, 5000 },
		{ 200, 800, 1000, 2000, 5000, 6000 },
		{ 250, 900, 800, 1500, 6000, 7500 },
		{ 400, 1000, 600, 1000, 7500, 10000 },
		{ 500, 1000, 600, 1000, 10000, 30000 },
		{ 600, 1200, 600, 1000, 30000, 60000 },
		{ 1050, 5000, 7000, 15000, 2500, 3500 }, // super giants M..O
		{ 1100, 5000, 5000, 9000, 3500, 5000 },
		{ 1200, 5000, 4000, 8000, 5000, 6000 },
		{ 1500, 6000, 3500, 7000, 6000, 7500 },
		{ 2000, 8000, 3000, 6000, 7500, 10000 },
		{ 3000, 9000, 2500, 5000, 10000, 30000 },
		{ 5000, 10000, 2000, 4000, 30000, 60000 },
		{ 5000, 15000, 20000, 40000, 2500, 3500 }, // hyper giants M..O
		{ 5000, 17000, 17000, 25000, 3500, 5000 },
		{ 5000, 18000, 14000, 20000, 5000, 6000 },
		{ 5000, 19000, 12000, 17500, 6000, 7500 },
		{ 5000, 20000, 10000, 15000, 7500, 10000 },
		{ 5000, 23000, 6000, 10000, 10000, 30000 },
		{ 10000, 30000, 4000, 7000, 30000, 60000 },
		{ 2000, 5000, 2500, 5000, 25000, 35000 }, // Wolf-Rayet M, B, O
		{ 2000, 7500, 2500, 5000, 35000, 45000 },
		{ 2000, 10000, 2500, 5000, 45000, 60000 },
		{ 20, 2000, 0, 0, 10, 24 }, // stellar black hole
		{ 900000, 1000000, 100, 500, 1, 10 }, // intermediate-mass black hole
		{ 2000000, 5000000, 10000, 20000, 10, 24 }, // supermassive black hole
	};

	// A true answer costs FillStar one extra draw, so changing this list shifts the later values
	// taken from the same generator.
	bool IsFastRotating(BT::BodyType t)
	{
		switch (t) {
		case BT::TYPE_STAR_F:
		case BT::TYPE_STAR_A:
		case BT::TYPE_STAR_B:
		case BT::TYPE_STAR_O:
		case BT::TYPE_STAR_F_GIANT:
		case BT::TYPE_STAR_A_GIANT:
		case BT::TYPE_STAR_B_GIANT:
		case BT::TYPE_STAR_O_GIANT:
		case BT::TYPE_STAR_F_SUPER_GIANT:
		case BT::TYPE_STAR_A_SUPER_GIANT:
		case BT::TYPE_STAR_B_SUPER_GIANT:
		case BT::TYPE_STAR_O_SUPER_GIANT:
		case BT::TYPE_STAR_F_HYPER_GIANT:
		case BT::TYPE_STAR_A_HYPER_GIANT:
		case BT::TYPE_STAR_O_HYPER_GIANT:
		case BT::TYPE_STAR_B_WF:
		case BT::TYPE_STAR_O_WF:
			return true;
		default:
			return false;
		}
	}

	// Two stars may not come closer than 1.2 times the sum of their radii.
	fixed MinPeriapsis(const SystemBody *x, const SystemBody *y)
	{
		const fixed rx = x->radius + x->radius * K(0x33333333);
		const fixed ry = y->radius + y->radius * K(0x33333333);
		return (rx + ry) * kAuPerSolRadius;
	}
} // namespace

// Builds the stars first, then the bodies around each star, and last those around the two pair
// centres. The steps share rng, so reordering them changes the system. A custom-only configuration
// returns before anything is drawn.
bool StarSystemRandomGenerator::Apply(Random &rng, Galaxy &, const Sector *sector, StarSystem::GeneratorAPI &system,
	GalaxyGenerator::StarSystemConfig &config)
{
	if (config.isCustomOnly)
		return true;
	const Sector::System &rec = sector->m_systems[system.GetPath().systemIndex];
	const Stars stars = MakeStars(rec, system, rng);

	system.SetMetallicity(StarMetallicity(system.GetRootBody()->type));
	// The stars are appended in a pass of their own because SurfaceTemperature reads the star
	// list. Merged with the next loop, the planets of the first star would miss the heat of the
	// others.
	for (SystemBody *s : stars.star)
		if (s)
			system.AppendStar(s);
	for (SystemBody *s : stars.star)
		if (s)
			MakeBodiesAround(system, s, rng);
	if (stars.centGrav1)
		MakeBodiesAround(system, stars.centGrav1, rng);
	if (stars.centGrav2)
		MakeBodiesAround(system, stars.centGrav2, rng);
	return true;
}

// One star is itself the root. Two hang under the gravpoint centGrav1, and with three or four
// MakeOuterStars puts a new root above that pair. Unused entries of the result are tested for null
// by Apply.
StarSystemRandomGenerator::Stars StarSystemRandomGenerator::MakeStars(const Sector::System &rec,
	StarSystem::GeneratorAPI &system, Random &rng)
{
	const std::string &name = rec.name;
	const uint32_t numStars = std::clamp<uint32_t>(rec.numStars, 1, 4);
	Stars stars;
	SystemBody **star = stars.star;

	if (numStars == 1) {
		SystemBody *a = system.NewBody();
		a->name = name;
		a->SetOrbMinMax(fixed(), fixed());
		FillStar(a, rec.starType[0], rng);
		system.SetRootBody(a);
		system.SetNumStars(1);
		star[0] = a;
		return stars;
	}

	SystemBody *centGrav1 = stars.centGrav1 = system.NewBody();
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

	// The gravpoint carries the mass of the pair, which MakeOuterStars needs to balance it against
	// the outer body.
	centGrav1->mass = star[0]->mass + star[1]->mass;
	centGrav1->AddChild(star[0]);
	centGrav1->AddChild(star[1]);

	// With more than two stars the pair is placed again until its widest separation is at most 100
	// AU, because the outer orbit is measured from it. A system of just two stars accepts the
	// first placement.
	do {
		PlaceBinaryPair(star[0], star[1], MinPeriapsis(star[0], star[1]), rng);
		system.SetNumStars(2);
	} while (numStars > 2 && star[0]->GetOrbMax() > fixed::FromInt(100));

	if (numStars > 2)
		MakeOuterStars(rec, system, stars, rng);
	return stars;
}

// Adds either a single star C or a C,D pair, and joins it with the A,B pair under a new gravpoint
// that becomes the root. C may draw up to the mass of A, and D up to that of C.
void StarSystemRandomGenerator::MakeOuterStars(const Sector::System &rec, StarSystem::GeneratorAPI &system,
	Stars &stars, Random &rng)
{
	const std::string &name = rec.name;
	SystemBody **star = stars.star;
	SystemBody *outer;
	if (rec.numStars == 3) {
		star[2] = system.NewBody();
		star[2]->name = name + " C";
		// A lone C has zero extent at this point, so the sum that sets the outer separation counts
		// only the A,B pair.
		star[2]->SetOrbMinMax(fixed(), fixed());
		FillStarLighterThan(star[2], rec.starType[2], star[0]->mass, rng);
		outer = star[2];
		system.SetNumStars(3);
	} else {
		SystemBody *centGrav2 = stars.centGrav2 = system.NewBody();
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

		PlaceBinaryPair(star[2], star[3], MinPeriapsis(star[2], star[3]), rng);
		centGrav2->mass = star[2]->mass + star[3]->mass;
		centGrav2->AddChild(star[2]);
		centGrav2->AddChild(star[3]);
		outer = centGrav2;
		system.SetNumStars(4);
	}
	SystemBody *centGrav1 = stars.centGrav1;
	SystemBody *superCentGrav = system.NewBody();
	superCentGrav->type = BT::TYPE_GRAVPOINT;
	superCentGrav->name = name;
	superCentGrav->mass = centGrav1->mass + outer->mass;
	centGrav1->SetParent(superCentGrav);
	outer->SetParent(superCentGrav);
	system.SetRootBody(superCentGrav);
	// The outer orbit keeps at least four times the combined reach of both sides: pairs reaching
	// 10 and 5 AU stay 60 AU apart at closest. Both inner orbits must be final before this, and a
	// lone C gets its real range only here.
	PlaceBinaryPair(centGrav1, outer, (star[0]->GetOrbMax() + star[2]->GetOrbMax()) * int64_t(4), rng);
	superCentGrav->AddChild(centGrav1);
	superCentGrav->AddChild(outer);
}

// Takes seed, radius, optional flattening, mass and temperature in that order. The clamped index
// only picks the table row; the body keeps the type it was given.
void StarSystemRandomGenerator::FillStar(SystemBody *body, SystemBody::BodyType type, Random &rng)
{
	const int32_t t = std::clamp<int32_t>(type, 0, BT::TYPE_STAR_MAX);
	const StarTypeInfo &info = kStarTypes[t];
	body->type = type;
	body->seed = rng.Int32();
	// The added 1 makes the upper bound reachable and keeps the divisor above zero when both
	// bounds are equal. Bounds of 80 and 120 give 0.80 to 1.20 solar radii.
	body->radius = fixed(info.radiusMin + int64_t(rng.Int32() % uint32_t(info.radiusMax - info.radiusMin + 1)), 100);
	if (IsFastRotating(type)) {
		const uint64_t u = rng.Int32();
		// Computes 0.8 times the square of the draw, so the ratio runs from 1 to 1.8 and favours
		// round stars: a draw of one half gives 1.2.
		const uint64_t f = (((u * 0xCCCCCCCCull) >> 32) * u) >> 32;
		body->aspectRatio = kOne + fixed::FromRaw(int64_t(f));
	}
	body->mass = fixed(info.massMin + int64_t(rng.Int32() % uint32_t(info.massMax - info.massMin + 1)), 100);
	body->averageTemp = info.tempMin + int32_t(rng.Int32() % uint32_t(info.tempMax - info.tempMin + 1));
	body->UpdateColorFromTemperature();
}

// Draws a whole new star up to 16 times, seed included. If none is light enough the last one
// stays, so callers cannot count on the mass limit.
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
	// Gives types 1 to 36, which leaves out the gravpoint row and ends at the last row of the
	// table.
	FillStar(body, SystemBody::BodyType(rng.Int32() % 36 + 1), rng);
}

// Sets two bodies on matching orbits around their common centre. Their masses must be filled in
// first and their sum must not be zero. The closest approach is kept at or above minPeriapsis.
void StarSystemRandomGenerator::PlaceBinaryPair(SystemBody *a, SystemBody *b, fixed minPeriapsis, Random &rng)
{
	const fixed m = a->mass + b->mass;
	// Each body gets the other's share of the mass, so the heavier one moves less: masses 2 and 1
	// at separation 3 orbit at 1 and 2.
	const fixed qa = b->mass / m, qb = a->mass / m;
	const fixed e = P(rng, 3);

	// The separation doubles on every pass; the bound only guards against a wrap-around that the
	// galaxy's own masses and radii never reach.
	fixed s;
	int64_t factor = 1;
	for (int pass = 0; pass < 62; ++pass) {
		// Picks one of three scales first: 0.01 to 1, 0.1 to 10 or 1 to 100 AU. A pass takes two
		// draws, so the number of passes affects what follows.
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
	a->GetOrbitForEdit().SetShapeAroundBarycentre(a->semiMajorAxis.ToDouble() * SystemBody::kAu, totalKg, a->GetMass(),
		e.ToDouble());
	b->GetOrbitForEdit().SetShapeAroundBarycentre(b->semiMajorAxis.ToDouble() * SystemBody::kAu, totalKg, b->GetMass(),
		e.ToDouble());

	// The angle is narrowed to float on purpose of the result: planes and offsets are computed
	// from the rounded value, and a double would change them.
	const float theta = float(D(rng) * M_PI);
	const auto plane = [](double t) {
		const double c = 0.999999999999999, s2 = -4.371139000186241e-8;
		const double st = std::sin(t), ct = std::cos(t);
		const double v[9] = { ct, -st * c, -st * s2, 0.0, s2, -c, st, ct * c, ct * s2 };
		return matrix3x3d(v);
	};
	a->GetOrbitForEdit().SetPlane(plane(double(theta)));
	b->GetOrbitForEdit().SetPlane(plane(double(theta) - M_PI));

	if (b->orbitalPhase <= kPi)
		b->orbitalPhase += kPi;
	else
		b->orbitalPhase -= kPi;
	// One turn is added or removed at most, which suffices for a phase less than a turn out of
	// range. The orbits receive the phases only after this.
	if (a->orbitalPhase < fixed())
		a->orbitalPhase += kPi * int64_t(2);
	else if (a->orbitalPhase > kPi * int64_t(2))
		a->orbitalPhase -= kPi * int64_t(2);
	a->GetOrbitForEdit().SetPhase(a->orbitalPhase.ToDouble());
	b->GetOrbitForEdit().SetPhase(b->orbitalPhase.ToDouble());

	const fixed offset(std::lround(double(theta) * 10000.0), 10000);
	a->orbitalOffset = offset;
	b->orbitalOffset = offset;

	// These are the limits of the separation between the two bodies, s(1 - e) and s(1 + e), not of
	// each body's distance from the centre. A separation of 10 with e = 0.2 gives 8 and 12 for
	// both.
	const fixed orbMin = s - s * e;
	const fixed orbMax = s * int64_t(2) - orbMin;
	a->SetOrbMinMax(orbMin, orbMax);
	b->SetOrbMinMax(orbMin, orbMax);
}

// Integrates a disc whose density falls linearly to zero at max, with pi left out. From 0 to max
// the result is a third of max squared, so max = 3 gives 3. An outer edge beyond max is cut back
// to it.
fixed StarSystemRandomGenerator::DiscArea(fixed a, fixed b, fixed max)
{
	const fixed k = fixed::FromInt(2) / (max * int64_t(3));
	b = std::min(b, max);
	return (b * b) * (kOne - k * b) - (a * a) * (kOne - k * a);
}

fixed StarSystemRandomGenerator::DiscDensity(const SystemBody *primary, fixed discMin, fixed discMax, fixed share)
{
	// At least 0.01 of width keeps the area from being zero in the division below. Only the local
	// copy changes, not the caller's range.
	discMax = std::max(discMax, discMin + K(0x28F5C28));
	const fixed total = DiscArea(discMin, discMax, discMax);
	// Planet masses come out in Earth masses, so a solar primary is converted first.
	// MakePlanetsAround multiplies the density by a DiscArea again, so both must use the same
	// measure.
	const fixed mass = SolarUnits(primary) ? primary->mass * kEarthMassesPerSol : primary->mass;
	return (mass * share) / total;
}

// Works out where bodies may orbit, in AU, and how dense the disc is there. The range can come
// back empty, with outMax below outMin, and MakeBodiesAround checks for that.
fixed StarSystemRandomGenerator::CalcOrbitRange(Random &rng, const StarSystem &system, const SystemBody *primary,
	fixed &outMin, fixed &outMax)
{
	const BT::BodySuperType st = primary->GetSuperType();
	if (st == BT::SUPERTYPE_ROCKY_PLANET || st == BT::SUPERTYPE_GAS_GIANT) {
		outMin = (primary->radius * int64_t(4)) * kAuPerEarthRadius;
		// One shift takes a quarter of the Hill radius and the other drops 16 fraction bits to go
		// from 48 to 32.
		const fixed hill = fixed::FromRaw((HillRadius(primary).v >> 2) >> 16);
		outMax = std::min(fixed::FromInt(5000), hill);
		return DiscDensity(primary, outMin, outMax, K(0x83126E));
	}

	if (primary->type == BT::TYPE_GRAVPOINT)
		outMin = primary->GetChildren().empty() ? kOne : primary->GetChildren()[0]->GetOrbMax() * int64_t(5);
	else if (primary->type == BT::TYPE_BROWN_DWARF)
		outMin = (primary->radius * int64_t(100)) * kAuPerSolRadius;
	else if (primary->type == BT::TYPE_WHITE_DWARF)
		outMin = (primary->radius * int64_t(1000)) * kAuPerSolRadius;
	else
		outMin = (primary->radius * int64_t(4)) * kAuPerSolRadius;

	if (primary->type == BT::TYPE_WHITE_DWARF) {
		const fixed p = P(rng, 2) * int64_t(100);
		outMax = p * fixed::SquareRoot(fixed(1, 2) + F(rng) * int64_t(8));
	} else {
		outMax = (T(rng).Abs() * int64_t(100)) * fixed::SquareRoot(primary->mass);
	}

	// The density is taken before companions shorten the disc below. A shortened disc thus loses
	// material instead of packing the same mass into less room.
	const fixed density = DiscDensity(primary, outMin, outMax, K(0x28F5C28)) * std::min(primary->radius / primary->mass, kOne);

	// A companion cuts the disc at a tenth of its closest approach: 50 AU leaves 5. With three or
	// more stars, a twentieth of the outer orbit's closest approach also applies.
	if (st == BT::SUPERTYPE_STAR && primary->GetParent())
		outMax = std::min(outMax, primary->GetOrbMin() * K(0x19999999));
	const SystemBody *root = system.GetRootBody();
	if (system.GetNumStars() >= 3 && root && !root->GetChildren().empty())
		outMax = std::min(outMax, root->GetChildren()[0]->GetOrbMin() * K(0xCCCCCCC));
	return density;
}

// A separate generator seeded from the primary and its sector, so drawing the extent of the disc
// does not advance the shared one.
Random StarSystemRandomGenerator::DiscRandom(const StarSystem &system, const SystemBody *primary)
{
	const SystemPath &path = system.GetPath();
	const uint32_t seeds[6] = { 0xF5123A90u, primary->seed, uint32_t(path.sectorX), uint32_t(path.sectorY),
		uint32_t(path.sectorZ), UNIVERSE_SEED };
	return Random(seeds, 6);
}

// Places the bodies from the inside out, then names and types them, and gives each planet its
// moons by calling itself. Moons get none of their own, as the recursion needs a primary in solar
// units.
void StarSystemRandomGenerator::MakeBodiesAround(StarSystem::GeneratorAPI &system, SystemBody *primary, Random &rng)
{
	Random discRng = DiscRandom(system, primary);
	fixed discMin, discMax;
	const fixed density = CalcOrbitRange(discRng, system, primary, discMin, discMax);
	if (discMax < discMin || density <= fixed())
		return;

	const bool primaryIsStar = primary->GetSuperType() == BT::SUPERTYPE_STAR;
	const fixed spacing = primaryIsStar ? (primary->radius * int64_t(10)) * kAuPerSolRadius
										: (primary->radius * int64_t(16)) * kAuPerEarthRadius;
	fixed pos = discMax * P(rng, 5) + discMin;
	// Moves the start outward by 0.5 to 5.5 spacings, so even a first draw near zero leaves a gap
	// to the inner edge.
	pos = pos + spacing * (fixed::FromInt(3) + SignedTimes(T(rng), fixed(5, 2)));

	for (int attempt = 0; attempt < 30 && pos < discMax; ++attempt) {
		SystemBody *body = MakePlanetsAround(rng, system, primary, pos, fixed(), discMax, density);
		// A failed attempt counts towards the 30 and retries at the same position with new draws.
		if (!body)
			continue;
		primary->AddChild(body);
		if (primary->GetSuperType() == BT::SUPERTYPE_ROCKY_PLANET && primary->ringsMaxRadius != fixed()) {
			// A moon that crosses the rings clears them; the rings are in planet radii, the moon in AU.
			const fixed ringMin = (primary->ringsMinRadius * primary->radius) * kAuPerEarthRadius;
			const fixed ringMax = (primary->ringsMaxRadius * primary->radius) * kAuPerEarthRadius;
			if (body->GetOrbMin() <= ringMax && body->GetOrbMax() >= ringMin) {
				primary->ringsMinRadius = fixed();
				primary->ringsMaxRadius = fixed();
				primary->ringsBaseColor = Color(255, 255, 255, 255);
			}
		}
		// The next search starts 1.2 to 2.2 times beyond this body's farthest point, so
		// neighbouring orbits do not overlap: 5 AU leads to at least 6.
		pos = body->GetOrbMax() * (K(0x133333333) + P(rng, 3));
	}

	const bool solarPrimary = SolarUnits(primary);
	int32_t index = 0;
	for (SystemBody *child : primary->GetChildren()) {
		// Stars are skipped without using up an index, so planets are lettered from a. Planet "X
		// b" then has moons "X b 1", "X b 2", which is why the name is set before the recursion.
		if (child->GetSuperType() == BT::SUPERTYPE_STAR)
			continue;
		char suffix[16];
		if (solarPrimary)
			snprintf(suffix, sizeof(suffix), " %c", char('a' + index));
		else
			snprintf(suffix, sizeof(suffix), " %d", 1 + index);
		++index;
		child->name = primary->name + suffix;
		// The type has to be settled before moons are made: their disc depends on the planet's
		// radius and type, and the ring test on its rings.
		PickPlanetType(child, rng);
		if (solarPrimary)
			MakeBodiesAround(system, child, rng);
	}
}

// Chooses an orbit, gathers the mass of the disc strip it sweeps and returns an untyped body. A
// zero max means that only discMax limits the orbit. A null return has still consumed draws, and
// the caller does the linking to the parent's children.
SystemBody *StarSystemRandomGenerator::MakePlanetsAround(Random &rng, StarSystem::GeneratorAPI &system,
	SystemBody *primary, fixed min, fixed max, fixed discMax, fixed density)
{
	fixed a, e, w, o;
	if (max != fixed()) {
		const fixed h = (max - min) / int64_t(2);
		const fixed lo = min + h * P(rng, 2);
		const fixed hi = max - h * P(rng, 3);
		a = lo + (hi - lo) / int64_t(2);
		// With hi = 4 and lo = 2 the axis is 3 and e is 1/3; o equals 1 - e in both branches.
		const fixed ratio = hi / a;
		e = ratio - kOne;
		w = (max - min).Abs();
		o = (ratio - fixed::FromInt(2)).Abs();
	} else {
		fixed j = min / int64_t(2);
		if (primary->GetSuperType() == BT::SUPERTYPE_STAR) {
			const fixed x = kOne - min / discMax;
			j += min * (x * x);
		}
		const fixed peri = min + j * T(rng).Abs();
		if (discMax < peri)
			return nullptr;
		const fixed y = kOne - peri / discMax;
		// Orbits near the inner edge stay rounder: at a tenth of discMax y is 0.9, so e stays
		// below 0.19.
		e = P(rng, 3) * (kOne - y * y);
		o = (e - kOne).Abs();
		a = peri / o;
		const fixed apo = a * int64_t(2) - peri;
		if (discMax < apo)
			return nullptr;
		w = apo + apo * K(0x59999999) - min;
	}

	const fixed outer = min + w * (o * o);
	// The mass factor rises up to a third of the disc and falls beyond it. With discMax 30, an
	// axis of 5 gives q = 0.5, while 20 gives l = 0.5 and a factor of 0.75.
	const fixed third = discMax * K(0x55555555);
	const fixed q = a / third;
	const fixed l = std::max(a - third, fixed()) / (third - discMax).Abs();
	const fixed area = DiscArea(min, outer, discMax);
	const fixed f = fixed(1, 2) + SignedTimes(T(rng), fixed(1, 2));
	const fixed l2 = l * l;
	const fixed oneMinusL2 = l2 <= kOne ? (l2 - kOne).Abs() : -(l2 - kOne).Abs();
	fixed mass = f * std::min(q, kOne);
	mass = mass * oneMinusL2;
	mass = mass * area;
	mass = mass * density;
	// A negative product is taken as a wrapped one and replaced by the largest 32.32 value.
	// PickPlanetType then makes it a brown dwarf and caps its mass.
	if (mass < fixed()) {
		Log::LogPrintf(Log::Severity::Info, "WARNING: planetary mass has overflowed! (child %d of %s)\n",
			int(primary->GetChildren().size()), primary->name);
		mass = fixed::FromRaw(0x7FFFFFFFFFFFFFFF);
	}

	SystemBody *body = system.NewBody();
	body->semiMajorAxis = a;
	body->eccentricity = e;
	body->axialTilt = P(rng, 2) * K(0xA30EACD7);
	// Provisional: PickPlanetType sets the final type, but until then the body must not count as a
	// star or the naming loop would skip it.
	body->type = BT::TYPE_PLANET_TERRESTRIAL;
	body->seed = rng.Int32();
	body->SetParent(primary);
	body->mass = mass;
	// One to 200 hours, stored in days; 48 hours is 2.
	body->rotationPeriod = fixed(int64_t(rng.Int32() % 200 + 1), 24);
	body->orbitalOffset = (kPi * int64_t(2)) * F(rng);
	fixed incl = K(0xAA7EF9DB) * F(rng);
	incl = incl * T(rng).Abs();
	incl = incl * kPi;
	body->inclination = incl / int64_t(2);
	body->argOfPeriapsis = kPi * T(rng);
	// About one body in twenty orbits backwards: an inclination of 0.1 becomes about 3.04 radians.
	if (rng.Int32() <= 214748363u)
		body->inclination = kPi - body->inclination;
	body->orbitalPhase = (kPi * int64_t(2)) * F(rng);
	body->SetOrbitFromParameters();
	body->SetAtmFromParameters();
	return body;
}
