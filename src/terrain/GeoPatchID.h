#pragma once
// The identifier of a terrain patch: bits 61..63 hold the cube face (0..5); for every depth d from
// 1 upward, bits 2d and 2d + 1 hold which child (0..3) was taken at depth d. Depth 15, the
// deepest, uses bits 30 and 31, so a patch can be found again from its sphere's root by its id.

#include <cstdint>

class PatchId {
public:
	constexpr PatchId() = default;
	constexpr explicit PatchId(uint64_t v) :
		value(v) {}

	static constexpr PatchId Root(int face) { return PatchId(uint64_t(face) << 61); }
	static constexpr int FaceOf(PatchId id) { return int(id.value >> 61); }
	static constexpr int ChildIndexAt(PatchId id, int depth) { return int((id.value >> ((2 * depth) & 63)) & 3); }
	static constexpr PatchId ChildId(PatchId id, int depth, int index)
	{
		return PatchId(id.value | (uint64_t(index) << ((2 * depth) & 63)));
	}

	constexpr bool operator==(const PatchId &o) const { return value == o.value; }
	constexpr bool operator!=(const PatchId &o) const { return value != o.value; }

	uint64_t value = 0;
};
