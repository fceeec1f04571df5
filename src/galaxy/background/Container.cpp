#include "galaxy/background/Container.h"

#include "graphics/Material.h"
#include "graphics/Renderer.h"

#include <algorithm>

namespace Background {

	Container::Container(Graphics::Renderer *renderer, Random &rand) :
		m_renderer(renderer),
		m_milkyWay(renderer),
		m_starField(renderer),
		m_skyBox(renderer)
	{
		m_skyBox.LoadCubeMap(rand);
	}

	Container::~Container() = default;

	void Container::Draw(const matrix4x4d &transform)
	{
		const matrix4x4f t(transform);
		m_renderer->SetTransform(t);
		if ((m_drawFlags & DRAW_SKYBOX) && m_skyBox.GetTexture()) m_skyBox.Draw();
		if (m_drawFlags & DRAW_MILKY) m_milkyWay.Draw();
		if (m_drawFlags & DRAW_STARS) {
			// The galaxy's disc plane (x, y) becomes the view's z-x plane: (x, y, z) is placed at (y, z, x).
			matrix4x4f permute = matrix4x4f::Identity();
			permute[0] = 0.0f, permute[1] = 0.0f, permute[2] = 1.0f; // x goes to z
			permute[4] = 1.0f, permute[5] = 0.0f, permute[6] = 0.0f; // y goes to x
			permute[8] = 0.0f, permute[9] = 1.0f, permute[10] = 0.0f; // z goes to y
			m_renderer->SetTransform(t * permute);
			m_starField.Draw();
		}
	}

	void Container::SetIntensity(float intensity)
	{
		const uint8_t c = uint8_t(std::clamp(intensity, 0.0f, 1.0f) * 255.0f);
		const Color grey(c, c, c, 255);
		for (Graphics::Material *m : { m_skyBox.GetMaterial(), m_starField.GetMaterial(), m_milkyWay.GetMaterial() })
			if (m) m->emissive = grey;
	}

} // namespace Background
