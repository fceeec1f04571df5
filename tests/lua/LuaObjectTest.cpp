#include "support/FailingAllocator.h"
#include "support/FinaliserRun.h"
#include "support/LuaTestState.h"

#include "lua/LuaManager.h"
#include "lua/LuaMetaType.h"
#include "lua/LuaObject.h"
#include "lua/LuaRef.h"
#include "lua/LuaTable.h"
#include "lua/LuaUtils.h"
#include "lua/LuaVector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

	class ScriptBody : public DeleteEmitter {
	public:
		const std::string &GetName() const { return name; }
		void SetName(const std::string &n) { name = n; }
		std::string GetLabel() const { return "label of " + name; }
		int GetId() const { return 7; }
		int Add(int a, int b) const { return a + b; }
		std::string name = "body";
		int hits = 0;
	};
	class ScriptShip : public ScriptBody {};
	class ScriptPlayer : public ScriptShip {};

	class TestShared : public RefCounted {
	public:
		~TestShared() override { ++deleted; }
		static int deleted;
	};
	int TestShared::deleted = 0;

	class TestOwned : public LuaWrappable {
	public:
		~TestOwned() override { ++deleted; }
		static int deleted;
	};
	int TestOwned::deleted = 0;

	struct TestValue : public LuaWrappable {
		TestValue(int v) :
			value(v) {}
		TestValue(const TestValue &o) :
			LuaWrappable(), value(o.value) {}
		~TestValue() override { ++destroyed; }
		int value;
		static int destroyed;
	};
	int TestValue::destroyed = 0;

	class TestComponent : public LuaWrappable {};

	template <typename T>
	bool IsA(LuaWrappable *o)
	{
		return dynamic_cast<T *>(o) != nullptr;
	}

} // namespace

template <>
const char *LuaObject<ScriptBody>::s_type = "ScriptBody";
template <>
const char *LuaObject<ScriptShip>::s_type = "ScriptShip";
template <>
const char *LuaObject<ScriptPlayer>::s_type = "ScriptPlayer";
template <>
const char *LuaObject<TestShared>::s_type = "TestShared";
template <>
const char *LuaObject<TestOwned>::s_type = "TestOwned";
template <>
const char *LuaObject<TestValue>::s_type = "TestValue";
template <>
const char *LuaObject<TestComponent>::s_type = "TestComponent";

class LuaObjects : public ::testing::Test {
protected:
	void SetUp() override
	{
		Lua::manager = &manager;
		l = manager.GetLuaState();
		LuaVector::Register(l);

		LuaMetaType body("ScriptBody");
		body.CreateMetaType(l);
		body.BeginMembers()
			.AddMethod("Add", &ScriptBody::Add)
			.AddMethod("GetName", &ScriptBody::GetName)
			.AddMethod("GetLabel", &ScriptBody::GetLabel)
			.AddProperty("name", &ScriptBody::GetName, &ScriptBody::SetName)
			.AddProperty("id", &ScriptBody::GetId)
			.AddMemberProperty("hits", &ScriptBody::hits)
			.EndMembers();
		LuaObjectBase::CreateClassFromMetaType(body);
		LuaObjectBase::CreateClass("ScriptShip", "ScriptBody", nullptr, nullptr, nullptr);
		LuaObjectBase::CreateClass("ScriptPlayer", "ScriptShip", nullptr, nullptr, nullptr);
		LuaObjectBase::CreateClass("TestShared", nullptr, nullptr, nullptr, nullptr);
		LuaObjectBase::CreateClass("TestOwned", nullptr, nullptr, nullptr, nullptr);
		LuaObjectBase::CreateClass("TestComponent", nullptr, nullptr, nullptr, nullptr);
		LuaMetaType value("TestValue");
		value.CreateMetaType(l);
		value.BeginMembers().AddMemberProperty("value", &TestValue::value).EndMembers();
		LuaObjectBase::CreateClassFromMetaType(value);

		LuaObjectBase::RegisterPromotion("ScriptBody", "ScriptShip", IsA<ScriptShip>);
		LuaObjectBase::RegisterPromotion("ScriptShip", "ScriptPlayer", IsA<ScriptPlayer>);

		lua_register(l, "asShip", [](lua_State *l) {
			ScriptShip *ship = LuaObject<ScriptShip>::CheckFromLua(1);
			lua_pushstring(l, ship->name.c_str());
			return 1;
		});
		lua_register(l, "asShared", [](lua_State *l) {
			LuaObject<TestShared>::CheckFromLua(1);
			return 0;
		});
		TestShared::deleted = TestOwned::deleted = TestValue::destroyed = 0;
	}
	void TearDown() override { Lua::manager = nullptr; }

	template <typename T>
	void SetGlobal(const char *name, T *o)
	{
		LuaObject<T>::PushToLua(o);
		lua_setglobal(l, name);
	}

	void Collect()
	{
		manager.CollectGarbage();
		manager.CollectGarbage();
	}

	LuaManager manager { nullptr };
	lua_State *l = nullptr;
};

TEST_F(LuaObjects, AnObjectPushedTwiceIsOneUserdata)
{
	ScriptBody body;
	LuaObject<ScriptBody>::PushToLua(&body);
	LuaObject<ScriptBody>::PushToLua(&body);
	EXPECT_TRUE(lua_rawequal(l, -1, -2));
	LuaObject<ScriptBody>::PushToLua(nullptr);
	EXPECT_TRUE(lua_isnil(l, -1));
	lua_settop(l, 0);

	EXPECT_TRUE(LuaObjectBase::PushRegistered(&body)) << "registered under its LuaWrappable address";
	lua_pop(l, 1);
}

TEST_F(LuaObjects, ABasePushIsPromotedToTheMostDerivedClass)
{
	ScriptPlayer player;
	player.name = "pilot";
	SetGlobal<ScriptBody>("p", &player);
	ExpectCases(l, {
					   { "return tostring(p):match('^userdata %[(%w+)%]')", "ScriptPlayer" },
					   { "return p:isa('ScriptBody'), p:isa('ScriptShip'), p:isa('ScriptPlayer'), p:isa('TestShared')", "true true true false" },
					   { "return asShip(p)", "pilot" },
					   { "return asShared(p)", "error: Object on stack has type ScriptPlayer which can not be used as type TestShared\n" },
					   { "return p:Add(2, 3), p.name, p.id", "5 pilot 7" },
				   });

	ScriptShip ship;
	SetGlobal<ScriptBody>("s", &ship);
	EXPECT_EQ(LuaEval(l, "return tostring(s):match('^userdata %[(%w+)%]')"), "ScriptShip");
	ScriptBody body;
	SetGlobal<ScriptBody>("b", &body);
	EXPECT_EQ(LuaEval(l, "return tostring(b):match('^userdata %[(%w+)%]'), (pcall(asShip, b))"), "ScriptBody false")
		<< "a plain body is not promoted and is no ship";
	lua_settop(l, 0);
	LuaObject<ScriptBody>::PushToLua(&player);
	EXPECT_NE(LuaMetaType::TestUserdata(l, -1, "ScriptPlayer"), nullptr);
	EXPECT_EQ(LuaMetaType::TestUserdata(l, -1, "ScriptBody"), nullptr) << "parents do not count";
	lua_pop(l, 1);
}

TEST_F(LuaObjects, ADeletedObjectsWrapperRaisesOnUse)
{
	alignas(ScriptShip) unsigned char storage[sizeof(ScriptShip)];
	ScriptShip *ship = new (storage) ScriptShip;
	SetGlobal<ScriptShip>("s", ship);
	EXPECT_EQ(LuaEval(l, "weak = setmetatable({ s }, { __mode = 'v' }) return s:exists()"), "true");
	ship->~ScriptShip();
	ExpectCases(l, {
					   { "return s:exists()", "false" },
					   { "return s:Add(1, 2)", "error: Object is no longer valid" },
					   { "return s:isa('ScriptShip')", "error: Object is no longer valid" },
					   { "return asShip(s)", "error: Object is no longer valid" },
				   });

	ScriptShip *again = new (storage) ScriptShip;
	again->name = "second";
	SetGlobal<ScriptShip>("s2", again);
	EXPECT_EQ(LuaEval(l, "return rawequal(s, s2), s2.name, s:exists()"), "false second false")
		<< "a new object at the same address gets a new userdata";
	again->~ScriptShip();
}

TEST_F(LuaObjects, CoreWrappersLiveAsLongAsTheirObject)
{
	auto *ship = new ScriptShip;
	LuaObject<ScriptShip>::PushToLua(ship);
	lua_setglobal(l, "s");
	ASSERT_EQ(LuaEval(l, "weak = setmetatable({ s }, { __mode = 'v' }) s = nil return 1"), "1");
	Collect();
	EXPECT_EQ(LuaEval(l, "return weak[1] ~= nil"), "true") << "kept while the engine object lives";
	delete ship;
	Collect();
	EXPECT_EQ(LuaEval(l, "return weak[1] == nil"), "true") << "collected once the object is gone";
}

TEST_F(LuaObjects, EachWrapperKindFreesWhatItOwnsAndNothingElse)
{
	// Shared: the userdata holds one reference.
	RefCountedPtr<TestShared> held(new TestShared);
	LuaObject<TestShared>::PushToLua(held.Get());
	EXPECT_EQ(held->GetRefCount(), 2);
	LuaObject<TestShared>::PushToLua(new TestShared); // nobody else holds this one
	lua_settop(l, 0);
	Collect();
	EXPECT_EQ(held->GetRefCount(), 1);
	EXPECT_EQ(TestShared::deleted, 1) << "only the object no engine code holds";

	// Own: deleted with its userdata.
	LuaObject<TestOwned>::PushToLuaGC(new TestOwned);
	EXPECT_EQ(LuaEval(l, "return 1"), "1");
	lua_pop(l, 1);
	Collect();
	EXPECT_EQ(TestOwned::deleted, 1);

	// Copy: a copy of its own, destroyed with the wrapper; the source is untouched.
	TestValue source(5);
	LuaObject<TestValue>::PushToLua(source);
	lua_setglobal(l, "v");
	EXPECT_EQ(LuaEval(l, "v.value = 9 return v.value"), "9");
	EXPECT_EQ(source.value, 5);
	LuaObject<TestValue>::PushToLua(source);
	lua_setglobal(l, "w");
	EXPECT_EQ(LuaEval(l, "return rawequal(v, w), w.value"), "false 5") << "every push copies";
	EXPECT_EQ(LuaEval(l, "v = nil w = nil return 1"), "1");
	// A push copies the value once more on its own stack first (the source may change under the
	// allocation): the collection destroys the two copies the wrappers hold.
	const int beforeCollection = TestValue::destroyed;
	Collect();
	EXPECT_EQ(TestValue::destroyed - beforeCollection, 2);

	// Component: invalidated when its body deregisters it, never deleted by Lua.
	TestComponent component;
	LuaObject<TestComponent>::PushComponentToLua(&component);
	lua_setglobal(l, "c");
	LuaObject<TestComponent>::PushComponentToLua(&component);
	lua_getglobal(l, "c");
	EXPECT_TRUE(lua_rawequal(l, -1, -2));
	lua_settop(l, 0);
	LuaObjectBase::Deregister(&component);
	EXPECT_EQ(LuaEval(l, "return c:exists()"), "false");
}

TEST_F(LuaObjects, ValuesThatAreNoWrappersAreRefused)
{
	ExpectCases(l, {
					   { "return asShip(Vector3(1))", "error: bad argument #1 to '?' (ScriptShip expected, got Vector3)" },
					   { "return asShip({})", "error: bad argument #1 to '?' (userdata expected, got table)" },
					   { "return package.core.ScriptBody.exists(Vector3(1))", "false" },
					   { "return package.core.ScriptBody.isa(Vector3(1), 'ScriptBody')", "error: Object is no longer valid" },
				   });
	lua_settop(l, 0);
	LuaVector::PushToLua(l, vector3d(1, 2, 3));
	EXPECT_EQ(LuaObjectBase::GetFromLua(-1, "ScriptShip"), nullptr);
	EXPECT_EQ(LuaObjectBase::GetWrapper(l, -1), nullptr);
	lua_pop(l, 1);
}

TEST_F(LuaObjects, MembersAlongTheParentChain)
{
	ScriptPlayer player;
	SetGlobal<ScriptPlayer>("p", &player);
	ExpectCases(l, {
					   { "p.name = 'renamed' p.hits = 3 return p.name, p.hits, p:GetName(), p:GetLabel()", "renamed 3 renamed label of renamed" },
					   { "return p.missing", "nil" },
					   { "return p:Add(1)", "error: Invalid number of arguments for function ScriptBody.Add" },
					   { "p.Add = 1", "error: Attempt to set undefined property Add on ScriptPlayer" },
					   { "p.fresh = 1", "error: Attempt to set undefined property fresh on ScriptPlayer" },
					   { "p[{}] = 1", "error: Attempt to set undefined property table on ScriptPlayer" },
					   { "p[7] = 1", "error: Attempt to set undefined property 7 on ScriptPlayer" },
					   { "return p:setprop('x', {})", "error: Bad argument #2 to 'setprop', got table" },
					   { "return p:setprop('x', 1)", "error: Object has no property map" },
					   { "return p:hasprop('x')", "false" },
					   { "return p:unsetprop('x')", "error: Object has no property map" },
				   });
	EXPECT_EQ(player.name, "renamed");
	EXPECT_EQ(player.hits, 3);

	// A parent that was never registered is an error only when a lookup reaches it.
	LuaMetaType orphan("TestOrphan");
	orphan.SetParent("Nowhere");
	orphan.CreateMetaType(l);
	orphan.BeginMembers().AddCFunction("own", [](lua_State *l) { return 0; }).EndMembers();
	lua_newuserdata(l, 1);
	orphan.GetMetatable();
	lua_setmetatable(l, -2);
	lua_setglobal(l, "o");
	ExpectCases(l, {
					   { "return type(o.own)", "function" },
					   { "return o.other", "error: Encountered invalid parent metatype name Nowhere" },
					   { "o.other = 1", "error: Encountered invalid parent metatype name Nowhere" },
				   });

	// A module table finds its own members only and takes new fields itself.
	LuaMetaType module("TestModule");
	module.SetParent("ScriptBody");
	module.CreateMetaType(l);
	module.BeginMembers().AddCFunction("hello", [](lua_State *l) { lua_pushliteral(l, "hi"); return 1; }).EndMembers();
	module.CreateModuleTable();
	lua_setglobal(l, "m");
	EXPECT_EQ(LuaEval(l, "m.extra = 5 return m.hello(), m.Add, rawget(m, 'extra')"), "hi nil 5");
}

TEST_F(LuaObjects, CompletionCandidates)
{
	ScriptShip ship;
	LuaObject<ScriptShip>::PushToLua(&ship);
	const auto names = [&](const std::string &prefix, bool methodsOnly) {
		std::vector<std::string> out;
		LuaMetaType::GetNames(l, out, prefix, methodsOnly);
		std::sort(out.begin(), out.end());
		std::string joined;
		for (const std::string &n : out)
			joined += "[" + n + "]";
		return joined;
	};
	EXPECT_EQ(names("Get", false), "[Label][Name]");
	EXPECT_EQ(names("GetName", false), "[]");
	EXPECT_EQ(names("GetNameAndMore", false), "");
	EXPECT_EQ(names("_", false), "");
	// hasprop is in the class table of the ship and of the body: once for each.
	EXPECT_EQ(names("h", false), "[asprop][asprop][its]") << "attributes count unless methods only";
	EXPECT_EQ(names("h", true), "[asprop][asprop]");
	EXPECT_EQ(lua_gettop(l), 1);
	lua_pop(l, 1);

	ASSERT_EQ(luaL_dostring(l, "return setmetatable({ alpha = 1, _hidden = 2 }, { __index = { alps = 3 } })"), 0);
	EXPECT_EQ(names("al", false), "[pha][ps]");
	lua_pop(l, 1);
}

TEST_F(LuaObjects, ClassTablesConstructorsAndScriptMethods)
{
	ExpectCases(l, {
					   { "return require('ScriptShip') == package.core.ScriptShip, type(package.core.ScriptBody.Add)", "true function" },
					   { "function package.core.ScriptShip.Greet(self, tail) return self.name .. tail end\n"
						 "function package.core.ScriptBody.Constructor(self) made = (made or 0) + 1 end return 1",
						   "1" },
				   });
	ScriptShip ship;
	ship.name = "ship";
	LuaObject<ScriptShip>::PushToLua(&ship);
	lua_pop(l, 1);
	LuaObject<ScriptShip>::PushToLua(&ship);
	lua_pop(l, 1);
	EXPECT_EQ(LuaEval(l, "return made"), "1") << "the constructor found on the parent runs once, at registration";
	EXPECT_EQ(LuaObject<ScriptShip>::CallMethod<std::string>(&ship, "Greet", "!"), "ship!");
	EXPECT_EQ(LuaObject<ScriptShip>::CallMethod<int>(&ship, "Add", 20, 22), 42);
	ASSERT_EQ(LuaEval(l, "function package.core.ScriptShip.Range(self) return 1.5, 4 end\n"
						 "function package.core.ScriptShip.Ok(self, kind) return kind == 'any' and 0 end return 1"),
		"1");
	using Range = std::tuple<double, double>;
	EXPECT_EQ(LuaObject<ScriptShip>::CallMethod<Range>(&ship, "Range"), Range(1.5, 4.0));
	EXPECT_TRUE(LuaObject<ScriptShip>::CallMethod<bool>(&ship, "Ok", "any")) << "0 is true in Lua";
	EXPECT_FALSE(LuaObject<ScriptShip>::CallMethod<bool>(&ship, "Ok", "none"));
	EXPECT_EQ(lua_gettop(l), 0);

	const std::string text = LuaEval(l, "return tostring(require 'ScriptShip')");
	EXPECT_EQ(text.rfind("table: ", 0), 0u);
	LuaObject<ScriptShip>::PushToLua(&ship);
	const std::string shown = luaL_tolstring(l, -1, nullptr);
	EXPECT_EQ(shown.rfind("userdata [ScriptShip]: 0x", 0), 0u) << shown;
	lua_settop(l, 0);
}

TEST_F(LuaObjects, ModuleObjects)
{
	static const luaL_Reg methods[] = { { "Ping", [](lua_State *l) { lua_pushliteral(l, "pong"); return 1; } }, { nullptr, nullptr } };
	LuaObjectBase::CreateObject(nullptr, methods, nullptr, nullptr, true);
	lua_setglobal(l, "Module");
	lua_getglobal(l, "Module");
	lua_getfield(l, -1, "Ping");
	ASSERT_EQ(lua_pcall(l, 0, 1, 0), 0) << "engine code is trusted";
	EXPECT_STREQ(lua_tostring(l, -1), "pong");
	lua_settop(l, 0);
	EXPECT_EQ(LuaEval(l, "return (pcall(Module.Ping)), Module.Missing"), "false nil") << "a string chunk is not trusted";
}

TEST(LuaRefs, CopiesShareOneEntryFreedOnce)
{
	lua_State *l = luaL_newstate();
	luaL_openlibs(l);
	const auto entryType = [&](int id) {
		luaL_getsubtable(l, LUA_REGISTRYINDEX, "LuaRef");
		lua_rawgeti(l, -1, id);
		const int t = lua_type(l, -1);
		lua_pop(l, 2);
		return t;
	};
	lua_newtable(l);
	int id;
	{
		LuaRef a(l, -1);
		EXPECT_EQ(lua_gettop(l), 1) << "the value stays on the stack";
		id = a.GetId();
		auto *b = new LuaRef(a);
		LuaRef c;
		c = *b;
		LuaRef d(c);
		d.Unref();
		d.Unref(); // a second release of the same handle does nothing
		EXPECT_FALSE(d.IsValid());
		delete b;
		EXPECT_EQ(entryType(id), LUA_TTABLE) << "two copies are left";
		c = c; // self-assignment keeps the share
		a.Unref();
		EXPECT_EQ(entryType(id), LUA_TTABLE);
	}
	EXPECT_NE(entryType(id), LUA_TTABLE) << "freed at the last release";

	ASSERT_EQ(luaL_dostring(l, "local mt = { __eq = function() return true end }\n"
							   "return setmetatable({}, mt), setmetatable({}, mt), {}"),
		0);
	LuaRef first(l, -3), second(l, -2), plain(l, -1);
	LuaRef same(l, -3);
	EXPECT_TRUE(first == same);
	EXPECT_TRUE(first == second) << "__eq decides for different tables";
	EXPECT_FALSE(first == plain);
	EXPECT_FALSE(first == LuaRef());
	lua_settop(l, 0);
	plain.PushCopyToStack();
	EXPECT_TRUE(lua_istable(l, -1));
	lua_settop(l, 0);
	first.Unref();
	second.Unref();
	plain.Unref();
	same.Unref();
	lua_close(l);
}

TEST_F(LuaObjects, TablesAndPushPullConventions)
{
	ScriptShip ship;
	ship.name = "in table";
	{
		ScopedTable t(l);
		t.Set("name", "value").Set(std::string("n"), 12).Set("flag", true);
		t.PushBack("first").PushBack(2.5).PushBack(&ship).PushBack(static_cast<ScriptShip *>(nullptr));
		lua_pushvalue(l, t.GetIndex());
		lua_setglobal(l, "t");
		lua_pushliteral(l, "above");
		EXPECT_EQ(lua_gettop(l), 2);
	}
	EXPECT_EQ(lua_gettop(l), 1) << "the scoped table is removed from below the value above it";
	EXPECT_STREQ(lua_tostring(l, 1), "above");
	lua_settop(l, 0);
	EXPECT_EQ(LuaEval(l, "return t.name, t.n, t.flag, #t, t[1], t[2], t[3].name"), "value 12 true 3 first 2.5 in table");

	ASSERT_EQ(luaL_dostring(l, "return 12, 'a\\0b', {}"), 0);
	std::string out;
	LuaPull(l, 1, out);
	EXPECT_EQ(out, "12");
	LuaPull(l, 2, out);
	EXPECT_EQ(out, std::string("a\0b", 3));
	lua_settop(l, 0);
	EXPECT_EQ(LuaEval(l, "return (select(2, pcall(asShip, 'text')):match('#1 .*%(userdata expected, got string%)') ~= nil)"), "true");
}

namespace {
	// A class whose LuaWrappable base is not its first base.
	class ViewBase {
	public:
		virtual ~ViewBase() {}
		double padding[3] = {};
	};
	class ScriptView : public ViewBase, public DeleteEmitter {};
} // namespace

template <>
const char *LuaObject<ScriptView>::s_type = "ScriptView";

TEST_F(LuaObjects, ObjectsWhoseWrappableBaseIsNotFirstAreKeyedByThatBase)
{
	LuaObjectBase::CreateClass("ScriptView", nullptr, nullptr, nullptr, nullptr);
	lua_register(l, "viewPadding", [](lua_State *l) {
		lua_pushnumber(l, LuaObject<ScriptView>::CheckFromLua(1)->padding[1]);
		return 1;
	});
	ScriptView view;
	view.padding[1] = 4.5;
	ASSERT_NE(static_cast<void *>(static_cast<LuaWrappable *>(&view)), static_cast<void *>(&view));
	LuaObject<ScriptView>::PushToLua(&view);
	LuaObject<ScriptView>::PushToLua(&view);
	EXPECT_TRUE(lua_rawequal(l, -1, -2));
	lua_setglobal(l, "v");
	lua_settop(l, 0);
	EXPECT_TRUE(LuaObjectBase::PushRegistered(static_cast<LuaWrappable *>(&view)));
	lua_settop(l, 0);
	EXPECT_EQ(LuaEval(l, "return viewPadding(v)"), "4.5");
}

namespace {

	int ThrowsStd(lua_State *) { throw std::out_of_range("the model 'error' has no thrusters"); }
	int ThrowsOther(lua_State *) { throw 42; }
	int RaisesLuaError(lua_State *l) { return luaL_error(l, "a plain Lua error"); }
	int Answers(lua_State *l)
	{
		lua_pushnumber(l, luaL_checknumber(l, 1) + 1);
		return 1;
	}

} // namespace

// A C++ exception that left a binding crossed into Lua: the library ended the protected call
// with a status of its own (-1), which its callers take for a broken state and abort. Every
// entry the object system registers (class methods, attributes, module functions, protected
// ones) turns one into a Lua error naming the entry; Lua's own errors pass untouched.
TEST_F(LuaObjects, NoCppExceptionCrossesABindingEntry)
{
	static const luaL_Reg methods[] = {
		{ "Std", ThrowsStd },
		{ "Other", ThrowsOther },
		{ "Lua", RaisesLuaError },
		{ "Answer", Answers },
		{ nullptr, nullptr },
	};
	LuaObjectBase::CreateClass("Thrower", nullptr, methods, nullptr, nullptr);
	lua_getfield(l, LUA_REGISTRYINDEX, "CoreImports");
	lua_getfield(l, -1, "Thrower");
	lua_setglobal(l, "Thrower");
	lua_pop(l, 1);
	for (const bool protect : { false, true }) {
		LuaObjectBase::CreateObject(nullptr, methods, nullptr, nullptr, protect);
		lua_setglobal(l, protect ? "ProtectedModule" : "Module");
	}
	const struct {
		const char *call;
		int status;
		const char *message;
	} cases[] = {
		{ "Thrower.Std()", LUA_ERRRUN, "Thrower.Std: the model 'error' has no thrusters" },
		{ "Thrower.Other()", LUA_ERRRUN, "Thrower.Other: unknown C++ exception" },
		{ "Thrower.Lua()", LUA_ERRRUN, "a plain Lua error" },
		{ "return Thrower.Answer(1)", LUA_OK, "2" },
		{ "Module.Std()", LUA_ERRRUN, "Std: the model 'error' has no thrusters" },
		{ "Module.Other()", LUA_ERRRUN, "Other: unknown C++ exception" },
		{ "return Module.Answer(41)", LUA_OK, "42" },
		// Caught by a script's pcall like any Lua error.
		{ "return select(2, pcall(Thrower.Std))", LUA_OK, "Thrower.Std: the model 'error' has no thrusters" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.call);
		ASSERT_EQ(luaL_loadstring(l, c.call), LUA_OK);
		EXPECT_EQ(lua_pcall(l, 0, 1, 0), c.status);
		const char *got = lua_tostring(l, -1);
		ASSERT_NE(got, nullptr);
		EXPECT_NE(std::string(got).find(c.message), std::string::npos) << got;
		lua_settop(l, 0);
	}
	// A protected function the engine calls (no script on the stack, so it runs) as well.
	for (const char *name : { "Std", "Lua" }) {
		SCOPED_TRACE(name);
		lua_getglobal(l, "ProtectedModule");
		ASSERT_TRUE(lua_getmetatable(l, -1));
		lua_getfield(l, -1, "methods");
		lua_getfield(l, -1, name);
		ASSERT_TRUE(kx_lua_is_protected(l, -1));
		EXPECT_EQ(lua_pcall(l, 0, 0, 0), LUA_ERRRUN);
		EXPECT_EQ(std::string(lua_tostring(l, -1)), std::string(name) == "Std" ? "Std: the model 'error' has no thrusters" : "a plain Lua error");
		lua_settop(l, 0);
	}
}

namespace {
	// What the finaliser test's "push" and "act" functions do (set per case).
	std::function<void()> s_push, s_act;
	int l_push(lua_State *)
	{
		s_push();
		return 1;
	}
	int l_act(lua_State *)
	{
		s_act();
		return 0;
	}
} // namespace

// An object pushed for the first time takes allocations (its userdata, its registration's
// lookups), and Lua runs finalisers in the collection steps they take. A finaliser that deletes
// the object there, drops its last reference, deregisters it (a component) or pushes it itself:
// the push never reads it after it went (what it gives is nil or a wrapper that says so), and an
// object keeps one userdata. Each step of each push is met once (FinaliserRun); steps before the
// push begins (entering the C functions) are only counted.
TEST_F(LuaObjects, FinalisersRunByAPushesAllocations)
{
	TestSupport::DefineFinaliserRun(l);
	lua_register(l, "push", l_push);
	lua_register(l, "act", l_act);
	// The run's results: whether the action ran, and "ok state" of the value pushed.
	const std::string run = "local fired, ok, v = FinaliserRun(K, push, act) "
							"return fired, ok, v == nil and 'nil' or (rawequal(v, first) and 'first') or (v:exists() and 'valid' or 'gone')";
	bool begun = false, during = false;
	// What follows the word of when the action ran.
	const auto Tail = [](const std::string &got) { return got.substr(got.find(' ') + 1); };
	// Runs the push with the action at step k; false once the push took fewer steps.
	const auto runAt = [&](int k, std::string &got, const std::function<void()> &push, const std::function<void()> &act) {
		begun = during = false;
		bool acted = false;
		s_push = [&] {
			begun = true;
			push();
		};
		s_act = [&] {
			during = begun;
			acted = true;
			act();
		};
		lua_pushinteger(l, k);
		lua_setglobal(l, "K");
		got = LuaEval(l, run);
		return acted;
	};
	std::string got;

	// Deleted: nothing or a gone wrapper, and no userdata left registered under the address.
	int steps = 0;
	for (int k = 1;; ++k) {
		ASSERT_LT(k, 100) << "the push kept allocating";
		auto *body = new ScriptBody;
		bool deleted = false;
		const bool acted = runAt(
			k, got, [&] { deleted ? lua_pushnil(l) : LuaObject<ScriptBody>::PushToLua(body); },
			[&] {
				delete body;
				deleted = true;
			});
		if (!acted) {
			EXPECT_EQ(got, "none true valid");
			delete body;
			break;
		}
		steps += during;
		EXPECT_TRUE(Tail(got) == "true nil" || Tail(got) == "true gone") << "step " << k << ": " << got;
		EXPECT_FALSE(LuaObjectBase::PushRegistered(body)) << "step " << k;
		lua_settop(l, 0);
	}
	EXPECT_GE(steps, 2) << "the userdata's allocation and the class's constructor lookup";

	// Pushed first by the finaliser: that userdata is the object's.
	for (int k = 1; k < 100; ++k) {
		ScriptBody body;
		const bool acted = runAt(
			k, got, [&] { LuaObject<ScriptBody>::PushToLua(&body); },
			[&] {
				LuaObject<ScriptBody>::PushToLua(&body);
				lua_setglobal(l, "first");
			});
		EXPECT_EQ(LuaEval(l, "first = nil"), "");
		if (!acted)
			break;
		EXPECT_EQ(Tail(got), "true first") << "step " << k;
	}

	// A counted object whose last other reference the finaliser drops: kept by the push.
	for (int k = 1; k < 100; ++k) {
		TestShared::deleted = 0;
		RefCountedPtr<TestShared> held(new TestShared);
		const bool acted = runAt(
			k, got, [&] { LuaObject<TestShared>::PushToLua(held.Get()); }, [&] { held.Reset(); });
		if (!acted)
			break;
		if (!during)
			continue; // nothing was left to push
		EXPECT_EQ(Tail(got), "true valid") << "step " << k;
		EXPECT_EQ(TestShared::deleted, 0) << "step " << k << ": the userdata holds it";
		Collect();
		EXPECT_EQ(TestShared::deleted, 1) << "step " << k << ": deleted with its userdata";
	}

	// A component its body removes (and deregisters): nothing, or a wrapper that says so.
	for (int k = 1; k < 100; ++k) {
		auto *component = new TestComponent;
		bool removed = false;
		const bool acted = runAt(
			k, got, [&] { removed ? lua_pushnil(l) : LuaObject<TestComponent>::PushComponentToLua(component); },
			[&] {
				LuaObjectBase::Deregister(component);
				delete component;
				removed = true;
			});
		if (!acted) {
			LuaObjectBase::Deregister(component);
			delete component;
			break;
		}
		EXPECT_TRUE(Tail(got) == "true nil" || Tail(got) == "true gone") << "step " << k << ": " << got;
		EXPECT_FALSE(LuaObjectBase::PushRegistered(component)) << "step " << k;
		lua_settop(l, 0);
	}
	s_push = s_act = nullptr;
}

namespace {

	template <typename T>
	T *s_pushed = nullptr;

} // namespace

// A wrapper whose finaliser has run may still be reached: a script table given its finaliser
// before the object it holds was made is finalised after that object in the same cycle (Lua runs
// the newest-marked first), and such a finaliser can keep the userdata. It answers as a deleted
// object's: no use of the destroyed wrapper, its object destroyed once.
TEST_F(LuaObjects, AWrapperWhoseFinaliserRanAnswersAsADeletedOne)
{
	lua_register(l, "makeOwned", [](lua_State *) {
		LuaObject<TestOwned>::PushToLuaGC(new TestOwned);
		return 1;
	});
	lua_register(l, "makeShared", [](lua_State *) {
		LuaObject<TestShared>::PushToLua(new TestShared);
		return 1;
	});
	lua_register(l, "makeCopy", [](lua_State *) {
		LuaObject<TestValue>::PushToLua(TestValue(3));
		return 1;
	});
	const char *const run = R"lua(
		local make = ...
		seen = nil
		local function holder()
			local t = setmetatable({}, { __gc = function(self)
				seen = { self.o:exists(), pcall(self.o.isa, self.o, 'TestOwned') }
				kept = self.o
			end })
			t.o = make()
		end
		holder()
		collectgarbage() collectgarbage()
		return tostring(seen and seen[1]), tostring(seen and seen[3]), kept:exists(), getmetatable(kept)
	)lua";
	// A copy's push destroys the caller's temporary and a copy of its own on the way.
	const std::pair<const char *, int> makers[] = { { "makeOwned", 1 }, { "makeShared", 1 }, { "makeCopy", 3 } };
	for (const auto &[maker, destroyed] : makers) {
		SCOPED_TRACE(maker);
		TestOwned::deleted = TestShared::deleted = TestValue::destroyed = 0;
		ASSERT_EQ(luaL_loadstring(l, run), LUA_OK);
		lua_getglobal(l, maker);
		const int top = lua_gettop(l) - 2;
		ASSERT_EQ(lua_pcall(l, 1, LUA_MULTRET, 0), LUA_OK) << lua_tostring(l, -1);
		EXPECT_EQ(LuaTakeResults(l, top), "false Object is no longer valid false false");
		EXPECT_EQ(TestOwned::deleted + TestShared::deleted + TestValue::destroyed, destroyed) << "the object went with its wrapper";
		EXPECT_EQ(LuaEval(l, "kept = nil"), "");
		Collect();
		EXPECT_EQ(TestOwned::deleted + TestShared::deleted + TestValue::destroyed, destroyed) << "and only once";
	}
}

// Scripts never see an engine metatable, so they cannot run a finaliser by hand, clear it, or copy
// the mark that makes a userdata a wrapper; the value types' and the modules' were hidden before.
TEST_F(LuaObjects, ScriptsSeeNoMetatableOfAWrapper)
{
	auto *body = new ScriptBody;
	SetGlobal("body", body);
	LuaObject<TestOwned>::PushToLuaGC(new TestOwned);
	lua_setglobal(l, "owned");
	TestComponent component;
	LuaObject<TestComponent>::PushComponentToLua(&component);
	lua_setglobal(l, "component");
	RefCountedPtr<TestShared> shared(new TestShared);
	LuaObject<TestShared>::PushToLua(shared.Get());
	lua_setglobal(l, "shared");
	LuaObject<TestValue>::PushToLua(TestValue(4));
	lua_setglobal(l, "copy");
	EXPECT_EQ(LuaEval(l, "return getmetatable(body), getmetatable(owned), getmetatable(component), getmetatable(shared), getmetatable(copy)"),
		"false false false false false");
	EXPECT_EQ(LuaEval(l, "return (pcall(function() return getmetatable(owned).__gc end))"), "false");
	// The engine still finds its classes: members and checks work as before.
	EXPECT_EQ(LuaEval(l, "return body:GetLabel(), owned:exists(), (pcall(asShip, body))"), "label of body true false");
	LuaObjectBase::Deregister(&component);
	delete body;
}

// An error raised at an allocation inside a push (a memory error here) unwinds the push from that
// allocation: what the push set up is undone on that way out too. The deletion watch of a core
// object points into the push's frame: a watch left behind would write into a frame that ended
// when the object is deleted later. An object handed to Lua to own is deleted when no wrapper
// took it.
TEST_F(LuaObjects, AnErrorAtAnyAllocationOfAPushLeavesNothingBehind)
{
	TestSupport::FailingAllocator failing;
	failing.base = lua_getallocf(l, &failing.baseData);
	lua_setallocf(l, TestSupport::FailingAllocator::Alloc, &failing);
	lua_register(l, "pushBody", [](lua_State *) {
		LuaObject<ScriptBody>::PushToLua(s_pushed<ScriptBody>);
		return 1;
	});
	lua_register(l, "pushOwned", [](lua_State *) {
		LuaObject<TestOwned>::PushToLuaGC(new TestOwned);
		return 1;
	});
	// The warm-ups: a push of the same kind, of another object.
	lua_register(l, "warm_pushBody", [](lua_State *) {
		ScriptBody other;
		LuaObject<ScriptBody>::PushToLua(&other);
		return 1;
	});
	lua_register(l, "warm_pushOwned", [](lua_State *) {
		LuaObject<TestOwned>::PushToLuaGC(new TestOwned);
		return 1;
	});
	// A new reference-counted object, counted by nobody yet, is Lua's once pushed.
	lua_register(l, "pushShared", [](lua_State *) {
		LuaObject<TestShared>::PushToLua(new TestShared);
		return 1;
	});
	lua_register(l, "warm_pushShared", [](lua_State *) {
		LuaObject<TestShared>::PushToLua(new TestShared);
		return 1;
	});
	// Runs the global fn with the n-th allocation failing; true when one failed. A push of the
	// same kind first makes what the call reuses (call records, stack, strings), and the collector
	// stands still while the allocation is armed: the class's constructor lookup runs as a
	// protected call whose error ends the program by design, and an allocation there would fail
	// inside it rather than in the push.
	const auto failAt = [&](const char *fn, int n) {
		lua_getglobal(l, (std::string("warm_") + fn).c_str());
		EXPECT_EQ(lua_pcall(l, 0, 0, 0), LUA_OK) << "the warm-up push";
		lua_getglobal(l, fn);
		const int status = failing.PCallFailingAt(l, n, 0, 1);
		lua_pop(l, 1);
		EXPECT_EQ(status != LUA_OK, failing.failed) << fn << " at allocation " << n;
		return failing.failed;
	};

	int failures = 0;
	for (int n = 0;; ++n) {
		ASSERT_LT(n, 200) << "the push kept allocating";
		auto *body = new ScriptBody;
		s_pushed<ScriptBody> = body;
		const bool failed = failAt("pushBody", n);
		// A wrapper made before the error is the collector's to destroy.
		Collect();
		// One listener at most: the wrapper's own, and only while the object has its userdata.
		const bool wrapped = LuaObjectBase::PushRegistered(body);
		if (wrapped)
			lua_pop(l, 1);
		EXPECT_EQ(body->onDelete.size(), wrapped ? 1u : 0u) << "allocation " << n;
		delete body;
		Collect();
		if (!failed)
			break;
		++failures;
	}
	EXPECT_GE(failures, 1) << "the userdata's allocation at least";

	for (auto [fn, deleted] : { std::pair { "pushOwned", &TestOwned::deleted }, std::pair { "pushShared", &TestShared::deleted } }) {
		*deleted = 0;
		int made = 0, failures = 0;
		for (int n = 0;; ++n) {
			ASSERT_LT(n, 200) << fn << ": the push kept allocating";
			const bool failed = failAt(fn, n);
			made += 2; // the warm-up's and the armed call's
			Collect();
			EXPECT_EQ(*deleted, made) << fn << " at allocation " << n << ": every object made is deleted once";
			if (!failed)
				break;
			++failures;
		}
		EXPECT_GE(failures, 1) << fn << ": the userdata's allocation at least";
	}
	lua_setallocf(l, failing.base, failing.baseData);
	s_pushed<ScriptBody> = nullptr;
}

// An object leaves Lua from its destructor (a core object's deletion signal; a body's components,
// whether scripts saw them or not), also while an error raised at an allocation unwinds through
// that destructor and while Lua is out of memory: a Lua error raised there ends the program. So
// leaving allocates nothing in Lua, however full the registries' tables are (setting an absent
// key, even to nil, inserts it and may grow its table).
TEST_F(LuaObjects, AnObjectLeavesLuaWithoutAllocatingWhateverTheRegistriesHold)
{
	TestSupport::FailingAllocator counting;
	counting.base = lua_getallocf(l, &counting.baseData);
	lua_setallocf(l, TestSupport::FailingAllocator::Alloc, &counting);
	constexpr int kMany = 1 << 30;
	const auto allocationsDuring = [&](const std::function<void()> &f) {
		counting.left = kMany;
		f();
		const int n = kMany - counting.left;
		counting.left = -1;
		return n;
	};

	lua_newtable(l);
	lua_setglobal(l, "held");
	std::vector<std::unique_ptr<ScriptBody>> fill;
	int deregistered = 0;
	for (int filled = 0; filled <= 80; ++filled) {
		// Two more rounds of each kind per fill, so that the free slots of every table size are used up.
		for (int round = 0; round < 3; ++round) {
			TestComponent unseen;
			EXPECT_EQ(allocationsDuring([&] { LuaObjectBase::Deregister(&unseen); }), 0)
				<< "a component scripts never saw, " << filled << " objects held";

			auto *body = new ScriptBody;
			LuaObject<ScriptBody>::PushToLua(body);
			lua_setglobal(l, "last");
			EXPECT_EQ(allocationsDuring([&] { delete body; }), 0) << "a core object a script holds, " << filled << " objects held";
			EXPECT_EQ(LuaEval(l, "return last:exists()"), "false") << "its wrapper was invalidated";
			++deregistered;
		}
		fill.push_back(std::make_unique<ScriptBody>());
		lua_getglobal(l, "held");
		LuaObject<ScriptBody>::PushToLua(fill.back().get());
		lua_rawseti(l, -2, filled + 1);
		lua_pop(l, 1);
	}
	EXPECT_EQ(deregistered, 81 * 3);
	EXPECT_EQ(LuaEval(l, "return #held, held[1]:exists()"), "81 true");
	fill.clear();
	EXPECT_EQ(LuaEval(l, "return held[1]:exists()"), "false");
	lua_setallocf(l, counting.base, counting.baseData);
}
