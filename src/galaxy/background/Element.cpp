#include "galaxy/background/Element.h"

#include "graphics/Material.h"

#include <algorithm>

namespace Background {

	Element::~Element() = default;

	void Element::SetIntensity(float v)
	{
		if (!m_material) return;
		// Kept inside a byte: a float outside it has no defined byte value.
		const uint8_t c = uint8_t(std::clamp(v * 255.0f, 0.0f, 255.0f));
		m_material->emissive = Color(c, c, c, 255);
	}

} // namespace Background
