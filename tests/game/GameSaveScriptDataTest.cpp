// The scripts' data in the running game's saves: deep data over an old save, the same file from
// the same data.
#include "GameSavingFixture.h"

#include "lua/LuaObject.h"
#include "world/CargoBody.h"

#include <set>

using namespace GameSaveTest;

namespace {

	[[maybe_unused]] const bool kFresh = TestSupport::RunInFreshUserFolder();

} // namespace

TEST_F(GameSaving, DeepScriptDataSavesOverAnOldSaveAndLoadsBack)
{
	StartGame(true);
	ASSERT_EQ(Run("return Game.SaveGame('deep')"), SavePath("deep"));
	// Linked lists in the scripts' data: the nested form of the first nested deeper than a save
	// loads, the second made the encoder overflow its stack.
	for (const int length : { 300, 50000 }) {
		SCOPED_TRACE(length);
		ASSERT_EQ(Run("local list for i = 1, " + std::to_string(length) + " do list = { value = i, next = list } end "
																		  "savetest = { list = list }"),
			"");
		ASSERT_EQ(Run("return Game.SaveGame('deep')"), SavePath("deep"));
		delete Kx::game;
		ASSERT_EQ(Run("savetest = nil"), "");
		EXPECT_EQ(Run("Game.LoadGame('deep') local n, sum, node = 0, 0, savetest.list "
					  "while node do n, sum, node = n + 1, sum + node.value, node.next end return n, sum"),
			std::to_string(length) + " " + std::to_string(int64_t(length) * (length + 1) / 2));
		ASSERT_NE(Kx::game, nullptr);
	}
	// Past what the writer walks the save is refused, and the old one stays as it was.
	const std::string before = ReadBytes(SavePath("deep"));
	ASSERT_EQ(Run("local list for i = 1, 100001 do list = { next = list } end savetest = { list = list }"), "");
	EXPECT_EQ(Message(Run("Game.SaveGame('deep')")), Lang::GAME_SAVE_CANNOT_WRITE);
	EXPECT_EQ(ReadBytes(SavePath("deep")), before);
}

TEST_F(GameSaving, ScriptDataSavedLoadedAndSavedAgainGivesTheSameFile)
{
	ASSERT_EQ(Run(R"(
		local list
		for i = 1, 2000 do list = { value = i, next = list, name = 'node ' .. i, [i] = i % 3 == 0 } end
		local shared = { 'shared' }
		kept = { name = 'kept' }
		require('Serializer'):RegisterPersistent('kept', kept)
		savetest = { list = list, a = shared, b = shared, [1.5] = 'half', [true] = 'yes', kept = kept }
		savetest.self = savetest
	)"),
		"");
	// The scripts' part of a game's save, as the game writes and reads it.
	auto write = [](Json &document) {
		Kx::luaSerializer->InitTableRefs();
		Kx::luaSerializer->SavePersistentObjects(document);
		document["version"] = SaveGameManager::CurrentSaveVersion();
		Kx::luaSerializer->ToJson(document);
		Kx::luaSerializer->UninitTableRefs();
	};
	SaveGameManager::SaveGame("scripts", write);
	const std::string first = ReadBytes(SavePath("scripts"));
	const Json document = SaveGameManager::LoadGameToJson("scripts");
	ASSERT_TRUE(document.is_object());
	ASSERT_EQ(Run("savetest = nil"), "");
	Kx::luaSerializer->InitTableRefs();
	Kx::luaSerializer->LoadPersistentObjects(document);
	Kx::luaSerializer->FromJson(document);
	Kx::luaSerializer->UninitTableRefs();
	ASSERT_EQ(Run("return rawequal(savetest.kept, kept), savetest.self == savetest, savetest.a == savetest.b, savetest.list.name"),
		"true true true node 2000");
	SaveGameManager::SaveGame("scripts", write);
	EXPECT_EQ(ReadBytes(SavePath("scripts")), first);
}

// A script table keyed by texts of one template that differ in a counter saved without complaint
// and then never loaded ("would crowd the script engine's hash chains"). It loads; data that the
// load would refuse fails the save before the old file is touched.
TEST_F(GameSaving, TemplateKeysLoadBackAndDataTheLoadWouldRefuseFailsTheSave)
{
	StartGame(true);
	ASSERT_EQ(Run("savetest = {} for i = 1, 2586 do savetest[string.format('Trader Kestrel %05d was destroyed near Harbour "
				  "Station by pirates, day 1234', i)] = i end"),
		"");
	ASSERT_EQ(Run("return Game.SaveGame('traders')"), SavePath("traders"));
	delete Kx::game;
	Kx::game = nullptr;
	ASSERT_EQ(Run("savetest = nil"), "");
	EXPECT_EQ(Run("Game.LoadGame('traders') local n = 0 for _ in pairs(savetest) do n = n + 1 end return n"), "2586");
	ASSERT_NE(Kx::game, nullptr);

	// Numbers the table holds apart, which would all share one chain once it grows: 72 million
	// steps for the load, past its allowance.
	const std::string before = ReadBytes(SavePath("traders"));
	lua_getglobal(l, "savetest");
	lua_createtable(l, 0, 0);
	for (uint32_t k = 0; k < 12000; ++k) {
		const uint32_t hash = 0x50000000u + k * (2 * 16384 - 1);
		const uint64_t bits = uint64_t(0x40080000u) << 32 | uint32_t(hash - 0x40080000u);
		double v;
		std::memcpy(&v, &bits, sizeof v);
		lua_pushnumber(l, v - 1.0);
		lua_pushboolean(l, 1);
		lua_rawset(l, -3);
	}
	lua_setfield(l, -2, "crowd");
	lua_pop(l, 1);
	TestSupport::LogCapture log;
	EXPECT_EQ(Message(Run("Game.SaveGame('traders')")), Lang::GAME_SAVE_CANNOT_WRITE);
	EXPECT_EQ(log.Count("would crowd the script engine's hash chains"), 1);
	EXPECT_EQ(ReadBytes(SavePath("traders")), before);
}

// A mod that registered its save functions under a game module's name ("Cargo") replaced the
// game's: after a save and a load the player's hold was empty. A name already registered is
// refused, naming it; the game's scripts take a name a mod registered first.
TEST_F(GameSaving, ARegisteredNameIsRefusedAndTheGamesDataKept)
{
	StartGame(true);
	ASSERT_EQ(Run("local Cargo = require 'modules.Cargo' Cargo.Add(Game.player, Cargo.Item('ore'), 3) "
				  "return Cargo.Count(Game.player, 'ore')"),
		"3");
	const std::string prelude = "local Serializer = require 'Serializer' ";
	EXPECT_NE(Mod(prelude + "Serializer:Register('Cargo', function() return {} end, function() end)")
				  .find("Serializer:Register: the name 'Cargo' is already registered"),
		std::string::npos);
	EXPECT_NE(Mod(prelude + "Serializer:RegisterClass('CargoItem', { Serialize = print, Unserialize = print })")
				  .find("Serializer:RegisterClass: the name 'CargoItem' is already registered"),
		std::string::npos);
	ASSERT_EQ(Trusted(prelude + "Serializer:Register('journal', function() return {} end, function() end) return 1"), "1");
	EXPECT_NE(Trusted(prelude + "Serializer:Register('journal', function() return {} end, function() end)")
				  .find("Serializer:Register: the name 'journal' is already registered"),
		std::string::npos);
	// A mod first, then the game's script: the game's takes the name, and the mod cannot again.
	ASSERT_EQ(Mod(prelude + "Serializer:Register('salvage', function() return { by = 'mod' } end, function() end) return 1"), "1");
	{
		TestSupport::LogCapture log;
		ASSERT_EQ(Trusted(prelude + "Serializer:Register('salvage', function() return { by = 'game' } end, "
									"function(d) _G.salvagedBy = d.by end) return 1"),
			"1");
		EXPECT_EQ(log.Count("take the name 'salvage' from a script that registered it first"), 1);
	}
	EXPECT_NE(Mod(prelude + "Serializer:Register('salvage', function() end, function() end)").find("already registered"),
		std::string::npos);

	ASSERT_EQ(Run("return Game.SaveGame('hold')"), SavePath("hold"));
	delete Kx::game;
	Kx::game = nullptr;
	EXPECT_EQ(Run("Game.LoadGame('hold') local Cargo = require 'modules.Cargo' return Cargo.Count(Game.player, 'ore'), salvagedBy"),
		"3 game");
}

// A part of a mod that registers itself when first used: module functions that register further
// modules while a save or a load walks the registrations. The walk skipped other modules (the
// player's hold came back empty) and called some of the new ones. Every module registered when a
// save or load starts takes part in it, and only those.
TEST_F(GameSaving, ModulesRegisteredDuringASaveOrLoadTakePartFromTheNextOne)
{
	StartGame(true);
	ASSERT_EQ(Run("local Cargo = require 'modules.Cargo' Cargo.Add(Game.player, Cargo.Item('ore'), 3) "
				  "return Cargo.Count(Game.player, 'ore')"),
		"3");
	// Eight modules of a mod, each of whose functions registers a hundred more at every call. The
	// mod keeps its counts in a table of the game's globals.
	ASSERT_EQ(Run("probe = { lazy = 0, calls = {}, probed = {} }"), "");
	ASSERT_EQ(Mod(R"(
		local Serializer = require 'Serializer'
		local probe = probe
		local function grow()
			for _ = 1, 100 do
				probe.lazy = probe.lazy + 1
				local name = 'lazy' .. probe.lazy
				Serializer:Register(name, function() probe.calls[#probe.calls + 1] = name return { name } end,
					function(d) probe.calls[#probe.calls + 1] = d[1] or 'none' end)
			end
		end
		for i = 1, 8 do
			Serializer:Register('probe' .. i, function() grow() return { n = i } end,
				function(d) probe.probed[i] = d.n grow() end)
		end
		return 1)"),
		"1");
	for (int cycle = 0; cycle < 4; ++cycle) {
		SCOPED_TRACE(cycle);
		const int before = std::stoi(Run("probe.calls = {} return probe.lazy"));
		std::set<std::string> registered;
		lua_getfield(l, LUA_REGISTRYINDEX, "KxSerializerCallbacks");
		for (lua_pushnil(l); lua_next(l, -2); lua_pop(l, 1))
			registered.insert(lua_tostring(l, -2));
		lua_pop(l, 1);
		ASSERT_TRUE(registered.count("Cargo") && registered.count("savetest") && registered.count("probe8"));
		ASSERT_TRUE((before == 0 || registered.count("lazy" + std::to_string(before))) &&
			!registered.count("lazy" + std::to_string(before + 1)));
		ASSERT_EQ(Run("return Game.SaveGame('lazy')"), SavePath("lazy"));
		// The lazy modules of earlier walks were saved, each once; none of this one's.
		EXPECT_EQ(Run("local seen = {} for _, name in ipairs(probe.calls) do seen[name] = (seen[name] or 0) + 1 end "
					  "local n = 0 for i = 1, " +
					  std::to_string(before) + " do if seen['lazy' .. i] == 1 then n = n + 1 end end return n, #probe.calls"),
			std::to_string(before) + " " + std::to_string(before));
		const Json modules = SaveGameManager::LoadGameToJson("lazy")["lua_modules_json"];
		std::set<std::string> names;
		for (const Json &table : modules["lua_tables"])
			if (table["ref"] == modules["ref"])
				for (size_t e = 0; e < table["table"].size(); e += 2)
					names.insert(table["table"][e].get<std::string>());
		// The file holds every module registered when the save began (the game's that return
		// data, the probes, the lazy ones of earlier walks), and no other.
		std::vector<std::string> expected { "Cargo", "savetest" };
		for (int i = 1; i <= 8; ++i)
			expected.push_back("probe" + std::to_string(i));
		for (int i = 1; i <= before; ++i)
			expected.push_back("lazy" + std::to_string(i));
		size_t missing = 0, unregistered = 0;
		for (const std::string &name : expected)
			missing += names.count(name) == 0 ? 1 : 0;
		for (const std::string &name : names)
			unregistered += registered.count(name) == 0 ? 1 : 0;
		EXPECT_EQ(missing, 0u);
		EXPECT_EQ(unregistered, 0u) << "a module registered during the save";

		delete Kx::game;
		Kx::game = nullptr;
		const std::string lazyModules = Run("probe.calls, probe.probed, savetest = {}, {}, nil return probe.lazy");
		EXPECT_EQ(Run("Game.LoadGame('lazy') local Cargo = require 'modules.Cargo' "
					  "local n = 0 for i = 1, 8 do if probe.probed[i] == i then n = n + 1 end end "
					  "return Cargo.Count(Game.player, 'ore'), n, type(savetest), #probe.calls"),
			"3 8 table " + lazyModules)
			<< "the hold, every probe and every lazy module registered before the load, once";
		ASSERT_NE(Kx::game, nullptr);
	}
}

// A table key the writer cannot write (a function, a thread, a light userdata, an engine object
// with no serializer) made a pair the reader refused: the save over a good one reported success
// and the game could not be loaded any more. The pair is left out, logged with its path, and the
// rest of the data loads.
TEST_F(GameSaving, AKeyTheWriterCannotWriteIsLeftOutAndTheSaveLoads)
{
	StartGame(true);
	const struct {
		const char *key;
		const char *logged;
	} cases[] = {
		{ "print", "'.savetest.nested.<function>' tried to serialize function value" },
		{ "coroutine.create(print)", "'.savetest.nested.<thread>' tried to serialize thread value" },
		{ "debug.makenull()", "'.savetest.nested.<userdata>' tried to serialize userdata value" },
		{ "require('Rand').New(1)", "'.savetest.nested.<userdata>' tried to serialize an invalid object" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.key);
		ASSERT_EQ(Run("savetest = { ok = 1 }"), "");
		ASSERT_EQ(Run("return Game.SaveGame('keys')"), SavePath("keys"));
		ASSERT_EQ(Run(std::string("local bad = ") + c.key +
					  " savetest = { ok = 2, [bad] = 1, nested = { n = 3, [bad] = { lost = true } } }"),
			"");
		TestSupport::LogCapture log;
		ASSERT_EQ(Run("return Game.SaveGame('keys')"), SavePath("keys"));
		EXPECT_EQ(log.Count(c.logged), 1);
		delete Kx::game;
		Kx::game = nullptr;
		ASSERT_EQ(Run("savetest = nil"), "");
		EXPECT_EQ(Run("Game.LoadGame('keys') local n, m = 0, 0 for _ in pairs(savetest) do n = n + 1 end "
					  "for _ in pairs(savetest.nested) do m = m + 1 end return n, m, savetest.ok, savetest.nested.n"),
			"2 1 2 3");
		ASSERT_NE(Kx::game, nullptr);
	}
}

// A persistent table holding bodies of the world saved, and its load was refused as damaged: the
// load read the persistent tables before it built the world they name. They load back as the
// loaded world's bodies, as values and as keys; and a cargo body's item, which the table holds
// too and which the world's reference (written after the table) names by id, is that table.
TEST_F(GameSaving, BodiesInAPersistentTableLoadBackAsTheLoadedWorldsBodies)
{
	StartGame(false);
	ASSERT_EQ(Run(R"(
		local item = { kind = 'crate' }
		crate = require('Space').SpawnCargoNear(item, Game.player, 100, 200)
		kept = { item = item }
		require('Serializer'):RegisterPersistent('bodies', kept)
		savetest.kept = kept
	)"),
		"");
	Kx::game->TimeStep(1.0f / 60.0f); // the container joins the world
	ASSERT_EQ(Run(R"(
		kept.player, kept.crate = Game.player, crate
		kept.nested = { [Game.player] = 'player', [crate] = 'crate', list = { Game.player, crate } }
		return crate:exists(), crate:IsCargoContainer()
	)"),
		"true true");
	ASSERT_EQ(Run("return Game.SaveGame('bodies')"), SavePath("bodies"));
	delete Kx::game;
	Kx::game = nullptr;
	// The load restores the saved table rather than keep the live one, whose bodies are gone.
	lua_getfield(l, LUA_REGISTRYINDEX, "KxSerializerPersistent");
	lua_pushnil(l);
	lua_setfield(l, -2, "bodies");
	lua_pop(l, 1);
	ASSERT_EQ(Run("kept, crate, savetest = nil, nil, nil Game.LoadGame('bodies')"), "");
	ASSERT_NE(Kx::game, nullptr);

	CargoBody *cargo = nullptr;
	for (Body *b : Kx::game->GetSpace()->GetBodies())
		if (auto *c = dynamic_cast<CargoBody *>(b))
			cargo = c;
	ASSERT_NE(cargo, nullptr);
	LuaObject<Body>::PushToLua(cargo);
	lua_setglobal(l, "loadedCrate");
	cargo->GetCargoType().PushCopyToStack();
	lua_setglobal(l, "loadedItem");
	EXPECT_EQ(Run(R"(
		local k = savetest.kept
		return rawequal(k.player, Game.player), rawequal(k.crate, loadedCrate), k.nested[Game.player],
			k.nested[loadedCrate], rawequal(k.nested.list[1], Game.player), rawequal(k.nested.list[2], loadedCrate),
			rawequal(loadedItem, k.item), k.item.kind
	)"),
		"true true player crate true true true crate");
}
