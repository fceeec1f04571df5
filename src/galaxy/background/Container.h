#pragma once
// What every 3-D view draws behind the world: the skybox, the galaxy band and the starfield, with
// flags choosing which of them are drawn. Its owner (a Space, the intro, an editor viewport) holds
// it alone; the system map borrows it.

#include "core/matrix4x4.h"
#include "galaxy/background/GalaxyBand.h"
#include "galaxy/background/Skybox.h"
#include "galaxy/background/Starfield.h"

#include <cstdint>

class Random;

namespace Background {

	class Container {
	public:
		enum DrawFlags : uint32_t {
			DRAW_STARS = 1,
			DRAW_MILKY = 2,
			DRAW_SKYBOX = 4,
		};

		// No stars yet (Starfield::Fill adds them); the skybox's cube map is drawn from rand.
		Container(Graphics::Renderer *renderer, Random &rand);
		~Container();
		Container(const Container &) = delete;
		Container &operator=(const Container &) = delete;

		// Draws with the renderer's current projection; transform is the view's rotation.
		void Draw(const matrix4x4d &transform);
		// Clamped to [0, 1]: the skybox, star and band materials' emissive grey.
		void SetIntensity(float intensity);
		void SetDrawFlags(uint32_t flags) { m_drawFlags = flags; }
		uint32_t GetDrawFlags() const { return m_drawFlags; }

		Skybox &GetSkybox() { return m_skyBox; }
		GalaxyBand &GetGalaxyBand() { return m_milkyWay; }
		Starfield &GetStarfield() { return m_starField; }

	private:
		Graphics::Renderer *m_renderer;
		GalaxyBand m_milkyWay;
		Starfield m_starField;
		Skybox m_skyBox;
		uint32_t m_drawFlags = DRAW_STARS | DRAW_SKYBOX;
	};

} // namespace Background
