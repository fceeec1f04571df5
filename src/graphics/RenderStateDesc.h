#pragma once
// The fixed-function state of a material: blending, culling, primitive type, depth and scissor.

#include <cstdint>

namespace Graphics {

	// (source factor, destination factor) for colour and alpha.
	enum class BlendMode : int32_t {
		SOLID = 0, // off
		ADDITIVE = 1, // one, one
		ALPHA = 2, // source alpha, one minus source alpha
		ALPHA_ONE = 3, // source alpha, one
		PREMULTIPLIED = 4, // one, one minus source alpha
		SET_ALPHA = 5, // colour kept (zero, one); alpha from the source colour (source colour, zero)
		DEST_ALPHA = 6, // destination alpha, one minus destination alpha
	};

	// Any value other than BACK and FRONT disables culling.
	enum class CullMode : int32_t {
		BACK = 0,
		FRONT = 1,
		NONE = 2,
	};

	// Numbered as the OpenGL primitive modes.
	enum class PrimitiveType : int32_t {
		POINTS = 0,
		LINES = 1,
		LINE_LOOP = 2,
		LINE_STRIP = 3,
		TRIANGLES = 4,
		TRIANGLE_STRIP = 5,
		TRIANGLE_FAN = 6,
	};

	struct RenderStateDesc {
		BlendMode blendMode = BlendMode::SOLID;
		CullMode cullMode = CullMode::BACK;
		PrimitiveType primitiveType = PrimitiveType::TRIANGLES;
		bool depthTest = true;
		bool depthWrite = true;
		bool scissorTest = false;

		bool operator==(const RenderStateDesc &o) const
		{
			return blendMode == o.blendMode && cullMode == o.cullMode && primitiveType == o.primitiveType &&
				depthTest == o.depthTest && depthWrite == o.depthWrite && scissorTest == o.scissorTest;
		}
		bool operator!=(const RenderStateDesc &o) const { return !(*this == o); }
	};

} // namespace Graphics
