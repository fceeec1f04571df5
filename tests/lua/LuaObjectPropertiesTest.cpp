/*
 * Checks how Lua scripts read and write an object that has a property map beside its registered
 * members. The fixture registers two classes, then publishes one instance of each as a Lua global.
 * The tests run script snippets against those globals and compare the resulting text, and the
 * first also reads the C++ object back to see where script writes landed.
 */
#include "support/LuaTestState.h"

#include "core/PropertyMap.h"
#include "lua/LuaManager.h"
#include "lua/LuaMetaType.h"
#include "lua/LuaObject.h"
#include "lua/LuaPropertyMap.h"
#include "lua/LuaVector.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

	class Crate : public DeleteEmitter, public PropertiedObject {
	public:
		// Shares its name with a map key: crate.label gives a string while the map has the key,
		// and a function once it is unset.
		std::string GetLabel() const { return "class label"; }
		int GetMass() const { return mass; }
		void SetMass(int m) { mass = m; }
		int mass = 3;
	};

	// Has no PropertiedObject base, so hasprop answers false while setprop and unsetprop raise an
	// error.
	class Plain : public DeleteEmitter {};

	class LuaObjectProperties : public ::testing::Test {
	protected:
		void SetUp() override
		{
			Lua::manager = &manager;
			l = manager.GetLuaState();
			LuaVector::Register(l);
			LuaPropertyMap::Register(l);
			LuaMetaType crateType("Crate");
			crateType.CreateMetaType(l);
			crateType.BeginMembers()
				.AddMethod("label", &Crate::GetLabel)
				.AddProperty("mass", &Crate::GetMass, &Crate::SetMass)
				.EndMembers();
			LuaObjectBase::CreateClassFromMetaType(crateType);
			LuaObjectBase::CreateClass("Plain", nullptr, nullptr, nullptr, nullptr);
			crate = std::make_unique<Crate>();
			LuaObject<Crate>::PushToLua(crate.get());
			lua_setglobal(l, "crate");
			LuaObject<Plain>::PushToLua(&plain);
			lua_setglobal(l, "plain");
		}
		void TearDown() override { Lua::manager = nullptr; }

		// Declared first, so destroyed last: plain and crate go before it.
		LuaManager manager { nullptr };
		lua_State *l = nullptr;
		// Held by pointer so that a test can destroy it while the Lua global still refers to it.
		std::unique_ptr<Crate> crate;
		Plain plain;
	};

} // namespace

template <>
const char *LuaObject<Crate>::s_type = "Crate";
template <>
const char *LuaObject<Plain>::s_type = "Plain";

TEST_F(LuaObjectProperties, PropertiesWinOverMembersAndAreWrittenInPlace)
{
	crate->Properties().Set("label", "from the map");
	// The cases share one crate and run in order; the 9 assigned here is checked in C++ below.
	ExpectCases(l, {
					   { "return crate.label, crate.mass, crate:hasprop('label'), crate:hasprop('mass')", "from the map 3 true false" },
					   { "crate.label = 'changed' return crate.label", "changed" },
					   // An absent name goes to the attributes; new names are never created by assignment.
					   { "crate.mass = 9 return crate.mass, crate:hasprop('mass')", "9 false" },
					   { "crate:setprop('speed', true) crate:setprop(5, Vector3(1, 2, 3)) return crate.speed, crate['5'].y", "1 2" },
					   { "crate:setprop('x', {})", "error: Bad argument #2 to 'setprop', got table" },
					   { "crate:unsetprop('label') return crate:hasprop('label'), type(crate.label)", "false function" },
					   { "plain:setprop('x', 1)", "error: Object has no property map" },
					   { "plain:unsetprop('x')", "error: Object has no property map" },
					   { "return plain:hasprop('x')", "false" },
				   });
	EXPECT_NE(LuaEval(l, "crate.newName = 1").find("Attempt to set undefined property newName on"), std::string::npos);
	EXPECT_EQ(crate->mass, 9);
	// The script stored true, which the map holds as the integer 1.
	EXPECT_EQ(std::get<int64_t>(crate->Properties().Get("speed").value), 1);
}

TEST_F(LuaObjectProperties, GoneObjectsRefuseThePropertyMethods)
{
	crate.reset();
	// Here even hasprop raises, unlike on a live object without a map.
	ExpectCases(l, {
					   { "return crate:hasprop('label')", "error: Object is no longer valid" },
					   { "crate:setprop('label', 1)", "error: Object is no longer valid" },
					   { "crate:unsetprop('label')", "error: Object is no longer valid" },
				   });
}
