#pragma once
// Bob Jenkins' lookup3 hash family (public domain): 32-bit hashes of word arrays and byte strings,
// used for generator seeds and cache keys. Results are part of saved and generated data: the same
// input must hash to the same value on every machine, so the byte forms fix their byte order
// instead of following the host's.

#include <cstddef>
#include <cstdint>

// hashword: `count` 32-bit words; `initval` selects a different hash function.
uint32_t lookup3_words(const uint32_t *words, size_t count, uint32_t initval);

// hashword2: two results at once. In: *pc primary and *pb secondary initial value.
// Out: *pc the same value lookup3_words gives for *pc alone (when *pb is 0), *pb a second hash.
void lookup3_words2(const uint32_t *words, size_t count, uint32_t *pc, uint32_t *pb);

// hashlittle: bytes read as little-endian words.
uint32_t lookup3_bytes(const void *bytes, size_t length, uint32_t initval);

// hashlittle2: the two-result form of lookup3_bytes (same in/out convention as lookup3_words2).
void lookup3_bytes2(const void *bytes, size_t length, uint32_t *pc, uint32_t *pb);

// hashbig: bytes read as big-endian words (differs from lookup3_bytes).
uint32_t lookup3_bytes_big(const void *bytes, size_t length, uint32_t initval);
