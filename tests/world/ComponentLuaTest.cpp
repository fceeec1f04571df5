/*
 * Checks that a Lua script can hold on to a body's component and ask whether it still exists, both
 * while the body lives and after it is destroyed. The component sits in a pool, whose Lua
 * interface pushes the script object for a given body.
 */
#include "WorldTestSupport.h"

#include "lua/LuaManager.h"
#include "lua/LuaObject.h"
#include "support/LuaTestState.h"
#include "world/BodyComponentLua.h"

using namespace WorldTest;

namespace {
	struct Turret : public LuaWrappable {
		int shots = 0;
	};
} // namespace

template <>
const char *LuaObject<Turret>::s_type = "Turret";

TEST(BodyComponentLua, ScriptsReachTheComponentUntilItLeavesWithItsBody)
{
	LuaManager manager { nullptr };
	Lua::manager = &manager;
	lua_State *l = manager.GetLuaState();
	LuaObjectBase::CreateClass("Turret", nullptr, nullptr, nullptr, nullptr);
	BodyComponentDB::Pool<Turret> *pool = BodyComponentDB::RegisterComponent<Turret>("Turret");
	pool->luaInterface = std::make_unique<BodyComponentDB::LuaInterface<Turret>>(pool);
	{
		// The inner scope ends the body's life while the global t still refers to its component.
		BareBody ship;
		BodyComponentDB::AddComponent<Turret>(&ship).shots = 4;
		BodyComponentDB::GetPoolByName("Turret")->luaInterface->PushComponent(&ship);
		lua_setglobal(l, "t");
		BodyComponentDB::GetPoolByName("Turret")->luaInterface->PushComponent(&ship);
		lua_getglobal(l, "t");
		// Raw equality compares identity and runs no metamethod.
		EXPECT_TRUE(lua_rawequal(l, -1, -2)) << "one Lua object per component";
		lua_settop(l, 0);
		EXPECT_EQ(LuaEval(l, "return t:exists()"), "true");
	}
	// The body is gone: its component left the pool and scripts see an invalid object.
	EXPECT_EQ(pool->GetEntryCount(), 0u);
	EXPECT_EQ(LuaEval(l, "return t:exists()"), "false");
	BodyComponentDB::Uninit();
	Lua::manager = nullptr;
}
