/*
 * Turns attribute sets into vertex layouts and checks, compares and hashes those layouts. A single
 * ordered table drives the set queries and FromAttribSet, so an attribute's index in its set is
 * also its entry in the description built from that set. The description's lists end at the first
 * unused entry, which is what the counting methods and Validate rely on.
 */
#include "graphics/VertexFormatDesc.h"

#include <xxhash.h>

#include <bitset>
#include <cstring>

namespace Graphics {

	const char *const VertexAttribLocationNames[7] = {
		"a_vertex", "a_normal", "a_color", "a_uv0", "a_uv1", "a_tangent", "a_transform"
	};

	namespace {
		// The attributes in vertex order with their description entries.
		struct AttribInfo {
			VertexAttrib::Bit bit;
			VertexAttribFormat format;
			uint8_t location;
			uint32_t size;
		};
		// Row order is the vertex order and the sizes add up to the offsets, so moving a row
		// changes every layout that contains it. VERTEX | COLOR | UV0 gives offsets 0, 12 and 16
		// and stride 24.
		constexpr AttribInfo s_attribOrder[] = {
			{ VertexAttrib::VERTEX, VertexAttribFormat::FLOAT3, VertexAttribLocation::VERTEX, 12 },
			{ VertexAttrib::VERTEX_2D, VertexAttribFormat::FLOAT2, VertexAttribLocation::VERTEX, 8 },
			{ VertexAttrib::NORMAL, VertexAttribFormat::FLOAT3, VertexAttribLocation::NORMAL, 12 },
			{ VertexAttrib::COLOR, VertexAttribFormat::UBYTE4_NORM, VertexAttribLocation::COLOR, 4 },
			{ VertexAttrib::UV0, VertexAttribFormat::FLOAT2, VertexAttribLocation::UV0, 8 },
			{ VertexAttrib::TANGENT, VertexAttribFormat::FLOAT3, VertexAttribLocation::TANGENT, 12 },
		};

		int LocationsCovered(VertexAttribFormat format)
		{
			switch (format) {
			case VertexAttribFormat::MAT3: return 3;
			case VertexAttribFormat::MAT4X3:
			case VertexAttribFormat::MAT4: return 4;
			default: return 1;
			}
		}
	} // namespace

	int GetNumAttribsInSet(VertexAttribSet set)
	{
		int n = 0;
		for (const AttribInfo &info : s_attribOrder)
			n += (set & info.bit) != 0;
		return n;
	}

	int GetAttribsInOrder(VertexAttribSet set, VertexAttrib::Bit *out, int maxCount)
	{
		int n = 0;
		for (const AttribInfo &info : s_attribOrder) {
			if (n >= maxCount) break;
			if (set & info.bit) out[n++] = info.bit;
		}
		return n;
	}

	int GetAttribIndexInSet(VertexAttribSet set, VertexAttrib::Bit attrib)
	{
		// Set bits that have no table row pass this test but still end in -1 after the loop.
		if (!(set & attrib)) return -1;
		int n = 0;
		for (const AttribInfo &info : s_attribOrder) {
			if (info.bit == attrib) return n;
			if (set & info.bit) ++n;
		}
		return -1;
	}

	uint32_t GetAttribSize(VertexAttrib::Bit attrib)
	{
		for (const AttribInfo &info : s_attribOrder)
			if (info.bit == attrib) return info.size;
		return 0;
	}

	VertexFormatDesc VertexFormatDesc::FromAttribSet(VertexAttribSet set)
	{
		// Entries not filled below keep format NONE, which ends the list.
		VertexFormatDesc desc;
		uint32_t offset = 0;
		int entry = 0;
		for (const AttribInfo &info : s_attribOrder) {
			if (!(set & info.bit)) continue;
			desc.attribs[entry].format = info.format;
			desc.attribs[entry].location = info.location;
			// The low four bits stay 0, naming binding 0, the only one enabled here. Offset 12 is
			// stored as 192.
			desc.attribs[entry].packed = uint16_t(offset << 4);
			offset += info.size;
			++entry;
		}
		desc.bindings[0].stride = uint16_t(offset);
		desc.bindings[0].enabled = 1;
		desc.bindings[0].rate = 0;
		return desc;
	}

	int VertexFormatDesc::GetNumAttribs() const
	{
		int n = 0;
		while (n < kMaxAttribs && attribs[n].format != VertexAttribFormat::NONE)
			++n;
		return n;
	}

	int VertexFormatDesc::GetNumBindings() const
	{
		int n = 0;
		// Stops at the first disabled binding, so an enabled one after a gap isn't counted.
		while (n < kMaxBindings && bindings[n].enabled)
			++n;
		return n;
	}

	uint64_t VertexFormatDesc::GetHash() const
	{
		// Unused entries are hashed as well, so two layouts match only if their bytes past the end
		// of the list agree too.
		return XXH64(this, sizeof(*this), 0);
	}

	VertexFormatDesc::ValidateResult VertexFormatDesc::Validate(int &bindingCount) const
	{
		// Set before any check, so the caller gets the count even when the verdict is a failure.
		bindingCount = GetNumBindings();
		std::bitset<256> used;
		for (int i = 0; i < kMaxAttribs && attribs[i].format != VertexAttribFormat::NONE; ++i) {
			const Attrib &a = attribs[i];
			// A matrix claims consecutive locations: MAT4 at 6 takes 6 to 9, so another attribute
			// at 8 is a duplicate. A set holding both VERTEX and VERTEX_2D fails the same way, as
			// both use location 0.
			const int count = LocationsCovered(a.format);
			for (int l = 0; l < count; ++l) {
				const size_t location = size_t(a.location) + size_t(l);
				if (used.test(location)) // throws std::out_of_range past 255
					return ValidateResult::DuplicateLocation;
				used.set(location);
			}
			if (int(a.GetBinding()) >= bindingCount)
				return ValidateResult::InvalidBinding;
		}
		return ValidateResult::Valid;
	}

	bool VertexFormatDesc::operator==(const VertexFormatDesc &other) const
	{
		return std::memcmp(this, &other, sizeof(*this)) == 0;
	}

} // namespace Graphics
