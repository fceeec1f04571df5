#pragma once
// Terrains made in the tests: a height half joined to a plain test colour half (the real colour
// fractals join them in the game), and bodies built field by field.

#include "core/fixed.h"
#include "galaxy/SystemBody.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainHeightFractal.h"

#include <memory>
#include <string>

namespace TerrainTest {

	class TestColorHalf : virtual public Terrain {
	public:
		explicit TestColorHalf(const SystemBody *body) :
			Terrain(body) {}
		vector3d GetColor(const vector3d &p, double height, const vector3d &norm) const override { return vector3d(height, 0.0, 0.0); }
		const char *GetColorFractalName() const override { return "Test"; }
	};

	template <typename H>
	class TestTerrain final : public TerrainHeightFractal<H>, public TestColorHalf {
	public:
		explicit TestTerrain(const SystemBody *body) :
			Terrain(body), TerrainHeightFractal<H>(body), TestColorHalf(body) {}
		using Terrain::SetFractalDef;
	};

	template <typename H>
	RefCountedPtr<Terrain> Make(const SystemBody &body)
	{
		return RefCountedPtr<Terrain>(new TestTerrain<H>(&body));
	}

	// A rocky planet of about Earth's size and mass.
	inline std::unique_ptr<SystemBody> MakePlanet(uint32_t seed, double seaLevel = 0.3)
	{
		auto body = std::make_unique<SystemBody>(SystemPath(1, -2, 3, 4, 5), nullptr);
		body->name = "Test Planet";
		body->type = SystemBodyType::TYPE_PLANET_TERRESTRIAL;
		body->seed = seed;
		body->radius = fixed(1, 1);
		body->mass = fixed(1, 1);
		body->volatileLiquid = fixed::FromDouble(seaLevel);
		body->volatileIces = fixed(1, 5);
		body->volcanicity = fixed(3, 10);
		body->metallicity = fixed(1, 2);
		body->life = fixed(2, 5);
		return body;
	}

} // namespace TerrainTest
