#pragma once
// The program's pseudo-random generator: PCG32 (XSH-RR output over a 64-bit LCG) seeded from
// 32-bit words through the lookup3 word hash.
//
// Galaxy, systems, terrain and names are generated from seeds derived from coordinates, so a given
// list of seed words must yield the same sequence on every run and machine: the constants and the
// order of draws inside each method are part of the generated data.
//
// Not locked: one thread uses a generator at a time (jobs build their own from seeds).

#include "core/RefCounted.h"
#include "core/fixed.h"

#include <cstddef>
#include <cstdint>

class Random : public RefCounted {
public:
	Random(); // seeded with the word 0xABCD1234
	explicit Random(uint32_t seed);
	Random(const uint32_t *seeds, size_t count);

	void Seed(const uint32_t *seeds, size_t count); // also drops a pending cached normal
	void Seed(uint32_t seed);

	uint32_t Int32(); // the next raw 32-bit output
	uint32_t Int32(uint32_t n); // in [0, n); 0 for n == 0 (still one draw)
	int32_t Int32(int32_t min, int32_t max); // in [min, max], max >= min; the full int32 range works

	double Double(); // in [0, 1)
	double Double(double min, double max); // in [min, max)
	double Double_closed(); // in [0, 1]
	fixed Fixed(); // in [0, 1), the 32 fraction bits drawn

	double Normal(); // standard normal (polar method, pairs cached)
	double Normal(double mean, double stddev);
	unsigned Poisson(double mean);

	// The process-wide generator, used on the main thread only (checked). MathUtil's random points draw from
	// it and the game services hand this same object to scripts. Built on first use with the
	// default seed; it keeps one reference to itself so that holders dropping theirs never delete it.
	static Random &Process();

private:
	uint64_t m_increment; // always odd
	uint64_t m_state;
	bool m_hasCachedNormal = false;
	double m_cachedNormal = 0.0;
};
