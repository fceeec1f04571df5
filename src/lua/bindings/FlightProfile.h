#pragma once
// The accelerate, coast and brake profile of a straight trip from rest, under the rocket equation.
//
// The engine gives thrust F until the ship is light enough (mass w = F / A) for that thrust to
// exceed the acceleration cap A; from then on it is throttled to hold A, so the mass decays
// exponentially. Braking uses thrust kF and cap kA (the same w). Compute chooses the coasting
// speed: half the speed change the usable fuel allows, or less when the trip is too short to
// reach it. Every quantity is SI (metres, seconds, kilograms, newtons).
//
// A trip that cannot be flown (no usable fuel, no thrust, values that are not finite) has an
// infinite total time; StateAtTime then keeps the ship at the start, at rest, and never gives NaN.

class FlightProfile {
public:
	// Stores the trip and fills the phases. u is the initial speed (0 at every caller), ve the
	// effective exhaust velocity, fuel the usable fuel mass and k the braking factor.
	void Compute(double distance, double u, double ve, double thrust, double accelCap, double mass0, double fuel, double k);

	double GetTotalTime() const; // seconds; infinity for a trip that cannot be flown
	// Sets the query fields to the state t seconds after the start; a time past the end gives the
	// state on arrival, a negative or NaN time the state at the start.
	void StateAtTime(double t);

	// Distance to accelerate from u to v and then brake from v to rest.
	double AccelDecelDistance(double v) const;
	// Distance covered in the first T seconds of braking from speed v with mass m, thrust f and
	// cap a.
	double BrakingDistance(double T, double v, double m, double f, double a) const;

	// The trip.
	double distance = 0.0;
	double initialSpeed = 0.0;
	double exhaustVelocity = 0.0;
	double thrust = 0.0;
	double accelCap = 0.0;
	double initialMass = 0.0;
	double fuel = 0.0;
	double brakingFactor = 0.0;

	// Set by StateAtTime.
	double queryDistance = 0.0;
	double queryTime = 0.0;
	double querySpeed = 0.0;
	double queryFuel = 0.0;
	int queryPhase = 1; // 1 accelerating, 0 coasting, -1 braking

	// Set by Compute.
	double accelDistance = 0.0;
	double brakingDistance = 0.0;
	double accelTime = 0.0;
	double brakingTime = 0.0;
	double peakSpeed = 0.0;
	double massAfterAccel = 0.0;

	// How often Compute refines the peak speed of a short trip at most.
	static constexpr int kMaxRefinements = 64;

private:
	// The engine burning for a time from rest: speed gained, distance covered and mass left.
	struct Burn {
		double speed;
		double distance;
		double mass;
	};
	// Burning for time T from mass m with thrust f and cap a.
	Burn BurnForTime(double T, double m, double f, double a) const;
	// The time to gain speed gain from mass m with thrust f and cap a.
	double TimeForSpeed(double gain, double m, double f, double a) const;
	// Time and distance to accelerate from u to v, and the mass left.
	Burn Accelerate(double v, double &time) const;

	bool m_flyable = false;
};
