#pragma once
// Vertex layouts: which attributes a vertex carries (VertexAttribSet bits) and where each one
// sits inside the vertex buffers (VertexFormatDesc, 64 bytes compared and hashed as raw bytes).

#include <cstdint>

namespace Graphics {

	// Bits of an attribute set (VertexAttribSet); inside a vertex the attributes always follow
	// this order: position, 2-D position, normal, colour, uv0, tangent.
	namespace VertexAttrib {
		enum Bit : int32_t {
			VERTEX = 0x01, // vector3f position, FLOAT3 at location 0
			NORMAL = 0x02, // vector3f, FLOAT3 at location 1
			COLOR = 0x04, // Color (four bytes R, G, B, A), UBYTE4_NORM at location 2
			UV0 = 0x08, // vector2f, FLOAT2 at location 3
			TANGENT = 0x20, // vector3f, FLOAT3 at location 5
			VERTEX_2D = 0x80, // vector2f position, FLOAT2 at location 0
		};
	} // namespace VertexAttrib
	using VertexAttribSet = int32_t;

	enum class VertexAttribFormat : uint8_t {
		NONE = 0,
		FLOAT1 = 1,
		FLOAT2 = 2,
		FLOAT3 = 3,
		FLOAT4 = 4,
		UBYTE4_NORM = 5, // four unsigned bytes read as normalised values
		MAT3 = 6, // three locations of three floats, 12 bytes apart
		MAT4X3 = 7, // four locations of three floats, 16 bytes apart
		MAT4 = 8, // four locations of four floats, 16 bytes apart
	};

	// Attribute locations shared with the shaders: 0 "a_vertex", 1 "a_normal", 2 "a_color",
	// 3 "a_uv0", 4 "a_uv1", 5 "a_tangent", 6 "a_transform" (a matrix over several locations).
	namespace VertexAttribLocation {
		enum : uint8_t {
			VERTEX = 0,
			NORMAL = 1,
			COLOR = 2,
			UV0 = 3,
			UV1 = 4,
			TANGENT = 5,
			TRANSFORM = 6,
		};
	} // namespace VertexAttribLocation
	extern const char *const VertexAttribLocationNames[7];

	// Number of attributes of a set (bits 0x01, 0x80, 0x02, 0x04, 0x08, 0x20 counted).
	int GetNumAttribsInSet(VertexAttribSet set);
	// Writes the set's bits in vertex order into out (at most maxCount); returns how many.
	int GetAttribsInOrder(VertexAttribSet set, VertexAttrib::Bit *out, int maxCount);
	// Position of attrib within the set's vertex order; -1 when the set lacks it.
	int GetAttribIndexInSet(VertexAttribSet set, VertexAttrib::Bit attrib);
	// Bytes one attribute of the set occupies in a vertex (0 for an unknown bit).
	uint32_t GetAttribSize(VertexAttrib::Bit attrib);

	struct VertexFormatDesc {
		static constexpr int kMaxAttribs = 12;
		static constexpr int kMaxBindings = 4;

		struct Attrib {
			VertexAttribFormat format = VertexAttribFormat::NONE; // NONE ends the list
			uint8_t location = 0; // first location of the attribute
			uint16_t packed = 0; // (byte offset inside the vertex << 4) | binding index

			uint32_t GetOffset() const { return packed >> 4; }
			uint32_t GetBinding() const { return packed & 0xF; }
		};
		struct Binding {
			uint16_t stride = 0; // bytes per vertex of that buffer
			uint8_t enabled = 0; // 1 = the binding is used
			uint8_t rate = 0; // 1 = advances per instance, otherwise per vertex
		};

		enum class ValidateResult {
			Valid = 0,
			InvalidBinding = 1, // an attribute names a binding at or beyond the binding count
			DuplicateLocation = 2, // two attributes cover the same location
		};

		Attrib attribs[kMaxAttribs];
		Binding bindings[kMaxBindings];

		VertexFormatDesc() = default;

		static VertexFormatDesc FromAttribSet(VertexAttribSet set);

		int GetNumAttribs() const;
		int GetNumBindings() const;
		// XXH64 of the 64 bytes, seed 0.
		uint64_t GetHash() const;
		// The verdict and, in bindingCount, the number of leading enabled bindings.
		// A location of 256 or more throws std::out_of_range.
		ValidateResult Validate(int &bindingCount) const;

		bool operator==(const VertexFormatDesc &other) const;
		bool operator!=(const VertexFormatDesc &other) const { return !(*this == other); }
	};
	static_assert(sizeof(VertexFormatDesc) == 64, "VertexFormatDesc is hashed as 64 raw bytes");

} // namespace Graphics
