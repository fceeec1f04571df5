#include "core/Random.h"

#include "core/Assert.h"
#include "core/Lookup3.h"
#include "core/MainThread.h"

#include <cmath>

namespace {
	constexpr uint64_t kMultiplier = 0x5851F42D4C957F2DULL;
	constexpr uint64_t kIncrement = 0x14057B7EF767814FULL;
	constexpr uint64_t kUnseededState = 0x4D595DF4D0F33173ULL;
	// State after PCG32's seeding walk (state 0, step, add the hash, step) minus hash × multiplier:
	// kIncrement × kMultiplier + kIncrement modulo 2^64.
	constexpr uint64_t kSeedOffset = 0x1A08EE1184BA6D32ULL;
	static_assert(kIncrement * kMultiplier + kIncrement == kSeedOffset);

	constexpr uint32_t kDefaultSeed = 0xABCD1234u;
} // namespace

Random::Random() :
	m_increment(kIncrement),
	m_state(kUnseededState)
{
	Seed(kDefaultSeed);
}

Random::Random(uint32_t seed) :
	m_increment(kIncrement),
	m_state(kUnseededState)
{
	Seed(seed);
}

Random::Random(const uint32_t *seeds, size_t count) :
	m_increment(kIncrement),
	m_state(kUnseededState)
{
	Seed(seeds, count);
}

void Random::Seed(const uint32_t *seeds, size_t count)
{
	const uint64_t h = lookup3_words(seeds, count, 0);
	m_increment = kIncrement;
	m_state = h * kMultiplier + kSeedOffset;
	m_hasCachedNormal = false;
}

void Random::Seed(uint32_t seed)
{
	Seed(&seed, 1);
}

uint32_t Random::Int32()
{
	const uint64_t old = m_state;
	m_state = old * kMultiplier + m_increment;
	const uint32_t x = uint32_t(((old >> 18) ^ old) >> 27);
	const unsigned rot = unsigned(old >> 59);
	return (x >> rot) | (x << ((32 - rot) & 31));
}

uint32_t Random::Int32(uint32_t n)
{
	// An empty range has no valid answer; 0 is the least harmful one and avoids dividing by zero.
	const uint32_t r = Int32();
	return n ? r % n : 0;
}

int32_t Random::Int32(int32_t min, int32_t max)
{
	KX_ASSERT(max >= min, "Random::Int32(min, max): pass the smaller bound first");
	// Unsigned arithmetic throughout: the span of [INT32_MIN, INT32_MAX] wraps to 0, meaning all
	// 2^32 values, and the sum may cross the signed range without overflow.
	const uint32_t span = uint32_t(max) - uint32_t(min) + 1u;
	const uint32_t r = Int32();
	return int32_t(uint32_t(min) + (span ? r % span : r));
}

double Random::Double()
{
	return Int32() * (1.0 / 4294967296.0);
}

double Random::Double(double min, double max)
{
	return min + Double() * (max - min);
}

double Random::Double_closed()
{
	return Int32() * (1.0 / 4294967295.0);
}

fixed Random::Fixed()
{
	return fixed::FromRaw(int64_t(Int32()));
}

double Random::Normal()
{
	if (m_hasCachedNormal) {
		m_hasCachedNormal = false;
		return m_cachedNormal;
	}
	double u, v, s;
	do {
		u = 2.0 * Double_closed() - 1.0;
		v = 2.0 * Double_closed() - 1.0;
		s = u * u + v * v;
	} while (s >= 1.0); // s is never 0: a draw cannot map to exactly 0.5
	const double f = std::sqrt(-2.0 * std::log(s) / s);
	m_cachedNormal = v * f;
	m_hasCachedNormal = true;
	return u * f;
}

double Random::Normal(double mean, double stddev)
{
	return mean + stddev * Normal();
}

unsigned Random::Poisson(double mean)
{
	const double limit = std::exp(-mean);
	double p = Double();
	unsigned k = 0;
	while (p > limit) {
		p *= Double();
		++k;
	}
	return k;
}

Random &Random::Process()
{
	KX_ASSERT(MainThread::IsCurrent(), "use Random::Process() on the main thread only; give a job a Random of its own");
	static Random *const instance = [] {
		Random *r = new Random();
		r->IncRefCount();
		return r;
	}();
	return *instance;
}
