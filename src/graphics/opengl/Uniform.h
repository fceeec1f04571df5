#pragma once
// A uniform location of a GLSL program with a setter per value type; every setter does nothing
// while the location is -1 (the program lacks the uniform).

#include "core/Color.h"
#include "core/matrix3x3.h"
#include "core/matrix4x4.h"
#include "core/vector3.h"

#include <cstdint>

namespace Graphics {
	class Texture;
}

namespace Graphics::OGL {

	class Uniform {
	public:
		Uniform() = default;
		explicit Uniform(int32_t location) :
			m_location(location) {}

		void Init(uint32_t program, const char *name);
		// A uniform block: the block index, bound to binding when found.
		void InitBlock(uint32_t program, const char *name, uint32_t binding);

		void Set(int i);
		void Set(float f);
		void Set(const vector3f &v);
		void Set(const vector3d &v);
		void Set(const Color &c);
		// Four floats in memory order.
		void Set4(const float *v);
		void Set(const matrix3x3f &m);
		void Set(const matrix4x4f &m);
		void Set(Texture *texture, uint32_t unit);

		int32_t GetLocation() const { return m_location; }
		bool IsValid() const { return m_location != -1; }

	private:
		int32_t m_location = -1;
	};

} // namespace Graphics::OGL
