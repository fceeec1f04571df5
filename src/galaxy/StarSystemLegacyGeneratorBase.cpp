// What the hand-made and the random stages share: atmosphere colour, rings, Hill radius.

#include "galaxy/StarSystemGenerator.h"
#include "galaxy/StarSystemGeneratorDetail.h"

#include <algorithm>

using namespace StarSystemGeneratorDetail;

// Picks the sky colour from type, density and atmosOxidizing, so PickPlanetType calls it once
// those three are final. An asteroid, or a density of 0.001 or less, gets a fully transparent
// colour.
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
	// The bands are tested from the top and the first match wins. At x = 1.0 this one gives r
	// 0.25, g 0.45 and b 1.0, a blue sky.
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
	// Truncates, so 0.5 becomes 127, and the mask wraps instead of clamping: a new band must keep
	// its results within 0 to 1.
	auto byte = [](double v) { return uint8_t(int64_t(v * 255.0) & 0xFF); };
	body->atmosColor = Color(byte(r), byte(g), byte(b), 255);
}

void StarSystemLegacyGeneratorBase::MakeRings(SystemBodyData &data, bool force)
{
	// Clearing first lets the early returns leave a planet without rings; MakeBodiesAround reads a
	// zero ringsMaxRadius as none.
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
	// Restarting from the same seed repeats the first draw, so forced and unforced rings of one
	// seed share colour and radii.
	Random rng(seed);
	if (D(rng) >= 0.5 && !force)
		return;
	static const uint8_t kColours[5][3] = {
		{ 156, 122, 98 },
		{ 156, 122, 98 },
		{ 181, 173, 174 },
		{ 130, 122, 98 },
		{ 207, 122, 98 },
	};
	const uint8_t *row = kColours[rng.Int32() % 5];
	auto clamp = [](int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); };
	const uint8_t r = clamp(int64_t(row[0]) + int64_t(rng.Int32() % 41) - 20);
	const uint8_t g = clamp(int64_t(row[1]) + int64_t(rng.Int32() % 41) - 20);
	const uint8_t b = clamp(int64_t(row[2]) + int64_t(rng.Int32() % 31) - 20);
	const uint8_t a = uint8_t(212 + rng.Int32() % 11);
	data.ringsBaseColor = Color(r, g, b, a);
	// The inner edge falls between 1.1 and 1.45 and the outer between 1.5 and about 1.69, so the
	// two cannot cross.
	data.ringsMinRadius = K(0x119999999) + F(rng) * K(0x5999999A);
	data.ringsMaxRadius = K(0x180000000) + F(rng) * K(0x2FB9389B);
}

// Takes a(1 - e) times the cube root of mass over three parent masses, both in Earth masses. One
// Earth mass at 1 AU from one solar mass gives about 0.01 AU. A star, a gravpoint or a body
// without a parent gets zero.
fixedf<48> StarSystemLegacyGeneratorBase::HillRadius(const SystemBody *body)
{
	using fixed48 = fixedf<48>;
	if (SolarUnits(body) || !body->GetParent())
		return fixed48();
	const SystemBody *parent = body->GetParent();
	const fixed parentMass = SolarUnits(parent) ? parent->mass * kEarthMassesPerSol : parent->mass;
	const fixed48 a(body->semiMajorAxis), e(body->eccentricity);
	const fixed48 ratio(body->mass / (parentMass * int64_t(3)));
	return (a * (fixed48::FromInt(1) - e)) * fixed48::CubeRoot(ratio);
}
