// The descriptive text and the system-map icon of a body, chosen from its type and parameters.

#include "galaxy/SystemBody.h"

#include "core/Log.h"
#include "lang/Lang.h"

namespace {
	// Callers join the looked-up fragments without adding anything, so spaces between words must
	// come from the language strings.
	const std::string &T(const char *token) { return Lang::GetCore().Get(token); }

	// Tokens of the star types 1..36, in type order.
	const char *const STAR_TOKENS[] = {
		"BROWN_DWARF",
		"WHITE_DWARF",
		"STAR_M",
		"STAR_K",
		"STAR_G",
		"STAR_F",
		"STAR_A",
		"STAR_B",
		"STAR_O",
		"STAR_M_GIANT",
		"STAR_K_GIANT",
		"STAR_G_GIANT",
		"STAR_AF_GIANT",
		"STAR_AF_GIANT",
		"STAR_B_GIANT",
		"STAR_O_GIANT",
		"STAR_M_SUPER_GIANT",
		"STAR_K_SUPER_GIANT",
		"STAR_G_SUPER_GIANT",
		"STAR_AF_SUPER_GIANT",
		"STAR_AF_SUPER_GIANT",
		"STAR_B_SUPER_GIANT",
		"STAR_O_SUPER_GIANT",
		"STAR_M_HYPER_GIANT",
		"STAR_K_HYPER_GIANT",
		"STAR_G_HYPER_GIANT",
		"STAR_AF_HYPER_GIANT",
		"STAR_AF_HYPER_GIANT",
		"STAR_B_HYPER_GIANT",
		"STAR_O_HYPER_GIANT",
		"STAR_M_WF",
		"STAR_B_WF",
		"STAR_O_WF",
		"STAR_S_BH",
		"STAR_IM_BH",
		"STAR_SM_BH",
	};
	// Lookups use type - TYPE_STAR_MIN as the index, so a new star type needs an entry at the
	// matching place. The check covers the count, not the order.
	static_assert(sizeof(STAR_TOKENS) / sizeof(STAR_TOKENS[0]) == 36);

	// Works on its own copy, leaving the language table untouched. Text that starts with a
	// non-ASCII character comes back unchanged.
	std::string Capitalised(std::string s)
	{
		if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
			s[0] = char(s[0] - 'a' + 'A'); // C-locale upper case: ASCII letters only
		return s;
	}

	fixed F(int64_t num, int64_t den) { return fixed(num, den); }
} // namespace

// Stars, starports and gas giants get one fixed phrase. Rocky bodies get a sentence built from
// left to right: size, volcanism, surface, atmosphere, life. Each part is appended to s, so the
// order of the blocks is the word order.
std::string SystemBody::GetAstroDescription() const
{
	if (type >= TYPE_STAR_MIN && type <= TYPE_STAR_MAX)
		return Capitalised(T(STAR_TOKENS[type - TYPE_STAR_MIN]));
	switch (type) {
	case TYPE_STARPORT_ORBITAL: return Capitalised(T("ORBITAL_STARPORT"));
	case TYPE_STARPORT_SURFACE: return Capitalised(T("STARPORT"));
	case TYPE_PLANET_GAS_GIANT:
		// Limits are in earth masses and include their upper end: exactly 300 is still medium.
		if (mass <= fixed::FromInt(80)) return Capitalised(T("SMALL_GAS_GIANT"));
		if (mass <= fixed::FromInt(300)) return Capitalised(T("MEDIUM_GAS_GIANT"));
		if (mass <= fixed::FromInt(800)) return Capitalised(T("LARGE_GAS_GIANT"));
		return Capitalised(T("VERY_LARGE_GAS_GIANT"));
	case TYPE_PLANET_ASTEROID:
	case TYPE_PLANET_TERRESTRIAL: break;
	// Gravpoints end up here, as do values outside the enum.
	default:
		Log::LogPrintf(Log::Severity::Info, "Warning: Invalid Astro Body Description found.\n");
		return Capitalised(T("UNKNOWN"));
	}

	// Only the direct parent counts: a body under a gravpoint is not a moon, even if that
	// gravpoint circles a planet.
	const bool isMoon = m_parent &&
		(m_parent->type == TYPE_PLANET_GAS_GIANT || m_parent->type == TYPE_PLANET_TERRESTRIAL);
	if (type == TYPE_PLANET_ASTEROID)
		return isMoon ? T("TINY") + T("ROCKY_MOON") : T("ASTEROID");

	std::string s;
	bool dwarf = false;
	// First match wins, from heavy to light. At 0.012 earth masses and below, a moon is tiny,
	// while a planet becomes a dwarf without a size word, or simply an asteroid from 1/12000 down.
	// A mass of 0.005 thus gives a tiny moon or a dwarf planet.
	if (mass > F(2, 1)) s = T("MASSIVE");
	else if (mass > F(3, 2)) s = T("LARGE");
	else if (mass > F(1, 2)) s = T("MEDIUM");
	else if (mass > F(12, 1000)) s = T("SMALL");
	else if (isMoon) s = T("TINY");
	else if (mass <= F(1, 12000)) return T("ASTEROID");
	else dwarf = true;

	if (volcanicity > F(7, 10))
		s += s.empty() ? T("HIGHLY_VOLCANIC") : T("COMMA_HIGHLY_VOLCANIC");

	const fixed lq = volatileLiquid, ic = volatileIces;
	const bool cold = averageTemp < 273;
	// Mostly covered worlds: the larger share picks the wording. Liquid 0.3 and ice 0.6 give an
	// ice world below 273 K and a rocky planet from there on; equal shares count as liquid.
	if (lq + ic > F(4, 5)) {
		if (lq < ic) {
			if (isMoon) s += cold ? T("ICE_MOON") : T("ROCKY_MOON");
			else if (dwarf) s += cold ? T("ICE_DWARF_PLANET") : T("DWARF_PLANET_TERRESTRIAL");
			else s += cold ? T("ICE_WORLD") : T("ROCKY_PLANET");
		} else {
			if (isMoon) s += cold ? T("ICE_MOON") : T("OCEANICMOON");
			else if (dwarf) s += cold ? T("DWARF_PLANET_MOSTLY_COVERED_IN_ICE") : T("DWARF_PLANET_CONTAINING_LIQUID_WATER");
			else s += cold ? T("ICE_WORLD") : T("OCEANICWORLD");
		}
	} else if (isMoon && lq > F(2, 5)) {
		// Here the ice wording still applies at 273 K, one kelvin further than with the cold flag
		// above.
		s += averageTemp < 274 ? T("MOON_WITH_SOME_ICE") : T("MOON_CONTAINING_LIQUID_WATER");
	} else if (lq <= F(2, 5)) {
		if (isMoon) s += lq > F(1, 5) ? T("ROCKY_MOON_CONTAINING_SOME_LIQUIDS") : T("ROCKY_MOON");
		else if (dwarf) s += lq > F(1, 5) ? T("DWARF_PLANET_CONTAINING_SOME_LIQUIDS") : T("DWARF_PLANET_TERRESTRIAL");
		else s += lq > F(1, 5) ? T("ROCKY_PLANET_CONTAINING_COME_LIQUIDS") : T("ROCKY_PLANET");
	} else {
		// Left for planets with more than 0.4 liquid but at most 0.8 liquid and ice together.
		// Dwarfs get the same planet wording here.
		s += averageTemp < 274 ? T("PLANET_WITH_SOME_ICE") : T("PLANET_CONTAINING_LIQUID_WATER");
	}

	const fixed d = atmosDensity, o = atmosOxidizing;
	if (d < F(1, 100)) {
		s += T("WITH_NO_SIGNIFICANT_ATMOSPHERE");
	} else {
		// Stays null for ordinary densities from 0.2 up to 2 kg/m³, which are described without an
		// adjective.
		const char *word = nullptr;
		if (d < F(1, 10)) word = "TENUOUS";
		else if (d < F(1, 5)) word = "THIN";
		else if (d < F(2, 1)) word = nullptr;
		else if (d < F(20, 1)) word = "THICK";
		else word = "VERY_DENSE";

		// Index into both tables below, picked from the highest oxidizing share down: 0.5 gives 4,
		// the H entry. Shares up to 0.1 give 7, which leaves 8 for those above 0.1 and up to 0.15.
		int gas;
		if (o > F(95, 100)) gas = 0;
		else if (o > F(7, 10)) gas = 1;
		else if (o > F(65, 100)) gas = 2;
		else if (o > F(55, 100)) gas = 3;
		else if (o > F(3, 10)) gas = 4;
		else if (o > F(1, 5)) gas = 5;
		else if (o > F(15, 100)) gas = 6;
		else if (o <= F(1, 10)) gas = 7;
		else gas = 8;
		// The two tables must list the gases in the same order, since one index serves both.
		static const char *const PLAIN[] = { "O2_ATMOSPHERE", "CO2_ATMOSPHERE", "CO_ATMOSPHERE", "CH4_ATMOSPHERE",
			"H_ATMOSPHERE", "HE_ATMOSPHERE", "AR_ATMOSPHERE", "N_ATMOSPHERE", "S_ATMOSPHERE" };
		static const char *const WITH_ARTICLE[] = { "AN_O2_ATMOSPHERE", "A_CO2_ATMOSPHERE", "A_CO_ATMOSPHERE",
			"A_CH4_ATMOSPHERE", "A_H_ATMOSPHERE", "A_HE_ATMOSPHERE", "AN_AR_ATMOSPHERE", "A_N_ATMOSPHERE",
			"A_S_ATMOSPHERE" };
		s += T("WITH");
		// With an adjective the plain gas name follows it; without one, the form that carries its
		// own article is needed.
		if (word)
			s += T(word) + T(PLAIN[gas]);
		else
			s += T(WITH_ARTICLE[gas]);
	}

	// Zero life adds nothing, so the sentence then ends with the atmosphere.
	if (life > F(1, 2)) s += T("AND_HIGHLY_COMPLEX_ECOSYSTEM");
	else if (life > F(1, 10)) s += T("AND_INDIGENOUS_PLANT_LIFE");
	else if (life > fixed()) s += T("AND_INDIGENOUS_MICROBIAL_LIFE");

	return Capitalised(s);
}

namespace {
	// First match wins, so the order sets the priority: a very wet surface, then life, small size,
	// desert, ice or water, gas, and last volcanism. A dwarf with more than 0.1 life therefore
	// shows a life icon.
	const char *TerrestrialIcon(const SystemBodyData &b)
	{
		const fixed lq = b.volatileLiquid, ic = b.volatileIces, g = b.atmosDensity, o = b.atmosOxidizing,
					li = b.life, v = b.volcanicity, m = b.mass;
		const int32_t t = b.averageTemp;

		if (lq > F(7, 10))
			return t > 250 ? "icons/object_planet_water.png" : "icons/object_planet_ice.png";

		// The life ladder by gas density, entered at a step chosen by the amount of life.
		auto ladder = [&](int step) -> const char * {
			// A higher step skips the denser rungs rather than failing them. Life 0.65 enters at
			// step 3, so density 0.47 gives life8, although it would have met the 0.45 of life7.
			if (step <= 1 && g > F(1, 2)) return "icons/object_planet_life6.png";
			if (step <= 2 && g > F(45, 100)) return "icons/object_planet_life7.png";
			if (step <= 3 && g > F(2, 5)) return "icons/object_planet_life8.png";
			if (step <= 4 && g > F(3, 10)) return "icons/object_planet_life4.png";
			if (step <= 5 && g > F(1, 5)) return "icons/object_planet_life5.png";
			return "icons/object_planet_life3.png";
		};
		// Above 0.9 life, only a density over 0.6 earns the special icon; thinner air is handled
		// as for life above 0.8.
		if (li > F(9, 10)) return g > F(3, 5) ? "icons/object_planet_life.png" : ladder(1);
		if (li > F(4, 5)) return ladder(1);
		if (li > F(7, 10)) return ladder(2);
		if (li > F(3, 5)) return ladder(3);
		if (li > F(1, 2)) return ladder(4);
		if (li > F(2, 5)) return ladder(5);
		// Life of 0.1 or less has no influence on the icon, and the checks below decide.
		if (li > F(1, 10)) return g > F(1, 5) ? "icons/object_planet_life2.png" : "icons/object_planet_life3.png";

		if (m < F(1, 100)) return "icons/object_planet_dwarf.png";
		if (m < F(1, 10)) return "icons/object_planet_small.png";
		// Tested before ice, so a world with little liquid and density above 0.2 shows as desert
		// even when ice covers much of it.
		if (lq < F(1, 10) && g > F(1, 5)) return "icons/object_planet_desert.png";
		if (lq + ic > F(3, 5)) {
			if (ic > lq) {
				// An ice-dominated world at 250 K or more falls through to the gas checks, whereas
				// the liquid-dominated branch always returns.
				if (t < 250) return "icons/object_planet_ice.png";
			} else {
				return t > 250 ? "icons/object_planet_water.png" : "icons/object_planet_ice.png";
			}
		}
		// Density above 0.5 splits on the oxidizing share, then on temperature. In the CO2 group,
		// liquid decides between 250 and 300 K: 0.35 at 280 K gives co2_4.
		if (g > F(1, 2)) {
			if (o >= F(1, 2)) {
				if (t > 300) return "icons/object_planet_co2_2.png";
				if (t <= 250) return "icons/object_planet_co2.png";
				return lq > F(3, 10) ? "icons/object_planet_co2_4.png" : "icons/object_planet_co2_3.png";
			}
			if (t > 300) return "icons/object_planet_methane3.png";
			if (t > 250) return "icons/object_planet_methane2.png";
			return "icons/object_planet_methane.png";
		}
		// Density is at most 0.5 from here on; wet bodies with thin air use the ice icon at any
		// temperature.
		if (lq > F(1, 10) && g < F(1, 10)) return "icons/object_planet_ice.png";
		return v > F(7, 10) ? "icons/object_planet_volcanic.png" : "icons/object_planet_small.png";
	}
} // namespace

// Returns pointers to string literals, which stay valid for the whole run and must not be freed.
const char *SystemBody::GetIcon() const
{
	static const char *const STAR_ICONS[] = {
		"icons/object_brown_dwarf.png",
		"icons/object_white_dwarf.png",
		"icons/object_star_m.png",
		"icons/object_star_k.png",
		"icons/object_star_g.png",
		"icons/object_star_f.png",
		"icons/object_star_a.png",
		"icons/object_star_b.png",
		"icons/object_star_b.png",
		"icons/object_star_m_giant.png",
		"icons/object_star_k_giant.png",
		"icons/object_star_g_giant.png",
		"icons/object_star_f_giant.png",
		"icons/object_star_a_giant.png",
		"icons/object_star_b_giant.png",
		"icons/object_star_o.png",
		"icons/object_star_m_super_giant.png",
		"icons/object_star_k_super_giant.png",
		"icons/object_star_g_super_giant.png",
		"icons/object_star_g_super_giant.png",
		"icons/object_star_a_super_giant.png",
		"icons/object_star_b_super_giant.png",
		"icons/object_star_b_super_giant.png",
		"icons/object_star_m_hyper_giant.png",
		"icons/object_star_k_hyper_giant.png",
		"icons/object_star_g_hyper_giant.png",
		"icons/object_star_f_hyper_giant.png",
		"icons/object_star_a_hyper_giant.png",
		"icons/object_star_b_hyper_giant.png",
		"icons/object_star_b_hyper_giant.png",
		"icons/object_star_m_wf.png",
		"icons/object_star_b_wf.png",
		"icons/object_star_o_wf.png",
		"icons/object_star_bh.png",
		"icons/object_star_smbh.png",
		"icons/object_star_smbh.png",
	};
	// Same indexing as STAR_TOKENS, so both tables need an entry when a star type is added.
	static_assert(sizeof(STAR_ICONS) / sizeof(STAR_ICONS[0]) == 36);

	if (type >= TYPE_STAR_MIN && type <= TYPE_STAR_MAX)
		return STAR_ICONS[type - TYPE_STAR_MIN];
	switch (type) {
	case TYPE_PLANET_GAS_GIANT: {
		// The mass limits match those in GetAstroDescription, except that the icons make no
		// further step at 800.
		const bool hot = averageTemp > 1000;
		if (mass > fixed::FromInt(300))
			return hot ? "icons/object_planet_large_gas_giant_hot.png" : "icons/object_planet_large_gas_giant.png";
		if (mass > fixed::FromInt(80))
			return hot ? "icons/object_planet_medium_gas_giant_hot.png" : "icons/object_planet_medium_gas_giant.png";
		return hot ? "icons/object_planet_small_gas_giant_hot.png" : "icons/object_planet_small_gas_giant.png";
	}
	case TYPE_PLANET_ASTEROID: return "icons/object_planet_asteroid.png";
	case TYPE_PLANET_TERRESTRIAL: return TerrestrialIcon(*this);
	case TYPE_STARPORT_ORBITAL: return "icons/object_orbital_starport.png";
	// A gravpoint has no icon and comes here too, so callers must handle null.
	default:
		Log::LogPrintf(Log::Severity::Info, "Warning: Invalid body icon.\n");
		return nullptr;
	}
}
