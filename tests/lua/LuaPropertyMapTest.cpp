#include "support/FinaliserRun.h"
#include "support/LuaTestState.h"

#include "lua/LuaColor.h"
#include "lua/LuaManager.h"
#include "lua/LuaMetaType.h"
#include "lua/LuaObject.h"
#include "lua/LuaPropertyMap.h"
#include "lua/LuaVector.h"
#include "lua/LuaVector2.h"

#include <gtest/gtest.h>

#include <string>

namespace {

	class LuaPropertyMaps : public ::testing::Test {
	protected:
		void SetUp() override
		{
			Lua::manager = &manager;
			l = manager.GetLuaState();
			LuaVector::Register(l);
			LuaVector2::Register(l);
			LuaColor::Register(l);
			LuaPropertyMap::Register(l);
			map = RefCountedPtr<PropertyMap>(new PropertyMap());
			LuaObject<PropertyMap>::PushToLua(map.Get());
			lua_setglobal(l, "m");
		}
		void TearDown() override { Lua::manager = nullptr; }

		void Collect()
		{
			lua_gc(l, LUA_GCCOLLECT, 0);
			lua_gc(l, LUA_GCCOLLECT, 0);
		}

		LuaManager manager { nullptr };
		lua_State *l = nullptr;
		RefCountedPtr<PropertyMap> map;
	};

} // namespace

TEST_F(LuaPropertyMaps, ValuesConvertBothWays)
{
	ExpectCases(l, {
					   { "return #m, m.absent", "0 nil" },
					   { "m.t = true; m.f = false; return m.t, m.f, math.type and 0 or 1", "1 0 1" },
					   { "m.n = 2.5; m.s = 'text'; return m.n, m.s", "2.5 text" },
					   { "local v = Vector3(1, 2, 3); m.v = v; v.x = 9; return m.v.x, m.v.y", "1 2" },
					   { "m.v2 = Vector2(4, 5); m.c = Color(1, 0.5, 0); local c = Color(1, 0.5, 0) return m.v2.y, m.c.r == c.r and m.c.g == c.g", "5 true" },
					   { "m.x = nil; m.fn = print; return m.x, m.fn", "nil nil" },
					   { "m['5'] = 'five'; return m[5]", "five" },
					   { "m[{}] = 1", "error: bad argument #2 to '?' (string expected, got table)" },
					   { "return #m", "10" },
				   });
	EXPECT_EQ(std::get<int64_t>(map->Get("t").value), 1);
	EXPECT_TRUE(std::holds_alternative<std::monostate>(map->Get("fn").value));
}

TEST_F(LuaPropertyMaps, TablesBecomeNestedMaps)
{
	ExpectCases(l, {
					   { "m.t = {a = 1, b = {c = 2}, [1] = 5}; return #m.t, m.t.a, m.t.b.c, m.t[1]", "2 1 2 nil" },
					   { "return m.t == m.t, tostring(m.t):find('PropertyMap') ~= nil", "true true" },
					   // A table that contains itself stops at the repeated table.
					   { "local c = {name = 'loop'}; c.self = c; m.c = c; return m.c.name, m.c.self", "loop nil" },
				   });
	const auto &inner = std::get<RefCountedPtr<PropertyMap>>(map->Get("t").value);
	EXPECT_EQ(std::get<double>(std::get<RefCountedPtr<PropertyMap>>(inner->Get("b").value)->Get("c").value), 2.0);
}

TEST_F(LuaPropertyMaps, PairsListsEveryKeyIncludingEmptyOnes)
{
	map->SetProperty(InternedString("a"), 1.0);
	map->SetProperty(InternedString("q"), Quaternionf());
	map->Unset("gone");
	ExpectCases(l, {
					   { "local n, keys = 0, {} for k, v in pairs(m) do n = n + 1 keys[k] = tostring(v) end "
						 "return n, keys.a, keys.q, keys.gone",
						   "3 1 nil nil" },
					   { "m.e = {} local n = 0 for k in pairs(m.e) do n = n + 1 end return n, #m.e", "0 0" },
					   // Keys added inside the loop grow the table under it: every key seen is a real one.
					   { "local bad = 0 for k in pairs(m) do if k == '' then bad = bad + 1 end "
						 "if #k == 1 then for i = 10, 40 do m[k .. i] = i end end end return bad, #m > 32",
						   "0 true" },
				   });
}

// A walk pushes each key and value (a text, a vector: allocations, where Lua runs finalisers), and
// a finaliser may add to the map, which grows it and moves its entries: every key met is one of
// the map's, with its value, at every step of the walk (FinaliserRun).
TEST_F(LuaPropertyMaps, AWalkReadsNothingAFinaliserMovedAway)
{
	TestSupport::DefineFinaliserRun(l);
	int steps = 0;
	for (int k = 1;; ++k) {
		ASSERT_LT(k, 300) << "the walk kept allocating";
		map = RefCountedPtr<PropertyMap>(new PropertyMap());
		LuaObject<PropertyMap>::PushToLua(map.Get());
		lua_setglobal(l, "m");
		const std::string got = LuaEval(l, "for i = 1, 6 do m['a key of some length ' .. i] = 'the value of key ' .. i "
										   "m['v' .. i] = Vector3(i, 0, 0) end "
										   "return FinaliserRun(" +
				std::to_string(k) + R"(, function()
	local wrong = 0
	for key, v in pairs(m) do
		local i = tonumber(key:match('^a key of some length (%d+)$') or key:match('^v(%d+)$') or key:match('^more(%d+)$'))
		if not i then wrong = wrong + 1
		elseif key:sub(1, 1) == 'a' then wrong = wrong + (v == 'the value of key ' .. i and 0 or 1)
		elseif key:sub(1, 1) == 'v' then wrong = wrong + (v.x == i and 0 or 1)
		else wrong = wrong + (v == i and 0 or 1) end
	end
	return wrong
end, function() for i = 1, 64 do m['more' .. i] = i end Spray() end))");
		if (got.rfind("none", 0) == 0)
			break;
		steps += got.rfind("during", 0) == 0;
		EXPECT_EQ(got.substr(got.find(' ') + 1), "true 0") << "step " << k << ": keys or values that are not the map's";
	}
	EXPECT_GT(steps, 12) << "a step for each key and vector pushed";
	ASSERT_EQ(LuaEval(l, "sprayed = nil"), "");
}

TEST_F(LuaPropertyMaps, WrappersHoldTheirMapUntilCollected)
{
	RefCountedPtr<PropertyMap> inner(new PropertyMap());
	inner->SetProperty(InternedString("x"), 3.0);
	map->SetProperty(InternedString("inner"), inner);
	ASSERT_EQ(LuaEval(l, "held = m.inner return held.x"), "3");
	EXPECT_EQ(inner->GetRefCount(), 3); // the test, the outer map, the wrapper
	// A loop keeps the map alive even when it is dropped from everywhere else.
	map->Unset("inner");
	inner.Reset();
	EXPECT_EQ(LuaEval(l, "local it, s = pairs(held) held = nil collectgarbage() collectgarbage() "
						 "local k, v = it(s) return k, v"),
		"x 3");
	Collect();
	RefCountedPtr<PropertyMap> probe(new PropertyMap());
	map->SetProperty(InternedString("probe"), probe);
	ASSERT_EQ(LuaEval(l, "local p = m.probe return #p"), "0");
	EXPECT_EQ(probe->GetRefCount(), 3);
	Collect();
	EXPECT_EQ(probe->GetRefCount(), 2); // the wrapper's reference went with it
}

TEST_F(LuaPropertyMaps, MetamethodsRefuseOtherValues)
{
	// Scripts cannot reach the metatable: the engine's own functions are handed over here.
	ASSERT_TRUE(LuaMetaType::GetMetatableFromName(l, "PropertyMap"));
	lua_setglobal(l, "PropertyMapMeta");
	ExpectCases(l, {
					   { "return getmetatable(m)", "false" },
					   { "return PropertyMapMeta.__len(Vector3(1, 2, 3))", "error: bad argument #1 to '?' (PropertyMap expected, got Vector3)" },
				   });
}

// A map's userdata and a pairs state whose finalisers have run, reached from a script finaliser
// run later in the same cycle (given before they were made, so run after them): each answers as
// a deleted object's, and the map is released once.
TEST_F(LuaPropertyMaps, AMapOrIteratorWhoseFinaliserRanAnswersAsADeletedOne)
{
	RefCountedPtr<PropertyMap> inner(new PropertyMap());
	inner->SetProperty(InternedString("a"), 1.0);
	map->SetProperty(InternedString("inner"), inner);
	ASSERT_EQ(inner->GetRefCount(), 2);
	const std::string got = LuaEval(l, R"lua(
		-- The error's text without its position.
		function why(ok, err) return ok and 'answered' or (tostring(err):gsub('^.-:%d+: ', '')) end
		local function holder()
			local t = setmetatable({}, { __gc = function(self)
				seen = { why(pcall(function() return self.map.a end)), why(pcall(self.next, self.state)) }
				kept = self
			end })
			t.map = m.inner
			t.next, t.state = pairs(t.map)
		end
		holder()
		collectgarbage() collectgarbage()
		return seen[1], seen[2], getmetatable(kept.state), why(pcall(kept.next, kept.state))
	)lua");
	EXPECT_EQ(got, "Object is no longer valid Object is no longer valid false Object is no longer valid");
	EXPECT_EQ(inner->GetRefCount(), 2) << "the userdata's and the iterator's references went, each once";
	EXPECT_EQ(LuaEval(l, "kept = nil"), "");
	Collect();
	EXPECT_EQ(inner->GetRefCount(), 2);
	EXPECT_EQ(LuaEval(l, "local n = 0 for k, v in pairs(m.inner) do n = n + v end return n"), "1") << "a new userdata works";
}
