// The flight profile against an independent numerical integration of the same trip: the ship
// burns with thrust min(F, A m) (min(kF, kA m) braking), losing mass at thrust / ve, accelerates to
// half the speed change its fuel allows (or less when the trip is short), coasts, and brakes to
// rest at the destination.

#include "lua/bindings/FlightProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

	struct Params {
		std::string name;
		double distance, ve, thrust, accelCap, mass0, fuel;
		double k = 0.85;
	};

	void PrintTo(const Params &p, std::ostream *os) { *os << p.name; }

	struct State {
		double x, v, m;
	};

	// One RK4 integrator over (position, speed, mass) with a capped engine.
	class Simulator {
	public:
		explicit Simulator(const Params &p) :
			m_p(p) {}

		struct Trip {
			double accelTime, accelDistance, massAfterAccel, brakeTime, brakeDistance, peak, total;
		};

		// The trip of the given peak speed.
		Trip Fly(double peak) const
		{
			Trip trip {};
			double t = 0.0;
			State s = BurnUntil(
				{ 0.0, 0.0, m_p.mass0 }, +1, [peak](const State &st) { return st.v >= peak; }, t);
			trip.accelTime = t;
			trip.accelDistance = s.x;
			trip.massAfterAccel = s.m;
			State b = BurnUntil(
				{ 0.0, s.v, s.m }, -1, [](const State &st) { return st.v <= 0.0; }, t);
			trip.brakeTime = t;
			trip.brakeDistance = b.x;
			trip.peak = peak;
			const double coast = std::max(0.0, m_p.distance - trip.accelDistance - trip.brakeDistance);
			trip.total = trip.accelTime + trip.brakeTime + coast / peak;
			return trip;
		}

		// Half the fuel's speed change, or the peak at which accelerating and braking cover the
		// distance exactly (by bisection).
		Trip Plan() const
		{
			const double full = m_p.ve * std::log(m_p.mass0 / (m_p.mass0 - m_p.fuel)) / 2.0;
			Trip trip = Fly(full);
			if (trip.accelDistance + trip.brakeDistance <= m_p.distance)
				return trip;
			double lo = 0.0, hi = full;
			for (int i = 0; i < 50; ++i) {
				const double mid = (lo + hi) / 2.0;
				const Trip t = Fly(mid);
				(t.accelDistance + t.brakeDistance > m_p.distance ? hi : lo) = mid;
			}
			return Fly((lo + hi) / 2.0);
		}

		// Phase, speed, distance and fuel left at time t of a planned trip.
		void StateAt(const Trip &trip, double t, int &phase, State &out) const
		{
			if (t < trip.accelTime) {
				phase = 1;
				out = BurnFor({ 0.0, 0.0, m_p.mass0 }, +1, t);
			} else if (t < trip.total - trip.brakeTime) {
				phase = 0;
				out = { trip.accelDistance + (t - trip.accelTime) * trip.peak, trip.peak, trip.massAfterAccel };
			} else {
				phase = -1;
				const double start = m_p.distance - trip.brakeDistance;
				out = BurnFor({ start, trip.peak, trip.massAfterAccel }, -1, t - (trip.total - trip.brakeTime));
			}
			out.m = m_p.fuel - (m_p.mass0 - out.m); // fuel left
		}

	private:
		static constexpr double kStep = 0.01;

		State Derivative(const State &s, int sign) const
		{
			const double f = sign > 0 ? m_p.thrust : m_p.k * m_p.thrust;
			const double a = sign > 0 ? m_p.accelCap : m_p.k * m_p.accelCap;
			const double used = std::min(f, a * s.m);
			return { s.v, sign * used / s.m, -used / m_p.ve };
		}

		State Step(const State &s, int sign, double h) const
		{
			auto add = [](const State &a, const State &d, double f) { return State { a.x + d.x * f, a.v + d.v * f, a.m + d.m * f }; };
			const State k1 = Derivative(s, sign);
			const State k2 = Derivative(add(s, k1, h / 2), sign);
			const State k3 = Derivative(add(s, k2, h / 2), sign);
			const State k4 = Derivative(add(s, k3, h), sign);
			return { s.x + h / 6 * (k1.x + 2 * k2.x + 2 * k3.x + k4.x), s.v + h / 6 * (k1.v + 2 * k2.v + 2 * k3.v + k4.v),
				s.m + h / 6 * (k1.m + 2 * k2.m + 2 * k3.m + k4.m) };
		}

		State BurnFor(State s, int sign, double T) const
		{
			const int n = std::max(1, int(std::ceil(T / kStep)));
			for (int i = 0; i < n; ++i)
				s = Step(s, sign, T / n);
			return s;
		}

		// Burns until done holds; the last partial step is found by bisection.
		State BurnUntil(State s, int sign, const std::function<bool(const State &)> &done, double &t) const
		{
			t = 0.0;
			if (done(s))
				return s;
			for (;;) {
				const State next = Step(s, sign, kStep);
				if (done(next)) {
					double lo = 0.0, hi = kStep;
					for (int i = 0; i < 50; ++i) {
						const double mid = (lo + hi) / 2;
						(done(Step(s, sign, mid)) ? hi : lo) = mid;
					}
					t += hi;
					return Step(s, sign, hi);
				}
				s = next;
				t += kStep;
			}
		}

		Params m_p;
	};

	FlightProfile Computed(const Params &p)
	{
		FlightProfile profile;
		profile.Compute(p.distance, 0.0, p.ve, p.thrust, p.accelCap, p.mass0, p.fuel, p.k);
		return profile;
	}

	// m0 100 t, 20 t of usable fuel, exhaust velocity 20 km/s: half the speed change is 2231 m/s.
	// Long trips coast, short ones (100 km) turn from accelerating to braking at once.
	const std::vector<Params> kTrips = {
		// F / m0 = 10 m/s² and a cap never reached (w = 10 t).
		{ "ThrustLimitedLong", 5e6, 2e4, 1e6, 100.0, 1e5, 2e4 },
		{ "ThrustLimitedShort", 1e5, 2e4, 1e6, 100.0, 1e5, 2e4 },
		// F / m0 = 50 m/s² over a cap of 20: capped from the start (w = 250 t).
		{ "CappedLong", 5e6, 2e4, 5e6, 20.0, 1e5, 2e4 },
		{ "CappedShort", 1e5, 2e4, 5e6, 20.0, 1e5, 2e4 },
		// F / m0 = 19.5 m/s²: the cap of 20 is reached once 2.5 t are burnt (506 m/s).
		{ "CapOnTheWayLong", 5e6, 2e4, 1.95e6, 20.0, 1e5, 2e4 },
		{ "CapOnTheWayShort", 1e5, 2e4, 1.95e6, 20.0, 1e5, 2e4 },
	};

} // namespace

class FlightProfileTrip : public ::testing::TestWithParam<Params> {};

TEST_P(FlightProfileTrip, MatchesTheIntegratedTrip)
{
	const Params &p = GetParam();
	const Simulator sim(p);
	const Simulator::Trip trip = sim.Plan();
	FlightProfile profile = Computed(p);

	const double total = profile.GetTotalTime();
	EXPECT_NEAR(total, trip.total, 1e-4 * trip.total);
	EXPECT_NEAR(profile.peakSpeed, trip.peak, 2e-4 * trip.peak);
	EXPECT_NEAR(profile.accelTime, trip.accelTime, 2e-4 * trip.accelTime);
	EXPECT_NEAR(profile.brakingTime, trip.brakeTime, 2e-4 * trip.brakeTime);
	const bool coasts = trip.accelDistance + trip.brakeDistance < p.distance * 0.99;
	EXPECT_EQ(coasts, p.name.find("Long") != std::string::npos) << "the table's trips are not what they claim";

	for (double fraction : { 0.0, 0.02, 0.1, 0.3, 0.5, 0.7, 0.9, 0.98, 1.0 }) {
		SCOPED_TRACE("fraction " + std::to_string(fraction));
		const double t = fraction * total;
		profile.StateAtTime(t);
		int phase;
		State expected;
		sim.StateAt(trip, t, phase, expected);
		EXPECT_DOUBLE_EQ(profile.queryTime, t);
		const bool nearAPhaseChange = std::abs(t - trip.accelTime) < 1e-2 * total || std::abs(t - (trip.total - trip.brakeTime)) < 1e-2 * total;
		if (!nearAPhaseChange) {
			EXPECT_EQ(profile.queryPhase, phase);
		}
		EXPECT_NEAR(profile.querySpeed, expected.v, 3e-4 * trip.peak);
		EXPECT_NEAR(profile.queryDistance, expected.x, 2e-4 * p.distance);
		EXPECT_NEAR(profile.queryFuel, expected.m, 2e-4 * p.fuel);
	}
	// The ends of the trip.
	profile.StateAtTime(0.0);
	EXPECT_EQ(profile.queryPhase, 1);
	EXPECT_EQ(profile.querySpeed, 0.0);
	EXPECT_EQ(profile.queryDistance, 0.0);
	EXPECT_EQ(profile.queryFuel, p.fuel);
	profile.StateAtTime(total);
	EXPECT_EQ(profile.queryPhase, -1);
	EXPECT_NEAR(profile.querySpeed, 0.0, 1e-6 * trip.peak);
	EXPECT_NEAR(profile.queryDistance, p.distance, 2e-4 * p.distance);
	EXPECT_GT(profile.queryFuel, -1e-6 * p.fuel);
}

INSTANTIATE_TEST_SUITE_P(Trips, FlightProfileTrip, ::testing::ValuesIn(kTrips), [](const auto &info) { return info.param.name; });

TEST(FlightProfile, ShortCappedTripHasTheClosedFormPeakAndNoCoasting)
{
	const Params &p = kTrips[3];
	const FlightProfile profile = Computed(p);
	const double a = p.accelCap, ka = p.k * p.accelCap;
	const double peak = std::sqrt(p.distance / (1 / (2 * a) + 1 / (2 * ka)));
	EXPECT_NEAR(profile.peakSpeed, peak, 1e-9 * peak);
	EXPECT_DOUBLE_EQ(profile.brakingDistance, p.distance - profile.accelDistance);
	EXPECT_NEAR(profile.GetTotalTime(), peak / a + peak / ka, 1e-9 * peak);
}

// Trips that cannot be flown have an infinite total time, and every state along them is finite.
TEST(FlightProfile, UnflyableTripsTakeForeverWithoutNaN)
{
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const double inf = std::numeric_limits<double>::infinity();
	struct Case {
		const char *name;
		double distance, ve, thrust, accelCap, mass0, fuel;
	};
	const Case cases[] = {
		{ "no fuel", 1e6, 2e4, 1e6, 20.0, 1e5, 0.0 },
		{ "no thrust", 1e6, 2e4, 0.0, 20.0, 1e5, 2e4 },
		{ "no cap", 1e6, 2e4, 1e6, 0.0, 1e5, 2e4 },
		{ "NaN exhaust velocity", 1e6, nan, 1e6, 20.0, 1e5, 2e4 },
		{ "infinite thrust", 1e6, 2e4, inf, 20.0, 1e5, 2e4 },
		{ "NaN distance", nan, 2e4, 1e6, 20.0, 1e5, 2e4 },
		{ "no mass", 1e6, 2e4, 1e6, 20.0, 0.0, 0.0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		FlightProfile profile;
		profile.Compute(c.distance, 0.0, c.ve, c.thrust, c.accelCap, c.mass0, c.fuel, 0.85);
		EXPECT_EQ(profile.GetTotalTime(), inf);
		for (double t : { 0.0, 10.0, 1e9, inf, nan, -5.0 }) {
			profile.StateAtTime(t);
			EXPECT_TRUE(std::isfinite(profile.querySpeed));
			EXPECT_TRUE(std::isfinite(profile.queryDistance));
			EXPECT_TRUE(std::isfinite(profile.queryTime));
			EXPECT_EQ(profile.queryDistance, 0.0);
		}
	}
}

// Hostile but finite trips end, give a usable total time (finite or infinite, never NaN), and a
// finite one ends at rest at the destination with every state on the way between start and end.
TEST(FlightProfile, ExtremeTripsEndWithoutNaN)
{
	struct Case {
		const char *name;
		double distance, ve, thrust, accelCap, mass0, fuel;
	};
	const Case cases[] = {
		{ "all the mass is fuel", 1e6, 2e4, 1e6, 20.0, 1e5, 1e5 },
		{ "more fuel than mass", 1e6, 2e4, 1e6, 20.0, 1e5, 2e5 },
		{ "galactic distance", 1e300, 2e4, 1e6, 20.0, 1e5, 2e4 },
		{ "tiny exhaust velocity", 1e8, 1e-3, 1e6, 20.0, 1e5, 2e4 },
		{ "huge exhaust velocity", 1e5, 1e300, 1e6, 20.0, 1e5, 2e4 },
		{ "zero distance", 0.0, 2e4, 1e6, 20.0, 1e5, 2e4 },
		{ "barely above the cap", 1e5, 2e4, 2.0000001e6, 20.0, 1e5, 2e4 },
		// Peak speeds far beyond 2^53 m/s: no refinement step can change the speed by 1 m/s or
		// less, so only the bound on the refinements ends Compute.
		{ "speeds no step resolves", 1e40, 1e25, 100.0, 1.0, 1e5, 8e4 },
		// The braking lasts less than the last digit of the total time.
		{ "braking within a rounding", 1e30, 1e20, 1e30, 1e30, 1e5, 9.9e4 },
		{ "almost no distance", 1e-300, 2e4, 1e6, 20.0, 1e5, 2e4 },
		{ "almost no thrust", 1e6, 2e4, 1e-300, 20.0, 1e5, 2e4 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		FlightProfile profile;
		profile.Compute(c.distance, 0.0, c.ve, c.thrust, c.accelCap, c.mass0, c.fuel, 0.85);
		const double total = profile.GetTotalTime();
		EXPECT_FALSE(std::isnan(total));
		EXPECT_GE(total, 0.0);
		for (double fraction : { 0.0, 1e-9, 0.5, 1.0 }) {
			SCOPED_TRACE("fraction " + std::to_string(fraction));
			profile.StateAtTime(std::isfinite(total) ? fraction * total : 1e6);
			EXPECT_FALSE(std::isnan(profile.querySpeed));
			EXPECT_FALSE(std::isnan(profile.queryDistance));
			EXPECT_FALSE(std::isnan(profile.queryFuel));
			if (!std::isfinite(total))
				continue;
			EXPECT_GE(profile.querySpeed, 0.0);
			EXPECT_GE(profile.queryDistance, 0.0);
			EXPECT_LE(profile.queryDistance, c.distance * (1 + 1e-4));
		}
		if (!std::isfinite(total))
			continue;
		// StateAtTime above left the ship on arrival.
		EXPECT_NEAR(profile.queryDistance, c.distance, 1e-4 * c.distance);
		EXPECT_LE(profile.querySpeed, 1e-9 * profile.peakSpeed);
		EXPECT_LE(profile.AccelDecelDistance(profile.peakSpeed), c.distance * (1 + 1e-4)); // the peak fits the trip
	}
}
