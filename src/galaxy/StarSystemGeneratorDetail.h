#pragma once
// What the star-system stages share inside the galaxy library: the draws they take from a Random
// and the raw 32.32 constants the galaxy is made of. Not for use outside the stages' sources.
//
// Every draw takes 32-bit outputs in the order written; the order of the calls in the stages is
// what keeps every generated system (and the golden hashes of the tests) the same.

#include "core/Random.h"
#include "core/fixed.h"
#include "galaxy/SystemBody.h"

#include <cstdint>

namespace StarSystemGeneratorDetail {
	using BT = SystemBodyType;

	// Constants as raw 32.32 values: the raw form is what the galaxy is made of.
	constexpr fixed K(int64_t raw) { return fixed::FromRaw(raw); }
	constexpr fixed kOne = fixed::FromInt(1);
	constexpr fixed kAuPerSolRadius = K(0x1310000);
	constexpr fixed kAuPerEarthRadius = K(0x30000);
	constexpr int64_t kEarthMassesPerSol = 332998;
	constexpr fixed kPi = K(0x3243F6A86);

	// The draws of the generator stages, each taking 32-bit outputs in order.
	inline fixed F(Random &r) { return fixed::FromRaw(int64_t(r.Int32())); }
	inline fixed P(Random &r, int n)
	{
		fixed p = F(r);
		for (int i = 1; i < n; ++i)
			p = p * F(r);
		return p;
	}
	inline fixed T(Random &r)
	{
		uint64_t s = r.Int32();
		s += r.Int32();
		s += r.Int32();
		return fixed::FromRaw(int64_t(s)) * K(0xAAAAAAAA) - kOne;
	}
	inline double D(Random &r) { return r.Int32() * (1.0 / 4294967296.0); }
	// |x| times k with x's sign.
	inline fixed SignedTimes(fixed x, fixed k)
	{
		const fixed m = x.Abs() * k;
		return x < fixed() ? -m : m;
	}
	inline fixed Half(fixed x) { return fixed::FromRaw(x.v >> 1); }

	inline bool SolarUnits(const SystemBody *b)
	{
		const BT::BodySuperType st = b->GetSuperType();
		return st == BT::SUPERTYPE_NONE || st == BT::SUPERTYPE_STAR;
	}

	// Metallicity of a system or a planet by the type of the star it belongs to.
	inline constexpr int64_t kStarMetallicity[BT::TYPE_STAR_MAX + 1] = {
		0x100000000, 0xE6666666, 0x80000000, 0xB3333333, 0x99999999, 0x80000000, 0x66666666, 0x4CCCCCCC,
		0x33333333, 0x19999999,
		0xCCCCCCCC, 0xA6666666, 0x8CCCCCCC, 0x66666666, 0x4CCCCCCC, 0x33333333, 0x19999999, // giants
		0xE6666666, 0xB3333333, 0x99999999, 0x66666666, 0x4CCCCCCC, 0x33333333, 0x19999999, // super giants
		0x100000000, 0xB3333333, 0x99999999, 0x66666666, 0x4CCCCCCC, 0x33333333, 0x19999999, // hyper giants
		0x100000000, 0xCCCCCCCC, 0x99999999, // Wolf-Rayet
		0x100000000, 0x100000000, 0x100000000, // black holes
	};
	inline fixed StarMetallicity(int32_t type)
	{
		return type >= 0 && type <= BT::TYPE_STAR_MAX ? K(kStarMetallicity[type]) : kOne;
	}
} // namespace StarSystemGeneratorDetail
