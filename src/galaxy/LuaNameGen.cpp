#include "galaxy/LuaNameGen.h"

#include "core/Random.h"
#include "galaxy/StarSystemGenerator.h"
#include "lua/LuaImport.h"
#include "lua/LuaManager.h"
#include "lua/LuaObject.h"
#include "lua/LuaRandom.h"
#include "lua/LuaUtils.h"

#include <atomic>

const char *const LuaNameGen::FallbackMaleName = "Tom Harlen";
const char *const LuaNameGen::FallbackFemaleName = "Marguerite Delacroix";
const char *const LuaNameGen::FallbackSurname = "Vantock";
const char *const LuaNameGen::FallbackBodyName = "Planet Rock";

namespace {
	std::atomic<LuaNameGen::BodyPusher> s_bodyPusher { nullptr };
}

void LuaNameGen::SetBodyPusher(BodyPusher pusher)
{
	s_bodyPusher.store(pusher);
}

bool LuaNameGen::PushFunction(const char *name)
{
	lua_State *l = m_manager->GetLuaState();
	if (!kx_lua_import(l, "NameGen"))
		return false;
	if (!lua_istable(l, -1)) {
		lua_pop(l, 1);
		return false;
	}
	lua_getfield(l, -1, name);
	if (lua_isnil(l, -1)) {
		lua_pop(l, 2);
		return false;
	}
	lua_remove(l, -2);
	return true;
}

std::string LuaNameGen::CallWithRandom(Random &rng, int argsBefore)
{
	lua_State *l = m_manager->GetLuaState();
	// A shared wrapper keeps a counted reference for as long as Lua holds it. A generator that no
	// counted pointer holds (one on the caller's stack) must never be counted, or collecting the
	// wrapper would delete it: the script then draws from a counted copy, whose state is copied
	// back so the caller's generator still advances by the script's draws.
	RefCountedPtr<Random> copy;
	Random *handed = &rng;
	if (rng.GetRefCount() == 0) {
		copy.Reset(new Random(rng));
		handed = copy.Get();
	}
	LuaObject<Random>::PushToLua(handed);
	kx_lua_protected_call(l, argsBefore + 1, 1);
	std::string result = luaL_checkstring(l, -1);
	lua_pop(l, 1);
	if (copy)
		rng = *copy;
	return result;
}

std::string LuaNameGen::FullName(bool isFemale, Random &rng)
{
	auto lock = m_manager->Lock();
	const std::string fallback = isFemale ? FallbackFemaleName : FallbackMaleName;
	if (!PushFunction("FullName"))
		return fallback;
	lua_pushboolean(m_manager->GetLuaState(), isFemale);
	return CallWithRandom(rng, 1);
}

std::string LuaNameGen::Surname(Random &rng)
{
	auto lock = m_manager->Lock();
	if (!PushFunction("Surname"))
		return FallbackSurname;
	return CallWithRandom(rng, 0);
}

std::string LuaNameGen::BodyName(SystemBody *body, Random &rng)
{
	auto lock = m_manager->Lock();
	if (!PushFunction("BodyName"))
		return FallbackBodyName;
	if (BodyPusher push = s_bodyPusher.load())
		push(m_manager->GetLuaState(), body);
	else
		lua_pushnil(m_manager->GetLuaState());
	return CallWithRandom(rng, 1);
}

void LuaNameGen::UseForBodyNames()
{
	PopulateStarSystemGenerator::SetBodyNamer([this](SystemBody *body, Random &rng) { return BodyName(body, rng); });
}
