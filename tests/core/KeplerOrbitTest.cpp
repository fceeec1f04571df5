#include "core/KeplerOrbit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

	constexpr double kEarthMass = 5.972e24;
	constexpr double kMu = KeplerOrbit::G * kEarthMass;
	constexpr double kPi = std::numbers::pi;

	// Component-wise comparison relative to the vector's own size.
	void ExpectNear(const vector3d &actual, const vector3d &expected, double relative, const char *what)
	{
		const double tolerance = relative * std::max(expected.Length(), 1.0);
		EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
		EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
		EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
	}

	double Energy(const vector3d &p, const vector3d &v) { return 0.5 * v.LengthSqr() - kMu / p.Length(); }

} // namespace

TEST(KeplerOrbit, DegenerateOrbitsStayPut)
{
	const vector3d where(1.0, -2.0, 3.0);
	const KeplerOrbit fixed(where);
	for (double t : { 0.0, 1e3, -5e7 }) {
		EXPECT_EQ(fixed.OrbitalPosAtTime(t), where);
		EXPECT_EQ(fixed.OrbitalVelocityAtTime(kEarthMass, t), vector3d());
		EXPECT_EQ(fixed.EvenSpacedPosTrajectory(0.25, t), where);
	}
	EXPECT_EQ(fixed.Period(), 0.0);

	// No central mass, or a state that is exactly parabolic (zero energy): no orbit.
	const vector3d p(7e6, 0, 0);
	EXPECT_TRUE(KeplerOrbit::FromBodyState(p, vector3d(0, 7e3, 0), 0.0).IsDegenerate());
	const KeplerOrbit parabolic = KeplerOrbit::FromBodyState(p, vector3d(0, std::sqrt(2 * kMu / 7e6), 0), kEarthMass);
	EXPECT_TRUE(parabolic.IsDegenerate());
	EXPECT_EQ(parabolic.OrbitalPosAtTime(100.0), p);
}

TEST(KeplerOrbit, SolveKeplerOfACircleIsTheMeanAnomaly)
{
	for (double M : { 0.0, 0.3, 1.5, 3.0, -2.0 }) {
		double c, s, r;
		KeplerOrbit::SolveKepler(M, 0.0, 42.0, &c, &s, &r);
		EXPECT_NEAR(std::atan2(s, c), M, 1e-12) << M;
		EXPECT_DOUBLE_EQ(r, 42.0);
	}
	// Nearly parabolic ellipses defeat Newton's method; the answer must still solve Kepler's
	// equation to within the bisection's resolution (2.2 / 2^14).
	KeplerOrbit orbit;
	orbit.SetShapeAroundPrimary(1.0, kEarthMass, 0.99999);
	for (double M : { 0.01, 0.5, -1.0 }) {
		double c, s;
		KeplerOrbit::SolveKepler(M, 0.99999, 1.0, &c, &s, nullptr);
		EXPECT_NEAR(orbit.MeanAnomalyFromTrueAnomaly(std::atan2(s, c)), M, 2e-4) << M;
	}
}

TEST(KeplerOrbit, CircularStateRoundTrips)
{
	const double r = 7e6;
	const double speed = std::sqrt(kMu / r);
	// The orbit's plane is arbitrary: test one tilted out of every axis.
	const matrix3x3d tilt = matrix3x3d::RotateX(0.4) * matrix3x3d::RotateZ(1.1);
	const vector3d p = tilt * vector3d(r, 0, 0);
	const vector3d v = tilt * vector3d(0, speed, 0);

	const KeplerOrbit orbit = KeplerOrbit::FromBodyState(p, v, kEarthMass);
	EXPECT_NEAR(orbit.GetEccentricity(), 0.0, 1e-6);
	EXPECT_NEAR(orbit.GetSemiMajorAxis(), r, 1e-3);
	EXPECT_NEAR(orbit.Period(), KeplerOrbit::OrbitalPeriod(r, kEarthMass), 1e-6);

	ExpectNear(orbit.OrbitalPosAtTime(0), p, 1e-9, "position at 0");
	// The eccentricity comes out of a cancellation (about 1e-8 instead of 0), which the
	// velocity shows.
	ExpectNear(orbit.OrbitalVelocityAtTime(kEarthMass, 0), v, 1e-7, "velocity at 0");
	// A quarter of a turn later it is where the velocity pointed.
	ExpectNear(orbit.OrbitalPosAtTime(orbit.Period() / 4), tilt * vector3d(0, r, 0), 1e-6, "quarter turn");
	EXPECT_NEAR(orbit.OrbitalTimeAtPos(tilt * vector3d(-r, 0, 0), kEarthMass), orbit.Period() / 2, 1e-3);
}

TEST(KeplerOrbit, EllipseRoundTripsThroughStateAndElements)
{
	const vector3d p(6.8e6, 1.2e6, -0.9e6);
	const vector3d v(-1.5e3, 8.3e3, 2.1e3); // bound, well off circular
	const KeplerOrbit orbit = KeplerOrbit::FromBodyState(p, v, kEarthMass);
	ASSERT_GT(orbit.GetEccentricity(), 0.05);
	ASSERT_LT(orbit.GetEccentricity(), 1.0);
	EXPECT_NEAR(orbit.Period(), KeplerOrbit::OrbitalPeriod(orbit.GetSemiMajorAxis(), kEarthMass), 1e-6 * orbit.Period());
	EXPECT_NEAR(orbit.GetPlane().Determinant(), 1.0, 1e-12);

	ExpectNear(orbit.OrbitalPosAtTime(0), p, 1e-9, "position at 0");
	ExpectNear(orbit.OrbitalVelocityAtTime(kEarthMass, 0), v, 1e-9, "velocity at 0");

	const vector3d h = p.Cross(v);
	const double period = orbit.Period();
	for (double frac : { 0.1, 0.37, 0.5, 0.81 }) {
		const double t = frac * period;
		const vector3d pt = orbit.OrbitalPosAtTime(t);
		const vector3d vt = orbit.OrbitalVelocityAtTime(kEarthMass, t);
		// Energy and angular momentum are conserved along the orbit.
		EXPECT_NEAR(Energy(pt, vt), Energy(p, v), 1e-8 * std::fabs(Energy(p, v))) << frac;
		ExpectNear(pt.Cross(vt), h, 1e-8, "angular momentum");
		// Time from position inverts position from time.
		EXPECT_NEAR(orbit.OrbitalTimeAtPos(pt, kEarthMass), t, 1e-6 * period) << frac;

		// The state at t describes the same orbit.
		const KeplerOrbit again = KeplerOrbit::FromBodyState(pt, vt, kEarthMass);
		EXPECT_NEAR(again.GetEccentricity(), orbit.GetEccentricity(), 1e-9) << frac;
		EXPECT_NEAR(again.GetSemiMajorAxis(), orbit.GetSemiMajorAxis(), 1e-6 * orbit.GetSemiMajorAxis()) << frac;
		ExpectNear(again.OrbitalPosAtTime(period - t), p, 1e-7, "state at t, a turn later");
	}

	// Periapsis and apoapsis lie on the orbit, opposite each other.
	const double a = orbit.GetSemiMajorAxis(), e = orbit.GetEccentricity();
	EXPECT_NEAR(orbit.Perigeum().Length(), a * (1 - e), 1e-6 * a);
	EXPECT_NEAR(orbit.Apogeum().Length(), a * (1 + e), 1e-6 * a);
	EXPECT_NEAR(orbit.Perigeum().Dot(orbit.Apogeum()) / (orbit.Perigeum().Length() * orbit.Apogeum().Length()), -1.0, 1e-12);
	const double tPeri = orbit.OrbitalTimeAtPos(orbit.Perigeum(), kEarthMass);
	ExpectNear(orbit.OrbitalPosAtTime(tPeri), orbit.Perigeum(), 1e-7, "periapsis");
}

TEST(KeplerOrbit, ElementsGiveTheStatesTheyWereMadeFrom)
{
	KeplerOrbit orbit;
	orbit.SetShapeAroundPrimary(1.5e11, 1.989e30, 0.3);
	orbit.SetPlane(matrix3x3d::RotateY(0.2) * matrix3x3d::RotateZ(-0.7));
	orbit.SetPhase(1.0);
	EXPECT_NEAR(orbit.Period(), KeplerOrbit::OrbitalPeriod(1.5e11, 1.989e30), 1e-3);
	EXPECT_NEAR(KeplerOrbit::OrbitalPeriodTwoBody(1.5e11, 1.989e30, 0.0), orbit.Period(), 1e-3);
	// The barycentric period of a body with a mass of its own: its partner is lighter.
	EXPECT_GT(KeplerOrbit::OrbitalPeriodTwoBody(1.5e11, 1.989e30, 1e29), orbit.Period());

	for (double t : { 0.0, 1e6, 2.2e7 }) {
		const vector3d p = orbit.OrbitalPosAtTime(t);
		const vector3d v = orbit.OrbitalVelocityAtTime(1.989e30, t);
		const KeplerOrbit rebuilt = KeplerOrbit::FromBodyState(p, v, 1.989e30);
		EXPECT_NEAR(rebuilt.GetEccentricity(), 0.3, 1e-9) << t;
		EXPECT_NEAR(rebuilt.GetSemiMajorAxis(), 1.5e11, 1e-6 * 1.5e11) << t;
		for (double later : { 0.0, 3e6 })
			ExpectNear(rebuilt.OrbitalPosAtTime(later), orbit.OrbitalPosAtTime(t + later), 1e-7, "rebuilt orbit");
	}
}

TEST(KeplerOrbit, TimeAtPosRaisesByWholeTurnsOnly)
{
	KeplerOrbit orbit;
	orbit.SetShapeAroundPrimary(1.5e11, 1.989e30, 0.3);
	const double period = orbit.Period();
	// Each position is taken at time t; the answer is t plus the whole turns needed to bring
	// its mean anomaly less the phase up to zero or above, and no fewer.
	struct Case {
		double phase, t, expected;
	};
	const Case cases[] = {
		{ 1.0, 0.25 * period, 0.25 * period },
		{ 1.0, 0.9 * period, 0.9 * period }, // mean anomaly 0.37, below the phase: raised by one turn
		{ -4.0, 0.1 * period, 1.1 * period }, // mean anomaly 2.9 less phase -4 is past a turn: kept
	};
	for (const Case &c : cases) {
		orbit.SetPhase(c.phase);
		EXPECT_NEAR(orbit.OrbitalTimeAtPos(orbit.OrbitalPosAtTime(c.t), 1.989e30), c.expected, 1e-6 * period)
			<< c.phase << " " << c.t / period;
	}

	KeplerOrbit parabola;
	parabola.SetShapeAroundPrimary(7e6, kEarthMass, 1.0);
	parabola.SetPhase(0.5);
	EXPECT_EQ(parabola.OrbitalTimeAtPos(vector3d(-7e6, 1e6, 0), kEarthMass), 0.0);
}

TEST(KeplerOrbit, Hyperbola)
{
	const vector3d p(7e6, 0, 0);
	const vector3d v(2e3, 13e3, 0); // above escape speed
	const KeplerOrbit orbit = KeplerOrbit::FromBodyState(p, v, kEarthMass);
	const double e = orbit.GetEccentricity();
	ASSERT_GT(e, 1.0);
	EXPECT_EQ(orbit.Period(), 0.0);
	EXPECT_EQ(orbit.Apogeum(), vector3d());

	ExpectNear(orbit.OrbitalPosAtTime(0), p, 1e-9, "position at 0");
	ExpectNear(orbit.OrbitalVelocityAtTime(kEarthMass, 0), v, 1e-9, "velocity at 0");
	for (double t : { -3000.0, 500.0, 4000.0 }) {
		const vector3d pt = orbit.OrbitalPosAtTime(t);
		const vector3d vt = orbit.OrbitalVelocityAtTime(kEarthMass, t);
		EXPECT_NEAR(Energy(pt, vt), Energy(p, v), 1e-7 * Energy(p, v)) << t;
		EXPECT_NEAR(orbit.OrbitalTimeAtPos(pt, kEarthMass), t, 1e-6 * std::fabs(t)) << t;
	}
	// Moving away from the planet: later means farther.
	EXPECT_GT(orbit.OrbitalPosAtTime(4000).Length(), orbit.OrbitalPosAtTime(500).Length());

	// Beyond the asymptote the line ends 100 AU out, just inside it.
	const double asymptote = std::acos(-1.0 / e);
	for (double fraction : { 0.45, -0.45 }) {
		const vector3d far = orbit.EvenSpacedPosTrajectory(fraction, 0);
		EXPECT_NEAR(far.Length(), 1.49598e13, 1e3) << fraction;
		const vector3d q = orbit.GetPlane().Transpose() * far;
		EXPECT_NEAR(std::fabs(std::atan2(q.y, -q.x)), asymptote - 1e-4, 1e-9) << fraction;
	}
	// Inside the asymptotes the points lie on the orbit.
	const double nu0 = orbit.TrueAnomalyFromMeanAnomaly(orbit.MeanAnomalyAtTime(0));
	EXPECT_NEAR(orbit.MeanAnomalyFromTrueAnomaly(nu0), orbit.MeanAnomalyAtTime(0), 1e-9);
	ExpectNear(orbit.EvenSpacedPosTrajectory(0.0, 0), p, 1e-9, "fraction 0");
}

TEST(KeplerOrbit, NearlyParabolicEccentricitiesAreKeptOffOne)
{
	const double r = 7e6;
	const double escape = std::sqrt(2 * kMu / r);
	struct Case {
		double speed;
		double eccentricity;
	};
	const Case cases[] = {
		{ escape + 0.01, 1.0001 }, // computed just above 1
		{ escape - 0.01, 0.9999 }, // computed just below 1
	};
	for (const Case &c : cases) {
		const KeplerOrbit orbit = KeplerOrbit::FromBodyState(vector3d(r, 0, 0), vector3d(0, c.speed, 0), kEarthMass);
		EXPECT_EQ(orbit.GetEccentricity(), c.eccentricity) << c.speed;
		EXPECT_TRUE(std::isfinite(orbit.GetSemiMajorAxis()));
	}
}

TEST(KeplerOrbit, RadialAndRestingStatesStillGetAnOrbit)
{
	// Falling straight in, or at rest: a small sideways nudge gives the orbit a plane.
	for (const vector3d &v : { vector3d(-100, 0, 0), vector3d() }) {
		const KeplerOrbit orbit = KeplerOrbit::FromBodyState(vector3d(7e6, 0, 0), v, kEarthMass);
		EXPECT_FALSE(orbit.IsDegenerate());
		EXPECT_LT(orbit.GetEccentricity(), 1.0);
		// Only roughly where it was: the eccentricity is pulled off 1 to 0.9999.
		ExpectNear(orbit.OrbitalPosAtTime(0), vector3d(7e6, 0, 0), 1e-4, "nudged start");
	}
}
