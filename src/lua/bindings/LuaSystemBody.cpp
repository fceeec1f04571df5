/*
 * Lets scripts read a system body purely through attributes; no methods are registered. A getter
 * takes the object from stack index 1 through Body, reads or computes one value and pushes it,
 * often by way of Number, Bool or EnumName. Some look beyond the body: parent may search the
 * current galaxy, while body and physicsBody search the running game's Space. RegisterClass binds
 * the getters and also hands the name generator its function for pushing bodies.
 */
#include "lua/bindings/LuaSystemBody.h"

#include "core/EnumNameTable.h"
#include "galaxy/Galaxy.h"
#include "galaxy/LuaNameGen.h"
#include "galaxy/StarSystem.h"
#include "lua/bindings/LuaGalaxy.h"
#include "lua/bindings/LuaStarSystem.h"
#include "lua/bindings/LuaSystemPath.h"
#include "lua/LuaGameHooks.h"
#include "lua/bindings/LuaBody.h"
#include "world/GameContext.h"
#include "world/Space.h"

#include <vector>

template <>
const char *LuaObject<SystemBody>::s_type = "SystemBody";

namespace {
	// Inside this namespace the function's name hides the world's class Body, which is why
	// l_get_body has to write ::Body.
	SystemBody *Body(lua_State *) { return LuaObject<SystemBody>::CheckFromLua(1); }

	int Number(lua_State *l, double value)
	{
		lua_pushnumber(l, value);
		return 1;
	}

	int Bool(lua_State *l, bool value)
	{
		lua_pushboolean(l, value);
		return 1;
	}

	// A value that has no name in the table ns reads as nil, not as a raw number.
	int EnumName(lua_State *l, const char *ns, int value)
	{
		const char *name = EnumNameTable::GetString(ns, value);
		if (name)
			lua_pushstring(l, name);
		else
			lua_pushnil(l);
		return 1;
	}

	// Attributes that read one fixed field as a number.
	template <fixed SystemBodyData::*Field>
	int l_fixed(lua_State *l)
	{
		// The stored number is passed on without a change of unit, so rotationPeriod is not
		// divided as orbitPeriod is. Field is a template argument, which gives each attribute a
		// plain function that luaL_Reg can hold.
		return Number(l, (Body(l)->*Field).ToDouble());
	}

	// This is the path's own bodyIndex, not shifted to Lua's counting from 1, so it agrees with
	// the path attribute.
	int l_get_index(lua_State *l) { return Number(l, double(Body(l)->GetPath().bodyIndex)); }

	int l_get_name(lua_State *l)
	{
		lua_pushstring(l, Body(l)->name.c_str());
		return 1;
	}

	int l_get_type(lua_State *l) { return EnumName(l, "BodyType", Body(l)->type); }
	int l_get_superType(lua_State *l) { return EnumName(l, "BodySuperType", Body(l)->GetSuperType()); }

	int l_get_seed(lua_State *l)
	{
		lua_pushinteger(l, lua_Integer(Body(l)->seed));
		return 1;
	}

	int l_get_parent(lua_State *l)
	{
		SystemBody *b = Body(l);
		// The body's own link answers if it has its system, and it is also the only source left
		// when there is no current galaxy.
		if (b->GetStarSystem() || !LuaGalaxy::GetCurrent()) {
			LuaObject<SystemBody>::PushToLua(b->GetParent());
			return 1;
		}
		// A body without its system: its twin in the current galaxy's system knows the parent.
		RefCountedPtr<StarSystem> s = LuaGalaxy::GetCurrent()->GetStarSystemCache()->GetCached(b->GetPath().SystemOnly());
		// The path may name no system of that galaxy (a body made by a script or another galaxy).
		SystemBody *twin = s ? s->GetBodyByPath(b->GetPath()) : nullptr;
		// Nil can mean that no twin was found or that the twin has no parent; the script cannot
		// tell which.
		LuaObject<SystemBody>::PushToLua(twin ? twin->GetParent() : nullptr);
		return 1;
	}

	int l_get_system(lua_State *l)
	{
		LuaObject<StarSystem>::PushToLua(Body(l)->GetStarSystem());
		return 1;
	}

	int l_get_radius(lua_State *l) { return Number(l, Body(l)->GetRadius()); }
	int l_get_mass(lua_State *l) { return Number(l, Body(l)->GetMass()); }
	int l_get_gravity(lua_State *l) { return Number(l, Body(l)->CalcSurfaceGravity()); }
	int l_get_escapeVelocity(lua_State *l) { return Number(l, Body(l)->CalcEscapeVelocity()); }
	int l_get_meanDensity(lua_State *l) { return Number(l, Body(l)->CalcMeanDensity()); }
	// Orbit distances are held as multiples of kAu, so a stored 0.5 reads as half of kAu. Apoapsis
	// and semiMajorAxis need the same factor.
	int l_get_periapsis(lua_State *l) { return Number(l, Body(l)->GetOrbMin().ToDouble() * SystemBody::kAu); }
	int l_get_apoapsis(lua_State *l) { return Number(l, Body(l)->GetOrbMax().ToDouble() * SystemBody::kAu); }
	// Converts seconds to days: a period of 172800 reads as 2.
	int l_get_orbitPeriod(lua_State *l) { return Number(l, Body(l)->GetOrbit().Period() / 86400.0); }
	int l_get_semiMajorAxis(lua_State *l) { return Number(l, Body(l)->semiMajorAxis.ToDouble() * SystemBody::kAu); }
	int l_get_averageTemp(lua_State *l)
	{
		lua_pushinteger(l, Body(l)->averageTemp);
		return 1;
	}
	int l_get_surfacePressure(lua_State *l) { return Number(l, Body(l)->GetAtmSurfacePressure()); }
	// There is no separate flag for rings; a ringsMaxRadius other than zero means that the body
	// has them.
	int l_get_hasRings(lua_State *l) { return Bool(l, Body(l)->ringsMaxRadius != fixed()); }
	int l_get_hasAtmosphere(lua_State *l) { return Bool(l, Body(l)->HasAtmosphere()); }
	int l_get_isScoopable(lua_State *l) { return Bool(l, Body(l)->IsScoopable()); }

	int l_get_astroDescription(lua_State *l)
	{
		lua_pushstring(l, Body(l)->GetAstroDescription().c_str());
		return 1;
	}

	int l_get_path(lua_State *l)
	{
		LuaObject<SystemPath>::PushToLua(Body(l)->GetPath());
		return 1;
	}

	int l_get_children(lua_State *l)
	{
		// Held, then pushed: each push allocates, and a finaliser run there may drop the last
		// reference to the body's system, which takes its bodies with it.
		const std::vector<SystemBody *> &list = Body(l)->GetChildren();
		// The references are taken before lua_createtable, the first allocation here. The list
		// itself is not read after this line, so the loop depends on the vector alone.
		const std::vector<RefCountedPtr<SystemBody>> children(list.begin(), list.end());
		lua_createtable(l, int(children.size()), 0);
		for (size_t i = 0; i < children.size(); ++i) {
			LuaObject<SystemBody>::PushToLua(children[i].Get());
			lua_rawseti(l, -2, int(i + 1));
		}
		return 1;
	}

	bool IsStarport(const SystemBody *b) { return b->GetSuperType() == SystemBodyType::SUPERTYPE_STARPORT; }

	// A moon is a body of the rocky super type that IsPlanet denies; any other super type reads
	// false, whatever the body orbits.
	int l_get_isMoon(lua_State *l)
	{
		const SystemBody *b = Body(l);
		return Bool(l, b->GetSuperType() == SystemBodyType::SUPERTYPE_ROCKY_PLANET && !b->IsPlanet());
	}
	int l_get_isStation(lua_State *l) { return Bool(l, IsStarport(Body(l))); }
	// isStation is true for the whole starport super type; this attribute and isSpaceStation
	// divide it by the exact type.
	int l_get_isGroundStation(lua_State *l)
	{
		const SystemBody *b = Body(l);
		return Bool(l, IsStarport(b) && b->type == SystemBodyType::TYPE_STARPORT_SURFACE);
	}
	int l_get_isSpaceStation(lua_State *l)
	{
		const SystemBody *b = Body(l);
		return Bool(l, IsStarport(b) && b->type == SystemBodyType::TYPE_STARPORT_ORBITAL);
	}

	// The world body standing for the system body in the running game's Space; nil without one.
	int l_get_body(lua_State *l)
	{
		const SystemBody *b = Body(l);
		// GameContext is asked for its Space only while a game runs. The search is made anew at
		// each read, so the answer follows the Space as it is now.
		const Space *space = LuaGameHooks::Get().GameRunning() ? GameContext::Get().GetSpace() : nullptr;
		LuaObject<::Body>::PushToLua(space ? space->FindBodyForPath(b->GetPath()) : nullptr);
		return 1;
	}

	int l_get_nearestJumpable(lua_State *l)
	{
		LuaObject<SystemBody>::PushToLua(Body(l)->GetNearestJumpable(LuaGameHooks::Get().GameTime()));
		return 1;
	}

	void PushBody(lua_State *, SystemBody *body) { LuaObject<SystemBody>::PushToLua(body); }

	using SBD = SystemBodyData;
} // namespace

template <>
void LuaObject<SystemBody>::RegisterClass()
{
	// The names body and physicsBody share one getter. An l_fixed entry works only for a member of
	// type fixed in SystemBodyData; a value that needs converting or computing needs its own
	// function above.
	static const luaL_Reg attrs[] = {
		{ "index", l_get_index },
		{ "name", l_get_name },
		{ "type", l_get_type },
		{ "superType", l_get_superType },
		{ "seed", l_get_seed },
		{ "parent", l_get_parent },
		{ "system", l_get_system },
		{ "population", l_fixed<&SBD::population> },
		{ "radius", l_get_radius },
		{ "mass", l_get_mass },
		{ "gravity", l_get_gravity },
		{ "escapeVelocity", l_get_escapeVelocity },
		{ "meanDensity", l_get_meanDensity },
		{ "periapsis", l_get_periapsis },
		{ "apoapsis", l_get_apoapsis },
		{ "orbitPeriod", l_get_orbitPeriod },
		{ "rotationPeriod", l_fixed<&SBD::rotationPeriod> },
		{ "semiMajorAxis", l_get_semiMajorAxis },
		{ "eccentricity", l_fixed<&SBD::eccentricity> },
		{ "axialTilt", l_fixed<&SBD::axialTilt> },
		{ "averageTemp", l_get_averageTemp },
		{ "metallicity", l_fixed<&SBD::metallicity> },
		{ "atmosDensity", l_fixed<&SBD::atmosDensity> },
		{ "atmosOxidizing", l_fixed<&SBD::atmosOxidizing> },
		{ "surfacePressure", l_get_surfacePressure },
		{ "volatileLiquid", l_fixed<&SBD::volatileLiquid> },
		{ "volatileIces", l_fixed<&SBD::volatileIces> },
		{ "volcanicity", l_fixed<&SBD::volcanicity> },
		{ "life", l_fixed<&SBD::life> },
		{ "hasRings", l_get_hasRings },
		{ "agricultural", l_fixed<&SBD::agricultural> },
		{ "hasAtmosphere", l_get_hasAtmosphere },
		{ "isScoopable", l_get_isScoopable },
		{ "astroDescription", l_get_astroDescription },
		{ "path", l_get_path },
		{ "body", l_get_body },
		{ "children", l_get_children },
		{ "nearestJumpable", l_get_nearestJumpable },
		{ "isMoon", l_get_isMoon },
		{ "isStation", l_get_isStation },
		{ "isGroundStation", l_get_isGroundStation },
		{ "isSpaceStation", l_get_isSpaceStation },
		{ "physicsBody", l_get_body },
		{ nullptr, nullptr },
	};
	LuaObjectBase::CreateClass(s_type, nullptr, nullptr, attrs, nullptr);
	// The name generator gets PushBody as a plain function pointer, so this has to run before it
	// can push a body through it.
	LuaNameGen::SetBodyPusher(PushBody);
}
