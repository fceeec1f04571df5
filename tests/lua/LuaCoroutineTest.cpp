// Bindings called inside a coroutine: a function of the object system or a guarded entry either
// works there exactly as at top level, on the coroutine's own stack, or refuses before it does
// anything with the catchable error "<name>: not callable from a coroutine". Nothing is read
// from or left on the main thread's stack, however often it is called, and finalisers that a
// coroutine's allocation starts run their engine work on the main thread.

#include "support/LuaTestState.h"

#include "core/Random.h"
#include "lua/LuaManager.h"
#include "lua/LuaMetaType.h"
#include "lua/LuaObject.h"
#include "lua/LuaRandom.h"
#include "lua/LuaRef.h"
#include "lua/LuaUtils.h"
#include "lua/LuaVector.h"

#include <gtest/gtest.h>

#include <string>

namespace {

	class CoBody : public DeleteEmitter {
	public:
		const std::string &GetName() const { return name; }
		void SetName(const std::string &n) { name = n; }
		std::string GetLabel() const { return "label of " + name; }
		std::string name = "body";
	};

	class CoGadget : public DeleteEmitter {
	};

	// Owned by its userdata; like an engine object it leaves the object system when it goes.
	class CoOwned : public LuaWrappable {
	public:
		~CoOwned() override
		{
			LuaObjectBase::Deregister(this);
			++deleted;
		}
		static int deleted;
	};
	int CoOwned::deleted = 0;

	CoBody *s_body = nullptr;

	// A module function as the game's are written: the object is pushed through the main state.
	int l_mod_get(lua_State *l)
	{
		LuaObject<CoBody>::PushToLua(s_body);
		return 1;
	}

	int l_mod_new_owned(lua_State *)
	{
		LuaObject<CoOwned>::PushToLuaGC(new CoOwned);
		return 1;
	}

	int l_gadget_use(lua_State *l)
	{
		LuaObject<CoGadget>::CheckFromLua(1);
		lua_pushliteral(l, "used");
		return 1;
	}

	int l_thing_new(lua_State *l)
	{
		LuaObject<CoBody>::PushToLua(s_body);
		return 1;
	}

	LuaRef s_kept;

	const char *const kRefusal = ": not callable from a coroutine";

	// A call that refuses in a coroutine: the body of a function, and the name the refusal gives.
	struct Refused {
		const char *body;
		const char *name;
	};
	const Refused kRefused[] = {
		{ "return Mod.Get()", "Mod.Get" }, // a module function (a guarded entry)
		{ "return Mod.body", "Mod.body" }, // a module attribute (a guarded getter)
		{ "return Gadget.Use(g)", "CoGadget.Use" }, // a class method made by CreateClass
		{ "return b:GetLabel()", "CoBody.GetLabel" }, // a metatype method
		{ "return b.name", "CoBody.name" }, // an attribute getter, read by indexing
		{ "b.name = 'HIJACKED'", "CoBody.name" }, // an attribute setter, written by indexing
		{ "return Thing()", "Thing" }, // a class's constructor
	};

	// Calls that work in a coroutine, giving what they give at top level.
	const char *const kAllowed[] = {
		"return tostring(Vector3(1, 2, 3):cross(Vector3(0, 1, 0)))",
		"local v = Vector3(1, 2, 3) v.y = 5 return v.y, Vector3.New(1, 0, 0):length()",
		"local r = Rand.New(42) return r:Integer(1, 1000), r:Number(), r:Integer(5)",
		"return b:exists(), b:isa('CoBody'), b:isa('CoGadget'), b:hasprop('x')",
		"return tostring(g):match('^userdata %[(%w+)%]')",
	};

} // namespace

template <>
const char *LuaObject<CoBody>::s_type = "CoBody";
template <>
const char *LuaObject<CoGadget>::s_type = "CoGadget";
template <>
const char *LuaObject<CoOwned>::s_type = "CoOwned";

class LuaCoroutines : public ::testing::Test {
protected:
	void SetUp() override
	{
		Lua::manager = &manager;
		l = manager.GetLuaState();
		LuaVector::Register(l);
		LuaObject<Random>::RegisterClass();

		LuaMetaType body("CoBody");
		body.CreateMetaType(l);
		body.BeginMembers()
			.AddMethod("GetLabel", &CoBody::GetLabel)
			.AddProperty("name", &CoBody::GetName, &CoBody::SetName)
			.EndMembers();
		LuaObjectBase::CreateClassFromMetaType(body);

		static const luaL_Reg gadget[] = { { "Use", l_gadget_use }, { nullptr, nullptr } };
		LuaObjectBase::CreateClass("CoGadget", nullptr, gadget, nullptr, nullptr);
		LuaObjectBase::CreateClass("CoOwned", nullptr, nullptr, nullptr, nullptr);

		LuaMetaType thing("Thing");
		thing.CreateMetaType(l);
		thing.BeginMembers().AddConstructor(l_thing_new).EndMembers();
		LuaObjectBase::CreateClassFromMetaType(thing);

		static const luaL_Reg functions[] = { { "Get", l_mod_get }, { "NewOwned", l_mod_new_owned }, { nullptr, nullptr } };
		static const luaL_Reg attrs[] = { { "body", l_mod_get }, { nullptr, nullptr } };
		LuaObjectBase::CreateObject("Mod", functions, attrs, nullptr);
		lua_setglobal(l, "Mod");

		s_body = &body_;
		LuaObject<CoBody>::PushToLua(&body_);
		lua_setglobal(l, "b");
		LuaObject<CoGadget>::PushToLua(&gadget_);
		lua_setglobal(l, "g");
		ASSERT_EQ(LuaEval(l, "Gadget = require 'CoGadget' Thing = require 'Thing' Rand = require 'Rand' return 'ok'"), "ok");

		lua_register(l, "keep", [](lua_State *l) {
			s_kept = LuaRef(l, 1);
			return 0;
		});
		lua_register(l, "ownedDeleted", [](lua_State *l) {
			lua_pushinteger(l, CoOwned::deleted);
			return 1;
		});
		CoOwned::deleted = 0;
		lua_settop(l, 0);
	}

	void TearDown() override
	{
		s_kept.Unref();
		s_body = nullptr;
		Lua::manager = nullptr;
	}

	// What a coroutine resumed from engine code gives: its status, its results (or its error)
	// joined by spaces, and how far the main thread's stack grew meanwhile.
	struct Resumed {
		int status;
		std::string result;
		int mainGrowth;
	};
	Resumed ResumeFromC(const std::string &body)
	{
		const int top = lua_gettop(l);
		lua_State *co = lua_newthread(l);
		const int before = lua_gettop(l);
		Resumed r {};
		if (luaL_loadstring(co, body.c_str()) != LUA_OK) {
			r.status = -1;
			r.result = lua_tostring(co, -1);
			lua_settop(l, top);
			return r;
		}
		r.status = lua_resume(co, l, 0);
		r.mainGrowth = lua_gettop(l) - before;
		if (r.status == LUA_OK)
			r.result = LuaTakeResults(co, 0);
		else
			r.result = lua_isstring(co, -1) ? lua_tostring(co, -1) : luaL_typename(co, -1);
		lua_settop(l, top);
		return r;
	}

	CoBody body_;
	CoGadget gadget_;
	LuaManager manager { nullptr };
	lua_State *l = nullptr;
};

TEST_F(LuaCoroutines, EveryEntryRefusesBeforeItRunsWhereverTheCoroutineRuns)
{
	for (const Refused &c : kRefused) {
		SCOPED_TRACE(c.body);
		const std::string message = std::string(c.name) + kRefusal;
		const std::string quoted = "'" + message + "'";

		// Resumed by engine code: the error is the coroutine's, and the main stack is untouched.
		const Resumed resumed = ResumeFromC(c.body);
		EXPECT_EQ(resumed.status, LUA_ERRRUN);
		EXPECT_EQ(resumed.result, message);
		EXPECT_EQ(resumed.mainGrowth, 0);

		// coroutine.resume: false and the message, the coroutine dead (not stuck as "normal").
		EXPECT_EQ(LuaEval(l, "local co = coroutine.create(function() " + std::string(c.body) + " end) local ok, e = coroutine.resume(co) return ok, e, coroutine.status(co)"),
			"false " + message + " dead");
		// coroutine.wrap: the error raised where the wrapped function is called.
		const std::string wrapped = LuaEval(l, "return coroutine.wrap(function() " + std::string(c.body) + " end)()");
		EXPECT_EQ(wrapped.rfind("error: ", 0), 0u) << wrapped;
		EXPECT_EQ(wrapped.size() >= message.size() ? wrapped.substr(wrapped.size() - message.size()) : wrapped, message);
		// A pcall inside the coroutine returns, and the coroutine goes on.
		EXPECT_EQ(LuaEval(l, "return coroutine.wrap(function() local ok, e = pcall(function() " + std::string(c.body) + " end) return ok, e, 'went on' end)()"),
			"false " + message + " went on");

		// However often: a thousand refusals leave the main stack as it was.
		const Resumed loop = ResumeFromC("for i = 1, 1000 do local ok, e = pcall(function() " + std::string(c.body) +
			" end) if ok or e ~= " + quoted + " then return 'call ' .. i .. ': ' .. tostring(e) end end return 'refused'");
		EXPECT_EQ(loop.status, LUA_OK);
		EXPECT_EQ(loop.result, "refused");
		EXPECT_EQ(loop.mainGrowth, 0);
	}

	// Nothing ran: the object keeps its name, and each call still works at top level.
	EXPECT_EQ(body_.name, "body");
	EXPECT_EQ(LuaEval(l, "return Mod.Get() == b, Mod.body == b, Gadget.Use(g), b:GetLabel(), b.name, Thing() == b"),
		"true true used label of body body true");
	EXPECT_EQ(LuaEval(l, "b.name = 'renamed' return b.name"), "renamed");
	EXPECT_EQ(lua_gettop(l), 0);
}

TEST_F(LuaCoroutines, WhatWorksInACoroutineGivesWhatItGivesAtTopLevel)
{
	for (const char *call : kAllowed) {
		SCOPED_TRACE(call);
		const std::string top = LuaEval(l, call);
		EXPECT_EQ(top.rfind("error", 0), std::string::npos) << top;
		const Resumed resumed = ResumeFromC(call);
		EXPECT_EQ(resumed.status, LUA_OK) << resumed.result;
		EXPECT_EQ(resumed.result, top);
		EXPECT_EQ(resumed.mainGrowth, 0);
		const Resumed many = ResumeFromC(std::string("for i = 1, 1000 do (function() ") + call + " end)() end return 'done'");
		EXPECT_EQ(many.result, "done");
		EXPECT_EQ(many.mainGrowth, 0);
	}
}

TEST_F(LuaCoroutines, AReferenceMadeInACoroutineOutlivesIt)
{
	ASSERT_EQ(LuaEval(l, "local co = coroutine.create(function() keep({ answer = 42 }) end) return coroutine.resume(co)"), "true");
	manager.CollectGarbage();
	manager.CollectGarbage();
	ASSERT_TRUE(s_kept.IsValid());
	EXPECT_EQ(s_kept.GetLua(), l) << "the reference keeps the main thread, not the collected coroutine";
	s_kept.PushCopyToStack();
	lua_getfield(l, -1, "answer");
	EXPECT_EQ(lua_tointeger(l, -1), 42);
	lua_settop(l, 0);
}

TEST_F(LuaCoroutines, FinalisersStartedInACoroutineRunOnTheMainThread)
{
	// A script's finaliser that calls a binding: run by the collector inside the coroutine, it
	// runs on the main thread at its next entry, where the binding works.
	const Resumed scripted = ResumeFromC("got = nil setmetatable({}, { __gc = function() got = Mod.Get() end }) "
										 "collectgarbage() collectgarbage() return tostring(got)");
	EXPECT_EQ(scripted.status, LUA_OK) << scripted.result;
	EXPECT_EQ(scripted.mainGrowth, 0);
	EXPECT_EQ(LuaEval(l, "local first = Mod.Get() return got == b"), "true");

	// An engine object owned by its userdata: its destructor leaves the object system on the
	// main state, so it waits for the main thread too, and runs once.
	ASSERT_EQ(LuaEval(l, "owned = Mod.NewOwned() return ownedDeleted()"), "0");
	const Resumed owned = ResumeFromC("owned = nil collectgarbage() collectgarbage() return ownedDeleted()");
	EXPECT_EQ(owned.status, LUA_OK) << owned.result;
	EXPECT_EQ(owned.result, "0");
	EXPECT_EQ(owned.mainGrowth, 0);
	manager.CollectGarbage();
	EXPECT_EQ(CoOwned::deleted, 1);
	manager.CollectGarbage();
	EXPECT_EQ(CoOwned::deleted, 1);
	EXPECT_EQ(lua_gettop(l), 0);
}
