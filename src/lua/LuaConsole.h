#pragma once
// The in-game Lua console: a full-screen window (Dear ImGui) that runs statements in the main
// Lua state, shows their results, errors and the program's log, recalls earlier statements with
// the arrow keys and completes names with Tab (Shift+Tab backwards).
//
// Statements run in an environment of their own (the registry's "ConsoleGlobal") whose reads fall
// through to _G, so assignments made at the console stay there; a new one is made at every game
// start, when the user's "console.lua" runs in it. Console code is not trusted.

#include <sigc++/connection.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct lua_State;
struct ImGuiInputTextCallbackData;

namespace Input {
	class InputFrame;
	class Manager;
} // namespace Input
namespace InputBindings {
	class Action;
}

class LuaConsole {
public:
	static constexpr size_t kInputBufferSize = 1024;

	// input may be null (no key binding then, as in tools without input).
	explicit LuaConsole(Input::Manager *input);
	~LuaConsole();
	LuaConsole(const LuaConsole &) = delete;
	LuaConsole &operator=(const LuaConsole &) = delete;

	void RegisterInputBindings();
	// Once per frame while active, inside an ImGui frame.
	void Draw();
	bool IsActive() const { return m_active; }
	// Shows or hides the console; only while a game runs.
	void Toggle();

	// Runs the statement; true when it ran or is incomplete (then a line feed is appended to it).
	bool ExecuteLine();

	enum class RunStatus {
		Ran, // lines: one per result, as the console shows them
		Incomplete, // the statement needs more lines; lines empty
		SyntaxError, // lines: the message
		Failed, // raised while running; lines: the message
	};
	// Runs a statement as a typed line runs (as an expression first, in the console's
	// environment, as untrusted console code), without touching the output, history or input
	// line; beforeCall runs once the statement has loaded. ExecuteLine runs through it, and so
	// may anything that must act as a console user does.
	RunStatus Run(const std::string &statement, std::vector<std::string> &lines,
		const std::function<void()> &beforeCall = {});

	// Browsing the history (up: older) and completing the statement (backwards: Shift+Tab); true
	// when the statement changed.
	bool BrowseHistory(bool up);
	bool Complete(bool backwards);

	std::string &Statement() { return m_statement; }
	const std::deque<std::string> &GetHistory() const { return m_history; }
	// The displayed lines, log messages that arrived from other threads included.
	const std::vector<std::string> &GetOutput();
	const char *GetInputBuffer() const { return m_inputBuffer.get(); }

	// The handler of the game's start: a fresh console environment, then "console.lua".
	void OnGameStart();

private:
	void AddOutput(const std::string &line);
	void AddLog(const std::string &text);
	void SetInputBuffer(const std::string &text);
	bool BuildCandidates(lua_State *l, const std::string &text);
	static int InputCallback(ImGuiInputTextCallbackData *data);
	static int l_on_game_start(lua_State *l);

	bool m_active = false;
	std::unique_ptr<Input::InputFrame> m_inputFrame;
	Input::Manager *m_input;
	InputBindings::Action *m_toggleAction = nullptr;
	sigc::connection m_toggleConnection;
	sigc::connection m_logConnection;
	// The "onGameStart" handler in the registry, taken back when the console goes (while the state
	// it was made in still exists).
	lua_State *m_lua = nullptr;
	int m_startHandler; // a registry reference, or LUA_NOREF

	std::vector<std::string> m_output;
	std::mutex m_pendingLock;
	std::vector<std::string> m_pending; // log lines not yet moved into m_output

	std::deque<std::string> m_history;
	std::string m_stash;
	std::string m_statement;
	std::unique_ptr<char[]> m_inputBuffer;
	int m_historyPos = -1;
	// The input line's cursor goes to the end of its text at its next edit callback (after Enter
	// kept or continued a statement).
	bool m_cursorToEnd = false;
	std::string m_completionBase;
	std::vector<std::string> m_candidates;
	size_t m_candidateIndex = 0;
};
