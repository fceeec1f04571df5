/*
 * Checks the bridge through which Lua scripts name bodies and people while drawing from a C++
 * random generator. The fixture gives each test a fresh Lua state, and the names come from the
 * project's own NameGen module or from a small one that FrontModule puts before it. Equal seeds
 * must give equal names, whichever generator object or thread makes the call.
 */
#include "galaxy/LuaNameGen.h"

#include "support/GalaxyTestEnv.h"
#include "lua/LuaManager.h"
#include "lua/LuaRandom.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
	// The bridge hands bodies over through the pusher of the layer that owns their Lua class; a
	// table with the fields the name scripts read stands in for it here.
	void PushBodyTable(lua_State *l, SystemBody *body)
	{
		// One value, the new table, stays on the stack: each setfield pops the value pushed just
		// before it and finds the table at -2.
		lua_newtable(l);
		lua_pushstring(l, body->name.c_str());
		lua_setfield(l, -2, "name");
		lua_pushinteger(l, lua_Integer(body->GetPath().bodyIndex));
		lua_setfield(l, -2, "index");
		const char *super = EnumNameTable::GetString("BodySuperType", body->GetSuperType());
		// Pushing a null string would push nil, and assigning nil would leave the field absent,
		// hence the substitute text.
		lua_pushstring(l, super ? super : "NONE");
		lua_setfield(l, -2, "superType");
	}

	// A fresh Lua state with the classes the bridge hands to scripts; the project's data (with its
	// "NameGen" module) is in the game data, and a test may put a module of its own in front.
	class NameGenBridge : public ::testing::Test {
	protected:
		void SetUp() override
		{
			GalaxyTest::EnsureEnv();
			// RegisterClass is given no Lua state, so the global manager has to be set before it.
			Lua::manager = &manager;
			LuaObject<Random>::RegisterClass();
			LuaNameGen::SetBodyPusher(PushBodyTable);
		}
		// The file system, the bridge and the global manager keep plain pointers, so these are
		// withdrawn here, while the members are still alive.
		void TearDown() override
		{
			if (front)
				FileSystem::gameDataFiles.RemoveSource(front.get());
			LuaNameGen::SetBodyPusher(nullptr);
			Lua::manager = nullptr;
		}
		// Call this before the first name is asked for, and at most once in a test: assigning a
		// second source would free the first while it is still registered.
		void FrontModule(const std::string &text)
		{
			dir.Write("NameGen.lua", text);
			front = std::make_unique<FileSystem::FileSourceFS>(dir.Path());
			FileSystem::gameDataFiles.PrependSource(front.get());
		}

		// The order of the members matters: names refers to manager and so must go first at
		// destruction, and the file source must go before its directory.
		LuaManager manager { nullptr };
		LuaNameGen names { &manager };
		TestSupport::TempDir dir;
		std::unique_ptr<FileSystem::FileSourceFS> front;
	};
} // namespace

TEST_F(NameGenBridge, ScriptsDrawFromTheCallersGenerator)
{
	RefCountedPtr<SystemBody> body(new SystemBody(SystemPath(1, 2, 3, 0, 4), nullptr));
	body->type = SystemBodyType::TYPE_STARPORT_ORBITAL;

	// A generator on the stack (no counted holder) and a counted one both advance by the draws.
	Random onStack(77);
	const Random untouched(77);
	const std::string first = names.BodyName(body.Get(), onStack);
	EXPECT_NE(first, LuaNameGen::FallbackBodyName);
	EXPECT_TRUE(first.ends_with(" Station") || first.ends_with(" Port")) << first;
	Random replay(77);
	EXPECT_EQ(names.BodyName(body.Get(), replay), first);
	// An equal next output shows that both generators stand at the same point, so the script took
	// the same number of draws from each.
	EXPECT_EQ(onStack.Int32(), replay.Int32());
	Random fresh = untouched;
	EXPECT_NE(onStack.Int32(), fresh.Int32());
	// No reference may be left behind on a generator that lives on the stack, since nothing else
	// owns it through a count.
	EXPECT_EQ(onStack.GetRefCount(), 0);

	RefCountedPtr<Random> counted(new Random(77));
	EXPECT_EQ(names.BodyName(body.Get(), *counted), first);
	const std::string second = names.BodyName(body.Get(), *counted);
	// The replay throws away its first name to reach the point where the counted generator gave
	// its second.
	Random again(77);
	names.BodyName(body.Get(), again);
	EXPECT_EQ(names.BodyName(body.Get(), again), second);

	Random people(5);
	const std::string full = names.FullName(true, people);
	EXPECT_NE(full.find(' '), std::string::npos) << full;
	EXPECT_NE(names.Surname(people), LuaNameGen::FallbackSurname);
}

TEST_F(NameGenBridge, MissingFunctionsGiveTheBuiltInNamesQuietly)
{
	FrontModule("return { BodyName = function(body, rand) return 'Only ' .. body.name end }\n");
	RefCountedPtr<SystemBody> body(new SystemBody(SystemPath(0, 0, 0, 0, 1), nullptr));
	body->name = "Rock";
	Random rng(1);
	TestSupport::LogCapture log;
	EXPECT_EQ(names.BodyName(body.Get(), rng), "Only Rock");
	EXPECT_EQ(names.Surname(rng), LuaNameGen::FallbackSurname);
	EXPECT_EQ(names.FullName(false, rng), LuaNameGen::FallbackMaleName);
	EXPECT_EQ(names.FullName(true, rng), LuaNameGen::FallbackFemaleName);
	// A module without some of the functions is a normal case, so nothing may be logged.
	EXPECT_TRUE(log.lines.empty());
	EXPECT_EQ(std::string(LuaNameGen::FallbackMaleName).size(), 10u);
	EXPECT_EQ(std::string(LuaNameGen::FallbackFemaleName).size(), 20u);
	EXPECT_EQ(std::string(LuaNameGen::FallbackSurname).size(), 7u);
}

TEST_F(NameGenBridge, WorkerThreadsShareTheStateThroughTheLock)
{
	RefCountedPtr<SystemBody> body(new SystemBody(SystemPath(0, 0, 0, 0, 1), nullptr));
	constexpr int threads = 4, perThread = 200;
	std::vector<std::string> expected;
	for (int i = 0; i < perThread; ++i) {
		// Each name has a seed of its own, so the result depends on i alone and not on how the
		// threads interleave.
		Random rng { uint32_t(i) };
		expected.push_back(names.BodyName(body.Get(), rng));
	}
	// The outer vector has its full size before the threads start and each thread appends to its
	// own element, so the results need no lock.
	std::vector<std::vector<std::string>> got(threads);
	std::vector<std::thread> workers;
	for (int t = 0; t < threads; ++t)
		workers.emplace_back([&, t] {
			for (int i = 0; i < perThread; ++i) {
				Random rng { uint32_t(i) };
				got[t].push_back(names.BodyName(body.Get(), rng));
			}
		});
	for (std::thread &w : workers)
		w.join();
	for (int t = 0; t < threads; ++t)
		EXPECT_EQ(got[t], expected) << "thread " << t;
}

TEST_F(NameGenBridge, NamesPopulatedBodiesOfGeneratedSystems)
{
	FrontModule("return { BodyName = function(body, rand) return 'Port ' .. body.index end }\n");
	RefCountedPtr<SystemBody> body(new SystemBody(SystemPath(0, 0, 0, 0, 6), nullptr));
	Random rng(3);
	names.UseForBodyNames();
	const std::string named = PopulateStarSystemGenerator::BodyName(body.Get(), rng);
	// The namer is process-wide and bound to this fixture's bridge, so it is removed before any
	// check. The generator then falls back on its own naming, as the last line shows.
	PopulateStarSystemGenerator::SetBodyNamer(nullptr);
	EXPECT_EQ(named, "Port 6");
	EXPECT_NE(PopulateStarSystemGenerator::BodyName(body.Get(), rng), "Port 6");
}
