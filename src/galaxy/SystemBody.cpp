/*
 * Turns the parameters stored on a body into SI quantities, an orbit, an atmosphere and answers
 * about its place in the tree. Radius and mass are kept in solar or earth units; GetRadius and
 * GetMass convert them, and gravity, density and the atmosphere formulas build on those two.
 * SetOrbitFromParameters reads the parent's type and mass, so the tree link and the parent's
 * parameters must be set first. SetAtmFromParameters must run before GetAtmPressure, which starts
 * from the surface pressure it stores. GetNearestJumpable relies on the stored orbits of the
 * bodies it visits.
 */
#include "galaxy/SystemBody.h"

#include "core/EnumNameTable.h"
#include "core/Log.h"

#include <cmath>

SystemBodyType::BodySuperType SystemBodyType::SuperTypeOf(BodyType type)
{
	if (type == TYPE_GRAVPOINT)
		return SUPERTYPE_NONE;
	// The range test relies on the star values being contiguous in the enum: 36 is still a star,
	// 37 goes on to the switch.
	if (type >= TYPE_STAR_MIN && type <= TYPE_STAR_MAX)
		return SUPERTYPE_STAR;
	switch (type) {
	case TYPE_PLANET_GAS_GIANT: return SUPERTYPE_GAS_GIANT;
	case TYPE_PLANET_ASTEROID:
	case TYPE_PLANET_TERRESTRIAL: return SUPERTYPE_ROCKY_PLANET;
	case TYPE_STARPORT_ORBITAL:
	case TYPE_STARPORT_SURFACE: return SUPERTYPE_STARPORT;
	default:
		Log::LogPrintf(Log::Severity::Info, "Warning: Invalid SuperBody Type found.\n");
		return SUPERTYPE_NONE;
	}
}

SystemBody::SystemBody(const SystemPath &path, StarSystem *system) :
	m_system(system),
	m_path(path)
{
}

void SystemBody::ClearParentAndChildPointers()
{
	// Children are cleared before the list is emptied, because the list is the way down. No body
	// is deleted here; the system's body list owns them.
	for (SystemBody *child : m_children)
		child->ClearParentAndChildPointers();
	m_parent = nullptr;
	m_system = nullptr;
	m_children.clear();
}

// True for the first two children of a gravpoint, in either order. A third child of the same
// gravpoint is not co-orbital with them.
bool SystemBody::IsCoOrbitalWith(const SystemBody *other) const
{
	if (!m_parent || m_parent->type != TYPE_GRAVPOINT || m_parent->m_children.size() < 2)
		return false;
	const SystemBody *a = m_parent->m_children[0], *b = m_parent->m_children[1];
	return (a == this && b == other) || (b == this && a == other);
}

// Unlike IsCoOrbitalWith, this also accepts a first child that has no sibling yet.
bool SystemBody::IsCoOrbital() const
{
	if (!m_parent || m_parent->type != TYPE_GRAVPOINT)
		return false;
	const auto &siblings = m_parent->m_children;
	return (siblings.size() > 0 && siblings[0] == this) || (siblings.size() > 1 && siblings[1] == this);
}

// The parent itself must be a star. A body under a gravpoint fails, since a gravpoint's super type
// is NONE, and so does a moon; an asteroid circling a star passes, being a rocky planet by super
// type.
bool SystemBody::IsPlanet() const
{
	const BodySuperType st = GetSuperType();
	return (st == SUPERTYPE_ROCKY_PLANET || st == SUPERTYPE_GAS_GIANT) && m_parent &&
		m_parent->GetSuperType() == SUPERTYPE_STAR;
}

bool SystemBody::HasAtmosphere() const
{
	return atmosDensity > fixed(1, 100);
}

bool SystemBody::IsScoopable() const
{
	if (GetSuperType() == SUPERTYPE_GAS_GIANT)
		return true;
	// The oxidizing band above 0.3 up to and including 0.55 is the one GetAstroDescription words
	// as H_ATMOSPHERE, so the two must change together.
	return type == TYPE_PLANET_TERRESTRIAL && atmosDensity > fixed(1, 100) &&
		atmosOxidizing > fixed(3, 10) && atmosOxidizing <= fixed(55, 100);
}

namespace {
	// NONE is included so that a gravpoint's mass counts in solar masses, like that of the stars
	// below it.
	bool UsesSolarUnits(SystemBodyType::BodySuperType st)
	{
		return st == SystemBodyType::SUPERTYPE_NONE || st == SystemBodyType::SUPERTYPE_STAR;
	}
} // namespace

double SystemBody::GetRadius() const
{
	// Only this branch applies the aspect ratio: radius 1 with aspect 1.25 gives 0.8 solar radii,
	// or 5.564e8 m.
	if (UsesSolarUnits(GetSuperType()))
		return (radius.ToDouble() / aspectRatio.ToDouble()) * kSolRadius;
	return radius.ToDouble() * kEarthRadius;
}

double SystemBody::GetMass() const
{
	return mass.ToDouble() * (UsesSolarUnits(GetSuperType()) ? kSolMass : kEarthMass);
}

double SystemBody::CalcSurfaceGravity() const
{
	const double r = GetRadius();
	// One earth mass at one earth radius gives about 9.80 m/s². A zero radius yields 0 rather than
	// a division by zero, as in the next two methods.
	return r > 0.0 ? kGravConst * GetMass() / (r * r) : 0.0;
}

double SystemBody::CalcEscapeVelocity() const
{
	const double r = GetRadius();
	return r > 0.0 ? std::sqrt(2.0 * kGravConst * GetMass() / r) : 0.0;
}

double SystemBody::CalcMeanDensity() const
{
	const double r = GetRadius();
	// The factor is 4π/3, so the divisor is the volume of a sphere in m³ and the result is in
	// kg/m³.
	return r > 0.0 ? GetMass() / (4.1887902047863905 * r * r * r) : 0.0;
}

// Looks at direct children, not deeper descendants, and needs their m_orbMax to be set. Without
// children the result is 0.
double SystemBody::GetMaxChildOrbitalDistance() const
{
	double max = 0.0;
	for (const SystemBody *child : m_children)
		max = std::max(max, child->m_orbMax.ToDouble());
	return max * kAu;
}

double SystemBody::GetSpecificHeat() const
{
	return GetSuperType() == SUPERTYPE_GAS_GIANT ? 12950.0 : 1000.5;
}

// CalcAtmosphereParams holds its own float copies of these two values, so a change here must be
// repeated there.
double SystemBody::GetMolarMass() const
{
	return GetSuperType() == SUPERTYPE_GAS_GIANT ? 0.0023139903 : 0.02897;
}

// Temperature falls linearly with height by g / c kelvin per metre, and pressure follows as a
// power of the remaining fraction. Altitude must stay below averageTemp / lapse, about 29.4 km at
// 288 K and earth gravity: beyond it the base is negative and pow gives NaN.
double SystemBody::GetAtmPressure(double altitude) const
{
	const double g = CalcSurfaceGravity();
	const double c = GetSpecificHeat(), m = GetMolarMass(), t = double(averageTemp);
	const double lapse = g / c;
	return m_atmosPressure * std::pow(1.0 - lapse * altitude / t, c * m / kGasConstant);
}

// Ideal gas law at the lapsed temperature. The pressure is in atmospheres, hence kGasConstantAtm,
// and must belong to the same altitude.
double SystemBody::GetAtmDensity(double altitude, double pressure) const
{
	const double lapse = CalcSurfaceGravity() / GetSpecificHeat();
	return pressure / ((double(averageTemp) - lapse * altitude) * kGasConstantAtm) * GetMolarMass();
}

void SystemBody::SetOrbitFromParameters()
{
	// The root has nothing to circle, so results of an earlier call are reset.
	if (!m_parent) {
		m_orbit = KeplerOrbit();
		m_orbMin = fixed();
		m_orbMax = fixed();
		return;
	}
	const double a = semiMajorAxis.ToDouble() * kAu;
	const double e = eccentricity.ToDouble();
	// The unit follows the parent's super type, not this body's: a planet's own mass is in earth
	// masses while its star's is in solar masses.
	const double parentMass = m_parent->mass.ToDouble() * (UsesSolarUnits(m_parent->GetSuperType()) ? kSolMass : kEarthMass);
	m_orbit = KeplerOrbit();
	if (m_parent->type == TYPE_GRAVPOINT)
		m_orbit.SetShapeAroundBarycentre(a, parentMass, GetMass(), e);
	else
		m_orbit.SetShapeAroundPrimary(a, parentMass, e);
	m_orbit.SetPhase(orbitalPhase.ToDouble());

	const double halfPi = M_PI / 2.0;
	// A surface starport takes orbitalOffset with the opposite sign and ignores argOfPeriapsis. In
	// both branches an inclination of π/2 leaves no rotation about X.
	if (type == TYPE_STARPORT_SURFACE) {
		m_orbit.SetPlane(matrix3x3d::RotateY(-orbitalOffset.ToDouble()) *
			matrix3x3d::RotateX(halfPi - inclination.ToDouble()));
	} else {
		m_orbit.SetPlane(matrix3x3d::RotateY(orbitalOffset.ToDouble()) *
			matrix3x3d::RotateX(halfPi - inclination.ToDouble()) *
			matrix3x3d::RotateZ(-argOfPeriapsis.ToDouble()));
	}
	// Periapsis a(1 − e), then apoapsis as 2a minus it, in AU: a = 2 and e = 0.25 give 1.5 and
	// 2.5.
	m_orbMin = semiMajorAxis - semiMajorAxis * eccentricity;
	m_orbMax = semiMajorAxis * int64_t(2) - m_orbMin;
}

void SystemBody::SetAtmFromParameters()
{
	const double m = GetMolarMass(), t = double(averageTemp);
	// Ideal gas pressure in pascals, then atmospheres: 1.225 kg/m³ at 288 K with molar mass
	// 0.02897 gives about 0.999.
	m_atmosPressure = atmosDensity.ToDouble() / m * kGasConstant * t * kAtmPerPascal;
	// The limit lies above the 0.001 used below, which keeps the ratio under 1 and the height
	// positive. The small pressure itself stays stored.
	if (m_atmosPressure < 0.002) {
		m_atmosRadius = 0.0;
		return;
	}
	const double g = CalcSurfaceGravity();
	const double lapse = g / GetSpecificHeat();
	// Solves the GetAtmPressure formula for the altitude where 0.001 atmospheres remain: a surface
	// pressure of 1 at 288 K and earth gravity gives about 25 km.
	const double ratio = std::exp(std::log(0.001 / m_atmosPressure) * (kGasConstant * lapse) / (g * m));
	m_atmosRadius = (1.0 - ratio) * t / lapse;
}

void AtmosphereOpticalDepth(float r, float h, float s, float out[3])
{
	const double rd = r, hd = h, sd = s;
	// Half the length of the chord that touches the surface and ends at the top of the atmosphere:
	// r = 6378 and h = 80 give about 1013, so each of the 16 steps is about 127 long.
	const double l0 = std::sqrt((rd + hd) * (rd + hd) - rd * rd);
	const double d0 = 2.0 * l0 / 16.0;
	double s0 = 0.0;
	for (int i = 0; i < 16; ++i) {
		// Samples sit at the middle of each step, running from one end of the chord to the other.
		const double x = (i + 0.5) * d0 - l0;
		s0 += std::exp(-(std::sqrt(x * x + rd * rd) - rd) / sd) * d0;
	}
	// The second chord passes one unit above the surface. Its sample heights are still measured
	// from rd, so both sums use the same density profile.
	const double r1 = rd + 1.0;
	const double l1 = std::sqrt((rd + hd) * (rd + hd) - r1 * r1);
	const double d1 = 2.0 * l1 / 16.0;
	double s1 = 0.0;
	for (int i = 0; i < 16; ++i) {
		const double x = (i + 0.5) * d1 - l1;
		s1 += std::exp(-(std::sqrt(x * x + r1 * r1) - rd) / sd) * d1;
	}
	// Rounded first, so the two values below are formed from exactly the depth stored in out[0].
	const float s0f = float(s0);
	out[0] = s0f;
	out[1] = float(std::log(double(s0f) / s1));
	out[2] = float(std::exp(-(std::sqrt(rd * rd + 1.0) - rd) / sd) / (0.421463 * double(s0f)));
}

AtmosphereRenderParams SystemBody::CalcAtmosphereParams() const
{
	AtmosphereRenderParams params;
	// Always in earth units, so p equals GetRadius() for planets but not for bodies kept in solar
	// units.
	const double p = radius.ToDouble() * kEarthRadius;
	const double g = mass.ToDouble() * kEarthMass * kGravConst / (p * p);
	// Without a positive temperature a fixed RT takes over; otherwise h would be 0 and r / h below
	// would divide by zero.
	const double rt = averageTemp > 0 ? double(averageTemp) * kGasConstant : 1371.8862465;
	const float molar = type == TYPE_PLANET_GAS_GIANT ? 0.0023139903f : 0.02897f;
	// Scale height RT / (gM) in metres: an earth-sized body at 288 K gives about 8430, and so an
	// atmosRadius of about 1.013.
	const float h = float(rt / (g * double(molar)));
	const double r = GetRadius();

	params.atmosRadius = float(1.0 + 10.0 * double(h) / r);
	params.atmosInvScaleHeight = float(std::max(r / double(h), 20.0));
	params.atmosDensity = float(atmosDensity.ToDouble() * 1e-5);
	params.planetRadius = float(p);
	params.atmosCol = atmosColor;

	const float rk = float(p / 1000.0);
	const float hk = (params.atmosRadius - 1.0f) * rk;
	AtmosphereOpticalDepth(rk, hk, h, params.opticalDepthA);
	AtmosphereOpticalDepth(rk, hk, float(double(h) / 6.66), params.opticalDepthB);
	params.scaleHeight = h;
	params.shortScaleHeight = float(double(h) / 6.66);
	return params;
}

// A star among the body's own ancestors, or the body itself, wins whatever the distances. Failing
// that, as for a planet circling a gravpoint, the whole tree is searched by position at the given
// time; null means it has no star.
SystemBody *SystemBody::GetNearestJumpable(double time)
{
	for (SystemBody *b = this; b; b = b->m_parent)
		if (b->GetSuperType() == SUPERTYPE_STAR)
			return b;

	SystemBody *root = this;
	while (root->m_parent)
		root = root->m_parent;

	struct Found {
		SystemBody *star;
		vector3d pos;
	};
	std::vector<Found> stars;
	vector3d ownPos(0.0);
	// Adds up orbital offsets from the root downwards. The position is passed by value so siblings
	// do not inherit each other's offset, and the lambda receives itself because it cannot name
	// itself.
	auto visit = [&](auto &&self, SystemBody *body, vector3d pos) -> void {
		const bool isStar = body->GetSuperType() == SUPERTYPE_STAR;
		// A childless body that is no star cannot lead to one. This body is the exception, since
		// its position is needed.
		if (!isStar && body->m_children.empty() && body != this)
			return;
		// Orbits of practically no size, such as the root's default one, add nothing, and a
		// surface starport keeps its parent's position.
		if (std::fabs(body->m_orbit.GetSemiMajorAxis()) >= 1e-6 && body->type != TYPE_STARPORT_SURFACE)
			pos += body->m_orbit.OrbitalPosAtTime(time);
		if (isStar)
			stars.push_back({ body, pos });
		if (body == this)
			ownPos = pos;
		for (SystemBody *child : body->m_children)
			self(self, child, pos);
	};
	visit(visit, root, vector3d(0.0));

	SystemBody *best = nullptr;
	double bestDist = 0.0;
	for (const Found &f : stars) {
		const double d = (f.pos - ownPos).LengthSqr();
		// Squared distances order the same as distances. The strict comparison lets the first star
		// in tree order win a tie.
		if (!best || d < bestDist) {
			best = f.star;
			bestDist = d;
		}
	}
	return best;
}

namespace {
	// Passing null to %s is undefined, so an unknown name prints as a question mark.
	const char *NameOr(const char *name) { return name ? name : "?"; }
} // namespace

void SystemBody::Dump(FILE *file, const char *indent) const
{
	fprintf(file, "%sSystemBody(%d,%d,%d,%u,%u) : %s/%s %s{\n", indent, m_path.sectorX, m_path.sectorY,
		m_path.sectorZ, m_path.systemIndex, m_path.bodyIndex,
		NameOr(EnumNameTable::GetString("BodySuperType", GetSuperType())),
		NameOr(EnumNameTable::GetString("BodyType", type)), m_isCustomBody ? "CUSTOM " : "");
	fprintf(file, "%s\t\"%s\"\n", indent, name.c_str());
	fprintf(file, "%s\tmass %.6f\n", indent, mass.ToDouble());
	// This line shows the orbit object and the next one the source parameters, so a body placed
	// without SetOrbitFromParameters can differ between them.
	fprintf(file, "%s\torbit a=%.6f, e=%.6f, phase=%.6f\n", indent, m_orbit.GetSemiMajorAxis(),
		m_orbit.GetEccentricity(), m_orbit.GetOrbitalPhaseAtStart());
	fprintf(file, "%s\torbit a=%.6f, e=%.6f, orbMin=%.6f, orbMax=%.6f\n", indent, semiMajorAxis.ToDouble(),
		eccentricity.ToDouble(), m_orbMin.ToDouble(), m_orbMax.ToDouble());
	fprintf(file, "%s\t\toffset=%.6f, phase=%.6f, inclination=%.6f, argument=%.6f\n", indent,
		orbitalOffset.ToDouble(), orbitalPhase.ToDouble(), inclination.ToDouble(), argOfPeriapsis.ToDouble());
	if (type != TYPE_GRAVPOINT) {
		fprintf(file, "%s\tseed %u\n", indent, seed);
		fprintf(file, "%s\tradius %.6f, aspect %.6f\n", indent, radius.ToDouble(), aspectRatio.ToDouble());
		fprintf(file, "%s\taxial tilt %.6f, period %.6f, phase %.6f\n", indent, axialTilt.ToDouble(),
			rotationPeriod.ToDouble(), rotationPhase.ToDouble());
		fprintf(file, "%s\ttemperature %d\n", indent, averageTemp);
		// Fractions are printed as percentages here and below: 0.25 appears as 25.00.
		fprintf(file, "%s\tmetalicity %.2f, volcanicity %.2f\n", indent, metallicity.ToDouble() * 100,
			volcanicity.ToDouble() * 100);
		fprintf(file, "%s\tvolatiles gas=%.2f, liquid=%.2f, ice=%.2f\n", indent, atmosDensity.ToDouble() * 100,
			volatileLiquid.ToDouble() * 100, volatileIces.ToDouble() * 100);
		fprintf(file, "%s\tlife %.2f\n", indent, life.ToDouble() * 100);
		fprintf(file, "%s\tatmosphere oxidizing=%.2f, color=(%hhu,%hhu,%hhu,%hhu), density=%.6f\n", indent,
			atmosOxidizing.ToDouble() * 100, atmosColor.r, atmosColor.g, atmosColor.b, atmosColor.a,
			atmosDensity.ToDouble());
		fprintf(file, "%s\trings minRadius=%.2f, maxRadius=%.2f, color=(%hhu,%hhu,%hhu,%hhu)\n", indent,
			ringsMinRadius.ToDouble() * 100, ringsMaxRadius.ToDouble() * 100, ringsBaseColor.r,
			ringsBaseColor.g, ringsBaseColor.b, ringsBaseColor.a);
		fprintf(file, "%s\thuman activity %.2f, population %.0f, agricultural %.2f\n", indent,
			humanActivity.ToDouble() * 100, population.ToDouble() * 1e9, agricultural.ToDouble() * 100);
		if (!heightMapFilename.empty())
			fprintf(file, "%s\theightmap \"%s\", fractal %u\n", indent, heightMapFilename.c_str(), heightMapFractal);
	}
	char childIndent[32];
	// snprintf cuts the indent at 31 characters, so very deep levels stop moving to the right.
	snprintf(childIndent, sizeof(childIndent), "%s\t", indent);
	for (const SystemBody *child : m_children)
		child->Dump(file, childIndent);
	fprintf(file, "%s}\n", indent);
}
