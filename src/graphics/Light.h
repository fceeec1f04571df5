/*
 * Holds one light's settings as a plain value with no link to a renderer; the setters store what
 * they are given, without range checks or normalising.
 */
#pragma once
// A light as the renderer keeps it: directional lights carry a direction in position.

#include "core/Color.h"
#include "core/vector3.h"

#include <cstdint>

namespace Graphics {

	class Light {
	public:
		enum LightType : int32_t {
			LIGHT_POINT = 0,
			LIGHT_SPOT = 1,
			LIGHT_DIRECTIONAL = 2,
		};

		// Gives a white point light of intensity 1 with Color::BLANK as its specular colour.
		Light() = default;
		// Intensity is not a parameter and starts at 1; use SetIntensity afterwards for another
		// value.
		Light(LightType type, const vector3f &position, const Color &diffuse, const Color &specular) :
			m_type(type), m_position(position), m_intensity(1.0f), m_diffuse(diffuse), m_specular(specular) {}

		void SetType(LightType t) { m_type = t; }
		// For a directional light this sets the direction, so changing the type alone reinterprets
		// the stored vector.
		void SetPosition(const vector3f &p) { m_position = p; }
		void SetIntensity(float i) { m_intensity = i; }
		void SetDiffuse(const Color &c) { m_diffuse = c; }
		void SetSpecular(const Color &c) { m_specular = c; }

		LightType GetType() const { return m_type; }
		const vector3f &GetPosition() const { return m_position; }
		float GetIntensity() const { return m_intensity; }
		const Color &GetDiffuse() const { return m_diffuse; }
		const Color &GetSpecular() const { return m_specular; }

	private:
		LightType m_type = LIGHT_POINT;
		vector3f m_position;
		float m_intensity = 1.0f;
		Color m_diffuse = Color::WHITE;
		Color m_specular = Color::BLANK;
	};

} // namespace Graphics
