#include "core/KeplerOrbit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

	constexpr double kPi = std::numbers::pi;
	constexpr double kEpsilon = 1e-6; // below this, lengths, speeds and masses count as zero
	constexpr double kHundredAU = 1.49598e13; // metres: where an orbit line past an asymptote ends
	constexpr double kAsymptoteMargin = 1e-4; // radians kept inside a hyperbola's asymptote

	double ArealSpeed(double a, double e, double period)
	{
		return std::sqrt(std::fabs(1.0 - e * e)) * kPi * a * a / period;
	}

	// Bisection on f(E) = E - e sin E - M over [M - 1.1, M + 1.1], for the rare cases where
	// Newton's method fails to settle (eccentricities close to 1).
	double BisectEccentricAnomaly(double M, double e)
	{
		auto f = [&](double x) { return x - e * std::sin(x) - M; };
		double lo = M - 1.1, hi = M + 1.1, mid = M;
		for (int i = 0; i < 14; ++i) {
			mid = 0.5 * (lo + hi);
			if (f(lo) * f(mid) < 0)
				hi = mid;
			else
				lo = mid;
		}
		return mid;
	}

} // namespace

KeplerOrbit::KeplerOrbit(const vector3d &position) :
	m_position(position)
{
}

double KeplerOrbit::OrbitalPeriod(double semiMajorAxis, double centralMass)
{
	return 2.0 * kPi * std::sqrt(semiMajorAxis * semiMajorAxis * semiMajorAxis / (G * centralMass));
}

double KeplerOrbit::OrbitalPeriodTwoBody(double semiMajorAxis, double totalMass, double bodyMass)
{
	// a is the body's distance from the barycentre; the two bodies are a M / (M - m) apart.
	const double a = semiMajorAxis * totalMass / (totalMass - bodyMass);
	return 2.0 * kPi * std::sqrt(a * a * a / (G * totalMass));
}

void KeplerOrbit::SetShapeAroundPrimary(double semiMajorAxis, double centralMass, double eccentricity)
{
	m_semiMajorAxis = semiMajorAxis;
	m_eccentricity = eccentricity;
	m_velocityAreaPerSecond = ArealSpeed(semiMajorAxis, eccentricity, OrbitalPeriod(semiMajorAxis, centralMass));
}

void KeplerOrbit::SetShapeAroundBarycentre(double semiMajorAxis, double totalMass, double bodyMass, double eccentricity)
{
	m_semiMajorAxis = semiMajorAxis;
	m_eccentricity = eccentricity;
	m_velocityAreaPerSecond = ArealSpeed(semiMajorAxis, eccentricity, OrbitalPeriodTwoBody(semiMajorAxis, totalMass, bodyMass));
}

bool KeplerOrbit::IsDegenerate() const
{
	return std::fabs(m_semiMajorAxis) <= kEpsilon;
}

double KeplerOrbit::Period() const
{
	const double e = m_eccentricity;
	if (e < 0.0 || e >= 1.0 || m_velocityAreaPerSecond == 0.0)
		return 0.0; // no closed orbit, or no motion along it
	return std::sqrt(1.0 - e * e) * kPi * m_semiMajorAxis * m_semiMajorAxis / m_velocityAreaPerSecond;
}

double KeplerOrbit::MeanAnomalyAtTime(double t) const
{
	const double e = m_eccentricity;
	if (e < 1.0) {
		const double period = Period();
		return period > 0.0 ? 2.0 * kPi * t / period + m_orbitalPhaseAtStart : m_orbitalPhaseAtStart;
	}
	// Hyperbolas run their mean anomaly backwards (see SolveKepler).
	const double scale = std::sqrt(e * e - 1.0) * m_semiMajorAxis * m_semiMajorAxis;
	return scale > 0.0 ? m_orbitalPhaseAtStart - 2.0 * t * m_velocityAreaPerSecond / scale : m_orbitalPhaseAtStart;
}

void KeplerOrbit::SolveKepler(double M, double e, double a, double *cosTrueAnomaly, double *sinTrueAnomaly, double *radius)
{
	double c, s, r;
	if (e < 1.0) {
		// Newton on E - e sin E = M from E = M, with bisection when it has not settled in ten steps.
		double E = M;
		bool settled = false;
		for (int step = 0; step < 10; ++step) {
			const double delta = (E - e * std::sin(E) - M) / (1.0 - e * std::cos(E));
			if (std::fabs(delta) < 1e-4) {
				E -= delta;
				settled = true;
				break;
			}
			if (step == 9)
				break;
			E -= delta;
		}
		if (!settled)
			E = BisectEccentricAnomaly(M, e);
		const double cosE = std::cos(E);
		const double d = 1.0 - e * cosE;
		c = (cosE - e) / d;
		s = std::sqrt(1.0 - e * e) * std::sin(E) / d;
		r = a * d;
	} else {
		// Newton on e s - asinh(s) + M = 0 for s = sinh H, so that M = H - e sinh H.
		double sh = 2.0;
		for (int step = 0; step < 50; ++step) {
			const double delta = (e * sh + M - std::asinh(sh)) / (e - 1.0 / std::sqrt(sh * sh + 1.0));
			sh -= delta;
			if (std::fabs(delta) < 1e-4)
				break;
		}
		const double ch = std::sqrt(sh * sh + 1.0);
		c = (ch - e) / (1.0 - e * ch);
		s = std::sqrt(e * e - 1.0) * sh / (e * ch - 1.0);
		r = (e * ch - 1.0) * a;
	}
	if (cosTrueAnomaly) *cosTrueAnomaly = c;
	if (sinTrueAnomaly) *sinTrueAnomaly = s;
	if (radius) *radius = r;
}

double KeplerOrbit::TrueAnomalyFromMeanAnomaly(double meanAnomaly) const
{
	double c, s;
	SolveKepler(meanAnomaly, m_eccentricity, m_semiMajorAxis, &c, &s, nullptr);
	return std::atan2(s, c);
}

double KeplerOrbit::MeanAnomalyFromTrueAnomaly(double trueAnomaly) const
{
	const double e = m_eccentricity;
	const double halfTan = std::tan(0.5 * trueAnomaly);
	if (e < 1.0) {
		const double E = 2.0 * std::atan(halfTan * std::sqrt((1.0 - e) / (1.0 + e)));
		return E - e * std::sin(E);
	}
	const double H = 2.0 * std::atanh(halfTan * std::sqrt((e - 1.0) / (e + 1.0)));
	return H - e * std::sinh(H);
}

vector3d KeplerOrbit::OrbitalPosAtTime(double t) const
{
	if (IsDegenerate())
		return m_position;
	double c, s, r;
	SolveKepler(MeanAnomalyAtTime(t), m_eccentricity, m_semiMajorAxis, &c, &s, &r);
	return m_orient * vector3d(-r * c, r * s, 0.0);
}

vector3d KeplerOrbit::OrbitalVelocityAtTime(double centralMass, double t) const
{
	if (IsDegenerate())
		return vector3d(); // a fixed body does not move
	const double e = m_eccentricity;
	double c, s;
	SolveKepler(MeanAnomalyAtTime(t), e, m_semiMajorAxis, &c, &s, nullptr);
	const double semiLatus = m_semiMajorAxis * (e <= 1.0 ? 1.0 - e * e : e * e - 1.0);
	const double k = std::sqrt(G * centralMass / semiLatus);
	return m_orient * vector3d(k * s, k * (e + c), 0.0);
}

double KeplerOrbit::OrbitalTimeAtPos(const vector3d &position, double centralMass) const
{
	if (IsDegenerate())
		return 0.0;
	// Exact inverse of OrbitalPosAtTime: the true anomaly of the position seen from the focus in
	// the orbit plane, then its mean anomaly, then the time.
	const vector3d q = m_orient.Inverse() * position;
	const double trueAnomaly = std::atan2(q.y, -q.x);
	const double M = MeanAnomalyFromTrueAnomaly(trueAnomaly);
	if (m_eccentricity <= 1.0) {
		const double period = Period(); // 0 for a parabola: it has no time to give
		// Raised by whole turns until it is not negative, never lowered: for phases in (-pi, pi]
		// that is the first passage at or after the start.
		double m = M - m_orbitalPhaseAtStart;
		if (m < 0.0) {
			m = std::fmod(m, 2.0 * kPi);
			if (m < 0.0)
				m += 2.0 * kPi;
		}
		return m * period / (2.0 * kPi);
	}
	const double a = m_semiMajorAxis;
	const double meanMotion = std::sqrt(G * centralMass / (a * a * a));
	return (m_orbitalPhaseAtStart - M) / meanMotion;
}

vector3d KeplerOrbit::EvenSpacedPosTrajectory(double fraction, double t) const
{
	if (IsDegenerate())
		return m_position;
	const double e = m_eccentricity;
	const double a = m_semiMajorAxis;
	double theta = TrueAnomalyFromMeanAnomaly(MeanAnomalyAtTime(t)) + 2.0 * kPi * fraction;
	double r;
	if (e < 1.0) {
		r = (1.0 - e * e) * a / (1.0 + e * std::cos(theta));
	} else {
		const double asymptote = std::acos(-1.0 / e);
		bool clamped = false;
		if (theta <= -asymptote) {
			theta = -asymptote + kAsymptoteMargin;
			clamped = true;
		}
		if (theta >= asymptote) {
			theta = asymptote - kAsymptoteMargin;
			clamped = true;
		}
		r = clamped ? kHundredAU : (e * e - 1.0) * a / (1.0 + e * std::cos(theta));
	}
	return m_orient * vector3d(-r * std::cos(theta), r * std::sin(theta), 0.0);
}

vector3d KeplerOrbit::Apogeum() const
{
	if (m_eccentricity >= 1.0)
		return vector3d();
	return (1.0 + m_eccentricity) * m_semiMajorAxis * (m_orient * vector3d(1.0, 0.0, 0.0));
}

vector3d KeplerOrbit::Perigeum() const
{
	return std::fabs(1.0 - m_eccentricity) * m_semiMajorAxis * (m_orient * vector3d(-1.0, 0.0, 0.0));
}

KeplerOrbit KeplerOrbit::FromBodyState(const vector3d &p, const vector3d &velocity, double centralMass)
{
	vector3d v = velocity;
	vector3d h = p.Cross(v);
	const double r = p.Length();
	double v2 = v.LengthSqr();
	const double speed = std::sqrt(v2);

	// A radial (or motionless) state has no orbit plane; a small sideways nudge gives it one.
	const bool parallel = 1.0 - std::fabs(p.Dot(v)) / (r * speed) <= kEpsilon;
	if ((speed <= kEpsilon || r <= kEpsilon || parallel) && std::fabs(centralMass) > kEpsilon) {
		const double nudge = kEpsilon * speed + 0.001;
		if (std::fabs(p.x) > kEpsilon || std::fabs(p.y) > kEpsilon)
			v.z += nudge;
		else
			v.x += nudge;
		h = p.Cross(v);
		v2 = v.LengthSqr();
	}
	if (std::fabs(centralMass) <= kEpsilon)
		return KeplerOrbit(p);

	const double mu = G * centralMass;
	const double energy = 0.5 * v2 - mu / r; // per unit mass
	const double h2 = h.LengthSqr();
	if (std::fabs(energy) <= kEpsilon || h2 == 0.0)
		return KeplerOrbit(p);

	// Exactly parabolic orbits have no semi-major axis; keep the eccentricity off 1.
	double e = std::sqrt(std::max(0.0, 1.0 + 2.0 * energy * h2 / (mu * mu)));
	if (e >= 1.0 && e < 1.0001)
		e = 1.0001;
	else if (e > 0.9999 && e < 1.0)
		e = 0.9999;

	double a = ((std::sqrt(std::max(0.0, mu * mu + 2.0 * energy * h2)) - mu) / (2.0 * energy)) / std::fabs(1.0 - e);
	if (e < 1.0)
		a = std::max(a, 0.5 * r);
	const double semiLatus = e < 1.0 ? (1.0 - e * e) * a : (e * e - 1.0) * a;

	double cosNu = (semiLatus - r) / (r * e);
	if (std::isnan(cosNu)) // circular: the current point is taken as the apoapsis
		cosNu = -1.0;
	cosNu = std::clamp(cosNu, -1.0, 1.0);
	double nu = std::acos(cosNu);
	if (p.Dot(v) < 0.0)
		nu = -nu;

	const vector3d u = -p / r;
	const vector3d n = h / std::sqrt(h2);
	const vector3d w = u.Cross(n);
	const double c = std::cos(nu), s = std::sin(nu);

	KeplerOrbit orbit;
	orbit.m_eccentricity = e;
	orbit.m_semiMajorAxis = a;
	orbit.m_orient = matrix3x3d::FromVectors(u * c + w * s, w * c - u * s, -n);
	orbit.m_orbitalPhaseAtStart = orbit.MeanAnomalyFromTrueAnomaly(nu);
	orbit.m_velocityAreaPerSecond = ArealSpeed(a, e, 2.0 * kPi * std::sqrt(a * a * a / mu));
	return orbit;
}
