// The engine-hash model against the engine itself: tables are built in a real lua_State (by the
// serializer's load, as a saved game makes them), and the chains the engine really built are
// counted from its own node array, for key shapes scripts make and for keys that crowd a chain.

#include "support/LuaTestState.h"

#include "lua/LuaHashModel.h"
#include "lua/LuaManager.h"
#include "lua/LuaSerializer.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <nlohmann/json.hpp>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

static_assert(LUA_VERSION_NUM == 502 && sizeof(void *) == 8, "the engine's table layout below is Lua 5.2's on 64 bits");

namespace {

	// Lua 5.2.4's own records (lobject.h) on a 64-bit build without the NaN trick, read to count the
	// chains of a real table. Every read is checked against what the test put in (the node count,
	// each key's value and text, every node on exactly one chain), so a layout that is not the
	// engine's fails the test instead of measuring something else.
	namespace Engine {
		union Value {
			void *gc;
			double n;
		};
		struct TValue {
			Value value;
			int tt;
		};
		struct Node {
			TValue val;
			Value keyValue;
			int keyTt;
			Node *next;
		};
		struct Table {
			void *next;
			unsigned char tt, marked, flags, lsizenode;
			int sizearray;
			TValue *array;
			Node *node;
			Node *lastfree;
			void *metatable;
			void *gclist;
		};
		struct TString {
			void *next;
			unsigned char tt, marked, extra;
			unsigned int hash;
			size_t len;
		};
		static_assert(sizeof(Node) == 40 && sizeof(TString) == 24);
		constexpr int kNumber = LUA_TNUMBER;
		constexpr int kShortString = LUA_TSTRING | 64; // collectable
		constexpr int kLongString = LUA_TSTRING | (1 << 4) | 64;
	} // namespace Engine

	struct Chains {
		size_t nodes = 0;
		size_t keys = 0;
		uint64_t comparisons = 0; // entering every chain's keys: c * (c - 1) / 2 each
		std::vector<double> numbers;
		std::vector<std::string> strings;
	};

	// The chains of the table at index, from the engine's node array.
	Chains MeasureChains(lua_State *l, int index)
	{
		const auto *table = static_cast<const Engine::Table *>(lua_topointer(l, index));
		EXPECT_EQ(table->tt, LUA_TTABLE);
		Chains out;
		out.nodes = size_t(1) << table->lsizenode;
		std::map<const Engine::Node *, const Engine::Node *> pointedTo;
		std::vector<const Engine::Node *> used;
		for (size_t i = 0; i < out.nodes; ++i) {
			const Engine::Node *node = table->node + i;
			if (node->keyTt == LUA_TNIL || node->val.tt == LUA_TNIL)
				continue;
			used.push_back(node);
			if (node->next)
				pointedTo[node->next] = node;
			if (node->keyTt == Engine::kNumber)
				out.numbers.push_back(node->keyValue.n);
			else if (node->keyTt == Engine::kShortString || node->keyTt == Engine::kLongString) {
				const auto *ts = static_cast<const Engine::TString *>(node->keyValue.gc);
				out.strings.emplace_back(reinterpret_cast<const char *>(ts + 1), ts->len);
			}
		}
		out.keys = used.size();
		size_t onChains = 0;
		for (const Engine::Node *head : used) {
			if (pointedTo.count(head))
				continue;
			uint64_t length = 0;
			for (const Engine::Node *n = head; n; n = n->next)
				++length;
			onChains += length;
			out.comparisons += LuaHashModel::ChainComparisons(length);
		}
		EXPECT_EQ(onChains, out.keys) << "every key on exactly one chain";
		return out;
	}

	// The model's comparisons for the keys the engine holds, at the engine's node count.
	LuaHashModel::Work Model(const Chains &chains, size_t nodes)
	{
		LuaHashModel::Table table;
		for (double n : chains.numbers)
			table.AddNumber(n);
		for (const std::string &s : chains.strings)
			table.AddString(s);
		return table.Enter(nodes);
	}

	// A number whose engine hash is hash (below 2^31): n + 1 has the halves 0x40080000 and the rest.
	double NumberOfHash(uint32_t hash)
	{
		const uint64_t bits = uint64_t(0x40080000u) << 32 | uint32_t(hash - 0x40080000u);
		double v;
		std::memcpy(&v, &bits, sizeof v);
		return v - 1.0;
	}

	class LuaHashModels : public ::testing::Test {
	protected:
		void SetUp() override
		{
			Lua::manager = &manager;
			l = manager.GetLuaState();
			LuaSerializer::Register();
			ASSERT_EQ(LuaEval(l, "Serializer = require 'Serializer' "
								 "Serializer:Register('m', function() return saved end, function(d) saved = d end) return 1"),
				"1");
		}
		void TearDown() override { Lua::manager = nullptr; }

		// Saves the global "saved" and loads it back: the table the load made is on the stack.
		void SaveAndLoad()
		{
			Json root = Json::object();
			serializer.InitTableRefs();
			serializer.ToJson(root);
			serializer.UninitTableRefs();
			ASSERT_EQ(LuaEval(l, "saved = nil return 1"), "1");
			serializer.InitTableRefs();
			serializer.FromJson(Json::parse(root.dump()));
			serializer.UninitTableRefs();
			lua_getglobal(l, "saved");
			ASSERT_TRUE(lua_istable(l, -1));
		}

		LuaManager manager { nullptr };
		lua_State *l = nullptr;
		LuaSerializer serializer;
	};

} // namespace

TEST_F(LuaHashModels, StringKeysScriptsMakeChainAsTheModelSays)
{
	// Keys of one template that differ in a counter, as scripts write them. The engine chains
	// together the keys its hash cannot tell apart whatever its seed; the model must see those
	// chains (its count misses only the keys that meet by chance), and claim none the engine does
	// not build.
	const struct Case {
		const char *script;
		bool crowded; // keys of one hash class make long chains
	} cases[] = {
		{ "for i = 1, 2586 do saved[string.format('Trader Kestrel %05d was destroyed near Harbour Station by pirates, day "
		  "1234', i)] = i end",
			true },
		{ "for i = 1, 20000 do saved[string.format('Trader Kestrel %05d was destroyed near Harbour Station by pirates on "
		  "day 1234 of the second era', i)] = i end",
			true },
		{ "for i = 1, 5000 do saved[string.format('mission.%027d.%04d', math.floor(i / 100), i % 100)] = i end", true },
		{ "for i = 1, 5000 do saved['cargo ' .. i] = i end", false },
	};
	for (const Case &c : cases) {
		const int top = lua_gettop(l);
		const std::string script = std::string("saved = {} ") + c.script + " return 1";
		ASSERT_EQ(LuaEval(l, script.c_str()), "1") << c.script;
		SaveAndLoad();
		const Chains engine = MeasureChains(l, -1);
		lua_settop(l, top);
		ASSERT_EQ(engine.strings.size(), engine.keys) << c.script;
		// The load made the table at the size the model gives for its keys.
		EXPECT_EQ(engine.nodes, LuaHashModel::NodeCount(engine.keys)) << c.script;
		const LuaHashModel::Work model = Model(engine, engine.nodes);
		EXPECT_LE(model.comparisons, engine.comparisons) << c.script;
		// What chance adds: keys of other classes in a chain's slot, about one comparison per two
		// keys, and now and then two crowded classes in one slot.
		EXPECT_LE(engine.comparisons, model.comparisons + model.comparisons / 4 + engine.keys) << c.script;
		if (c.crowded)
			EXPECT_GT(model.comparisons, 10 * engine.keys) << c.script;
		else
			EXPECT_EQ(model.comparisons, 0u) << c.script;
	}
}

TEST_F(LuaHashModels, NumberKeysLandWhereTheModelSays)
{
	// A number's place has no seed: the model must give the engine's chains exactly, at the size
	// the load makes and at the next one, which the table takes when a script adds to it.
	constexpr size_t kCrowd = 2000;
	const size_t nodes = LuaHashModel::NodeCount(kCrowd);
	// Numbers whose hashes differ by the modulus of the next size; and numbers of one hash, n + 1
	// with halves that move in opposite directions.
	std::vector<double> oneHash, crowdedWhenGrown;
	for (uint32_t k = 0; k < kCrowd; ++k)
		crowdedWhenGrown.push_back(NumberOfHash(0x50000000u + k * uint32_t(2 * nodes - 1)));
	for (uint64_t j = 1; j <= kCrowd; ++j) {
		const uint64_t bits = (0x40080000 - j) << 32 | j;
		double v;
		std::memcpy(&v, &bits, sizeof v);
		oneHash.push_back(v - 1.0);
	}
	std::vector<double> sparse, fractions;
	for (size_t i = 1; i <= kCrowd; ++i) {
		sparse.push_back(double(i) * 1024.0);
		fractions.push_back(0.5 * double(i) + 1e9 * double(i % 3));
	}
	const struct Case {
		const char *what;
		const std::vector<double> &keys;
		uint64_t atSize; // the engine's comparisons at the load's size, when known in advance
		uint64_t whenGrown;
	} cases[] = {
		{ "numbers of one hash", oneHash, LuaHashModel::ChainComparisons(kCrowd), LuaHashModel::ChainComparisons(kCrowd) },
		{ "numbers of one place at the next size", crowdedWhenGrown, 0, LuaHashModel::ChainComparisons(kCrowd) },
		{ "sparse integers", sparse, UINT64_MAX, UINT64_MAX },
		{ "fractions", fractions, UINT64_MAX, UINT64_MAX },
	};
	for (const Case &c : cases) {
		const int top = lua_gettop(l);
		lua_createtable(l, 0, 0);
		for (double n : c.keys) {
			lua_pushnumber(l, n);
			lua_pushboolean(l, 1);
			lua_rawset(l, -3);
		}
		lua_setglobal(l, "saved");
		SaveAndLoad();
		const Chains loaded = MeasureChains(l, -1);
		ASSERT_EQ(loaded.numbers.size(), c.keys.size()) << c.what;
		EXPECT_EQ(loaded.nodes, nodes) << c.what;
		// The same keys in a table of the next size, as the engine makes it.
		lua_createtable(l, 0, int(2 * nodes));
		for (double n : c.keys) {
			lua_pushnumber(l, n);
			lua_pushboolean(l, 1);
			lua_rawset(l, -3);
		}
		const Chains grown = MeasureChains(l, -1);
		ASSERT_EQ(grown.nodes, 2 * nodes) << c.what;
		lua_settop(l, top);

		EXPECT_EQ(Model(loaded, nodes).comparisons, loaded.comparisons) << c.what;
		EXPECT_EQ(Model(grown, 2 * nodes).comparisons, grown.comparisons) << c.what;
		if (c.atSize != UINT64_MAX) {
			EXPECT_EQ(loaded.comparisons, c.atSize) << c.what;
			EXPECT_EQ(grown.comparisons, c.whenGrown) << c.what;
		} else {
			EXPECT_LT(loaded.comparisons, c.keys.size()) << c.what;
		}
	}
}

TEST_F(LuaHashModels, TableIdsLandInTheLoadersMapWhereTheModelSays)
{
	// The loader sizes its identity map (ref id -> table) itself before each value, so that the
	// engine never grows it: the map must have the node count the model gives and hold every id
	// in its node array, where the model places it, whatever the ids.
	lua_pushcfunction(l, [](lua_State *ls) -> int {
		lua_getfield(ls, LUA_REGISTRYINDEX, "KxSerializerTableRefs");
		lua_setglobal(ls, "capturedMap");
		return 0;
	});
	lua_setglobal(l, "capture");
	ASSERT_EQ(LuaEval(l, "Serializer:Register('map', function() end, function() capture() end) return 1"), "1");
	const struct Case {
		const char *what;
		int64_t (*id)(int64_t);
		int64_t count;
		uint64_t comparisons; // the engine's, when known in advance
	} cases[] = {
		{ "counting from 2", [](int64_t i) { return i + 2; }, 3000, UINT64_MAX },
		{ "addresses", [](int64_t i) { return int64_t(0x55d4c3a20000) + 48 * i; }, 3000, UINT64_MAX },
		{ "one hash", [](int64_t i) { return (int64_t(1) << 52) + i * (int64_t(1) << 32) + 20000 - i - 1; }, 8000,
			LuaHashModel::ChainComparisons(8000) },
	};
	for (const Case &c : cases) {
		Json entries = Json::array();
		for (int64_t i = 0; i < c.count; ++i)
			entries.insert(entries.end(), { i + 1, { { "ref", c.id(i) }, { "table", Json::array() } } });
		const Json root { { "lua_modules_json", { { "ref", 1 }, { "table", { "m", { { "ref", 0 }, { "table", entries } } } } } } };
		serializer.InitTableRefs();
		serializer.FromJson(root);
		serializer.UninitTableRefs();
		const int top = lua_gettop(l);
		lua_getglobal(l, "capturedMap");
		ASSERT_TRUE(lua_istable(l, -1)) << c.what;
		const Chains map = MeasureChains(l, -1);
		lua_settop(l, top);
		ASSERT_EQ(map.numbers.size(), size_t(c.count) + 2) << c.what << ": every id in the node array";
		EXPECT_EQ(map.nodes, LuaHashModel::NodeCount(map.keys)) << c.what;
		EXPECT_EQ(Model(map, map.nodes).comparisons, map.comparisons) << c.what;
		if (c.comparisons != UINT64_MAX)
			EXPECT_GE(map.comparisons, c.comparisons) << c.what;
		else
			EXPECT_LT(map.comparisons, map.keys) << c.what;
	}
}
