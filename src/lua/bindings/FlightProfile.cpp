#include "lua/bindings/FlightProfile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

	constexpr double kInfinity = std::numeric_limits<double>::infinity();

	// The refinement of a short trip's peak speed ends once a step changes it by no more than this.
	constexpr double kPeakSpeedTolerance = 1.0; // m/s

	// The distance of a thrust-limited burn over time t is ve t h(x), with x = F t / (ve m) the
	// fraction of the mass burnt and h(x) = 1 - (1 - x) ln(1 / (1 - x)) / x. Written that way h
	// cancels catastrophically for small x (short times, high exhaust velocities), where its series
	// sum of x^n / (n (n + 1)) is used instead.
	double BurnDistanceFactor(double x)
	{
		if (x < 1e-3) {
			double term = 1.0, sum = 0.0;
			for (int n = 1; n <= 6; ++n) {
				term *= x;
				sum += term / (n * (n + 1));
			}
			return sum;
		}
		return 1.0 + (1.0 - x) * std::log1p(-x) / x;
	}

} // namespace

FlightProfile::Burn FlightProfile::BurnForTime(double T, double m, double f, double a) const
{
	const double ve = exhaustVelocity;
	const double w = f / a; // below this mass the cap holds the acceleration
	if (m < w)
		return { a * T, a * T * T / 2.0, m * std::exp(-a * T / ve) };

	auto thrustLimited = [&](double t) -> Burn {
		const double x = f * t / (ve * m); // the fraction of the mass burnt
		const double lnRatio = -std::log1p(-x); // ln(m / mass), exact for small burns
		return { ve * lnRatio, ve * t * BurnDistanceFactor(x), m - m * x };
	};
	const double tw = (m - w) * ve / f; // when the cap is reached
	if (T <= tw)
		return thrustLimited(T);
	const Burn first = thrustLimited(tw);
	const double tau = T - tw;
	return { first.speed + a * tau, first.distance + first.speed * tau + a * tau * tau / 2.0, w * std::exp(-a * tau / ve) };
}

double FlightProfile::TimeForSpeed(double gain, double m, double f, double a) const
{
	const double ve = exhaustVelocity;
	const double w = f / a;
	if (m < w)
		return gain / a;
	const double t = -m * ve * std::expm1(-gain / ve) / f;
	if (m - f * t / ve > w)
		return t;
	const double tw = (m - w) * ve / f;
	const double gw = ve * std::log(m / w);
	return tw + (gain - gw) / a;
}

FlightProfile::Burn FlightProfile::Accelerate(double v, double &time) const
{
	time = TimeForSpeed(v - initialSpeed, initialMass, thrust, accelCap);
	Burn burn = BurnForTime(time, initialMass, thrust, accelCap);
	burn.distance += initialSpeed * time;
	return burn;
}

double FlightProfile::BrakingDistance(double T, double v, double m, double f, double a) const
{
	// Braking mirrors accelerating from rest with the same engine and mass.
	return v * T - BurnForTime(T, m, f, a).distance;
}

double FlightProfile::AccelDecelDistance(double v) const
{
	double accel;
	const Burn up = Accelerate(v, accel);
	const double kF = brakingFactor * thrust, kA = brakingFactor * accelCap;
	const double braking = TimeForSpeed(v, up.mass, kF, kA);
	return up.distance + BrakingDistance(braking, v, up.mass, kF, kA);
}

void FlightProfile::Compute(double distance_, double u, double ve, double thrust_, double accelCap_, double mass0, double fuel_, double k)
{
	distance = distance_;
	initialSpeed = u;
	exhaustVelocity = ve;
	thrust = thrust_;
	accelCap = accelCap_;
	initialMass = mass0;
	fuel = fuel_;
	brakingFactor = k;

	// Until shown otherwise the ship cannot move: it stays at the start.
	m_flyable = false;
	accelDistance = brakingDistance = accelTime = brakingTime = peakSpeed = 0.0;
	massAfterAccel = mass0;

	const double params[] = { distance, u, ve, thrust, accelCap, mass0, fuel, k };
	for (double p : params)
		if (!std::isfinite(p))
			return;
	if (distance < 0.0 || u < 0.0 || ve <= 0.0 || thrust <= 0.0 || accelCap <= 0.0 || mass0 <= 0.0 || fuel < 0.0 || k <= 0.0)
		return;

	const double kF = k * thrust, kA = k * accelCap;
	const double w = thrust / accelCap;

	// Half the speed change the fuel allows goes into accelerating, half into braking.
	const double vFull = (u + ve * std::log(mass0 / (mass0 - fuel))) / 2.0;
	double vPeak;
	bool coasts = false;
	if (AccelDecelDistance(vFull) <= distance) {
		vPeak = vFull;
		coasts = true;
	} else if (mass0 < w) {
		// Constant accelerations A and kA throughout.
		vPeak = std::sqrt((u * u / (2.0 * accelCap) + distance) / (1.0 / (2.0 * accelCap) + 1.0 / (2.0 * kA)));
	} else {
		// Refine the speed at which accelerating and braking cover the distance, treating each
		// step as if the acceleration at its end had held throughout.
		auto refine = [&](double v, double a) {
			const double c = 1.0 / (2.0 * a) + 1.0 / (2.0 * k * a);
			return std::sqrt((v * v * c + distance - AccelDecelDistance(v)) / c);
		};
		const double a0 = thrust / mass0;
		vPeak = std::sqrt((u * u / (2.0 * a0) + distance) / (1.0 / (2.0 * a0) + 1.0 / (2.0 * k * a0)));
		for (int i = 0; i < kMaxRefinements; ++i) {
			double time;
			const double massLeft = Accelerate(vPeak, time).mass;
			// Past the cap the engine gives A, whatever thrust / mass would be.
			const double next = refine(vPeak, std::min(thrust / massLeft, accelCap));
			if (!std::isfinite(next))
				break;
			const double change = std::abs(next - vPeak);
			vPeak = next;
			if (change <= kPeakSpeedTolerance)
				break;
		}
	}
	if (!std::isfinite(vPeak) || vPeak < 0.0)
		return;

	peakSpeed = vPeak;
	const Burn up = Accelerate(vPeak, accelTime);
	accelDistance = up.distance;
	massAfterAccel = up.mass;
	brakingTime = TimeForSpeed(vPeak, massAfterAccel, kF, kA);
	brakingDistance = coasts ? BrakingDistance(brakingTime, vPeak, massAfterAccel, kF, kA) : distance - accelDistance;
	m_flyable = std::isfinite(accelTime) && std::isfinite(brakingTime) && std::isfinite(accelDistance) && std::isfinite(brakingDistance) && std::isfinite(massAfterAccel);
	if (!m_flyable) {
		accelDistance = brakingDistance = accelTime = brakingTime = peakSpeed = 0.0;
		massAfterAccel = mass0;
	}
}

double FlightProfile::GetTotalTime() const
{
	if (!m_flyable)
		return distance == 0.0 ? 0.0 : kInfinity;
	const double coast = distance - accelDistance - brakingDistance;
	if (!(coast > 0.0))
		return accelTime + brakingTime;
	if (!(peakSpeed > 0.0))
		return kInfinity; // nothing carries the ship across
	return accelTime + brakingTime + coast / peakSpeed;
}

void FlightProfile::StateAtTime(double t)
{
	const double total = GetTotalTime();
	if (!(t > 0.0))
		t = 0.0; // NaN too
	else if (t > total)
		t = total; // the ship has arrived
	else if (!std::isfinite(t))
		t = 0.0; // a trip that never ends: the ship stays at the start
	queryTime = t;

	double burnt;
	if (!std::isfinite(total) || !std::isfinite(t)) {
		// The trip cannot be flown: the ship stays at the start.
		queryPhase = 0;
		querySpeed = 0.0;
		queryDistance = 0.0;
		burnt = 0.0;
	} else if (t < accelTime) {
		queryPhase = 1;
		const Burn b = BurnForTime(t, initialMass, thrust, accelCap);
		querySpeed = initialSpeed + b.speed;
		queryDistance = b.distance + initialSpeed * t;
		burnt = initialMass - b.mass;
	} else if (t < total - brakingTime) {
		queryPhase = 0;
		querySpeed = peakSpeed;
		queryDistance = accelDistance + (t - accelTime) * peakSpeed;
		burnt = initialMass - massAfterAccel;
	} else {
		queryPhase = -1;
		// On arrival the whole braking time has passed, even where the total time is too large
		// for its last digits to hold the braking time (extreme speeds).
		const double tau = t >= total ? brakingTime : std::clamp(t - (total - brakingTime), 0.0, brakingTime);
		const Burn b = BurnForTime(tau, massAfterAccel, brakingFactor * thrust, brakingFactor * accelCap);
		querySpeed = std::max(0.0, peakSpeed - b.speed); // rounding must not turn the ship round
		queryDistance = (distance - brakingDistance) + peakSpeed * tau - b.distance;
		burnt = (initialMass - massAfterAccel) + (massAfterAccel - b.mass);
	}
	queryFuel = fuel - burnt;
}
