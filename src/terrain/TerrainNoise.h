#pragma once
// The numeric building blocks of the terrain fractals: octave sums of SimplexNoise over a
// FractalDef shaped into plain, ridged, root, billowed and turbulent noise, the canyon and river
// masks, crater rims and pits, volcano cones, and a colour blend.
//
// All are pure: they keep no state, allocate nothing and may run on any number of threads at
// once. Points are directions on the unit sphere (scaled by the definition's frequency before
// sampling); noise lies in [-1, 1].

#include "core/vector3.h"
#include "terrain/Terrain.h"

namespace TerrainNoise {

	// Octave sums with the first octave weighted by the roughness itself, the weight multiplied by
	// the roughness and the frequency by the lacunarity per octave. With no octaves the sum is 0.
	double OctaveNoise(const FractalDef &def, double roughness, const vector3d &p); // (s + 1) × 0.5
	double RidgedOctaveNoise(const FractalDef &def, double roughness, const vector3d &p); // (1 − |s|)²
	double RootOctaveNoise(const FractalDef &def, double roughness, const vector3d &p); // √(10 |s|)
	double BillowOctaveNoise(const FractalDef &def, double roughness, const vector3d &p); // (2 |s| − 1) + 1
	double TurbulenceOctaveNoise(const FractalDef &def, double roughness, const vector3d &p); // sum of |noise| × weight
	// 1 − |s| over exactly three octaves, whatever def.octaves says.
	double ThreeOctaveRidge(const FractalDef &def, double roughness, const vector3d &p);

	// The same forms with fixed parameters: octaves, roughness and lacunarity given, the first
	// octave sampled at the point itself (frequency 1).
	double OctaveNoise(int octaves, double roughness, double lacunarity, const vector3d &p);
	double RidgedOctaveNoise(int octaves, double roughness, double lacunarity, const vector3d &p);
	double RootOctaveNoise(int octaves, double roughness, double lacunarity, const vector3d &p);
	double BillowOctaveNoise(int octaves, double roughness, double lacunarity, const vector3d &p);
	double TurbulenceOctaveNoise(int octaves, double roughness, double lacunarity, const vector3d &p);

	// Canyon masks: 1 away from the canyon, dropping to 0 in a notch, times def.amplitude. The
	// number is the persistence of their octave sum; "Ridged" shapes the sum as (1 − |s|)²,
	// "Plain" as (s + 1) × 0.5. 054 has the narrow notch, 056 and 0585 the wide one.
	double RidgedCanyon054(const FractalDef &def, const vector3d &p);
	double RidgedCanyon056(const FractalDef &def, const vector3d &p);
	double RidgedCanyon0585(const FractalDef &def, const vector3d &p);
	double PlainCanyon054(const FractalDef &def, const vector3d &p);
	double PlainCanyon056(const FractalDef &def, const vector3d &p);
	double PlainCanyon0585(const FractalDef &def, const vector3d &p);

	// River valleys: a two-sided notch (profile 0 narrow, 1 broad) times def.amplitude.
	double RiverMask(const FractalDef &def, const vector3d &p, int profile);

	double CraterRings(const FractalDef &def, const vector3d &p); // rims around flat interiors, >= 0
	double CraterPits(const FractalDef &def, const vector3d &p); // flat-bottomed pits, <= 0
	double Volcanoes(const FractalDef &def, const vector3d &p); // cones with a caldera, >= 0
	double BroadVolcanoes(const FractalDef &def, const vector3d &p); // broad shields, >= 0

	// One octave of the crater and volcano rules at a point the caller has already scaled, applied
	// to the caller's accumulator.
	void CraterRingPass(const vector3d &p, double &accumulator, double amplitude);
	void CraterPitPass(const vector3d &p, double &accumulator, double amplitude);
	void VolcanoPass(const vector3d &p, double &accumulator, double amplitude);
	void BroadVolcanoPass(const vector3d &p, double &accumulator, double amplitude);

	// first × (1 − t′) + second × t′ with t′ = t clamped to [0, 1].
	vector3d BlendColor(const vector3d &first, const vector3d &second, double t);

} // namespace TerrainNoise

// The shaping rules of the masks and bumps, given the shaped sum h or the noise magnitude n.
namespace TerrainNoiseDetail {
	double NarrowCanyonProfile(double h);
	double WideCanyonProfile(double h);
	double RiverProfile(double h, int profile);
	void CraterRingRule(double n, double &sum, double amplitude);
	void CraterPitRule(double n, double &sum, double amplitude);
	void VolcanoRule(double n, double &sum, double amplitude);
	void BroadVolcanoRule(double n, double &sum, double amplitude);
} // namespace TerrainNoiseDetail
