#pragma once
// The address of a place in the galaxy: a sector (three signed coordinates), optionally a star
// system in it (its index in the sector's list) and optionally a body of that system (its index in
// the system's body list). A small value type, copied freely; the key of the sector and
// star-system caches.

#include "core/Json.h"
#include "core/LuaWrappable.h"

#include <cstdint>
#include <stdexcept>
#include <string>

class SystemPath : public LuaWrappable {
public:
	static constexpr uint32_t NONE = 0xFFFFFFFFu; // "no index", the unsigned form of -1

	class ParseFailure : public std::invalid_argument {
	public:
		ParseFailure() :
			std::invalid_argument("invalid SystemPath format") {}
	};

	SystemPath() = default;
	SystemPath(int32_t x, int32_t y, int32_t z) :
		sectorX(x), sectorY(y), sectorZ(z) {}
	SystemPath(int32_t x, int32_t y, int32_t z, uint32_t systemIndex) :
		sectorX(x), sectorY(y), sectorZ(z), systemIndex(systemIndex) {}
	SystemPath(int32_t x, int32_t y, int32_t z, uint32_t systemIndex, uint32_t bodyIndex) :
		sectorX(x), sectorY(y), sectorZ(z), systemIndex(systemIndex), bodyIndex(bodyIndex) {}
	SystemPath(const SystemPath &) = default;
	SystemPath &operator=(const SystemPath &) = default;

	int32_t sectorX = 0;
	int32_t sectorY = 0;
	int32_t sectorZ = 0;
	uint32_t systemIndex = NONE;
	uint32_t bodyIndex = NONE;

	bool IsSectorPath() const { return systemIndex == NONE && bodyIndex == NONE; }
	bool IsSystemPath() const { return systemIndex != NONE && bodyIndex == NONE; }
	bool IsBodyPath() const { return systemIndex != NONE && bodyIndex != NONE; }

	bool IsSameSector(const SystemPath &b) const
	{
		return sectorX == b.sectorX && sectorY == b.sectorY && sectorZ == b.sectorZ;
	}
	bool IsSameSystem(const SystemPath &b) const { return IsSameSector(b) && systemIndex == b.systemIndex; }

	SystemPath SystemOnly() const { return SystemPath(sectorX, sectorY, sectorZ, systemIndex); }
	SystemPath SectorOnly() const { return SystemPath(sectorX, sectorY, sectorZ); }

	friend bool operator==(const SystemPath &a, const SystemPath &b)
	{
		return a.IsSameSystem(b) && a.bodyIndex == b.bodyIndex;
	}
	friend bool operator!=(const SystemPath &a, const SystemPath &b) { return !(a == b); }

	// The orders below compare one 128-bit number made of the fields (the signed coordinates
	// with their sign bit flipped, so that they order as unsigned numbers): the same order as
	// field by field, without a branch per field. A tree of paths is walked by these, and the
	// field-by-field branches mispredicted at nearly every level.
	static unsigned __int128 SortKey(const SystemPath &p, uint32_t systemIndex)
	{
		constexpr uint32_t kSign = 0x80000000u;
		return (unsigned __int128)((uint64_t(uint32_t(p.sectorX) ^ kSign) << 32) | (uint32_t(p.sectorY) ^ kSign)) << 64 |
			((uint64_t(uint32_t(p.sectorZ) ^ kSign) << 32) | systemIndex);
	}

	// Sector coordinates only: every path of one sector is the same key.
	struct LessSectorOnly {
		bool operator()(const SystemPath &a, const SystemPath &b) const { return SortKey(a, 0) < SortKey(b, 0); }
	};
	// Sector, then the system index compared unsigned (a sector path sorts after its systems).
	struct LessSystemOnly {
		bool operator()(const SystemPath &a, const SystemPath &b) const
		{
			return SortKey(a, a.systemIndex) < SortKey(b, b.systemIndex);
		}
	};
	// All five fields, the indices unsigned.
	struct LessFull {
		bool operator()(const SystemPath &a, const SystemPath &b) const
		{
			if (LessSystemOnly()(a, b)) return true;
			if (LessSystemOnly()(b, a)) return false;
			return a.bodyIndex < b.bodyIndex;
		}
	};

	// "(x,y,z,system,body)", the indices unsigned: none prints as 4294967295.
	std::string ToString() const;

	// Reads "x,y,z[,system[,body]]", brackets optional; missing indices are 0. Throws
	// ParseFailure, also for a number that does not fit 32 bits.
	static SystemPath Parse(const char *text);

	// The member "system_path" of parent.
	void ToJson(Json &parent) const;
	static SystemPath FromJson(const Json &parent); // throws the JSON library's type errors
};
