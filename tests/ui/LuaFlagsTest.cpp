/*
 * Checks how named ImGui flags and enum values pass between Lua scripts, the script-side numbering
 * and the numbering of the linked ImGui. The fixture gives each test a new Lua state with the flag
 * tables registered, and small C functions expose the argument pullers so that Lua chunks can call
 * them. Eval runs a chunk and turns its result or its error into text, which the argument tests
 * compare. The translation tests skip Lua and call ToImGui and FromImGui on the tables directly.
 * The last test expects the process to end, so it runs its chunks as death tests.
 */
#include "ui/LuaFlags.h"
#include "ui/compat/ImGuiCompat.h"

#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include <gtest/gtest.h>

#include <string>

using namespace KxGui::Lua;

namespace {

	// The table is a template argument, so each instantiation is a plain lua_CFunction that
	// lua_register accepts without an upvalue.
	template <const LuaFlags &F>
	int PullFlagsArg(lua_State *l)
	{
		// No case expects -99, so a pull that leaves v untouched shows up. For example,
		// window(nil) must give 0, which means nil is written as zero and not skipped.
		int32_t v = -99;
		PullFlags(l, 1, F, v);
		lua_pushinteger(l, v);
		return 1;
	}

	template <const LuaFlags &F>
	int PullEnumArg(lua_State *l)
	{
		int32_t v = -99;
		PullEnum(l, 1, F, v);
		lua_pushinteger(l, v);
		return 1;
	}

	class LuaFlagsTest : public ::testing::Test {
	protected:
		void SetUp() override
		{
			l = luaL_newstate();
			luaL_openlibs(l);
			// Needed before any name is looked up: in a state without these tables a lookup
			// quietly yields 0 instead of failing.
			RegisterFlagTables(l);
			lua_newtable(l);
			// Index -1 is the new table, which lua_setglobal then pops. Functions added here
			// accept only a list, while the three globals below go through the pullers, which also
			// take a single name or a number.
			AddFlagFunctions(l, -1);
			lua_setglobal(l, "ui");
			lua_register(l, "window", PullFlagsArg<windowFlags>);
			lua_register(l, "col", PullEnumArg<colEnum>);
			lua_register(l, "stylevar", PullEnumArg<styleVarEnum>);
		}
		void TearDown() override { lua_close(l); }

		// The chunk's one result as text, or "error: <message>".
		std::string Eval(const std::string &chunk)
		{
			const int top = lua_gettop(l);
			std::string out;
			if (luaL_dostring(l, chunk.c_str()) != LUA_OK)
				out = std::string("error: ") + lua_tostring(l, -1);
			else
				out = luaL_tolstring(l, -1, nullptr);
			// Drops the chunk's results as well as the extra string that luaL_tolstring pushes.
			// The text must be copied into out before this, since Lua may free it once it is off
			// the stack.
			lua_settop(l, top);
			return out;
		}

		lua_State *l = nullptr;
	};

} // namespace

TEST_F(LuaFlagsTest, ArgumentsAndListsGiveTheScriptValues)
{
	// Results are in script numbering: NoTitleBar, NoResize and NoMove are 1 + 2 + 4 = 7, and
	// NoInputs is 0x30200 = 197120. A numeric string such as '4' counts as a number on its own,
	// but inside a list each entry is looked up as a name, so {4} is an error.
	const struct {
		const char *chunk;
		const char *expected;
	} cases[] = {
		{ "return ui.WindowFlags({'NoTitleBar', 'NoResize', 'NoMove'})", "7" },
		{ "return window('NoDecoration')", "43" },
		{ "return window({'NoInputs'})", "197120" },
		{ "return ui.WindowFlags({})", "0" },
		{ "return ui.WindowFlags({nil, 'NoMove'})", "0" },
		{ "return ui.WindowFlags({'NoTitleBar', nil, 'NoMove'})", "1" }, // stops at the hole
		{ "return window(4)", "4" },
		{ "return window('4')", "4" },
		{ "return window(nil)", "0" },
		{ "return ui.ColorEditFlags({'AlphaPreview', 'NoAlpha'})", "2" },
		{ "return ui.TableFlags({'None'})", "0" },
		{ "return ui.TableFlags({'BordersH', 'RowBg'})", "448" },
		{ "return col('Text')", "0" },
		{ "return col('ModalWindowDimBg')", "57" },
		{ "return col(33)", "33" },
		{ "return stylevar('TabRounding')", "23" },
		{ "return stylevar('ButtonTextAlign')", "29" },
		{ "return ui.WindowFlags({'notitlebar'})", "error: [string \"return ui.WindowFlags({'notitlebar'})\"]:1: Unknown ImGuiWindowFlags notitlebar" },
		{ "return window({4})", "error: [string \"return window({4})\"]:1: Unknown ImGuiWindowFlags 4" },
		{ "return col('text')", "error: [string \"return col('text')\"]:1: Unknown ImGuiCol text" },
		{ "return ui.WindowFlags('NoMove')", "error: [string \"return ui.WindowFlags('NoMove')\"]:1: bad argument #1 to 'WindowFlags' (table expected, got string)" },
	};
	for (const auto &c : cases)
		EXPECT_EQ(Eval(c.chunk), c.expected) << c.chunk;
	EXPECT_EQ(lua_gettop(l), 0);
}

TEST_F(LuaFlagsTest, ScriptValuesTranslateToTheLinkedImGuiAndBack)
{
	const struct {
		const LuaFlags &flags;
		int32_t script;
		int32_t imgui;
	} cases[] = {
		{ windowFlags, 0x7, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove },
		{ windowFlags, 0x30200, ImGuiWindowFlags_NoInputs },
		{ windowFlags, 0x2b | 0x400, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_MenuBar },
		{ colEnum, 35, ImGuiCol_TabActive },
		{ colEnum, 42, ImGuiCol_PlotLines },
		{ colEnum, 57, ImGuiCol_ModalWindowDimBg },
		{ styleVarEnum, 23, ImGuiStyleVar_TabRounding },
		{ styleVarEnum, 30, ImGuiStyleVar_SelectableTextAlign },
		{ tableFlags, 0x6000 | 0x1, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_Resizable },
		{ colorEditFlags, 0xa900000, ImGuiColorEditFlags_DefaultOptions_ },
		{ childWindowFlags, 0x1 | 0x2 | 0x10 | 0x20 | 0x80,
			ImGuiCompat::ChildFlags_Border | ImGuiCompat::ChildFlags_AlwaysUseWindowPadding | ImGuiCompat::ChildFlags_AutoResizeX |
				ImGuiCompat::ChildFlags_AutoResizeY | ImGuiCompat::ChildFlags_FrameStyle },
		{ childWindowWindowFlags, 0x40 | 0x100, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NavFlattened },
		{ buttonFlags, 0x1 | 0x20, int(ImGuiButtonFlags_MouseButtonLeft) | int(ImGuiButtonFlags_PressedOnClickRelease) },
		{ buttonFlags, 0x10 | 0x100, ImGuiButtonFlags_PressedOnClick | ImGuiButtonFlags_PressedOnDoubleClick },
		{ hoveredFlags, 0x1000 | 0x400, int(ImGuiCompat::HoveredFlags_ForTooltip) | int(ImGuiHoveredFlags_AllowWhenDisabled) },
		{ treeNodeFlags, 0x1a, ImGuiTreeNodeFlags_CollapsingHeader },
	};
	// Both directions must match exactly, which works only for values that have a full
	// counterpart; lossy ones are tested separately below.
	for (const auto &c : cases) {
		EXPECT_EQ(c.flags.ToImGui(c.script), c.imgui) << c.flags.TypeName() << " " << c.script;
		EXPECT_EQ(c.flags.FromImGui(c.imgui), c.script) << c.flags.TypeName() << " " << c.imgui;
	}
}

TEST_F(LuaFlagsTest, EveryNameTranslatesToItsOwnCounterpart)
{
	const LuaFlags *all[] = { &selectableFlags, &buttonFlags, &treeNodeFlags, &inputTextFlags, &condEnum,
		&colEnum, &styleVarEnum, &windowFlags, &childWindowFlags, &focusedFlags, &hoveredFlags, &tableFlags,
		&tableColumnFlags, &tableBgTargetFlags, &colorEditFlags, &comboFlags };
	// If two entries of a table shared a script value but had different counterparts, ToImGui
	// could return only one of them and the other entry would fail here.
	for (const LuaFlags *f : all)
		for (const FlagName &e : f->Entries())
			EXPECT_EQ(f->ToImGui(e.value), e.imgui) << f->TypeName() << "." << e.name;
}

TEST_F(LuaFlagsTest, ValuesWithoutCounterpartAreDroppedOrRejected)
{
	// Colours, style variables and flag bits the linked ImGui lacks, and indices out of range.
	EXPECT_EQ(colEnum.ToImGui(51), -1); // "TextLink"
	// Enums answer -1 for a value they cannot translate, because 0 is a real entry (Text). 57 is
	// still translated in the test above, so 58 lies just past it.
	EXPECT_EQ(colEnum.ToImGui(58), -1);
	EXPECT_EQ(colEnum.ToImGui(-1), -1);
	EXPECT_EQ(styleVarEnum.ToImGui(1), -1); // a gap in the script numbering
	EXPECT_EQ(styleVarEnum.ToImGui(31), -1);
	EXPECT_EQ(colEnum.FromImGui(ImGuiCol_COUNT), -1);
	// Flag sets drop unknown bits and keep the rest: 0x40000001 becomes NoTitleBar alone. When
	// nothing is left the result is 0, not -1.
	EXPECT_EQ(windowFlags.ToImGui(0x1 | 0x40000000), ImGuiWindowFlags_NoTitleBar);
	EXPECT_EQ(treeNodeFlags.ToImGui(0x4000), 0);
	EXPECT_EQ(childWindowFlags.ToImGui(0x4 | 0x8), 0); // user resizing
	// childWindowWindowFlags translates these same two bits to AlwaysAutoResize and NavFlattened,
	// so the script's child flags are split between two tables and each must ignore the other's
	// bits.
	EXPECT_EQ(childWindowFlags.ToImGui(0x40 | 0x100), 0); // window flags: the other table's
}

TEST_F(LuaFlagsTest, RegisteringTwiceThrowsAndUnregisteredStatesYieldZero)
{
	// SetUp has already registered every table in this state, so one more call is enough to
	// provoke the exception.
	EXPECT_THROW(windowFlags.Register(l, "ImGuiWindowFlags"), std::runtime_error);
	try {
		comboFlags.Register(l, "ImGuiComboFlags");
		ADD_FAILURE() << "a second registration went through";
	} catch (const std::runtime_error &e) {
		EXPECT_STREQ(e.what(), "Class ImGuiComboFlags is already registered.");
	}
	// The refused registration must leave the first one usable.
	EXPECT_EQ(Eval("return ui.ComboFlags({'NoPreview'})"), "64");

	lua_State *bare = luaL_newstate();
	lua_pushstring(bare, "NoMove");
	// There is no protected call around these lookups, so a Lua error raised here would end the
	// process; the expected answer is a plain 0.
	EXPECT_EQ(windowFlags.LookupName(bare, -1), 0);
	lua_newtable(bare);
	lua_pushstring(bare, "NoMove");
	lua_rawseti(bare, -2, 1);
	EXPECT_EQ(windowFlags.LookupTable(bare, -1), 0);
	// What remains is the first string and the table, as lua_rawseti popped its value. The lookups
	// must neither consume their argument nor leave anything behind.
	EXPECT_EQ(lua_gettop(bare), 2);
	lua_close(bare);
}

using LuaFlagsDeathTest = LuaFlagsTest;

// An unknown name raises a Lua error that Eval can return as text, but a wrong type exits with
// code 1. EXPECT_EXIT runs the chunk in a child process, so the test run itself goes on.
TEST_F(LuaFlagsDeathTest, WrongArgumentTypesAreFatal)
{
	EXPECT_EXIT(Eval("return window(false)"), ::testing::ExitedWithCode(1),
		"Expected a table, string, or integer, got boolean.\nstack traceback:");
	// A missing argument is not the same as nil: window(nil) gives 0, while this call is fatal.
	EXPECT_EXIT(Eval("return window()"), ::testing::ExitedWithCode(1),
		"Expected a table, string, or integer, got no value.");
	// An enum holds a single value, so a list is refused here although the flag puller accepts
	// one.
	EXPECT_EXIT(Eval("return col({})"), ::testing::ExitedWithCode(1), "Expected a string or integer, got table.");
}
