/*
 * Gives Lua scripts developer functions that gather statistics over a cube of sectors and move the
 * camera. The galaxy and the camera are reached through the shared hooks, which must be set before
 * a script calls in; without them the functions raise a Lua error. For statistics, the binding
 * checks its arguments, then GalaxyStats hands each system to the processors named by the script
 * and joins their reports in the order they were named.
 */
#include "lua/LuaDev.h"

#include "lua/LuaManager.h"
#include "lua/LuaUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

namespace {

	struct Sector {
		int x, y, z;
	};

	// One statistic gathered during the walk. Process only accumulates; Report comes after the
	// last system and appends to the text, since several processors share one report.
	class Processor {
	public:
		virtual ~Processor() = default;
		virtual void Process(const Sector &sector, const LuaDev::SystemRecord &system) = 0;
		virtual void Report(std::string &out) = 0;
	};

	class CountSystems : public Processor {
	public:
		void Process(const Sector &, const LuaDev::SystemRecord &) override { ++m_count; }
		void Report(std::string &out) override { out += std::to_string(m_count) + " systems total.\n"; }

	private:
		int m_count = 0;
	};

	class CountSystemNames : public Processor {
	public:
		void Process(const Sector &, const LuaDev::SystemRecord &system) override { ++m_names[system.name]; }
		void Report(std::string &out) override
		{
			std::vector<std::pair<std::string, int>> names(m_names.begin(), m_names.end());
			// The highest count comes first and equal counts go by name, so the order is fully
			// determined.
			std::stable_sort(names.begin(), names.end(), [](const auto &a, const auto &b) {
				return a.second != b.second ? a.second > b.second : a.first < b.first;
			});
			const size_t n = names.size();
			auto line = [&](size_t position) {
				out += std::to_string(position) + ". " + names[position - 1].first + " : " + std::to_string(names[position - 1].second) + "\n";
			};
			// With fewer than ten names only those that exist are listed, and the bottom list is empty.
			out += "Top 10 system names:\n";
			for (size_t i = 1; i <= std::min<size_t>(10, n); ++i)
				line(i);
			out += "Bottom 10 system names:\n";
			// The last ten positions keep their overall rank: with 12 names this lists 3 to 12, so
			// names can appear in both lists.
			if (n >= 10)
				for (size_t i = n - 9; i <= n; ++i)
					line(i);
			out += "Total names: " + std::to_string(n) + "\n";
		}

	private:
		std::map<std::string, int> m_names;
	};

	class CountPopulation : public Processor {
	public:
		explicit CountPopulation(LuaDev::Galaxy &galaxy) :
			m_galaxy(galaxy) {}
		void Process(const Sector &s, const LuaDev::SystemRecord &system) override
		{
			if (system.explored)
				++m_explored;
			// The population is asked for whether or not the system is explored, so the two counts
			// are independent of each other.
			const double population = m_galaxy.GetPopulation(s.x, s.y, s.z, system);
			if (population > 0.0) {
				++m_inhabited;
				m_total += population;
			}
		}
		void Report(std::string &out) override
		{
			char total[64];
			std::snprintf(total, sizeof(total), "%f", m_total);
			out += std::to_string(m_explored) + " explored.\n" + std::to_string(m_inhabited) + " inhabited.\n" + "population: " + total + " billion.\n";
		}

	private:
		LuaDev::Galaxy &m_galaxy;
		int m_explored = 0;
		int m_inhabited = 0;
		double m_total = 0.0;
	};

	class PlanetsGravity : public Processor {
	public:
		explicit PlanetsGravity(LuaDev::Galaxy &galaxy) :
			m_galaxy(galaxy) {}
		void Process(const Sector &s, const LuaDev::SystemRecord &system) override
		{
			// The list is reused between systems; emptying it keeps bodies of the previous system
			// from being entered again.
			m_bodies.clear();
			m_galaxy.GetStarportBodies(s.x, s.y, s.z, system, m_bodies);
			// Surface gravity is mass over radius squared: mass 8 and radius 2 give 2.
			for (const LuaDev::StarportBody &b : m_bodies)
				m_entries.push_back({ b.name, system.name, b.mass / b.radius / b.radius, b.sectorX, b.sectorY, b.sectorZ });
		}
		void Report(std::string &out) override
		{
			std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) { return a.gravity > b.gravity; });
			const size_t n = m_entries.size();
			// Half the planets at most go in each list, so the top and bottom never overlap: 7
			// planets give 3 and 3 with the middle one in neither, and a single planet gives two
			// empty lists.
			const size_t N = n < 40 ? n / 2 : 20;
			std::ostringstream ss;
			ss.precision(3);
			ss << "Total number of planets with star ports: " << n << "\nNumber of planets by gravity on the surface:";
			// Without planets there is no gravity range: only the total is written.
			if (n > 0) {
				// The ranges start at a multiple of 0.1. Gravities from 0.37 to 0.52 give a lower
				// bound of 0.3 and a limit of 0.55, hence ranges from 0.3, 0.4 and 0.5. The extra
				// 0.05 keeps rounding in the repeated additions from dropping the last range or
				// adding one.
				double lower = std::floor(m_entries.back().gravity / 0.1) * 0.1;
				const double limit = std::floor(m_entries.front().gravity / 0.1) * 0.1 + 0.05;
				while (limit > lower) {
					size_t k = 0;
					for (const Entry &e : m_entries)
						k += lower < e.gravity && e.gravity <= lower + 0.1;
					// The fixed format stays set on the stream, so the gravities listed further
					// down also have three decimals.
					ss << std::fixed << "\n"
					   << lower << "g .. " << lower + 0.1 << "g: " << float(k) / float(n) * 100.f << "% (" << k << " planets)";
					lower += 0.1;
				}
				auto line = [&](size_t position) {
					const Entry &e = m_entries[position - 1];
					ss << "\n"
					   << position << ". " << e.body << " : " << e.gravity << "g "
					   << "(" << e.system << " " << e.x << ", " << e.y << ", " << e.z << ")";
				};
				ss << "\n------------------------------"
				   << "\nTop " << N << " planets with max gravity:";
				for (size_t i = 1; i <= N; ++i)
					line(i);
				ss << "\n------------------------------"
				   << "\nBottom " << N << " planets with min gravity:";
				for (size_t i = n - N + 1; i <= n; ++i)
					line(i);
			}
			out += ss.str() + "\n";
		}

	private:
		struct Entry {
			std::string body, system;
			double gravity;
			int x, y, z;
		};
		LuaDev::Galaxy &m_galaxy;
		std::vector<Entry> m_entries;
		std::vector<LuaDev::StarportBody> m_bodies;
	};

	int l_dev_galaxy_stats(lua_State *l)
	{
		const lua_Integer x = kx_lua_check_int32(l, 1);
		const lua_Integer y = kx_lua_check_int32(l, 2);
		const lua_Integer z = kx_lua_check_int32(l, 3);
		const lua_Integer radius = kx_lua_check_int32(l, 4);
		const std::string processors = luaL_checkstring(l, 5);
		// The galaxy is asked for at each call and not kept, as a game may have started or ended
		// since the last one.
		LuaDev::Galaxy *galaxy = LuaDev::GetHooks().galaxy ? LuaDev::GetHooks().galaxy() : nullptr;
		if (!galaxy)
			return luaL_error(l, "Dev.GalaxyStats only works when there is a game running");
		if (radius < 0 || radius > LuaDev::kMaxRadius)
			return luaL_error(l, "Dev.GalaxyStats radius must be between 0 and %d", LuaDev::kMaxRadius);
		constexpr lua_Integer limit = 1 << 20; // far beyond any sector, and no overflow below
		if (std::abs(x) > limit || std::abs(y) > limit || std::abs(z) > limit)
			return luaL_error(l, "Dev.GalaxyStats sector coordinates out of range");
		// Declared outside the guarded call because the text is pushed to Lua after that call has
		// returned.
		std::string report;
		const int r = kx_lua_guard(l, "Dev.GalaxyStats", [&] {
			report = LuaDev::GalaxyStats(*galaxy, int(x), int(y), int(z), int(radius), processors);
			return 0;
		});
		(void)r;
		lua_pushlstring(l, report.data(), report.size());
		return 1;
	}

	// Through memory: g++ 12 at -O2 drops the narrowing of two of three such conversions when it
	// packs them into one vector register.
	double RoundToFloat(double v)
	{
		// The volatile store makes the value really pass through single precision: 0.1 comes back
		// as about 0.10000000149.
		volatile float f = float(v);
		return f;
	}

	int l_dev_set_camera_offset(lua_State *l)
	{
		// The camera keeps single precision: the values are rounded to it first.
		const vector3d offset(RoundToFloat(luaL_checknumber(l, 1)), RoundToFloat(luaL_checknumber(l, 2)), RoundToFloat(luaL_checknumber(l, 3)));
		// A missing hook and a hook that returns false end in the same Lua error.
		const auto &hook = LuaDev::GetHooks().setCameraOffset;
		if (!hook || !hook(offset))
			return luaL_error(l, "Dev.SetCameraOffset only works when there is a game running");
		return 0;
	}

} // namespace

namespace {
	// At namespace scope: its seams are listed from the start, before anyone asks for them.
	LuaDev::Hooks s_hooks;
} // namespace

LuaDev::Hooks &LuaDev::GetHooks()
{
	return s_hooks;
}

// Once the hooks are empty, both Lua functions raise their "game running" errors until new ones
// are set.
void LuaDev::Hooks::Clear()
{
	galaxy.Clear();
	setCameraOffset.Clear();
}

std::string LuaDev::GalaxyStats(Galaxy &galaxy, int x, int y, int z, int radius, const std::string &processors)
{
	// New processors for each call make the counts start from zero. The map owns them and must
	// outlive the plain pointers in the active list; shared pointers are used because an
	// initializer list copies its elements.
	std::map<std::string, std::shared_ptr<Processor>> available {
		{ "CountSystems", std::make_shared<CountSystems>() },
		{ "CountSystemNames", std::make_shared<CountSystemNames>() },
		{ "CountPopulation", std::make_shared<CountPopulation>(galaxy) },
		{ "PlanetsGravity", std::make_shared<PlanetsGravity>(galaxy) },
	};
	// A key listed twice puts the same processor in the list twice.
	std::vector<Processor *> active;
	std::istringstream words(processors);
	std::string word;
	// Keys are separated by white space and unknown ones are skipped; with no known key the report
	// is empty. "CountSystems CountSystems" over 5 systems counts each twice and writes "10
	// systems total." twice.
	while (words >> word)
		if (auto it = available.find(word); it != available.end())
			active.push_back(it->second.get());

	std::vector<SystemRecord> systems;
	// Both ends are included, so the walk covers (2 × radius + 1) cubed sectors: 1 for radius 0,
	// 27 for radius 1, 125 for radius 2. The cost grows with the cube of the radius, which is why
	// the binding limits it.
	for (int sx = x - radius; sx <= x + radius; ++sx)
		for (int sy = y - radius; sy <= y + radius; ++sy)
			for (int sz = z - radius; sz <= z + radius; ++sz) {
				systems.clear();
				galaxy.GetSystems(sx, sy, sz, systems);
				const Sector sector { sx, sy, sz };
				for (const SystemRecord &system : systems)
					for (Processor *p : active)
						p->Process(sector, system);
			}
	std::string report;
	for (Processor *p : active)
		p->Report(report);
	return report;
}

// Needs Lua::manager to exist already. The functions are stored as "Dev" in the registry's
// "CoreImports" table and not as a global.
void LuaDev::Register()
{
	lua_State *l = Lua::manager->GetLuaState();
	static const luaL_Reg functions[] = {
		{ "GalaxyStats", l_dev_galaxy_stats },
		{ "SetCameraOffset", l_dev_set_camera_offset },
		{ nullptr, nullptr },
	};
	// Creates the subtable when it is absent, so this does not depend on another module having
	// registered first.
	luaL_getsubtable(l, LUA_REGISTRYINDEX, "CoreImports");
	lua_newtable(l);
	kx_lua_set_guarded_funcs(l, functions, "Dev");
	lua_setfield(l, -2, "Dev");
	lua_pop(l, 1);
}
