#include "support/LuaTestState.h"

#include "core/Log.h"
#include "filesystem/FileSystem.h"
#include "lua/LuaConsole.h"
#include "lua/LuaEvent.h"
#include "lua/LuaGameHooks.h"
#include "lua/LuaManager.h"
#include "support/ChildScenario.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <fstream>
#include <functional>

namespace {

	// The console over a state with the game's Event module.
	class LuaConsoles : public ::testing::Test {
	protected:
		void SetUp() override
		{
			FileSystem::gameDataFiles.AppendSource(&gameData);
			Lua::manager = &manager;
			l = manager.GetLuaState();
			console = std::make_unique<LuaConsole>(nullptr);
		}
		void TearDown() override
		{
			console.reset();
			LuaGameHooks::Get().Clear();
			Lua::manager = nullptr;
			FileSystem::gameDataFiles.RemoveSource(&gameData);
		}

		// Runs text as if entered; the lines it added to the output.
		std::vector<std::string> Run(const std::string &text, bool *result = nullptr)
		{
			const size_t before = console->GetOutput().size();
			console->Statement() = text;
			const bool ok = console->ExecuteLine();
			if (result)
				*result = ok;
			const auto &out = console->GetOutput();
			return std::vector<std::string>(out.begin() + long(before), out.end());
		}

		using Lines = std::vector<std::string>;

		FileSystem::FileSourceFS gameData { KX_SOURCE_DIR "/data", true };
		LuaManager manager { nullptr };
		lua_State *l = nullptr;
		std::unique_ptr<LuaConsole> console;
	};

	// A headless ImGui context: fonts built, frames begun and rendered without drawing.
	class ImGuiFrames {
	public:
		ImGuiFrames()
		{
			ImGui::CreateContext();
			ImGuiIO &io = ImGui::GetIO();
			io.IniFilename = nullptr;
			io.DisplaySize = ImVec2(800, 600);
			io.DeltaTime = 1.0f / 60.0f;
			unsigned char *pixels;
			int w, h;
			io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
			for (int key : { ImGuiKey_Enter, ImGuiKey_Escape, ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_Tab, ImGuiKey_Backspace })
				io.KeyMap[key] = key;
		}
		~ImGuiFrames() { ImGui::DestroyContext(); }

		// One frame; input is applied before it, and pressed keys are released after it. As in the
		// game, the console is drawn only while it is shown.
		void Frame(LuaConsole &console, const std::function<void(ImGuiIO &)> &input = {})
		{
			ImGuiIO &io = ImGui::GetIO();
			if (input)
				input(io);
			ImGui::NewFrame();
			if (console.IsActive())
				console.Draw();
			ImGui::Render();
			std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
		}
		// The key down for one frame, then a frame to take it back up (and the focus back).
		void Press(LuaConsole &console, int key)
		{
			Frame(console, [key](ImGuiIO &io) { io.KeysDown[key] = true; });
			Frame(console);
		}
	};

} // namespace

TEST_F(LuaConsoles, ExecutesStatementsInItsOwnEnvironment)
{
	EXPECT_EQ(Run("1 + 2"), (Lines { "> 1 + 2", "3" }));
	EXPECT_EQ(Run("x = 5"), (Lines { "> x = 5" }));
	EXPECT_EQ(Run("x"), (Lines { "> x", "5" }));
	EXPECT_EQ(LuaEval(l, "return x"), "nil");
	EXPECT_EQ(Run("1, 2"), (Lines { "> 1, 2", "[1] 1", "[2] 2" }));
	EXPECT_EQ(Run("setmetatable({}, {__tostring = function() return {} end})"),
		(Lines { "> setmetatable({}, {__tostring = function() return {} end})", "<internal error when converting result to string>" }));
	EXPECT_TRUE(console->Statement().empty());
	EXPECT_EQ(console->GetHistory().size(), 5u);
}

TEST_F(LuaConsoles, IncompleteStatementsContinueOnTheNextLine)
{
	bool ok = false;
	EXPECT_EQ(Run("for i = 1, 3 do", &ok), Lines {});
	EXPECT_TRUE(ok);
	EXPECT_EQ(console->Statement(), "for i = 1, 3 do\n");
	EXPECT_EQ(Run(console->Statement() + "print(i) end", &ok), (Lines { "> for i = 1, 3 do", "  print(i) end", "1", "2", "3" }));
	EXPECT_TRUE(ok);
	EXPECT_EQ(console->GetHistory().back(), "for i = 1, 3 do\nprint(i) end");
}

TEST_F(LuaConsoles, ErrorsStayInTheConsole)
{
	bool ok = true;
	const Lines out = Run("error('broken')", &ok);
	EXPECT_FALSE(ok);
	ASSERT_EQ(out.size(), 2u);
	EXPECT_NE(out[1].find("broken"), std::string::npos);
	EXPECT_EQ(console->Statement(), "error('broken')");
	EXPECT_TRUE(console->GetHistory().empty());
	EXPECT_EQ(Run("error({})"), (Lines { "> error({})", "" }));
	const Lines syntax = Run("x = = 1", &ok);
	EXPECT_FALSE(ok);
	ASSERT_EQ(syntax.size(), 1u);
	EXPECT_NE(syntax[0].find("unexpected symbol"), std::string::npos);
	// Console code is not trusted.
	const Lines guarded = Run("debug.getregistry()");
	EXPECT_NE(guarded.back().find("untrusted"), std::string::npos) << guarded.back();
}

TEST_F(LuaConsoles, HistoryIsARing)
{
	Run("1");
	Run("2");
	Run("2");
	EXPECT_EQ(console->GetHistory(), (std::deque<std::string> { "1", "2" }));
	console->Statement() = "draft";
	const struct {
		bool up;
		const char *statement;
	} steps[] = { { true, "2" }, { true, "1" }, { true, "draft" }, { false, "1" }, { false, "2" }, { false, "draft" }, { true, "2" } };
	for (const auto &s : steps) {
		EXPECT_TRUE(console->BrowseHistory(s.up));
		EXPECT_EQ(console->Statement(), s.statement) << (s.up ? "up" : "down");
	}
	LuaConsole fresh(nullptr);
	fresh.Statement() = "kept";
	EXPECT_FALSE(fresh.BrowseHistory(true));
	EXPECT_EQ(fresh.Statement(), "kept");
}

TEST_F(LuaConsoles, CompletesNamesAndMethods)
{
	ASSERT_EQ(LuaEval(l, "alphaOne = 1 alphaTwo = 2 obj = { run = print, rate = 1, reset = print } "
						 "bad = setmetatable({}, { __index = function() error('no lookups here') end }) return 1"),
		"1");
	Run("alphaLocal = 3");
	const struct {
		const char *text;
		bool backwards;
		const char *completed; // null: no candidates, text unchanged
	} cases[] = {
		{ "alp", false, "alphaLocal" },
		{ "alp", true, "alphaTwo" },
		{ "x = alphaT", false, "x = alphaTwo" },
		{ "obj.r", false, "obj.rate" },
		{ "obj:r", false, "obj:reset" },
		{ "obj:r", true, "obj:run" },
		{ "alphaOne", false, "alphaOne" }, // the empty suffix comes first for a complete name
		{ "obj..r", false, nullptr },
		{ "x = ", false, nullptr },
		{ "zzz", false, nullptr },
	};
	for (const auto &c : cases) {
		console->Statement() = c.text;
		EXPECT_EQ(console->Complete(c.backwards), c.completed != nullptr) << c.text;
		EXPECT_EQ(console->Statement(), c.completed ? c.completed : c.text) << c.text;
	}
	// A failing metamethod during the lookup is an error line, not the end of the program.
	console->Statement() = "bad.x.y";
	EXPECT_FALSE(console->Complete(false));
	EXPECT_NE(console->GetOutput().back().find("no lookups here"), std::string::npos);
	EXPECT_EQ(lua_gettop(l), 0);
}

TEST_F(LuaConsoles, ShowsTheLogAndTogglesOnlyInAGame)
{
	Log::Info("hello from the log\n");
	Log::Verbose("too chatty");
	EXPECT_EQ(console->GetOutput().back(), "hello from the log");
	for (const std::string &line : console->GetOutput())
		EXPECT_EQ(line.find("too chatty"), std::string::npos);

	console->Toggle();
	EXPECT_FALSE(console->IsActive());
	LuaGameHooks::Get().isRunning.Fill("test", [] { return true; });
	console->Toggle();
	EXPECT_TRUE(console->IsActive());
	console->Toggle();
	EXPECT_FALSE(console->IsActive());
}

TEST_F(LuaConsoles, GameStartMakesAFreshEnvironment)
{
	LuaEvent::Init();
	Run("y = 1");
	EXPECT_EQ(Run("y"), (Lines { "> y", "1" }));
	LuaEvent::Queue(LuaEvent::GetEventQueue(), "onGameStart");
	LuaEvent::Emit();
	EXPECT_EQ(Run("y"), (Lines { "> y", "nil" }));
	// A console that is gone no longer hears the game start.
	console.reset();
	LuaEvent::Queue(LuaEvent::GetEventQueue(), "onGameStart");
	LuaEvent::Emit();
	LuaEvent::Uninit();
}

TEST_F(LuaConsoles, DrawsHeadlessAndRunsTheInputLine)
{
	ImGuiFrames imgui;
	LuaGameHooks::Get().isRunning.Fill("test", [] { return true; });
	console->Toggle();
	imgui.Frame(*console); // appearing: the input line takes the keyboard
	imgui.Frame(*console);
	ASSERT_NE(ImGui::GetActiveID(), 0u);
	imgui.Frame(*console, [](ImGuiIO &io) { io.AddInputCharactersUTF8("6 * 7"); });
	EXPECT_STREQ(console->GetInputBuffer(), "6 * 7");
	imgui.Press(*console, ImGuiKey_Enter);
	const auto &out = console->GetOutput();
	ASSERT_GE(out.size(), 2u);
	EXPECT_EQ(out[out.size() - 2], "> 6 * 7");
	EXPECT_EQ(out.back(), "42");
	EXPECT_STREQ(console->GetInputBuffer(), "");

	// Completion and history through the input line's keys.
	ASSERT_EQ(LuaEval(l, "zetaValue = 1 return 1"), "1");
	imgui.Frame(*console, [](ImGuiIO &io) { io.AddInputCharactersUTF8("zeta"); });
	imgui.Press(*console, ImGuiKey_Tab);
	EXPECT_STREQ(console->GetInputBuffer(), "zetaValue");
	imgui.Press(*console, ImGuiKey_UpArrow);
	EXPECT_STREQ(console->GetInputBuffer(), "6 * 7");

	// A statement longer than the input line is cut, and the buffer stays terminated.
	Run("s = '" + std::string(2000, 'a') + "'");
	imgui.Press(*console, ImGuiKey_UpArrow);
	EXPECT_EQ(std::strlen(console->GetInputBuffer()), LuaConsole::kInputBufferSize - 1);

	imgui.Press(*console, ImGuiKey_Escape);
	EXPECT_FALSE(console->IsActive());
}

TEST_F(LuaConsoles, DropsTheOpeningKeysCharacterAndTypesAfterAKeptStatement)
{
	ImGuiFrames imgui;
	LuaGameHooks::Get().isRunning.Fill("test", [] { return true; });
	console->Toggle();
	// The character of the key that opened the console comes with the key or a frame after it.
	imgui.Frame(*console, [](ImGuiIO &io) { io.AddInputCharactersUTF8("`"); });
	imgui.Frame(*console, [](ImGuiIO &io) { io.AddInputCharactersUTF8("`"); });
	ASSERT_NE(ImGui::GetActiveID(), 0u);
	EXPECT_STREQ(console->GetInputBuffer(), "");

	// A statement that failed stays, and the next keys go after it.
	imgui.Frame(*console, [](ImGuiIO &io) { io.AddInputCharactersUTF8("nosuch()"); });
	imgui.Press(*console, ImGuiKey_Enter);
	EXPECT_STREQ(console->GetInputBuffer(), "nosuch()");
	EXPECT_NE(console->GetOutput().back().find("nosuch"), std::string::npos) << console->GetOutput().back();
	imgui.Frame(*console, [](ImGuiIO &io) { io.AddInputCharactersUTF8(" --"); });
	EXPECT_STREQ(console->GetInputBuffer(), "nosuch() --");
}

TEST_F(LuaConsoles, EscapeClosesWithTheLineAsItShowed)
{
	ImGuiFrames imgui;
	LuaGameHooks::Get().isRunning.Fill("test", [] { return true; });
	console->Toggle();
	imgui.Frame(*console);
	imgui.Frame(*console);
	imgui.Frame(*console, [](ImGuiIO &io) { io.AddInputCharactersUTF8("nosuch()"); });
	imgui.Press(*console, ImGuiKey_Enter);
	ASSERT_STREQ(console->GetInputBuffer(), "nosuch()");
	// The failed statement cleared from the line, then Escape.
	for (int i = 0; i < 8; ++i)
		imgui.Press(*console, ImGuiKey_Backspace);
	ASSERT_STREQ(console->GetInputBuffer(), "");
	imgui.Press(*console, ImGuiKey_Escape);
	ASSERT_FALSE(console->IsActive());
	EXPECT_STREQ(console->GetInputBuffer(), "") << "the line closed empty";

	// Opened again: the line is empty, and what is typed stands alone.
	console->Toggle();
	imgui.Frame(*console);
	imgui.Frame(*console);
	imgui.Frame(*console, [](ImGuiIO &io) { io.AddInputCharactersUTF8("6 * 7"); });
	EXPECT_STREQ(console->GetInputBuffer(), "6 * 7");
	imgui.Press(*console, ImGuiKey_Enter);
	EXPECT_EQ(console->GetOutput().back(), "42");

	// A line typed and not run is still there after Escape and opening again.
	imgui.Frame(*console, [](ImGuiIO &io) { io.AddInputCharactersUTF8("1 +"); });
	imgui.Press(*console, ImGuiKey_Escape);
	console->Toggle();
	imgui.Frame(*console);
	imgui.Frame(*console);
	imgui.Frame(*console, [](ImGuiIO &io) { io.AddInputCharactersUTF8(" 1"); });
	EXPECT_STREQ(console->GetInputBuffer(), "1 + 1");
}

TEST_F(LuaConsoles, TypesAfterAStatementThatGoesOnOnTheNextLine)
{
	ImGuiFrames imgui;
	LuaGameHooks::Get().isRunning.Fill("test", [] { return true; });
	console->Toggle();
	imgui.Frame(*console);
	imgui.Frame(*console);
	// An incomplete statement is kept with a line feed after it; the next keys go after that.
	imgui.Frame(*console, [](ImGuiIO &io) { io.AddInputCharactersUTF8("(1 --"); });
	imgui.Press(*console, ImGuiKey_Enter);
	ASSERT_STREQ(console->GetInputBuffer(), "(1 --\n");
	imgui.Frame(*console, [](ImGuiIO &io) { io.AddInputCharactersUTF8(" + 2) * 3"); });
	EXPECT_STREQ(console->GetInputBuffer(), "(1 --\n + 2) * 3");
	imgui.Press(*console, ImGuiKey_Enter);
	EXPECT_STREQ(console->GetInputBuffer(), "");
	EXPECT_EQ(console->GetOutput().back(), "9");
}

namespace {

	// The user's "console.lua" runs at every game start in the new environment.
	TestSupport::Scenario consoleScript("console-script", [] {
		FileSystem::FileSourceFS gameData(KX_SOURCE_DIR "/data", true);
		FileSystem::gameDataFiles.AppendSource(&gameData);
		LuaManager manager(nullptr);
		Lua::manager = &manager;
		LuaEvent::Init();
		{
			LuaConsole console(nullptr);
			TestSupport::LogCapture log;
			LuaEvent::Queue(LuaEvent::GetEventQueue(), "onGameStart");
			LuaEvent::Emit();
			console.Statement() = "fromScript";
			console.ExecuteLine();
			for (const std::string &line : console.GetOutput())
				std::printf("out: %s\n", line.c_str());
			for (const std::string &line : log.lines)
				if (line.find("console.lua") != std::string::npos)
					std::printf("log: %s\n", line.c_str());
		}
		LuaEvent::Uninit();
		Lua::manager = nullptr;
		return 0;
	});

} // namespace

TEST(LuaConsoleScript, RunsAtGameStartAndReportsItsErrors)
{
	const struct {
		const char *script;
		std::vector<std::string> expected; // lines the output must hold
	} cases[] = {
		{ "fromScript = 'set by script'", { "out: > fromScript", "out: set by script" } },
		{ "fromScript = = 1", { "log: console.lua: ", "out: Failed to run console.lua" } },
		{ "error('script failed')", { "log: console.lua:\n", "script failed", "stack traceback", "out: Failed to run console.lua" } },
		{ nullptr, { "out: > fromScript", "out: nil" } },
	};
	for (const auto &c : cases) {
		TestSupport::TempDir home;
		home.MakeDir(".kestrix");
		if (c.script)
			home.Write(".kestrix/console.lua", c.script);
		TestSupport::ProcessOptions options;
		options.env["HOME"] = home.Path();
		options.env["XDG_DATA_HOME"] = std::nullopt;
		const TestSupport::ProcessResult r = TestSupport::RunScenario("console-script", options);
		EXPECT_EQ(r.exitCode, 0) << r.err;
		for (const std::string &line : c.expected)
			EXPECT_NE(r.out.find(line), std::string::npos) << (c.script ? c.script : "(none)") << " lacks: " << line << "\n"
														   << r.out;
	}
}
