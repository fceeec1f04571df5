#pragma once
// Small star systems built in code for the system map's tests, without a galaxy.

#include "support/GalaxyTestEnv.h"
#include "core/Random.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"

namespace MapTest {

	using BT = SystemBodyType;

	class SystemBuilder {
	public:
		SystemBuilder() { GalaxyTest::EnsureEnv(); }

		SystemBody *Add(BT::BodyType type, SystemBody *parent, fixed radius, fixed mass, fixed semiMajorAxis = fixed(),
			fixed eccentricity = fixed())
		{
			SystemBody *b = system->NewBody();
			b->type = type;
			b->name = "body" + std::to_string(system->GetNumBodies());
			b->radius = radius;
			b->mass = mass;
			b->semiMajorAxis = semiMajorAxis;
			b->eccentricity = eccentricity;
			if (parent) {
				b->SetParent(parent);
				parent->AddChild(b);
			} else {
				system->SetRootBody(b);
			}
			b->SetOrbitFromParameters();
			return b;
		}

		Random rng;
		RefCountedPtr<StarSystem::GeneratorAPI> system { new StarSystem::GeneratorAPI(SystemPath(0, 0, 0, 0), nullptr, nullptr, rng) };
	};

	// A star of the given radius (solar radii) with a planet at 2 AU on a circular orbit, the
	// planet with a moon and a surface starport.
	struct SunAndPlanet {
		SystemBuilder b;
		SystemBody *star, *planet, *moon, *port;
		explicit SunAndPlanet(int starRadius = 1)
		{
			star = b.Add(BT::TYPE_STAR_G, nullptr, fixed(starRadius, 1), fixed(1, 1));
			planet = b.Add(BT::TYPE_PLANET_TERRESTRIAL, star, fixed(1, 1), fixed(1, 1), fixed(2, 1));
			moon = b.Add(BT::TYPE_PLANET_TERRESTRIAL, planet, fixed(1, 4), fixed(1, 80), fixed(1, 400));
			port = b.Add(BT::TYPE_STARPORT_SURFACE, planet, fixed(), fixed());
		}
	};

} // namespace MapTest
