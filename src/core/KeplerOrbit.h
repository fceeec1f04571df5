#pragma once
// Two-body Kepler orbits (ellipses and hyperbolas) of a body around a central mass.
//
// SI units throughout (metres, seconds, kilograms), angles in radians. In the orbit's own plane
// the body at true anomaly nu and radius r sits at (-r cos nu, r sin nu, 0): periapsis along -x,
// apoapsis along +x, and the angular momentum along -z. The plane matrix takes plane coordinates
// into the parent frame. An orbit whose semi-major axis is (about) zero is degenerate: the body
// stays at a fixed position.

#include "core/matrix3x3.h"
#include "core/vector3.h"

class KeplerOrbit {
public:
	static constexpr double G = 6.67428e-11; // gravitational constant, m^3 kg^-1 s^-2

	KeplerOrbit() = default;
	explicit KeplerOrbit(const vector3d &position); // degenerate orbit fixed there

	static double OrbitalPeriod(double semiMajorAxis, double centralMass); // seconds
	// Period of a body of mass bodyMass around the barycentre, totalMass the sum of both.
	static double OrbitalPeriodTwoBody(double semiMajorAxis, double totalMass, double bodyMass);

	void SetShapeAroundPrimary(double semiMajorAxis, double centralMass, double eccentricity);
	void SetShapeAroundBarycentre(double semiMajorAxis, double totalMass, double bodyMass, double eccentricity);
	void SetPhase(double meanAnomalyAtStart) { m_orbitalPhaseAtStart = meanAnomalyAtStart; }
	void SetPlane(const matrix3x3d &orient) { m_orient = orient; }

	double GetEccentricity() const { return m_eccentricity; }
	double GetSemiMajorAxis() const { return m_semiMajorAxis; } // metres
	double GetOrbitalPhaseAtStart() const { return m_orbitalPhaseAtStart; } // mean anomaly at t = 0
	double GetVelocityAreaPerSecond() const { return m_velocityAreaPerSecond; } // m^2/s
	const matrix3x3d &GetPlane() const { return m_orient; }
	const vector3d &GetPosition() const { return m_position; } // the fixed position of a degenerate orbit
	bool IsDegenerate() const;

	double Period() const; // seconds; 0 for hyperbolas and degenerate orbits
	double MeanAnomalyAtTime(double t) const;
	double TrueAnomalyFromMeanAnomaly(double meanAnomaly) const;
	double MeanAnomalyFromTrueAnomaly(double trueAnomaly) const;

	// cos and sin of the true anomaly and the radius for a mean anomaly; any output may be null.
	static void SolveKepler(double meanAnomaly, double eccentricity, double semiMajorAxis,
		double *cosTrueAnomaly, double *sinTrueAnomaly, double *radius);

	vector3d OrbitalPosAtTime(double t) const;
	vector3d OrbitalVelocityAtTime(double centralMass, double t) const; // zero for a degenerate orbit
	// Time since the start at which the orbit passes the given position.
	double OrbitalTimeAtPos(const vector3d &position, double centralMass) const;
	// The point a fraction of a turn (in true anomaly) ahead of the position at time t; beyond a
	// hyperbola's asymptote the point is put 100 AU out just inside it. For drawing orbit lines.
	vector3d EvenSpacedPosTrajectory(double fraction, double t) const;
	vector3d Apogeum() const; // zero vector for a hyperbola
	vector3d Perigeum() const;

	// The orbit through a state relative to the central body.
	static KeplerOrbit FromBodyState(const vector3d &position, const vector3d &velocity, double centralMass);

private:
	vector3d m_position;
	double m_eccentricity = 0.0;
	double m_semiMajorAxis = 0.0;
	double m_orbitalPhaseAtStart = 0.0;
	double m_velocityAreaPerSecond = 0.0;
	matrix3x3d m_orient = matrix3x3d::Identity();
};
