// The route planner: a shortest-duration search over the systems near the straight line between
// two systems, each jump's cost asked of the player's scripted hyperdrive.

#include "views/SectorView.h"

#include "core/Log.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"
#include "lua/LuaManager.h"
#include "lua/LuaUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {
	constexpr float kTube = 24.0f; // light years either side of the line
	constexpr size_t kMaxReserve = 1 << 16; // the up-front guess is only a guess

	// Restores the Lua stack to its height at construction, whichever way the planner leaves.
	class StackRestore {
	public:
		explicit StackRestore(lua_State *l) :
			m_l(l), m_top(lua_gettop(l)) {}
		~StackRestore() { lua_settop(m_l, m_top); }
		StackRestore(const StackRestore &) = delete;
		StackRestore &operator=(const StackRestore &) = delete;

	private:
		lua_State *m_l;
		int m_top;
	};

	// Calls object:method(extra, numbers...) with one result left on the stack. object and extra
	// are absolute stack indices.
	void CallMethod(lua_State *l, int object, int extra, const char *method, std::initializer_list<double> numbers)
	{
		lua_getfield(l, object, method);
		lua_pushvalue(l, object);
		lua_pushvalue(l, extra);
		for (double n : numbers)
			lua_pushnumber(l, n);
		kx_lua_protected_call(l, 2 + int(numbers.size()), 1);
	}

	// The number on top of the stack, popped.
	double PopNumber(lua_State *l, const char *method)
	{
		if (lua_type(l, -1) != LUA_TNUMBER) {
			const std::string what = luaL_typename(l, -1);
			throw std::runtime_error(fmt::format("the hyperdrive's {} returned {} instead of a number", method, what));
		}
		const double n = lua_tonumber(l, -1);
		lua_pop(l, 1);
		return n;
	}

	// Distance from x to the line through p and q (not clamped to the segment).
	float DistanceFromLine(const vector3f &p, const vector3f &q, const vector3f &x)
	{
		const vector3f u = q - p;
		const float s = (x - p).Dot(u) / u.LengthSqr();
		return (p + u * s - x).Length();
	}

	vector3f Position(const Sector &sector, const Sector::System &system)
	{
		return vector3f(float(sector.sx), float(sector.sy), float(sector.sz)) * 8.0f + system.pos;
	}

	struct Node {
		SystemPath path;
		RefCountedPtr<Sector> sector;
	};
} // namespace

std::string SectorView::AutoRoute(const SystemPath &start, const SystemPath &target, std::vector<SystemPath> &route) const
{
	Sector::Cache *sectors = m_galaxy->GetSectorCache();
	RefCountedPtr<Sector> a = sectors->GetCached(start.SectorOnly());
	RefCountedPtr<Sector> b = sectors->GetCached(target.SectorOnly());

	if (!pushPlayer || !Lua::manager)
		return "NO_DRIVE";
	lua_State *l = Lua::manager->GetLuaState();
	StackRestore restore(l);
	pushPlayer(l);
	if (lua_isnil(l, -1))
		return "NO_DRIVE";
	const int player = lua_gettop(l);
	lua_getfield(l, player, "GetInstalledHyperdrive");
	lua_pushvalue(l, player);
	kx_lua_protected_call(l, 1, 1);
	if (lua_isnil(l, -1) || (lua_isboolean(l, -1) && !lua_toboolean(l, -1)))
		return "NO_DRIVE";
	if (!lua_istable(l, -1) && !lua_isuserdata(l, -1))
		throw std::runtime_error(
			fmt::format("GetInstalledHyperdrive returned {} instead of a hyperdrive", luaL_typename(l, -1)));
	const int drive = lua_gettop(l);

	// Paths from scripts may name no system of their sector: no route, and no read past the list.
	if (start.systemIndex >= a->m_systems.size() || target.systemIndex >= b->m_systems.size())
		return "NO_VALID_ROUTE";

	CallMethod(l, drive, player, "GetMaximumRange", {});
	const float range = float(PopNumber(l, "GetMaximumRange"));
	const float dist2 = Sector::DistanceBetweenSqr(a.Get(), start.systemIndex, b.Get(), target.systemIndex);
	const float limit = float(double(dist2) * 1.1);

	std::vector<Node> nodes;
	const double guess = std::floor(std::sqrt(double(limit)) / 8.0) * 54.0 + 108.0;
	nodes.reserve(size_t(std::min(guess, double(kMaxReserve))));
	nodes.push_back({ start.SystemOnly(), a });

	const vector3f p = Position(*a, a->m_systems[start.systemIndex]);
	const vector3f q = Position(*b, b->m_systems[target.systemIndex]);
	unsigned long sectorsSkipped = 0;
	for (int32_t x = std::min(a->sx, b->sx) - 2; x <= std::max(a->sx, b->sx) + 2; ++x) {
		for (int32_t y = std::min(a->sy, b->sy) - 2; y <= std::max(a->sy, b->sy) + 2; ++y) {
			for (int32_t z = std::min(a->sz, b->sz) - 2; z <= std::max(a->sz, b->sz) + 1; ++z) {
				const vector3f centre((float(x) + 0.5f) * 8.0f, (float(y) + 0.5f) * 8.0f, (float(z) + 0.5f) * 8.0f);
				if (DistanceFromLine(p, q, centre) - 8.0f > kTube) {
					++sectorsSkipped;
					continue;
				}
				RefCountedPtr<Sector> sector = sectors->GetCached(SystemPath(x, y, z));
				for (const Sector::System &system : sector->m_systems) {
					if (system.IsSameSystem(start))
						continue;
					if (Sector::DistanceBetweenSqr(sector.Get(), system.idx, a.Get(), start.systemIndex) > limit)
						continue;
					if (Sector::DistanceBetweenSqr(sector.Get(), system.idx, b.Get(), target.systemIndex) > limit)
						continue;
					if (!(DistanceFromLine(p, q, Position(*sector, system)) < kTube))
						continue;
					nodes.push_back({ system.GetPath(), sector });
				}
			}
		}
	}
	Log::LogPrintf(Log::Severity::Info,
		"SectorView::AutoRoute, nodes to search = %lu, earlied out sector distance from line: %lu times.\n",
		static_cast<unsigned long>(nodes.size()), sectorsSkipped);

	const size_t n = nodes.size();
	const float infinity = std::numeric_limits<float>::infinity();
	std::vector<float> total(n, infinity);
	std::vector<size_t> previous(n, 0);
	std::vector<bool> unvisited(n, true);
	size_t remaining = n;
	total[0] = 0.0f;
	unsigned long pairsSkipped = 0;
	const double range2 = double(range) * double(range);
	while (remaining > 0) {
		// Highest index first, replaced only by a strictly smaller total: ties go to the highest.
		size_t u = n;
		for (size_t i = n; i-- > 0;)
			if (unvisited[i] && (u == n || total[i] < total[u]))
				u = i;
		unvisited[u] = false;
		--remaining;
		if (nodes[u].path.IsSameSystem(target))
			break;
		const Node &from = nodes[u];
		for (size_t v = n; v-- > 0;) {
			if (!unvisited[v])
				continue;
			const Node &to = nodes[v];
			const int64_t dx = int64_t(to.sector->sx) - from.sector->sx;
			const int64_t dy = int64_t(to.sector->sy) - from.sector->sy;
			const int64_t dz = int64_t(to.sector->sz) - from.sector->sz;
			if (double(dx * dx + dy * dy + dz * dz) * 8.0 > range2) {
				++pairsSkipped;
				continue;
			}
			const float d = Sector::DistanceBetween(from.sector.Get(), from.path.systemIndex, to.sector.Get(),
				to.path.systemIndex);
			CallMethod(l, drive, player, "GetDuration", { double(d), double(range) });
			const float alt = total[u] + float(PopNumber(l, "GetDuration"));
			if (alt < total[v]) {
				total[v] = alt;
				previous[v] = u;
			}
		}
	}
	Log::LogPrintf(Log::Severity::Info, "SectorView::AutoRoute, total times that nodes were skipped = %lu\n",
		pairsSkipped);

	size_t i = 0;
	while (i < n && !nodes[i].path.IsSameSystem(target))
		++i;
	// A target no jump reached has no route, not one impossible jump.
	if (i == n || !(total[i] < infinity))
		return "NO_VALID_ROUTE";

	route.reserve(n);
	for (; i != 0; i = previous[i])
		route.push_back(FirstStarOf(nodes[i].path));
	if (!route.empty())
		route.front().bodyIndex = target.bodyIndex;
	std::reverse(route.begin(), route.end());
	return "OKAY";
}
