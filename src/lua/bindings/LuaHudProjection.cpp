/*
 * Turns the game's projections of bodies onto the screen into Lua tables for the UI scripts.
 * Install puts one closure into each of three UI hooks; when a hook runs, its closure passes the
 * Lua state and its copy of the world view source to the matching function. That function checks
 * its arguments, if it takes any, collects the running game's parts through RunningGame, lets
 * KxGui compute a vector of results and builds one table from it on the Lua stack. Nothing is
 * cached here between calls, so each call works with the view, space and player of that moment.
 */
#include "lua/bindings/LuaHudProjection.h"

#include "graphics/Renderer.h"
#include "lua/LuaVector.h"
#include "lua/LuaVector2.h"
#include "lua/bindings/LuaBody.h"
#include "ship/Player.h"
#include "ui/ScriptServices.h"
#include "views/BodyProjection.h"
#include "views/ViewCamera.h"
#include "views/WorldView.h"
#include "world/GameContext.h"
#include "world/Space.h"

#include <cmath>
#include <string>

namespace {

	// Borrowed pointers for the length of one call: RunningGame fills them anew each time and the
	// functions below keep none of them.
	struct Game {
		WorldView *view = nullptr;
		Space *space = nullptr;
		Body *player = nullptr;
		int width = 0, height = 0;
	};

	// The running game's parts, or a Lua error naming the method.
	Game RunningGame(lua_State *l, const std::function<WorldView *()> &source, const char *method)
	{
		Game g;
		// An empty source counts as no view, so the function object is tested before it is called.
		g.view = source ? source() : nullptr;
		g.space = GameContext::Get().GetSpace();
		g.player = GameContext::Get().GetPlayer();
		// luaL_error does not return, so a caller that gets a Game back can dereference all three
		// pointers without testing them.
		if (!g.view || !g.space || !g.player)
			luaL_error(l, "%s needs a running game with a player and a world view", method);
		if (const Graphics::Renderer *r = KxGui::GetScriptServices().renderer) {
			g.width = r->GetWindowWidth();
			g.height = r->GetWindowHeight();
		} else {
			g.width = int(g.view->GetCameraContext()->GetWidth());
			g.height = int(g.view->GetCameraContext()->GetHeight());
		}
		return g;
	}

	void PushBody(const Body *b)
	{
		// Scripts get the body itself; the const is only the projection's promise not to change it.
		LuaObject<Body>::PushToLua(const_cast<Body *>(b));
	}

	// A number argument that is a finite value; a Lua error naming the method otherwise.
	double CheckFinite(lua_State *l, int index, const char *method, const char *what)
	{
		const double v = luaL_checknumber(l, index);
		if (!std::isfinite(v))
			luaL_error(l, "%s: the %s must be a finite number", method, what);
		return v;
	}

} // namespace

namespace LuaHudProjection {

	int GetProjectedBodies(lua_State *l, const std::function<WorldView *()> &source)
	{
		const Game g = RunningGame(l, source, "GetProjectedBodies");
		const std::vector<KxGui::ProjectedBody> bodies =
			KxGui::GetProjectedBodies(*g.view, *g.space, g.player, g.width, g.height);
		// Keyed by body, not by number: the entries have no order, and scripts must walk them with
		// pairs.
		lua_createtable(l, 0, int(bodies.size()));
		for (const KxGui::ProjectedBody &pb : bodies) {
			PushBody(pb.body);
			lua_createtable(l, 0, 3);
			lua_pushboolean(l, pb.onscreen);
			lua_setfield(l, -2, "onscreen");
			LuaVector2::PushToLua(l, pb.screenCoordinates);
			lua_setfield(l, -2, "screenCoordinates");
			PushBody(pb.body);
			lua_setfield(l, -2, "body");
			// Takes the body pushed first as the key and the finished record as the value and pops
			// both, so the next turn again starts with the result table on top.
			lua_settable(l, -3);
		}
		return 1;
	}

	int GetProjectedBodiesGrouped(lua_State *l, const std::function<WorldView *()> &source)
	{
		const char *method = "GetProjectedBodiesGrouped";
		// The arguments are checked before the game is, so a bad number is reported even while no
		// game runs.
		const double distance = CheckFinite(l, 1, method, "grouping distance");
		const double range = luaL_checknumber(l, 2); // an endless range counts every ship
		// NaN is refused because every ordered comparison with it is false, so it could not serve
		// as a limit.
		if (std::isnan(range))
			luaL_error(l, "%s: the range must be a number", method);
		const Game g = RunningGame(l, source, method);
		// A player body that is not a Player has no targets to ask for; all three then stay null.
		const Player *player = dynamic_cast<const Player *>(g.player);
		const Body *nav = player ? player->GetNavTarget() : nullptr;
		const Body *combat = player ? player->GetCombatTarget() : nullptr;
		const Body *follow = player ? player->GetFollowTarget() : nullptr;
		const std::vector<KxGui::ProjectedBodyGroupOfBodies> groups = KxGui::GetProjectedBodiesGrouped(*g.view,
			*g.space, g.player, nav, combat, follow, distance, range, g.width, g.height);
		lua_createtable(l, int(groups.size()), 0);
		int index = 1;
		for (const KxGui::ProjectedBodyGroupOfBodies &group : groups) {
			lua_createtable(l, 0, 6);
			LuaVector2::PushToLua(l, group.screenCoordinates);
			lua_setfield(l, -2, "screenCoordinates");
			PushBody(group.mainBody);
			lua_setfield(l, -2, "mainBody");
			lua_createtable(l, int(group.bodies.size()), 0);
			int member = 1;
			// Members are numbered from 1 in the order of the group's vector, so ipairs and # work
			// on this list.
			for (const Body *b : group.bodies) {
				PushBody(b);
				lua_rawseti(l, -2, member++);
			}
			lua_setfield(l, -2, "bodies");
			// A group of one body gives false, a group of two or more true.
			lua_pushboolean(l, group.bodies.size() > 1);
			lua_setfield(l, -2, "multiple");
			lua_pushboolean(l, group.hasNavTarget);
			lua_setfield(l, -2, "hasNavTarget");
			lua_pushboolean(l, group.hasFollowTarget);
			lua_setfield(l, -2, "hasFollowTarget");
			lua_rawseti(l, -2, index++);
		}
		return 1;
	}

	int GetTargetsNearby(lua_State *l, const std::function<WorldView *()> &source)
	{
		const char *method = "GetTargetsNearby";
		const double range = CheckFinite(l, 1, method, "range");
		const Game g = RunningGame(l, source, method);
		const std::vector<KxGui::NearbyTarget> targets = KxGui::GetTargetsNearby(*g.space, g.player, range);
		lua_createtable(l, 0, int(targets.size()));
		int index = 1;
		for (const KxGui::NearbyTarget &t : targets) {
			// Keyed by the number's decimal text, as the scripts read them.
			const std::string key = std::to_string(index++);
			lua_createtable(l, 0, 5);
			lua_pushnumber(l, double(t.distance));
			lua_setfield(l, -2, "distance");
			lua_pushlstring(l, t.label.data(), t.label.size());
			lua_setfield(l, -2, "label");
			LuaVector::PushToLua(l, t.relPosition);
			lua_setfield(l, -2, "rel_position");
			LuaVector2::PushToLua(l, t.aep);
			lua_setfield(l, -2, "aep");
			PushBody(t.body);
			lua_setfield(l, -2, "body");
			// The call before this one completed the record; this one stores it in the result
			// under a text key such as "1", so ipairs and # do not find the entries.
			lua_setfield(l, -2, key.c_str());
		}
		return 1;
	}

	void Install(std::function<WorldView *()> source)
	{
		// Each closure holds its own copy of source, because the hooks run after Install has
		// returned.
		KxGui::ScriptServices &services = KxGui::GetScriptServices();
		services.projectedBodies.Fill("LuaHudProjection::Install", [source](lua_State *l) { return GetProjectedBodies(l, source); });
		services.projectedBodiesGrouped.Fill("LuaHudProjection::Install",
			[source](lua_State *l) { return GetProjectedBodiesGrouped(l, source); });
		services.targetsNearby.Fill("LuaHudProjection::Install", [source](lua_State *l) { return GetTargetsNearby(l, source); });
	}

} // namespace LuaHudProjection
