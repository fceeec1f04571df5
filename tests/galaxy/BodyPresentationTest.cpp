/*
 * Checks the texts and icons that stars, planets, moons and small bodies give, and the rows of the
 * government table. The fixture builds a system with a G star as root; tests hang further bodies
 * on it, overwrite their fields and ask again, so what is tested is the answer for the current
 * field values. Expected texts are joined from language tokens in the order the description should
 * use them, which keeps the tests free of the wording. Many values sit at or just beside a
 * threshold, so a changed comparison shows up as a wrong text or icon.
 */
#include "galaxy/Galaxy.h"
#include "galaxy/Polit.h"
#include "galaxy/StarSystem.h"

#include "support/GalaxyTestEnv.h"
#include "core/Random.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using BT = SystemBodyType;

namespace {
	std::string T(const char *token) { return Lang::GetCore().Get(token); }
	// Raises only a first letter in a to z; an empty string, a digit or a multi-byte character
	// passes through unchanged. Expected texts need it because their first token may be stored in
	// lower case.
	std::string Cap(std::string s)
	{
		if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
			s[0] = char(s[0] - 'a' + 'A');
		return s;
	}
	// The quotient n/d in fixed point, so F(96, 100) is 0.96 and F(80) is 80.
	fixed F(int64_t n, int64_t d = 1) { return fixed(n, d); }

	class Presentation : public ::testing::Test {
	protected:
		void SetUp() override
		{
			GalaxyTest::EnsureEnv();
			star = system->NewBody();
			star->type = BT::TYPE_STAR_G;
			system->SetRootBody(star);
		}
		// Links the new body both ways. The parent matters to the texts: the same type reads as a
		// moon under a planet and as a planet under the star.
		SystemBody *Make(BT::BodyType type, SystemBody *parent)
		{
			SystemBody *b = system->NewBody();
			b->type = type;
			b->SetParent(parent);
			parent->AddChild(b);
			return b;
		}
		// Must stay declared before system: members are initialised in declaration order, and the
		// initialiser of system passes rng to the constructor.
		Random rng;
		RefCountedPtr<StarSystem::GeneratorAPI> system { new StarSystem::GeneratorAPI(SystemPath(0, 0, 0, 0), nullptr, nullptr, rng) };
		SystemBody *star = nullptr;
	};
} // namespace

TEST_F(Presentation, DescriptionsOfStarsGiantsAndSmallBodies)
{
	EXPECT_EQ(star->GetAstroDescription(), Cap(T("STAR_G")));
	// The text token is shared between the A and F classes, so it is not the type's own name.
	star->type = BT::TYPE_STAR_A_HYPER_GIANT;
	EXPECT_EQ(star->GetAstroDescription(), Cap(T("STAR_AF_HYPER_GIANT")));
	star->type = BT::TYPE_STAR_SM_BH;
	EXPECT_EQ(star->GetAstroDescription(), Cap(T("STAR_SM_BH")));
	// The bodies made below hang on this star, so it goes back to a plain G star first.
	star->type = BT::TYPE_STAR_G;

	SystemBody *giant = Make(BT::TYPE_PLANET_GAS_GIANT, star);
	// A mass of exactly 80 still counts as small.
	giant->mass = F(80);
	EXPECT_EQ(giant->GetAstroDescription(), Cap(T("SMALL_GAS_GIANT")));
	EXPECT_EQ(std::string(giant->GetIcon()), "icons/object_planet_small_gas_giant.png");
	// One raw unit is the smallest step a fixed can take, so this is the first mass above 80 and
	// must already read as medium.
	giant->mass.v += 1;
	EXPECT_EQ(giant->GetAstroDescription(), Cap(T("MEDIUM_GAS_GIANT")));
	EXPECT_EQ(std::string(giant->GetIcon()), "icons/object_planet_medium_gas_giant.png");
	// Text and icon divide the giants differently: 801 is very large in the text but shows the
	// large icon, in its hot form at a temperature of 1001.
	giant->mass = F(801);
	giant->averageTemp = 1001;
	EXPECT_EQ(giant->GetAstroDescription(), Cap(T("VERY_LARGE_GAS_GIANT")));
	EXPECT_EQ(std::string(giant->GetIcon()), "icons/object_planet_large_gas_giant_hot.png");

	// Asteroids round a planet are tiny moons; the two asteroid texts are not capitalised.
	SystemBody *terra = Make(BT::TYPE_PLANET_TERRESTRIAL, star);
	SystemBody *rockMoon = Make(BT::TYPE_PLANET_ASTEROID, terra);
	EXPECT_EQ(rockMoon->GetAstroDescription(), T("TINY") + T("ROCKY_MOON"));
	EXPECT_EQ(Make(BT::TYPE_PLANET_ASTEROID, star)->GetAstroDescription(), T("ASTEROID"));
	SystemBody *pebble = Make(BT::TYPE_PLANET_TERRESTRIAL, star);
	// At this mass a body of terrestrial type is described as an asteroid, so the mass overrides
	// the type.
	pebble->mass = F(1, 12000);
	EXPECT_EQ(pebble->GetAstroDescription(), T("ASTEROID"));
}

TEST_F(Presentation, TerrestrialDescriptionIsComposed)
{
	SystemBody *p = Make(BT::TYPE_PLANET_TERRESTRIAL, star);
	struct Case {
		// Rows fill these fields by position, in another order than the Case of the icon test
		// below: mass and volcanicity come first here and near the end there.
		fixed mass, volcanicity, liquid, ices, density, oxidizing, life;
		int32_t temp;
		std::string expected;
	};
	// In the first row mass 1 gives the size word, half liquid and half ices give the ocean world,
	// and 0.96 oxidizing gives oxygen. Its density of 1 adds no thickness word, whereas 3 adds
	// thick and 0.19 adds thin. The life of one raw unit in the fourth row shows that anything
	// above zero counts as microbes.
	const Case cases[] = {
		{ F(1), F(0), F(1, 2), F(1, 2), F(1), F(96, 100), F(3, 5), 290,
			Cap(T("MEDIUM") + T("OCEANICWORLD") + T("WITH") + T("AN_O2_ATMOSPHERE") + T("AND_HIGHLY_COMPLEX_ECOSYSTEM")) },
		{ F(3), F(8, 10), F(0), F(0), F(3), F(8, 10), F(0), 500,
			Cap(T("MASSIVE") + T("COMMA_HIGHLY_VOLCANIC") + T("ROCKY_PLANET") + T("WITH") + T("THICK") + T("CO2_ATMOSPHERE")) },
		// A dwarf planet has no size word, so the volcanic word starts the text.
		{ F(1, 100), F(8, 10), F(0), F(9, 10), F(0), F(0), F(0), 100,
			Cap(T("HIGHLY_VOLCANIC") + T("ICE_DWARF_PLANET") + T("WITH_NO_SIGNIFICANT_ATMOSPHERE")) },
		// Exactly 1/100 of gas already makes a tenuous atmosphere.
		{ F(1), F(0), F(1, 2), F(0), F(1, 100), F(1, 10), fixed::FromRaw(1), 273,
			Cap(T("MEDIUM") + T("PLANET_WITH_SOME_ICE") + T("WITH") + T("TENUOUS") + T("N_ATMOSPHERE") + T("AND_INDIGENOUS_MICROBIAL_LIFE")) },
		{ F(1), F(0), F(3, 10), F(0), F(19, 100), F(12, 100), F(2, 10), 300,
			Cap(T("MEDIUM") + T("ROCKY_PLANET_CONTAINING_COME_LIQUIDS") + T("WITH") + T("THIN") + T("S_ATMOSPHERE") + T("AND_INDIGENOUS_PLANT_LIFE")) },
	};
	// One body serves all rows, so each row sets all eight fields; a field left out would carry
	// over from the row before.
	for (const Case &c : cases) {
		p->mass = c.mass;
		p->volcanicity = c.volcanicity;
		p->volatileLiquid = c.liquid;
		p->volatileIces = c.ices;
		p->atmosDensity = c.density;
		p->atmosOxidizing = c.oxidizing;
		p->life = c.life;
		p->averageTemp = c.temp;
		EXPECT_EQ(p->GetAstroDescription(), c.expected) << &c - cases;
	}

	SystemBody *moon = Make(BT::TYPE_PLANET_TERRESTRIAL, p);
	// The mass of 1/100 that made a dwarf planet above gets the size word tiny on a moon.
	moon->mass = F(1, 100);
	moon->volatileLiquid = F(1, 2);
	moon->averageTemp = 300;
	EXPECT_EQ(moon->GetAstroDescription(), Cap(T("TINY") + T("MOON_CONTAINING_LIQUID_WATER") + T("WITH_NO_SIGNIFICANT_ATMOSPHERE")));
}

TEST_F(Presentation, TerrestrialIcons)
{
	SystemBody *p = Make(BT::TYPE_PLANET_TERRESTRIAL, star);
	struct Case {
		fixed liquid, ices, gas, oxidizing, life, mass, volcanicity;
		int32_t temp;
		const char *icon;
	};
	// Neighbouring rows often differ in what decides the icon: 251 degrees keeps the water icon
	// and 250 turns it to ice. With life at 0.95, gas at 0.7 gives the full life icon but 0.46
	// only life7.
	const Case cases[] = {
		{ F(8, 10), F(0), F(0), F(0), F(0), F(1), F(0), 251, "icons/object_planet_water.png" },
		{ F(8, 10), F(0), F(0), F(0), F(0), F(1), F(0), 250, "icons/object_planet_ice.png" },
		// Life above 9/10 with gas above 3/5 wins whatever the liquids below 7/10.
		{ F(6, 10), F(3, 10), F(7, 10), F(0), F(95, 100), F(1), F(0), 300, "icons/object_planet_life.png" },
		{ F(0), F(0), F(46, 100), F(0), F(95, 100), F(1), F(0), 300, "icons/object_planet_life7.png" },
		{ F(0), F(0), F(6, 10), F(0), F(75, 100), F(1), F(0), 300, "icons/object_planet_life7.png" },
		{ F(0), F(0), F(1, 10), F(0), F(45, 100), F(1), F(0), 300, "icons/object_planet_life3.png" },
		{ F(0), F(0), F(3, 10), F(0), F(2, 10), F(1), F(0), 300, "icons/object_planet_life2.png" },
		{ F(0), F(0), F(0), F(0), F(0), F(9, 1000), F(0), 300, "icons/object_planet_dwarf.png" },
		{ F(0), F(0), F(3, 10), F(0), F(0), F(1), F(0), 300, "icons/object_planet_desert.png" },
		{ F(2, 10), F(5, 10), F(0), F(0), F(0), F(1), F(0), 200, "icons/object_planet_ice.png" },
		{ F(2, 10), F(5, 10), F(6, 10), F(6, 10), F(0), F(1), F(0), 270, "icons/object_planet_co2_3.png" },
		{ F(2, 10), F(1, 10), F(6, 10), F(4, 10), F(0), F(1), F(0), 310, "icons/object_planet_methane3.png" },
		{ F(2, 10), F(1, 10), F(0), F(0), F(0), F(1), F(0), 300, "icons/object_planet_ice.png" },
		{ F(0), F(0), F(15, 100), F(0), F(0), F(1), F(8, 10), 300, "icons/object_planet_volcanic.png" },
	};
	for (const Case &c : cases) {
		p->volatileLiquid = c.liquid;
		p->volatileIces = c.ices;
		p->atmosDensity = c.gas;
		p->atmosOxidizing = c.oxidizing;
		p->life = c.life;
		p->mass = c.mass;
		p->volcanicity = c.volcanicity;
		p->averageTemp = c.temp;
		// A null icon counts as a mismatch here, and the streamed pointer difference is the index
		// of the failing row.
		EXPECT_STREQ(p->GetIcon(), c.icon) << &c - cases;
	}
}

TEST_F(Presentation, StarIconsAndBodiesWithoutOne)
{
	// File names do not follow the types one to one: an O star shows the B icon, while the O icon
	// belongs to the O giant.
	const std::pair<BT::BodyType, const char *> icons[] = {
		{ BT::TYPE_STAR_O, "icons/object_star_b.png" },
		{ BT::TYPE_STAR_O_GIANT, "icons/object_star_o.png" },
		{ BT::TYPE_STAR_F_SUPER_GIANT, "icons/object_star_g_super_giant.png" },
		{ BT::TYPE_STAR_IM_BH, "icons/object_star_smbh.png" },
		{ BT::TYPE_STARPORT_ORBITAL, "icons/object_orbital_starport.png" },
	};
	for (const auto &[type, icon] : icons) {
		star->type = type;
		EXPECT_STREQ(star->GetIcon(), icon) << type;
	}
	TestSupport::LogCapture log;
	for (BT::BodyType type : { BT::TYPE_GRAVPOINT, BT::TYPE_STARPORT_SURFACE, BT::BodyType(42) }) {
		star->type = type;
		EXPECT_EQ(star->GetIcon(), nullptr);
	}
	// Each of the three types above must give null and log its own warning.
	EXPECT_EQ(log.Count("Warning: Invalid body icon."), 3);
	star->type = BT::TYPE_GRAVPOINT;
	EXPECT_EQ(star->GetAstroDescription(), Cap(T("UNKNOWN")));
	EXPECT_EQ(log.Count("Warning: Invalid Astro Body Description found."), 1);
}

// Does not use the fixture, so it has to set up the environment itself.
TEST(Polit, GovernmentRows)
{
	GalaxyTest::EnsureEnv();
	// The invalid government has a row of its own, with a literal text instead of a language
	// token.
	EXPECT_EQ(Polit::GetGovernmentDesc(GOV_INVALID), "<invalid turd>");
	EXPECT_EQ(Polit::GetEconomicDesc(GOV_INVALID), T("NO_ESTABLISHED_ORDER"));
	EXPECT_EQ(Polit::GetGovernmentDesc(GOV_CISLIBDEM), Polit::GetGovernmentDesc(GOV_LIBDEM));
	EXPECT_EQ(Polit::GetGovernmentDesc(GOV_CISLIBDEM), T("LIBERAL_DEMOCRACY"));
	for (PolitGovType t : { GOV_EARTHMILDICT, GOV_MILDICT1, GOV_MILDICT2, GOV_EMPIREMILDICT })
		EXPECT_EQ(Polit::GetGovernmentDesc(t), T("MILITARY_DICTATORSHIP"));
	EXPECT_EQ(Polit::GetEconomicDesc(GOV_MILDICT1), T("CAPITALIST"));
	EXPECT_EQ(Polit::GetEconomicDesc(GOV_MILDICT2), T("MIXED_ECONOMY"));
	// Raw values count in units of 1/2^32 and are cut off, not rounded: 0.4 is 1717986918.4 units
	// and is held as 1717986918. The others below are 0.25, 0.3, 0.45 and 0.9.
	EXPECT_EQ(Polit::GetBaseLawlessness(GOV_EARTHMILDICT).v, 1717986918);
	EXPECT_EQ(Polit::GetBaseLawlessness(GOV_MILDICT1).v, 1073741824);
	EXPECT_EQ(Polit::GetBaseLawlessness(GOV_EARTHCOLONIAL).v, 1288490188);
	EXPECT_EQ(Polit::GetBaseLawlessness(GOV_PLUTOCRATIC).v, 1932735283);
	EXPECT_EQ(Polit::GetEconomicDesc(GOV_PLUTOCRATIC), T("HARD_CAPITALIST"));
	EXPECT_EQ(Polit::GetBaseLawlessness(GOV_DISORDER).v, 3865470566);
	EXPECT_STREQ(EnumNameTable::GetString("PolitGovType", GOV_DISORDER), "DISORDER");
	// The invalid value has a row in the government table but no name in the enum table, so the
	// lookup gives null.
	EXPECT_EQ(EnumNameTable::GetString("PolitGovType", GOV_INVALID), nullptr);
}
