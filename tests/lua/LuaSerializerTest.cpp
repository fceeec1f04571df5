#include "support/LuaTestState.h"

#include "core/SavedGameCorruptException.h"
#include "lua/LuaColor.h"
#include "core/PropertyMap.h"
#include "lua/LuaManager.h"
#include "lua/LuaObject.h"
#include "lua/LuaRef.h"
#include "lua/LuaSerializer.h"
#include "lua/LuaVector.h"
#include "lua/LuaVector2.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>

namespace {

	class SavedBody : public DeleteEmitter, public PropertiedObject {};

	class LuaSerializers : public ::testing::Test {
	protected:
		void SetUp() override
		{
			Lua::manager = &manager;
			l = manager.GetLuaState();
			LuaVector::Register(l);
			LuaVector2::Register(l);
			LuaColor::Register(l);
			LuaSerializer::Register();
			ASSERT_EQ(Eval("Serializer = require 'Serializer' return type(Serializer)"), "table");
		}
		void TearDown() override { Lua::manager = nullptr; }

		std::string Eval(const std::string &chunk) { return LuaEval(l, chunk); }

		// A whole save: the persistent tables, then the modules; returned as text and parsed
		// again so that only what the file holds survives.
		Json Save()
		{
			Json root = Json::object();
			serializer.InitTableRefs();
			serializer.SavePersistentObjects(root);
			serializer.ToJson(root);
			serializer.UninitTableRefs();
			return Json::parse(root.dump());
		}

		void Load(const Json &root)
		{
			serializer.InitTableRefs();
			try {
				serializer.LoadPersistentObjects(root);
				serializer.FromJson(root);
			} catch (...) {
				serializer.UninitTableRefs();
				throw;
			}
			serializer.UninitTableRefs();
		}

		LuaManager manager { nullptr };
		lua_State *l = nullptr;
		LuaSerializer serializer;
	};

	class TestBodies : public LuaSerializer::Bodies {
	public:
		LuaWrappable *GetBodyByIndex(uint32_t index) override
		{
			return index >= 1 && index <= bodies.size() ? bodies[index - 1] : nullptr;
		}
		void CreateLuaObject(LuaWrappable *body) override
		{
			++created;
			LuaObject<SavedBody>::PushToLua(static_cast<SavedBody *>(body));
			lua_pop(Lua::manager->GetLuaState(), 1);
		}
		std::vector<SavedBody *> bodies;
		int created = 0;
	};

} // namespace

template <>
const char *LuaObject<SavedBody>::s_type = "SavedBody";

TEST_F(LuaSerializers, TableGraphRoundTrips)
{
	ASSERT_EQ(Eval(R"(
		Point = { class = 'Point' }
		Point.__index = Point
		function Point.Serialize(p) return { x = p.x } end
		function Point.Unserialize(t) return setmetatable({ x = t.x, restored = true }, Point) end
		Serializer:RegisterClass('Point', Point)
		live = { name = 'live' }
		Serializer:RegisterPersistent('world', live)

		local shared = { 'shared' }
		local cyc = { n = 1 }
		cyc.self = cyc
		state = { a = shared, b = shared, cyc = cyc, v = Vector3(1, 2.5, -3), w = Vector2(-4, 0.25), c = Color(1, 0, 0, 0.5),
			p = live, pt = setmetatable({ x = 4 }, Point), [7] = 'seven', flag = false, s = 'text' }
		-- An instance held twice, once as a key: it reads back as one instance.
		state.again = state.pt
		state[state.pt] = 'key'
		Serializer:Register('mod', function() return state end, function(data) loaded = data end)
		return 'ok')"),
		"ok");
	const Json saved = Save();
	ASSERT_TRUE(saved.contains("lua_persistent_json"));
	EXPECT_EQ(saved["lua_persistent_json"][0]["persistId"], "world");

	// The live table changes after the save: references to it load as the table itself.
	ASSERT_EQ(Eval("live.name = 'new live' state = nil return 1"), "1");
	Load(saved);
	ExpectCases(l, {
					   { "return loaded.a == loaded.b, loaded.a[1]", "true shared" },
					   { "return loaded.cyc.self == loaded.cyc, loaded.cyc.n", "true 1" },
					   { "return loaded.v.x, loaded.v.y, loaded.v.z, loaded.c.r, loaded.c.g, loaded.c.a == Color(1, 0, 0, 0.5).a", "1 2.5 -3 1 0 true" },
					   { "return tostring(loaded.w)", "Vector2(-4, 0.25)" },
					   { "return rawequal(loaded.p, live), loaded.p.name", "true new live" },
					   { "return getmetatable(loaded.pt) == Point, loaded.pt.x, loaded.pt.restored", "true 4 true" },
					   { "return rawequal(loaded.again, loaded.pt), loaded[loaded.pt]", "true key" },
					   { "return loaded[7], loaded.flag, loaded.s", "seven false text" },
				   });
}

// Tables are numbered in the order the save meets them: the same state saves to the same
// document, with no memory address in it.
TEST_F(LuaSerializers, TablesAreNumberedInTheOrderTheSaveMeetsThem)
{
	ASSERT_EQ(Eval(R"(
		live = { name = 'live' }
		Serializer:RegisterPersistent('world', live)
		local shared = { 'shared' }
		state = { a = shared, b = shared, list = { 1, 2, { deep = true } } }
		Serializer:Register('mod', function() return state end, function(data) state = data end)
		return 'ok')"),
		"ok");
	const Json first = Save();
	EXPECT_EQ(first["lua_persistent_json"][0]["ref"], 1) << first.dump();
	// Every id is small: one per table met, whatever the addresses of the tables.
	const std::string text = first.dump();
	for (size_t at = text.find("\"ref\":"); at != std::string::npos; at = text.find("\"ref\":", at + 1))
		EXPECT_LE(std::stoll(text.substr(at + 6)), 10) << text;
	// After more tables were made (and others freed), the same state saves the same.
	ASSERT_EQ(Eval("garbage = {} for i = 1, 1000 do garbage[i] = {} end garbage = nil collectgarbage() return 1"), "1");
	EXPECT_EQ(Save(), first);
}

// A table's entries are written in the order of their keys (numbers, then strings), not in the
// order the table happens to list them: the same contents set in another order, with other keys
// come and gone, save to the same bytes.
TEST_F(LuaSerializers, TheSameContentsSetInAnotherOrderSaveTheSameBytes)
{
	ASSERT_EQ(Eval(R"(
		function build(forward)
			local t = {}
			local from, to, step = 1, 40, 1
			if not forward then from, to, step = 40, 1, -1 end
			for i = from, to, step do
				t['gone' .. i] = true
				t['key' .. i] = i
				t[i * 1000 + 0.5] = 'n' .. i
				t[i * 7919] = 'i' .. i
			end
			for i = 1, 40 do t['gone' .. i] = nil end
			return t
		end
		state = build(true)
		Serializer:Register('mod', function() return state end, function(data) state = data end)
		return 'ok')"),
		"ok");
	const std::string forward = Save().dump();
	ASSERT_EQ(Eval("state = build(false) return 'ok'"), "ok");
	const std::string backward = Save().dump();
	EXPECT_NE(forward.find("key40"), std::string::npos) << forward;
	EXPECT_NE(forward.find("n40"), std::string::npos) << forward;
	EXPECT_EQ(backward, forward);
}

TEST_F(LuaSerializers, MissingPersistentTableIsRestoredAndLogged)
{
	ASSERT_EQ(Eval("local t = { 5 } Serializer:RegisterPersistent('gone', t) "
				   "Serializer:Register('m', function() return { t } end, function(d) got = d end) return 1"),
		"1");
	const Json saved = Save();
	ExpectCases(l, { { "Serializer:RegisterPersistent('gone', nil)", "error: bad argument #2 to '?' (table expected, got nil)" } });
	lua_pushnil(l);
	lua_setfield(l, LUA_REGISTRYINDEX, "KxSerializerPersistent");
	TestSupport::LogCapture log;
	Load(saved);
	EXPECT_EQ(log.Count("Restoring missing persistent object 'gone' from savefile"), 1);
	lua_getfield(l, LUA_REGISTRYINDEX, "KxSerializerPersistent");
	lua_getfield(l, -1, "gone");
	lua_setglobal(l, "registered");
	lua_pop(l, 1);
	EXPECT_EQ(Eval("return got[1][1], rawequal(got[1], registered)"), "5 true");
}

TEST_F(LuaSerializers, ModuleWithoutDataGetsAnEmptyTableAndFunctionsAreDropped)
{
	ASSERT_EQ(Eval("Serializer:Register('empty', function() return nil end, function(d) e = d end) "
				   "Serializer:Register('fn', function() return { f = print, k = 1 } end, function(d) f = d end) return 1"),
		"1");
	TestSupport::LogCapture log;
	const Json saved = Save();
	EXPECT_EQ(log.Count("Lua serializer '.fn.f' tried to serialize function value"), 1);
	Load(saved);
	EXPECT_EQ(Eval("return type(e), next(e), f.f, f.k"), "table nil nil 1");
}

TEST_F(LuaSerializers, RegistrationChecksItsArguments)
{
	ExpectCases(l, {
					   { "Serializer:RegisterClass('A', { Serialize = print })", "error: Serializer class 'A' has no 'Unserialize' method" },
					   { "Serializer:RegisterClass('B', { Unserialize = print })", "error: Serializer class 'B' has no 'Serialize' method" },
					   { "Serializer:Register('m', print)", "error: bad argument #3 to '?' (function expected, got no value)" },
				   });
}

TEST_F(LuaSerializers, NamesAlreadyRegisteredAreRefusedAndTheirDataKept)
{
	// A second registration under a name would take the first one's place in every save.
	ASSERT_EQ(Eval("Item = { Serialize = function(i) return { w = i.w } end, Unserialize = function(t) return t end } "
				   "world = { hold = 'ore' } "
				   "Serializer:Register('Cargo', function() return { hold = world.hold } end, function(d) hold = d.hold end) "
				   "Serializer:RegisterClass('CargoItem', Item) Serializer:RegisterPersistent('world', world) return 1"),
		"1");
	ExpectCases(l, {
					   { "Serializer:Register('Cargo', function() return {} end, function() end)", "error: Serializer:Register: the name 'Cargo' is already registered" },
					   { "Serializer:RegisterClass('CargoItem', { Serialize = print, Unserialize = print })", "error: Serializer:RegisterClass: the name 'CargoItem' is already registered" },
					   { "Serializer:RegisterPersistent('world', {})", "error: Serializer:RegisterPersistent: the name 'world' is already registered" },
					   // The kinds keep their names apart.
					   { "Serializer:Register('world', function() end, function() end) return 1", "1" },
				   });
	const Json saved = Save();
	ASSERT_EQ(Eval("hold = nil return 1"), "1");
	Load(saved);
	EXPECT_EQ(Eval("return hold"), "ore");
}

TEST_F(LuaSerializers, ValuesThatWouldNotReadBackFailTheSave)
{
	const struct {
		const char *script;
		const char *message;
	} cases[] = {
		{ "C = { class = 'C', Serialize = function() return nil end, Unserialize = print } C.__index = C "
		  "Serializer:RegisterClass('C', C) value = setmetatable({}, C)",
			"The Serialize method for class 'C' didn't return a value" },
		{ "value = setmetatable({}, { class = 'Unknown' })", "Class 'Unknown' not registered for serialization" },
		// Deeper than the writer walks (a long list saves, see below).
		{ "value = {} local t = value for i = 1, 600000 do t.next = {} t = t.next end", "tables nested deeper than 100000" },
		// A persistent table whose class saves it as something else: its load takes tables only.
		{ "value = nil P = { class = 'P', Serialize = function() return Vector3(1, 2, 3) end, Unserialize = print } "
		  "P.__index = P Serializer:RegisterClass('P', P) Serializer:RegisterPersistent('p.vector', setmetatable({}, P))",
			"Lua serializer 'p.vector': a persistent table that would not be saved as a table" },
	};
	ASSERT_EQ(Eval("Serializer:Register('m', function() return value end, print) return 1"), "1");
	for (const auto &c : cases) {
		ASSERT_EQ(Eval(std::string(c.script) + " return 1"), "1");
		const int top = lua_gettop(l);
		try {
			Save();
			ADD_FAILURE() << c.script;
		} catch (const LuaSerializer::SaveError &e) {
			EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
		}
		EXPECT_EQ(lua_gettop(l), top);
	}
}

TEST_F(LuaSerializers, MalformedSavesAreRejectedAsCorrupt)
{
	ASSERT_EQ(Eval("Serializer:Register('m', function() end, function(d) end) return 1"), "1");
	Json deep = Json::object({ { "ref", 1 }, { "table", Json::array() } });
	for (int i = 0; i < 600000; ++i)
		deep = Json::object({ { "ref", i + 2 }, { "table", Json::array({ "k", std::move(deep) }) } });
	const Json cases[] = {
		Json::object(),
		Json::object({ { "lua_modules_json", Json::array() } }),
		Json::parse(R"({"lua_modules_json": {"table": []}})"),
		Json::parse(R"({"lua_modules_json": {"ref": 1, "table": ["m"]}})"),
		Json::parse(R"({"lua_modules_json": {"ref": 1, "table": ["m", {"ref": 99}]}})"),
		Json::parse(R"({"lua_modules_json": {"ref": 1, "table": ["m", [1, 2]]}})"),
		Json::parse(R"({"lua_modules_json": {"ref": 1, "table": ["m", {"cpp_class": "Nothing", "inner": {}}]}})"),
		Json::object({ { "lua_modules_json", std::move(deep) } }),
		// A NaN key, nested and listed: no table holds one.
		Json::object({ { "lua_modules_json", { { "ref", 1 }, { "table", Json::array({ NAN, 1 }) } } } }),
		Json::object({ { "lua_modules_json", { { "ref", 1 }, { "lua_tables", Json::array({ { { "ref", 1 }, { "table", Json::array({ NAN, 1 }) } } }) } } } }),
		// The flat form: a list that is none, entries that are not tables, a table written twice,
		// a reference out of the list, a list inside a list, both forms at once, no usable ref.
		Json::parse(R"({"lua_modules_json": {"ref": 1, "lua_tables": 5}})"),
		Json::parse(R"({"lua_modules_json": {"ref": 1, "lua_tables": [7]}})"),
		Json::parse(R"({"lua_modules_json": {"ref": 1, "lua_tables": [{"ref": 1}]}})"),
		Json::parse(R"({"lua_modules_json": {"ref": 1, "lua_tables": [{"ref": 1, "table": ["m"]}]}})"),
		Json::parse(R"({"lua_modules_json": {"ref": 1, "lua_tables": [{"ref": 2, "table": []}, {"ref": 2, "table": []}, {"ref": 1, "table": []}]}})"),
		Json::parse(R"({"lua_modules_json": {"ref": 1, "lua_tables": [{"ref": 1, "table": ["m", {"ref": 3}]}]}})"),
		Json::parse(R"({"lua_modules_json": {"ref": 1, "lua_tables": [{"ref": 1, "table": ["m", {"ref": 2, "lua_tables": []}]}]}})"),
		Json::parse(R"({"lua_modules_json": {"ref": 1, "table": [], "lua_tables": [{"ref": 1, "table": []}]}})"),
		Json::parse(R"({"lua_modules_json": {"ref": 2, "lua_tables": [{"ref": 1, "table": []}]}})"),
		Json::object({ { "lua_modules_json", { { "ref", 1 }, { "lua_tables", Json::array({ { { "ref", NAN }, { "table", Json::array() } } }) } } } }),
		// Ids the format excludes: one that is no integer, one used twice in the nested form.
		Json::parse(R"({"lua_modules_json": {"ref": 1, "table": ["m", {"ref": 1.5, "table": []}]}})"),
		Json::parse(R"({"lua_modules_json": {"ref": 1, "table": ["a", {"ref": 2, "table": []}, "b", {"ref": 2, "table": []}]}})"),
		// An engine object in a list of tables: its id was entered uncounted, by the ten thousand
		// on one chain (n + 1 = 2^52 + i * 2^32 + 40000 - i: one hash).
		Json::parse(R"({"lua_modules_json": {"ref": 1, "lua_tables": [{"ref": 2, "table": [], "cpp_class": "Vector3", "inner": [1, 2, 3]},
			{"ref": 1, "table": ["m", {"ref": 2}]}]}})"),
		Json::parse(R"({"lua_modules_json": {"ref": 1, "lua_tables": [{"ref": 2, "table": [], "userdata": {"cpp_class": "Vector3", "inner": [1, 2, 3]}},
			{"ref": 1, "table": ["m", {"ref": 2}]}]}})"),
		[] {
			Json tables = Json::array();
			for (int64_t i = 0; i < 40000; ++i)
				tables.push_back({ { "ref", (int64_t(1) << 52) + i * (int64_t(1) << 32) + 40000 - i - 1 }, { "table", Json::array() },
					{ "cpp_class", "Vector3" }, { "inner", { 1, 2, 3 } } });
			tables.push_back({ { "ref", 1 }, { "table", Json::array() } });
			return Json { { "lua_modules_json", { { "ref", 1 }, { "lua_tables", std::move(tables) } } } };
		}(),
	};
	const int top = lua_gettop(l);
	for (const Json &root : cases) {
		EXPECT_THROW(Load(root), SavedGameCorruptException) << root.dump().substr(0, 200);
		EXPECT_EQ(lua_gettop(l), top);
	}
	// A self-reference inside a save reads back as the table itself, with no recursion.
	Load(Json::parse(R"({"lua_modules_json": {"ref": 1, "table": ["m", {"ref": 2, "table": ["me", {"ref": 2}]}]}})"));
}

// Saves written before the writer left out a key it cannot write (a function, say) hold that key
// as null: the reader leaves those entries out, in the nested form and in a "lua_tables" list,
// and a table held under such a key is still restored for the references to it.
TEST_F(LuaSerializers, EntriesWithANilKeyAreLeftOut)
{
	ASSERT_EQ(Eval("Serializer:Register('m', function() end, function(d) got = d end) return 1"), "1");
	const char *nested = R"({"lua_modules_json": {"ref": 1, "table": ["m", {"ref": 2, "table": [
		null, {"ref": 3, "table": ["x", 5]}, "ok", 1, "again", {"ref": 3}, null, 7]}]}})";
	const char *listed = R"({"lua_modules_json": {"ref": 1, "lua_tables": [
		{"ref": 3, "table": ["x", 5]},
		{"ref": 2, "table": [null, {"ref": 3}, "ok", 1, "again", {"ref": 3}, null, 7]},
		{"ref": 1, "table": ["m", {"ref": 2}]}]}})";
	for (const char *text : { nested, listed }) {
		SCOPED_TRACE(text);
		ASSERT_EQ(Eval("got = nil return 1"), "1");
		Load(Json::parse(text));
		EXPECT_EQ(Eval("local n = 0 for _ in pairs(got) do n = n + 1 end return n, got.ok, got.again.x"), "2 1 5");
	}
}

TEST_F(LuaSerializers, TablesOfTemplateKeysScriptsMakeSaveAndLoad)
{
	// Keys of one template that differ in a counter: the engine's hash samples long strings, so
	// many of them share a chain, which costs the engine far less than a second; such data saves
	// and loads, however its keys fall (LuaHashModelTest measures their chains in the engine).
	const struct Case {
		const char *script;
		const char *count;
	} cases[] = {
		{ "for i = 1, 2586 do saved[string.format('Trader Kestrel %05d was destroyed near Harbour Station by pirates, day "
		  "1234', i)] = i end",
			"2586" },
		{ "for i = 1, 30000 do saved[string.format('Trader Kestrel %05d was destroyed near Harbour Station by pirates, day "
		  "1234', i)] = i end",
			"30000" },
		{ "for i = 1, 20000 do saved[string.format('Trader Kestrel %05d was destroyed near Harbour Station by pirates on "
		  "day 1234 of the second era', i)] = i end",
			"20000" },
		{ "for i = 1, 20000 do saved[string.format('mission.%027d.%04d', math.floor(i / 100), i % 100)] = i end", "20000" },
		{ "for i = 1, 20000 do saved[i] = string.format('mission.%027d.%04d', math.floor(i / 100), i % 100) end", "20000" },
	};
	ASSERT_EQ(Eval(R"(
		Serializer:Register('m', function() return saved end, function(d)
			saved, count = d, 0
			for _ in pairs(d) do count = count + 1 end
		end)
		return 1)"),
		"1");
	for (const Case &c : cases) {
		ASSERT_EQ(Eval(std::string("saved = {} ") + c.script + " count = nil return 1"), "1");
		const Json saved = Save();
		ASSERT_NO_THROW(Load(saved)) << c.script;
		EXPECT_EQ(Eval("return count"), c.count) << c.script;
		// What loaded saves again to the same bytes, and loads again.
		const Json again = Save();
		EXPECT_EQ(again, saved) << c.script;
		ASSERT_NO_THROW(Load(again)) << c.script;
		EXPECT_EQ(Eval("return count"), c.count) << c.script;
	}
}

TEST_F(LuaSerializers, DataThatWouldCrowdTheEnginePastTheLoadsAllowanceIsRefused)
{
	// Past what any script makes: keys that share one chain by the tens of thousands. Every table
	// below but the last loads alone; the allowance is the load's, so two of them together do not.
	auto oneNumberHash = [](uint64_t first, size_t count) { // n + 1 with halves that move apart
		Json entries = Json::array();
		for (uint64_t j = first; j < first + count; ++j) {
			const uint64_t bits = (0x40080000 - j) << 32 | j;
			double v;
			std::memcpy(&v, &bits, sizeof v);
			entries.insert(entries.end(), { v - 1.0, true });
		}
		return entries;
	};
	// 40-byte texts are hashed from their odd bytes: these differ in even bytes only.
	auto oneStringHash = [](size_t count) {
		Json list = Json::array();
		for (size_t i = 0; i < count; ++i) {
			std::string s(40, 'k');
			s[0] = char(33 + i % 90);
			s[2] = char(33 + i / 90 % 90);
			s[4] = char(33 + i / 8100 % 90);
			list.insert(list.end(), { i + 1, s });
		}
		return list;
	};
	auto root = [](std::vector<Json> tables) {
		Json entries = Json::array();
		for (size_t i = 0; i < tables.size(); ++i)
			entries.insert(entries.end(), { i + 1, { { "ref", i + 2 }, { "table", std::move(tables[i]) } } });
		return Json { { "lua_modules_json", { { "ref", 1 }, { "table", { "m", { { "ref", 100 }, { "table", entries } } } } } } };
	};
	const struct Case {
		const char *what;
		Json root;
		bool loads;
	} cases[] = {
		{ "8500 numbers of one hash", root({ oneNumberHash(1, 8500) }), true },
		{ "8500 40-byte texts of one hash", root({ oneStringHash(8500) }), true },
		{ "both", root({ oneNumberHash(1, 8500), oneStringHash(8500) }), false },
		{ "12000 numbers of one hash", root({ oneNumberHash(1, 12000) }), false },
		{ "12000 40-byte texts of one hash", root({ oneStringHash(12000) }), false },
	};
	ASSERT_EQ(Eval("Serializer:Register('m', function() return saved end, function(d) saved = d end) return 1"), "1");
	const int top = lua_gettop(l);
	for (const Case &c : cases) {
		ASSERT_EQ(Eval("saved = nil return 1"), "1");
		if (!c.loads) {
			try {
				Load(c.root);
				ADD_FAILURE() << c.what;
			} catch (const SavedGameCorruptException &e) {
				EXPECT_NE(std::string(e.what()).find("would crowd the script engine's hash chains"), std::string::npos)
					<< e.what();
			}
			EXPECT_EQ(Eval("return saved"), "nil") << c.what;
			EXPECT_EQ(lua_gettop(l), top) << c.what;
			continue;
		}
		ASSERT_NO_THROW(Load(c.root)) << c.what;
		// What loaded saves, and loads again.
		ASSERT_NO_THROW(Load(Save())) << c.what;
		EXPECT_EQ(Eval("return #saved"), "1") << c.what;
	}

	// The save refuses what its load would, before anything is written: numbers that the table
	// holds apart, but that would all share a chain once it grows (as the next key a script adds
	// makes it).
	constexpr uint32_t kCount = 12000, kNextModulus = 2 * 16384 - 1;
	lua_createtable(l, 0, 0);
	for (uint32_t k = 0; k < kCount; ++k) {
		const uint32_t hash = 0x50000000u + k * kNextModulus;
		const uint64_t bits = uint64_t(0x40080000u) << 32 | uint32_t(hash - 0x40080000u);
		double v;
		std::memcpy(&v, &bits, sizeof v);
		lua_pushnumber(l, v - 1.0);
		lua_pushboolean(l, 1);
		lua_rawset(l, -3);
	}
	lua_setglobal(l, "saved");
	try {
		Save();
		ADD_FAILURE() << "the save of numbers that crowd the grown table was written";
	} catch (const LuaSerializer::SaveError &e) {
		EXPECT_NE(std::string(e.what()).find("would crowd the script engine's hash chains"), std::string::npos) << e.what();
	}
	EXPECT_EQ(lua_gettop(l), top);
	// The same data as the save would have written it does not load.
	Json entries = Json::array();
	for (uint32_t k = 0; k < kCount; ++k) {
		const uint32_t hash = 0x50000000u + k * kNextModulus;
		const uint64_t bits = uint64_t(0x40080000u) << 32 | uint32_t(hash - 0x40080000u);
		double v;
		std::memcpy(&v, &bits, sizeof v);
		entries.insert(entries.end(), { v - 1.0, true });
	}
	EXPECT_THROW(Load(Json { { "lua_modules_json", { { "ref", 1 }, { "table", { "m", { { "ref", 2 }, { "table", entries } } } } } } }),
		SavedGameCorruptException);
}

// The loader enters every table under its "ref" id, and an id may be any integer unique in its save
// (older saves wrote addresses): ids that share one chain of the engine's hash held the loader for
// minutes. They count against the load's allowance like any other key; ids are never refused for
// not counting up from 1.
TEST_F(LuaSerializers, TableIdsOfAnyIntegersLoadAndIdsThatCrowdOneChainAreRefused)
{
	// n + 1 = 2^52 + hi * 2^32 + (20000 - hi): the halves of its bits add up to one hash.
	auto oneHash = [](int64_t i) { return (int64_t(1) << 52) + i * (int64_t(1) << 32) + 20000 - i - 1; };
	const struct Case {
		const char *what;
		std::function<int64_t(int64_t)> id;
		int64_t count;
		bool loads;
	} cases[] = {
		{ "counting from 2", [](int64_t i) { return i + 2; }, 20000, true },
		{ "addresses", [](int64_t i) { return int64_t(0x55d4c3a20000) + 48 * i; }, 20000, true },
		{ "negative, odd steps", [](int64_t i) { return -7919 * i - 5; }, 20000, true },
		{ "past 2^52, one apart", [](int64_t i) { return (int64_t(1) << 52) + i; }, 20000, true },
		{ "8000 of one hash", oneHash, 8000, true },
		{ "12000 of one hash", oneHash, 12000, false },
	};
	ASSERT_EQ(Eval("Serializer:Register('m', function() return saved end, function(d) saved = d end) return 1"), "1");
	for (const Case &c : cases) {
		Json entries = Json::array();
		for (int64_t i = 0; i < c.count; ++i)
			entries.insert(entries.end(), { i + 1, { { "ref", c.id(i) }, { "table", Json::array({ "n", i + 1 }) } } });
		const Json root { { "lua_modules_json", { { "ref", 1 }, { "table", { "m", { { "ref", 0 }, { "table", entries } } } } } } };
		ASSERT_EQ(Eval("saved = nil return 1"), "1");
		if (!c.loads) {
			try {
				Load(root);
				ADD_FAILURE() << c.what;
			} catch (const SavedGameCorruptException &e) {
				EXPECT_NE(std::string(e.what()).find("would crowd the script engine's hash chains"), std::string::npos) << e.what();
			}
			EXPECT_EQ(Eval("return saved"), "nil") << c.what;
			continue;
		}
		ASSERT_NO_THROW(Load(root)) << c.what;
		EXPECT_EQ(Eval("local n = 0 for i, t in ipairs(saved) do if t.n == i then n = n + 1 end end return n"),
			std::to_string(c.count))
			<< c.what;
	}
}

// Persistent tables that no script registered are restored from the save. Their ids are keys of
// the table of persistent tables, and crafted ones of one hash were entered uncounted; a refused
// load left the tables it had restored in the running game, and the next save wrote them.
TEST_F(LuaSerializers, PersistentIdsCountAndARefusedLoadRestoresNone)
{
	ASSERT_EQ(Eval("kept = { 'kept' } Serializer:RegisterPersistent('kept', kept) "
				   "Serializer:Register('m', function() return { kept } end, function(d) got = d end) return 1"),
		"1");
	const Json saved = Save();
	auto withPersistent = [&saved](std::vector<std::string> ids, Json modules) {
		Json root = saved;
		for (size_t i = 0; i < ids.size(); ++i)
			root["lua_persistent_json"].push_back(
				{ { "persistId", ids[i] }, { "ref", 1000 + i }, { "table", Json::array({ 1, "restored" }) } });
		if (!modules.is_null())
			root["lua_modules_json"] = std::move(modules);
		return root;
	};
	auto persistentIds = [this] {
		std::vector<std::string> ids;
		const Json saved = Save();
		for (const Json &object : saved["lua_persistent_json"])
			ids.push_back(object.is_object() && object.contains("persistId") && object["persistId"].is_string()
					? object["persistId"].get<std::string>()
					: object.dump()); // what a save made of a kept value that is no table
		return ids;
	};
	// 40-byte texts are hashed from their odd bytes: these differ in even bytes only. Pushed and
	// entered as keys, 10,000 of them are past the allowance; pushed alone they were not.
	std::vector<std::string> crowded;
	for (size_t i = 0; i < 10000; ++i) {
		std::string s(40, 'p');
		s[0] = char(33 + i % 90);
		s[2] = char(33 + i / 90 % 90);
		s[4] = char(33 + i / 8100 % 90);
		crowded.push_back(s);
	}
	// Elements whose value is no table: scripts register tables only. An engine object's "ref"
	// was entered in the identity map uncounted, and the object kept and saved as a persistent
	// table; 40,000 of them on one chain (n + 1 = 2^52 + i * 2^32 + 40000 - i: one hash) held the
	// load for 20 seconds.
	ASSERT_EQ(Eval("Plain = { class = 'Plain', Serialize = function() return {} end, Unserialize = function() return 7 end } "
				   "Serializer:RegisterClass('Plain', Plain) "
				   "Gone = { class = 'Gone', Serialize = function() return {} end, Unserialize = function() return nil end } "
				   "Serializer:RegisterClass('Gone', Gone) return 1"),
		"1");
	auto pickled = [this](const char *expression) {
		EXPECT_EQ(luaL_dostring(l, (std::string("return ") + expression).c_str()), LUA_OK);
		Json out;
		LuaSerializer::Pickle(l, -1, out, "");
		lua_pop(l, 1);
		return out;
	};
	auto withElements = [&saved](Json elements) {
		Json root = saved;
		for (Json &element : elements)
			root["lua_persistent_json"].push_back(std::move(element));
		return root;
	};
	auto element = [](const char *id, int64_t ref, Json value) {
		value["persistId"] = id;
		value["ref"] = ref;
		return value;
	};
	Json vectors = Json::array();
	for (int64_t i = 0; i < 40000; ++i)
		vectors.push_back(element(("p." + std::to_string(i)).c_str(), (int64_t(1) << 52) + i * (int64_t(1) << 32) + 40000 - i - 1,
			pickled("Vector3(1, 2, 3)")));
	const struct Case {
		const char *what;
		Json root;
		const char *message;
	} cases[] = {
		{ "10000 ids of one hash", withPersistent(crowded, nullptr), "would crowd the script engine's hash chains" },
		{ "a save refused after its persistent tables", withPersistent({ "lost.1", "lost.2" }, Json::parse(R"({"ref": 500, "table": ["m", {"ref": 99}]})")),
			"a reference to a table that was not restored" },
		{ "an engine object", withElements({ element("p.vector", 1000, pickled("Vector3(1, 2, 3)")) }),
			"the persistent entry 'p.vector' is not a table" },
		{ "an engine object in the userdata form",
			withElements({ element("p.colour", 1000, Json { { "userdata", pickled("Color(1, 0, 0, 1)") } }) }),
			"the persistent entry 'p.colour' is not a table" },
		{ "an engine object after a table",
			withElements({ element("p.table", 1000, Json { { "table", Json::array() } }), element("p.vector", 1001, pickled("Vector3(1, 2, 3)")) }),
			"the persistent entry 'p.vector' is not a table" },
		{ "a plain value", withElements({ element("p.plain", 1000, Json { { "lua_class", "Plain" }, { "table", Json::array() } }) }),
			"the persistent entry 'p.plain' is not a table" },
		{ "nil", withElements({ element("p.nil", 1000, Json { { "lua_class", "Gone" }, { "table", Json::array() } }) }),
			"The Unserialize method for class 'Gone' didn't return a value" },
		{ "40000 engine objects of one hash", withElements(vectors), "the persistent entry 'p.0' is not a table" },
	};
	for (const Case &c : cases) {
		TestSupport::LogCapture log;
		try {
			Load(c.root);
			ADD_FAILURE() << c.what;
		} catch (const SavedGameCorruptException &e) {
			EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
		}
		EXPECT_EQ(log.Count("Restoring missing persistent object"), 0) << c.what;
		EXPECT_EQ(persistentIds(), std::vector<std::string> { "kept" }) << c.what;
	}

	// A save that loads keeps them, each once, and says so.
	TestSupport::LogCapture log;
	Load(withPersistent({ "mod.a", "mod.b", "mod.a" }, nullptr));
	EXPECT_EQ(log.Count("Restoring missing persistent object"), 2);
	EXPECT_EQ(persistentIds(), (std::vector<std::string> { "kept", "mod.a", "mod.b" }));
	EXPECT_EQ(Eval("return rawequal(got[1], kept)"), "true");
}

TEST_F(LuaSerializers, BodyComponentsShareTablesWithModuleData)
{
	LuaObjectBase::CreateClass("SavedBody", nullptr, nullptr, nullptr, nullptr);
	auto first = std::make_unique<SavedBody>(), second = std::make_unique<SavedBody>();
	TestBodies world;
	world.bodies = { first.get(), second.get() };
	// Scripts keep components in the body's user value.
	LuaObject<SavedBody>::PushToLua(first.get());
	lua_getuservalue(l, -1);
	ASSERT_EQ(LuaEval(l, "shared = { 'mission' } Serializer:Register('m', function() return { shared } end, "
						 "function(d) loaded = d end) return 1"),
		"1");
	lua_getglobal(l, "shared");
	lua_setfield(l, -2, "zeta");
	lua_pushnumber(l, 7);
	lua_setfield(l, -2, "alpha");
	lua_settop(l, 0);

	Json root = Json::parse(R"({"space": {"bodies": [{}, {}]}})");
	serializer.InitTableRefs();
	serializer.SaveComponents(root, world);
	serializer.ToJson(root);
	serializer.UninitTableRefs();
	const Json &saved = root["space"]["bodies"];
	EXPECT_FALSE(saved[1].contains("lua_components"));
	ASSERT_TRUE(saved[0].contains("lua_components"));
	EXPECT_EQ(saved[0]["lua_components"]["alpha"], 7.0);
	EXPECT_FALSE(saved[0]["lua_components"].contains("__properties"));
	// Written with the body: the module data lists its own two tables (the modules' and the
	// list), the shared one is a "ref" only.
	EXPECT_EQ(root["lua_modules_json"]["lua_tables"].size(), 2u) << root["lua_modules_json"].dump();

	// A new world whose bodies have no Lua objects yet.
	auto again = std::make_unique<SavedBody>(), other = std::make_unique<SavedBody>();
	TestBodies reloaded;
	reloaded.bodies = { again.get(), other.get() };
	const Json text = Json::parse(root.dump());
	serializer.InitTableRefs();
	serializer.LoadComponents(text, reloaded);
	serializer.FromJson(text);
	serializer.UninitTableRefs();
	EXPECT_EQ(reloaded.created, 1);
	LuaObject<SavedBody>::PushToLua(again.get());
	lua_getuservalue(l, -1);
	lua_getfield(l, -1, "zeta");
	lua_setglobal(l, "restored");
	lua_getfield(l, -1, "alpha");
	EXPECT_EQ(lua_tonumber(l, -1), 7.0);
	lua_settop(l, 0);
	EXPECT_EQ(LuaEval(l, "return rawequal(restored, loaded[1]), restored[1]"), "true mission");

	Json missing = Json::parse(R"({"space": {"bodies": [{}, {}, {"lua_components": {"a": 1}}]}})");
	serializer.InitTableRefs();
	EXPECT_THROW(serializer.LoadComponents(missing, reloaded), SavedGameCorruptException);
	serializer.UninitTableRefs();
}

TEST_F(LuaSerializers, LongLinkedListsSaveAndLoad)
{
	ASSERT_EQ(Eval(R"(
		local list
		for i = 1, 10000 do list = { value = i, next = list } end
		Serializer:Register('m', function() return list end, function(d)
			local n, sum, node = 0, 0, d
			while node do n, sum, node = n + 1, sum + node.value, node.next end
			counted = n .. ' ' .. sum
		end)
		return 1)"),
		"1");
	Json root = Json::object();
	serializer.InitTableRefs();
	serializer.ToJson(root);
	serializer.UninitTableRefs();
	Load(root);
	EXPECT_EQ(Eval("return counted"), "10000 50005000");
}

TEST_F(LuaSerializers, DeepDataIsWrittenFlatAndTheSameDataGivesTheSameBytes)
{
	ASSERT_EQ(Eval(R"(
		Point = { class = 'Point' }
		Point.__index = Point
		function Point.Serialize(p) return { x = p.x } end
		function Point.Unserialize(t) return setmetatable({ x = t.x }, Point) end
		Serializer:RegisterClass('Point', Point)
		-- A list 3,000 long (6,000 levels of the nested form) whose last node points back at the
		-- head, with class instances at both ends and keys of every kind.
		local head = { value = 0 }
		local node = head
		for i = 1, 3000 do
			node.next = { value = i, [true] = 'yes', [i + 0.5] = 'half' }
			node = node.next
		end
		node.point = setmetatable({ x = 7 }, Point)
		node.next = head
		head.point = node.point
		data = head
		Serializer:Register('m', function() return data end, function(d) data = d end)
		return 1)"),
		"1");
	const Json first = Save();
	// The tables are listed, each once, referred to by "ref": the document nests no deeper than
	// a table's entries, however deep the data.
	std::function<size_t(const Json &)> depth = [&depth](const Json &j) -> size_t {
		size_t deepest = 0;
		if (j.is_structured())
			for (const Json &child : j)
				deepest = std::max(deepest, depth(child));
		return j.is_structured() ? deepest + 1 : 0;
	};
	EXPECT_LE(depth(first), 6u);
	EXPECT_EQ(first["lua_modules_json"]["lua_tables"].size(), 3000u + 3u)
		<< "the nodes, the head, the point (held twice, written once), the modules";

	ASSERT_EQ(Eval("data = nil return 1"), "1");
	Load(first);
	ExpectCases(l, {
					   { "local n, node = 0, data.next while node ~= data do n = n + 1 node = node.next end return n", "3000" },
					   { "local node = data for i = 1, 3000 do node = node.next end "
						 "return node.value, node[true], node[3000.5], getmetatable(node.point) == Point, node.point.x, "
						 "rawequal(data.point, node.point)",
						   "3000 yes half true 7 true" },
				   });
	// Saved again after the load, the same data gives the same document, ids and order included.
	EXPECT_EQ(Save().dump(), first.dump());
}

TEST_F(LuaSerializers, ReferencesSaveAndLoadDuringASaveOrLoadOnly)
{
	ASSERT_EQ(Eval("held = { n = 3 } held.self = held "
				   "Serializer:Register('m', function() return { held } end, function(d) loaded = d end) return 1"),
		"1");
	lua_getglobal(l, "held");
	LuaRef ref(l, -1);
	lua_pushnil(l);
	LuaRef nilRef(l, -1);
	lua_settop(l, 0);

	Json outside = Json::object({ { "kept", 1 } });
	ref.SaveToJson(outside);
	EXPECT_EQ(outside.dump(), R"({"kept":1})") << "no save running: nothing is written";

	Json root = Json::object(), first, second, none;
	serializer.InitTableRefs();
	ref.SaveToJson(first);
	ref.SaveToJson(second);
	nilRef.SaveToJson(none);
	serializer.ToJson(root);
	serializer.UninitTableRefs();
	ASSERT_TRUE(first.is_object() && first.contains("lua_ref_json")) << first.dump();
	ASSERT_EQ(first["lua_ref_json"]["lua_tables"].size(), 1u) << first.dump();
	EXPECT_EQ(first["lua_ref_json"]["lua_tables"][0]["table"].size(), 4u) << "written in full the first time: " << first.dump();
	EXPECT_EQ(second["lua_ref_json"].size(), 1u) << "then as its \"ref\" only: " << second.dump();
	EXPECT_EQ(second["lua_ref_json"]["ref"], first["lua_ref_json"]["ref"]);
	EXPECT_EQ(none.dump(), R"({"lua_ref_json":null})");
	EXPECT_EQ(root["lua_modules_json"]["lua_tables"].size(), 2u) << "the module data refers to the same table: "
																 << root["lua_modules_json"].dump();

	const Json text = Json::parse(Json::array({ first, second, none, root }).dump());
	LuaRef untouched;
	untouched.LoadFromJson(text[0]);
	EXPECT_FALSE(untouched.IsValid()) << "no load running: nothing is read";

	LuaRef a, b, n;
	serializer.InitTableRefs();
	{
		// A reference loaded and released during the load leaves nothing behind for the next.
		LuaRef shortLived;
		shortLived.LoadFromJson(text[0]);
	}
	a.LoadFromJson(text[1]);
	b.LoadFromJson(text[1]);
	n.LoadFromJson(text[2]);
	serializer.FromJson(text[3]);
	for (const Json &bad : { Json::object(), Json::array(), Json::object({ { "lua_ref", 1 } }) }) {
		LuaRef corrupt;
		EXPECT_THROW(corrupt.LoadFromJson(bad), SavedGameCorruptException) << bad.dump();
	}
	serializer.UninitTableRefs();

	ASSERT_TRUE(a.IsValid() && b.IsValid() && n.IsValid());
	EXPECT_EQ(a.GetId(), b.GetId()) << "one entry for one value";
	n.PushCopyToStack();
	EXPECT_TRUE(lua_isnil(l, -1));
	a.PushCopyToStack();
	lua_setglobal(l, "restored");
	lua_settop(l, 0);
	EXPECT_EQ(Eval("return rawequal(restored, loaded[1]), restored.n, rawequal(restored.self, restored)"), "true 3 true");

	// The shared entry goes with the last of its copies.
	const int id = a.GetId();
	auto entryHeld = [&] {
		lua_getfield(l, LUA_REGISTRYINDEX, "LuaRef");
		lua_rawgeti(l, -1, id);
		const bool held = lua_istable(l, -1);
		lua_pop(l, 2);
		return held;
	};
	LuaRef copy = b;
	a.Unref();
	b.Unref();
	EXPECT_TRUE(entryHeld());
	copy.Unref();
	EXPECT_FALSE(entryHeld());
}

// The load's table of references was keyed by every value a reference loaded, numbers and strings
// of the file included, which a crafted file can put on one chain. Only a table or an engine object
// shares one entry between its references; any other value is a handle of its own.
TEST_F(LuaSerializers, ReferencesToPlainValuesKeyNothing)
{
	const Json values[] = { 4503599627390000.0, 4503599627390000.0, std::string(40, 'x'), true };
	std::vector<LuaRef> refs(std::size(values));
	serializer.InitTableRefs();
	for (size_t i = 0; i < refs.size(); ++i)
		refs[i].LoadFromJson(Json { { "lua_ref_json", values[i] } });
	lua_getfield(l, LUA_REGISTRYINDEX, "KxLuaRefLoadTable");
	ASSERT_TRUE(lua_istable(l, -1));
	lua_pushnil(l);
	EXPECT_EQ(lua_next(l, -2), 0) << "no key";
	lua_settop(l, 0);
	serializer.UninitTableRefs();
	EXPECT_NE(refs[0].GetId(), refs[1].GetId());
	for (size_t i = 0; i < refs.size(); ++i) {
		ASSERT_TRUE(refs[i].IsValid());
		refs[i].PushCopyToStack();
		lua_setglobal(l, "value");
		EXPECT_EQ(Eval("return tostring(value)"), i == 2 ? std::string(40, 'x') : i == 3 ? "true"
																						 : "4.50359962739e+15")
			<< i;
	}
}

// A game's load builds the world, whose script references (written after the persistent tables)
// may name a table of theirs by id, before it reads the persistent tables, which may name the
// world's bodies. Such a reference waits, empty, until the persistent tables are read; one
// destroyed while it waits is forgotten, and a load that ends first reads none.
TEST_F(LuaSerializers, ReferencesReadBeforeThePersistentTablesWaitForThem)
{
	ASSERT_EQ(Eval("kept = { item = { n = 7 } } Serializer:RegisterPersistent('p', kept) "
				   "Serializer:Register('m', function() return { kept } end, function(d) got = d end) return 1"),
		"1");
	Json root = Json::object(), written;
	lua_getglobal(l, "kept");
	lua_getfield(l, -1, "item");
	LuaRef item(l, -1);
	lua_settop(l, 0);
	serializer.InitTableRefs();
	serializer.SavePersistentObjects(root);
	item.SaveToJson(written);
	serializer.ToJson(root);
	serializer.UninitTableRefs();
	ASSERT_EQ(written["lua_ref_json"].size(), 1u) << "the item by its id only: " << written.dump();
	// The load restores the saved table, not the live one.
	lua_pushnil(l);
	lua_setfield(l, LUA_REGISTRYINDEX, "KxSerializerPersistent");
	ASSERT_EQ(Eval("kept = nil return 1"), "1");

	{
		// Read before the tables it names, without waiting, it names a table not restored.
		LuaRef early;
		serializer.InitTableRefs();
		EXPECT_THROW(early.LoadFromJson(written), SavedGameCorruptException);
		serializer.UninitTableRefs();
	}

	LuaRef loaded, forgotten;
	serializer.InitTableRefs();
	serializer.DeferReferences();
	loaded.LoadFromJson(written);
	forgotten.LoadFromJson(written);
	{
		LuaRef destroyed;
		destroyed.LoadFromJson(written);
	}
	forgotten = LuaRef(); // assigned while it waits: it keeps what it was given
	EXPECT_FALSE(loaded.IsValid()) << "it waits for the persistent tables";
	serializer.LoadPersistentObjects(root);
	serializer.FromJson(root);
	serializer.UninitTableRefs();
	ASSERT_TRUE(loaded.IsValid());
	EXPECT_FALSE(forgotten.IsValid());
	loaded.PushCopyToStack();
	lua_setglobal(l, "item");
	EXPECT_EQ(Eval("return rawequal(item, got[1].item), item.n"), "true 7");

	// A load refused before the persistent tables: what waited is never read, even by the next one.
	LuaRef dropped;
	serializer.InitTableRefs();
	serializer.DeferReferences();
	dropped.LoadFromJson(written);
	serializer.UninitTableRefs();
	serializer.InitTableRefs();
	serializer.LoadPersistentObjects(root);
	serializer.FromJson(root);
	serializer.UninitTableRefs();
	EXPECT_FALSE(dropped.IsValid());
}
