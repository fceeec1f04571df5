// The physical type of a random planet or moon: temperature, size, composition, atmosphere, life.

#include "galaxy/StarSystemGenerator.h"
#include "galaxy/StarSystemGeneratorDetail.h"

#include <algorithm>
#include <cmath>

using namespace StarSystemGeneratorDetail;

// Energy relative to a star of radius 1 and 5778 K at distance 1: the factor scales 5778 to almost
// exactly 1.0 before the fourth power. Doubling the distance quarters the result. The distance
// must not be zero.
fixed StarSystemRandomGenerator::StarEnergyAtDistance(fixed radius, int32_t temperature, fixed distance)
{
	const fixed t = fixed::FromRaw(int64_t(temperature) * 0xB57A3);
	return ((((t * t) * t) * t) * radius) * radius / (distance * distance);
}

// The list starts with the body itself and ends at the root, so SurfaceTemperature reverses it to
// compare two chains from the root down.
void StarSystemRandomGenerator::CollectAncestors(const SystemBody *body, std::vector<const SystemBody *> &out)
{
	for (; body; body = body->GetParent())
		out.push_back(body);
}

// Adds up the energy from the primary and from the system's other stars, then turns the absorbed
// share into kelvin. The other stars come from GetStars, so Apply has to append them before
// planets are typed.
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
			// The distance to the other star is estimated from the orbits where the two chains
			// part. Co-orbital bodies use the mean of their closest and farthest separation. If
			// the primary's own branch body is an ancestor of the star, the planet circles the
			// whole pair and its own distance serves.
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
	// Greenhouse must stay below 1 here. The two square roots take the fourth root of the raw
	// value: energy 1.0 is 2^32, giving 256 and then 279 K.
	const fixed p = (energy * (kOne - albedo)) / (kOne - greenhouse);
	const int64_t x = int64_t(std::sqrt(double(p.v)));
	const int32_t y = int32_t(std::sqrt(double(x)));
	return int32_t((int64_t(y) * 279) >> 8);
}

void StarSystemRandomGenerator::PickPlanetType(SystemBody *body, Random &rng)
{
	using fixed48 = fixedf<48>;
	// Climbs from a moon to the planet that circles the star, because a moon's distance from the
	// star is that planet's orbit, not its own.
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
	// The three mass laws nearly meet at their borders: mass 1 gives a radius of about 1, and at
	// mass 200 both neighbours give about 14.1.
	if (m <= kOne) {
		const fixed48 r = fixed48::CubeRoot(fixed48(m) * fixed48::FromRaw(0x10375C28F5C28F5)) *
			fixed48::FromRaw(0x2822BBECAAB8);
		radius = fixed(r);
	} else if (m < fixed::FromInt(200)) {
		radius = fixed::FromDouble(std::sqrt(m.ToDouble()));
	} else {
		radius = fixed::FromDouble(22.6 / std::pow(m.ToDouble(), 0.0886));
	}
	radius = fixed::FromDouble(radius.ToDouble() * (1.2 - 0.4 * D(rng)));
	// The floor keeps the radius above zero, since ApplyTidalLocking divides by it.
	body->radius = std::max(radius, K(0x680680));

	const SystemBody *parent = body->GetParent();
	// A moon's parent is a planet, whose type lies beyond the star types, so the grandparent's
	// type is used instead.
	int32_t metalType = parent ? parent->type : BT::TYPE_GRAVPOINT;
	if (metalType > BT::TYPE_STAR_MAX && parent->GetParent())
		metalType = parent->GetParent()->type;
	body->metallicity = StarMetallicity(metalType) * F(rng);
	body->volcanicity = std::min(m, kOne) * F(rng);
	body->atmosOxidizing = F(rng);
	body->life = fixed();
	body->volatileLiquid = fixed();
	body->volatileIces = fixed();
	body->atmosDensity = fixed();

	if (m < K(357914)) {
		body->type = BT::TYPE_PLANET_ASTEROID;
	} else if (m <= fixed::FromInt(6)) {
		body->type = BT::TYPE_PLANET_TERRESTRIAL;
		PickTerrestrialSurface(body, star, lo, mid, hi, rng);
	} else if (m <= fixed::FromInt(4121)) {
		body->type = BT::TYPE_PLANET_GAS_GIANT;
		body->atmosDensity = (K(0x10CCCCCCC) + SignedTimes(T(rng), fixed::FromInt(8))).Abs();
		body->atmosOxidizing = K(0x4CCCCCCC) * T(rng).Abs();
	} else {
		body->type = BT::TYPE_BROWN_DWARF;
		body->averageTemp += int32_t(rng.Int32() % 1001 + 1000);
		// From here the mass is in solar units, no longer Earth masses. That is why
		// ApplyTidalLocking is handed the earlier value m.
		body->mass = std::min(m, fixed::FromInt(20605)) / kEarthMassesPerSol;
		body->radius = fixed(10 + int64_t(rng.Int32() % 21), 100);
		body->UpdateColorFromTemperature();
	}

	ApplyTidalLocking(body, m);

	body->SetAtmFromParameters();
	SetAtmosphereColour(body);
	MakeRings(*body, false);
}

void StarSystemRandomGenerator::PickTerrestrialSurface(SystemBody *body, const SystemBody *star, fixed lo, fixed mid,
	fixed hi, Random &rng)
{
	const fixed m = body->mass;
	fixed v = fixed::FromRaw(int64_t(uint64_t(rng.Int32()) << 1));
	if (rng.Int32() % 3 != 0)
		v = m * v;
	// A planet lighter than the draw loses its volatiles: mass 0.3 does so about seven times in
	// ten, mass 1 or more never.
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
	// The curve joins at 0.7, where it returns 0.7 again, and flattens below 1 above that. Without
	// it a thick atmosphere would make SurfaceTemperature divide by zero or a negative number.
	if (greenhouse > K(0xB3333333)) {
		const fixed g4 = (greenhouse * greenhouse) * (greenhouse * greenhouse);
		greenhouse = g4 / (g4 + K(0x1A574107));
	}

	const int32_t t = SurfaceTemperature(star, mid, albedo, greenhouse);
	body->averageTemp = t;
	// The three shares add up to 1. At 300 K gas is 0.75, liquid about 0.21 and ice the remaining
	// 0.04.
	const fixed gas(t, int64_t(t) + 100);
	const fixed liquid = (kOne - gas) * fixed(t, int64_t(t) + 50);
	const fixed ice = kOne - (gas + liquid);
	body->atmosDensity = gas * v;
	body->volatileLiquid = liquid * v;
	body->volatileIces = ice * v;

	if (t >= 214 && t <= 473 && body->volatileLiquid > fixed()) {
		const int32_t tFar = SurfaceTemperature(star, hi, albedo, greenhouse);
		const int32_t tNear = SurfaceTemperature(star, lo, albedo, greenhouse);
		// Life needs mild temperatures at both ends of the orbit. The heaviest star then scales it
		// down, and from 2.5 solar masses on it is zero.
		if (tFar >= 264 && tFar <= 363 && tNear >= 264 && tNear <= 363) {
			fixed heaviest;
			if (const StarSystem *system = body->GetStarSystem())
				for (const SystemBody *s : system->GetStars())
					heaviest = std::max(heaviest, s->mass);
			const fixed k = std::max(fixed(5, 2) - heaviest, fixed());
			body->life = k * F(rng);
		}
	}
}

void StarSystemRandomGenerator::ApplyTidalLocking(SystemBody *body, fixed m)
{
	const SystemBody *parent = body->GetParent();
	if (!parent)
		return;
	const fixed a = body->semiMajorAxis, a2 = a * a;
	const fixed pm = parent->mass;
	fixed q;
	// Dividing by a2 twice avoids forming its square: at a = 0.001 that would be 1e-12, below the
	// smallest 32.32 step. Around a planet the extra factor in k converts the parent's squared
	// mass to solar units.
	if (parent->type <= BT::TYPE_STAR_MAX) {
		q = kOne / a2;
		q = m * q;
		q = q / a2;
	} else {
		const fixed k = a2 * kEarthMassesPerSol;
		q = kOne / k;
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
		// Partial locking blends the drawn spin with the locked one: a lock of 0.05 gives r = 0.5,
		// halfway between them. Periods are in days.
		const fixed r = lock / (lock + K(0xCCCCCCC));
		const fixed p = fixed::FromInt(int64_t(period));
		body->rotationPeriod = body->rotationPeriod * (kOne - r) + ((r * p) / int64_t(3600)) / int64_t(24);
		body->axialTilt = body->axialTilt * (kOne - r) + body->inclination * r;
	}
}
