/*
 * Checks the start-up and shutdown of the Lua layer: which registrations run, in what order, and
 * what is left afterwards. The fixture fills the hooks of LuaModuleHooks with functions that note
 * their name in steps, and the test scripts note theirs in the Lua table order. Lua::Init makes
 * the manager, InitModules runs the other registrations and loads the scripts, and UninitModules
 * and Uninit undo this in reverse, so the four calls have to come in that sequence.
 */
#include "support/LuaTestState.h"

#include "lua/LuaEvent.h"
#include "lua/LuaInit.h"
#include "lua/LuaManager.h"
#include "lua/LuaSerializer.h"
#include "lua/LuaTimer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

	// The test's own scripts in "data", the game's data folder behind them (autoload, Event).
	class LuaStartup : public LuaTestState {
	protected:
		void SetUp() override
		{
			LuaTestState::SetUp();
			FileSystem::gameDataFiles.AppendSource(&gameData);
			// Makes a hook that only notes its name. It keeps the pointer it was given, so name
			// must outlive the hook, as a string literal does.
			auto step = [this](const char *name) {
				return [this, name] { steps.push_back(name); };
			};
			LuaModuleHooks &hooks = LuaModuleHooks::Get();
			hooks.registerEngine.Fill("LuaStartup", step("Engine"));
			hooks.registerWorldClasses.Fill("LuaStartup", step("WorldClasses"));
			hooks.registerLang.Fill("LuaStartup", step("Lang"));
			hooks.registerEconomy.Fill("LuaStartup", [this] {
				steps.push_back("Economy");
				// This leaves a table on the stack that the hook does not pop; the check of the
				// stack top after InitModules covers such a hook as well.
				luaL_getsubtable(Lua::manager->GetLuaState(), LUA_REGISTRYINDEX, "CoreImports");
			});
			hooks.registerInput.Fill("LuaStartup", step("Input"));
			hooks.registerFileSystem.Fill("LuaStartup", step("FileSystem"));
			hooks.registerJson.Fill("LuaStartup", step("Json"));
			hooks.registerGame.Fill("LuaStartup", step("Game"));
			hooks.registerFormat.Fill("LuaStartup", step("Format"));
			hooks.registerSpace.Fill("LuaStartup", step("Space"));
			hooks.registerShipDef.Fill("LuaStartup", step("ShipDef"));
			hooks.registerMusic.Fill("LuaStartup", step("Music"));
			hooks.registerModel.Fill("LuaStartup", [this] {
				// The modules of this layer exist by now.
				steps.push_back(std::string("Model:") + LuaEval(Lua::manager->GetLuaState(), "return type(require 'Serializer'), type(require 'Timer'), type(require 'Dev'), type(Constants), type(require 'PropertyMap')"));
			});
			hooks.createNameGen.Fill("LuaStartup", step("NameGen+"));
			hooks.uninitInput.Fill("LuaStartup", step("InputUninit"));
			hooks.deleteNameGen.Fill("LuaStartup", step("NameGen-"));
		}
		void TearDown() override
		{
			// The hooks hold a pointer to this fixture, so they must not stay behind for the next
			// test. They go before Uninit, which is needed here only when a failed ASSERT left a
			// test early.
			LuaModuleHooks::Get().Clear();
			if (Lua::manager)
				Lua::Uninit();
			FileSystem::gameDataFiles.RemoveSource(&gameData);
			LuaTestState::TearDown();
		}

		std::string Steps() const
		{
			std::string out;
			for (const std::string &s : steps)
				out += (out.empty() ? "" : " ") + s;
			return out;
		}

		FileSystem::FileSourceFS gameData { KX_SOURCE_DIR "/data", true };
		std::vector<std::string> steps;
	};

	// Counts the entries of the registry table LuaRef that have a number as key and something
	// other than a number as value. With { [1] = {}, [2] = 5, x = {} } the result is 1; without
	// the table it is 0.
	int RefCount(lua_State *ls)
	{
		lua_getfield(ls, LUA_REGISTRYINDEX, "LuaRef");
		int n = 0;
		if (lua_istable(ls, -1)) {
			lua_pushnil(ls);
			while (lua_next(ls, -2)) {
				n += lua_type(ls, -2) == LUA_TNUMBER && lua_type(ls, -1) != LUA_TNUMBER;
				// Only the value is popped, because lua_next needs the key to find the next entry.
				lua_pop(ls, 1);
			}
		}
		lua_pop(ls, 1);
		return n;
	}

} // namespace

TEST_F(LuaStartup, EveryRegistrationRunsInItsOrder)
{
	Data("kxgui/init.lua", "order[#order + 1] = 'kxgui' return {}");
	Data("kxgui/modules/panel.lua", "order[#order + 1] = 'kxgui.modules.panel'");
	Data("kxgui/views/map.lua", "order[#order + 1] = 'kxgui.views.map'");
	// The game's own screens and its system map need the UI layer, and its ship registry and
	// its traffic the game's modules, which this state does not start.
	Data("kxgui/views/screens.lua", "");
	// The test's data is searched before the game's, so an empty file here takes the place of the
	// game's file of the same path.
	Data("kxgui/views/mainmenu.lua", "");
	Data("kxgui/views/hud.lua", "");
	Data("kxgui/views/pilot.lua", "");
	Data("kxgui/views/systemmap.lua", "");
	Data("kxgui/views/planner.lua", "");
	Data("kxgui/views/gamemenu.lua", "");
	Data("kxgui/modules/savelist.lua", "");
	Data("modules/ShipRegistration.lua", "");
	Data("modules/Traffic.lua", "");
	Data("modules/mission.lua", "order[#order + 1] = 'modules.mission' "
								"require('Event').Register('onGameStart', function() order.started = true end)");

	Lua::Init(nullptr);
	ASSERT_NE(Lua::manager, nullptr);
	lua_State *ls = Lua::manager->GetLuaState();
	EXPECT_EQ(Steps(), "Engine");
	// The value types and the start-up helpers exist.
	EXPECT_EQ(LuaEval(ls, "return type(Vector3), type(Vector2), type(Color), type(require 'Rand'), math.clamp(5, 0, 2), ('  x '):trim()"),
		"table table table table 2 x");

	// The scripts append to order while they load, so it has to exist before InitModules.
	lua_newtable(ls);
	lua_setglobal(ls, "order");
	const int top = lua_gettop(ls);
	Lua::InitModules();
	EXPECT_EQ(lua_gettop(ls), top);
	EXPECT_EQ(Steps(), "Engine WorldClasses Lang Economy Input FileSystem Json Game Format Space ShipDef Music "
					   "Model:table table table userdata table NameGen+");
	EXPECT_EQ(LuaEval(ls, "return table.concat(order, ' ')"), "kxgui kxgui.modules.panel kxgui.views.map modules.mission");
	ASSERT_NE(Lua::serializer, nullptr);
	ASSERT_NE(Lua::timer, nullptr);
	ASSERT_TRUE(LuaEvent::GetEventQueue().IsValid());

	// The event queue is the one the scripts registered with.
	LuaEvent::Queue(LuaEvent::GetEventQueue(), "onGameStart");
	LuaEvent::Emit();
	EXPECT_EQ(LuaEval(ls, "return order.started"), "true");

	// Shows that references were held, without which the count of 0 after UninitModules would
	// prove nothing.
	EXPECT_GT(RefCount(ls), 0);
	Lua::UninitModules();
	// Cutting at the last "NameGen+" leaves the steps of the shutdown to compare.
	EXPECT_EQ(Steps().substr(Steps().rfind("NameGen+")), "NameGen+ InputUninit NameGen-");
	EXPECT_EQ(Lua::serializer, nullptr);
	EXPECT_EQ(Lua::timer, nullptr);
	EXPECT_FALSE(LuaEvent::GetEventQueue().IsValid());
	EXPECT_EQ(RefCount(ls), 0);
	Lua::Uninit();
	EXPECT_EQ(Lua::manager, nullptr);
}

TEST_F(LuaStartup, MissingScriptsDoNotStopStartUp)
{
	FileSystem::gameDataFiles.RemoveSource(&gameData); // no autoload, no Event module
	Lua::Init(nullptr);
	Lua::InitModules();
	EXPECT_FALSE(LuaEvent::GetEventQueue().IsValid());
	// The last 8 characters are the last start-up step, so the missing scripts did not cut the
	// sequence short.
	EXPECT_EQ(Steps().substr(Steps().size() - 8), "NameGen+");
	Lua::UninitModules();
	Lua::Uninit();
	// Put back because TearDown removes it again.
	FileSystem::gameDataFiles.AppendSource(&gameData);
}
