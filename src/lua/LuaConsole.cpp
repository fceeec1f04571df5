#include "lua/LuaConsole.h"

#include "core/Log.h"
#include "filesystem/FileSystem.h"
#include "input/InputBindings.h"
#include "input/InputFrame.h"
#include "input/InputManager.h"
#include "lua/LuaGameHooks.h"
#include "lua/LuaImport.h"
#include "lua/LuaManager.h"
#include "lua/LuaMetaType.h"
#include "lua/LuaTrustForms.h"
#include "lua/LuaUtils.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

	const char *const ConsoleGlobal = "ConsoleGlobal";
	const char *const ChunkName = "[T] console";
	const char *const ToggleAction = "BindToggleLuaConsole";
	// The shipped module whose table lists what a console user has at hand (name -> value).
	const char *const AtHandModule = "ConsoleAtHand";

	// The console's key: back-quote, in "General", "Miscellaneous".
	const bool s_bindingRegistered = Input::AddBindingRegistrar([](Input::Manager *manager) {
		auto &group = manager->bindingPages["General"]["Miscellaneous"];
		manager->AddActionBinding(ToggleAction, group,
			InputBindings::Action(InputBindings::KeyChord(InputBindings::KeyBinding::Key(96))));
	});

	lua_State *MainState()
	{
		return Lua::manager->GetLuaState();
	}

	// [ ] -> [a new console environment], also stored as "ConsoleGlobal".
	void NewEnvironment(lua_State *l)
	{
		// Its lines keep what they make (saves, settings) as "console.lua" does.
		kx_lua_set_chunk_owner(l, ChunkName, "console");
		lua_newtable(l);
		lua_createtable(l, 0, 2);
		// The console runs text typed in and "console.lua" of the user folder: untrusted code,
		// which reads the globals that hold no protected function.
		kx_lua_push_untrusted_globals(l);
		lua_setfield(l, -2, "__index");
		lua_pushboolean(l, 0);
		lua_setfield(l, -2, "__metatable");
		lua_setmetatable(l, -2);
		// What the game puts at hand: its modules and classes under their own names, so that a
		// line reads as the game's scripts do without a require first.
		if (kx_lua_import_core(l, AtHandModule) && lua_istable(l, -1)) {
			lua_pushnil(l);
			while (lua_next(l, -2)) {
				if (lua_type(l, -2) == LUA_TSTRING) {
					lua_pushvalue(l, -2);
					lua_insert(l, -2);
					lua_rawset(l, -5);
				} else {
					lua_pop(l, 1);
				}
			}
		}
		lua_pop(l, 1);
		lua_pushvalue(l, -1);
		lua_setfield(l, LUA_REGISTRYINDEX, ConsoleGlobal);
	}

	// [ ] -> [the console environment], made when no game has started one yet.
	void PushEnvironment(lua_State *l)
	{
		lua_getfield(l, LUA_REGISTRYINDEX, ConsoleGlobal);
		if (!lua_istable(l, -1)) {
			lua_pop(l, 1);
			NewEnvironment(l);
		}
	}

	int TracebackHandler(lua_State *l)
	{
		const char *message = lua_tostring(l, 1);
		luaL_traceback(l, l, message ? message : "(error object is not a string)", 1);
		lua_pushliteral(l, "\n");
		lua_insert(l, -2);
		lua_pushstring(l, message ? message : "");
		lua_insert(l, -3);
		lua_concat(l, 3);
		return 1;
	}

	bool IsNameChar(char c)
	{
		return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
	}

	// The chain of names at the end of text ("a.b:c" gives a, b, c with method set); false when
	// the text ends with none.
	bool ParseChain(const std::string &text, std::vector<std::string> &names, bool &method)
	{
		names.clear();
		method = false;
		size_t end = text.size();
		bool separated = false; // a separator was seen
		while (true) {
			size_t begin = end;
			while (begin > 0 && IsNameChar(text[begin - 1]))
				--begin;
			names.insert(names.begin(), text.substr(begin, end - begin));
			if (begin == 0)
				break;
			const char c = text[begin - 1];
			const bool last = names.size() == 1;
			if (c == '.' || (c == ':' && last)) {
				if (c == ':')
					method = true;
				if (!last && names.front().empty())
					return false; // two separators in a row
				if (begin >= 2 && (text[begin - 2] == '.' || text[begin - 2] == ':'))
					return false;
				separated = true;
				end = begin - 1;
				continue;
			}
			break;
		}
		if (!separated && names.back().empty())
			return false;
		for (size_t i = 0; i + 1 < names.size(); ++i)
			if (names[i].empty())
				return false;
		return true;
	}

	// The bytes of text that fit a buffer of size bytes with its terminator, not splitting a
	// UTF-8 sequence.
	size_t FitLength(const std::string &text, size_t size)
	{
		if (text.size() < size)
			return text.size();
		size_t n = size - 1;
		while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
			--n;
		return n;
	}

} // namespace

LuaConsole::LuaConsole(Input::Manager *input) :
	m_inputFrame(std::make_unique<Input::InputFrame>(input, false, "")),
	m_input(input),
	m_startHandler(LUA_NOREF),
	m_inputBuffer(new char[kInputBufferSize]())
{
	(void)s_bindingRegistered;
	m_inputFrame->modal = m_active;

	lua_State *l = MainState();
	const int top = lua_gettop(l);
	if (kx_lua_import(l, "Event")) {
		lua_getfield(l, -1, "Register");
		lua_pushliteral(l, "onGameStart");
		lua_pushlightuserdata(l, this);
		lua_pushcclosure(l, l_on_game_start, 1);
		lua_pushvalue(l, -1);
		m_startHandler = luaL_ref(l, LUA_REGISTRYINDEX);
		m_lua = l;
		if (lua_isfunction(l, -3))
			kx_lua_protected_call(l, 2, 0);
	} else {
		Log::Info("console.lua:\nProblem when registering the autoexec script.\n");
	}
	lua_settop(l, top);

	m_logConnection = Log::GetLog().listeners.connect([this](DateTime, Log::Severity severity, std::string_view text) {
		if (severity <= Log::Severity::Debug)
			AddLog(std::string(text));
	});
}

LuaConsole::~LuaConsole()
{
	m_logConnection.disconnect();
	m_toggleConnection.disconnect();
	// The frame must not stay on the input stack once it is gone.
	if (m_input && m_input->HasInputFrame(m_inputFrame.get()))
		m_input->RemoveInputFrame(m_inputFrame.get());
	// The handler holds this console: take it back from the event queue.
	if (m_startHandler != LUA_NOREF && Lua::manager && Lua::manager->GetLuaState() == m_lua) {
		lua_State *l = m_lua;
		const int top = lua_gettop(l);
		if (kx_lua_import(l, "Event")) {
			lua_getfield(l, -1, "Deregister");
			if (lua_isfunction(l, -1)) {
				lua_pushliteral(l, "onGameStart");
				lua_rawgeti(l, LUA_REGISTRYINDEX, m_startHandler);
				kx_lua_protected_call(l, 2, 0);
			}
		}
		lua_settop(l, top);
		luaL_unref(l, LUA_REGISTRYINDEX, m_startHandler);
	}
}

void LuaConsole::RegisterInputBindings()
{
	if (!m_input)
		return;
	m_toggleAction = m_inputFrame->AddAction(ToggleAction);
	m_toggleConnection = m_toggleAction->onPressed.connect(sigc::mem_fun(*this, &LuaConsole::Toggle));
	m_input->AddInputFrame(m_inputFrame.get());
}

void LuaConsole::Toggle()
{
	if (!LuaGameHooks::Get().GameRunning())
		return;
	m_active = !m_active;
	m_inputFrame->modal = m_active;
	if (m_input)
		m_input->AddInputFrame(m_inputFrame.get());
}

void LuaConsole::AddOutput(const std::string &line)
{
	m_output.push_back(line);
}

void LuaConsole::AddLog(const std::string &text)
{
	std::string line = text;
	while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
		line.pop_back();
	std::lock_guard<std::mutex> lock(m_pendingLock);
	m_pending.push_back(std::move(line));
}

const std::vector<std::string> &LuaConsole::GetOutput()
{
	std::lock_guard<std::mutex> lock(m_pendingLock);
	for (std::string &line : m_pending)
		m_output.push_back(std::move(line));
	m_pending.clear();
	return m_output;
}

void LuaConsole::SetInputBuffer(const std::string &text)
{
	const size_t n = FitLength(text, kInputBufferSize);
	std::memcpy(m_inputBuffer.get(), text.data(), n);
	m_inputBuffer[n] = '\0';
}

int LuaConsole::l_on_game_start(lua_State *l)
{
	static_cast<LuaConsole *>(lua_touserdata(l, lua_upvalueindex(1)))->OnGameStart();
	return 0;
}

void LuaConsole::OnGameStart()
{
	auto lock = Lua::LockState();
	lua_State *l = MainState();
	const int top = lua_gettop(l);
	NewEnvironment(l);
	const int env = lua_gettop(l);
	RefCountedPtr<FileSystem::FileData> code = FileSystem::userFiles.ReadFile("console.lua");
	if (!code) {
		lua_settop(l, top);
		return;
	}
	const int status = kx_lua_load_chunk(l, *code);
	if (status != LUA_OK) {
		if (status == LUA_ERRSYNTAX)
			Log::Info("console.lua: {}\n", lua_isstring(l, -1) ? lua_tostring(l, -1) : "");
		AddOutput("Failed to run console.lua");
		lua_settop(l, top);
		return;
	}
	lua_pushvalue(l, env);
	lua_setupvalue(l, -2, 1);
	lua_pushcfunction(l, TracebackHandler);
	lua_insert(l, -2);
	if (lua_pcall(l, 0, 0, lua_gettop(l) - 1) != LUA_OK) {
		Log::Info("console.lua:\n{}\n", lua_isstring(l, -1) ? lua_tostring(l, -1) : "");
		AddOutput("Failed to run console.lua");
	}
	lua_settop(l, top);
}

LuaConsole::RunStatus LuaConsole::Run(const std::string &statement, std::vector<std::string> &lines,
	const std::function<void()> &beforeCall)
{
	auto lock = Lua::LockState();
	lua_State *l = MainState();
	const int top = lua_gettop(l);
	luaL_checkstack(l, 8, "console");
	lines.clear();

	const std::string returned = "return " + statement;
	int status = luaL_loadbufferx(l, returned.data(), returned.size(), ChunkName, "t");
	if (status == LUA_ERRSYNTAX) {
		lua_pop(l, 1);
		status = luaL_loadbufferx(l, statement.data(), statement.size(), ChunkName, "t");
	}
	if (status == LUA_ERRSYNTAX) {
		size_t length = 0;
		const char *message = lua_tolstring(l, -1, &length);
		const std::string text = message ? std::string(message, length) : std::string();
		lua_settop(l, top);
		if (text.size() > 4 && text.compare(text.size() - 5, 5, "<eof>") == 0)
			return RunStatus::Incomplete;
		lines.push_back(text);
		return RunStatus::SyntaxError;
	}
	if (status == LUA_ERRMEM) {
		lua_settop(l, top);
		lines.push_back("memory allocation failure");
		return RunStatus::SyntaxError;
	}

	PushEnvironment(l);
	lua_setupvalue(l, -2, 1);
	if (beforeCall)
		beforeCall();

	const int base = lua_gettop(l) - 1; // below the chunk
	status = lua_pcall(l, 0, LUA_MULTRET, 0);
	RunStatus result = RunStatus::Ran;
	if (status != LUA_OK) {
		const char *message = lua_isstring(l, -1) ? lua_tostring(l, -1) : "";
		if (status == LUA_ERRERR)
			lines.push_back(std::string("error in error handler: ") + message);
		else if (status == LUA_ERRMEM)
			lines.push_back("memory allocation failure");
		else
			lines.push_back(message);
		result = RunStatus::Failed;
	} else {
		const int results = lua_gettop(l) - base;
		luaL_checkstack(l, 4, "console");
		for (int i = 1; i <= results; ++i) {
			lua_getglobal(l, "tostring");
			lua_pushvalue(l, base + i);
			std::string line = "<internal error when converting result to string>";
			if (lua_pcall(l, 1, 1, 0) == LUA_OK && lua_type(l, -1) == LUA_TSTRING) {
				size_t length;
				const char *text = lua_tolstring(l, -1, &length);
				line.assign(text, length);
			}
			lua_pop(l, 1);
			if (results > 1)
				line = "[" + std::to_string(i) + "] " + line;
			lines.push_back(std::move(line));
		}
	}
	lua_settop(l, top);
	return result;
}

bool LuaConsole::ExecuteLine()
{
	std::vector<std::string> lines;
	const RunStatus status = Run(m_statement, lines, [this] {
		// The echo: "> " before the first line, two spaces before the others.
		size_t start = 0;
		for (bool first = true;; first = false) {
			const size_t nl = m_statement.find('\n', start);
			AddOutput((first ? "> " : "  ") + m_statement.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
			if (nl == std::string::npos)
				break;
			start = nl + 1;
		}
	});
	if (status == RunStatus::Incomplete) {
		m_statement += '\n';
		return true;
	}
	for (const std::string &line : lines)
		AddOutput(line);
	if (status == RunStatus::SyntaxError)
		return false;
	m_historyPos = -1;
	m_stash.clear();
	const bool ok = status == RunStatus::Ran;
	if (ok) {
		if (m_history.empty() || m_history.back() != m_statement)
			m_history.push_back(m_statement);
		m_statement.clear();
	}
	return ok;
}

bool LuaConsole::BrowseHistory(bool up)
{
	if (m_history.empty())
		return false;
	const int n = int(m_history.size());
	if (up) {
		if (m_historyPos == -1) {
			m_stash = m_statement;
			m_historyPos = n - 1;
		} else {
			--m_historyPos;
		}
	} else {
		if (m_historyPos == -1) {
			m_stash = m_statement;
			m_historyPos = 0;
		} else {
			m_historyPos = m_historyPos + 1 < n ? m_historyPos + 1 : -1;
		}
	}
	if (m_historyPos == -1) {
		m_statement = m_stash;
		m_stash.clear();
	} else {
		m_statement = m_history[size_t(m_historyPos)];
	}
	return true;
}

bool LuaConsole::BuildCandidates(lua_State *l, const std::string &text)
{
	m_candidates.clear();
	std::vector<std::string> names;
	bool method = false;
	if (!ParseChain(text, names, method))
		return false;

	struct Walk {
		const std::vector<std::string> *names;
		bool method;
		std::vector<std::string> *out;
	} walk { &names, method, &m_candidates };
	// Member lookups may run metamethods, which may fail: the walk runs protected.
	const int top = lua_gettop(l);
	lua_pushcfunction(l, [](lua_State *ls) -> int {
		const Walk &w = *static_cast<const Walk *>(lua_touserdata(ls, 1));
		PushEnvironment(ls);
		for (size_t i = 0; i + 1 < w.names->size(); ++i) {
			const int type = lua_type(ls, -1);
			if (type != LUA_TTABLE && type != LUA_TUSERDATA)
				break;
			lua_getfield(ls, -1, (*w.names)[i].c_str());
			lua_remove(ls, -2);
		}
		LuaMetaType::GetNames(ls, *w.out, w.names->back(), w.method);
		return 0;
	});
	lua_pushlightuserdata(l, &walk);
	if (lua_pcall(l, 1, 0, 0) != LUA_OK) {
		AddOutput(lua_isstring(l, -1) ? lua_tostring(l, -1) : "error during completion");
		lua_settop(l, top);
		m_candidates.clear();
		return false;
	}
	lua_settop(l, top);
	if (m_candidates.empty())
		return false;
	std::sort(m_candidates.begin(), m_candidates.end());
	m_candidates.erase(std::unique(m_candidates.begin(), m_candidates.end()), m_candidates.end());
	m_candidates.push_back("");
	m_candidateIndex = m_candidates.size() - 1;
	m_completionBase = text;
	return true;
}

bool LuaConsole::Complete(bool backwards)
{
	auto lock = Lua::LockState();
	if (!BuildCandidates(MainState(), m_statement))
		return false;
	const size_t n = m_candidates.size();
	m_candidateIndex = backwards ? (m_candidateIndex + n - 1) % n : (m_candidateIndex + 1) % n;
	m_statement = m_completionBase + m_candidates[m_candidateIndex];
	return true;
}

int LuaConsole::InputCallback(ImGuiInputTextCallbackData *data)
{
	auto *console = static_cast<LuaConsole *>(data->UserData);
	if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
		// The text input keeps the cursor where the line was last edited: a statement kept after
		// Enter would take the next keys in front of it.
		if (console->m_cursorToEnd) {
			console->m_cursorToEnd = false;
			data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
		}
		return 0;
	}
	console->m_statement.assign(data->Buf, size_t(data->BufTextLen));
	bool changed = false;
	if (data->EventFlag == ImGuiInputTextFlags_CallbackHistory) {
		if (data->EventKey == ImGuiKey_UpArrow)
			changed = console->BrowseHistory(true);
		else if (data->EventKey == ImGuiKey_DownArrow)
			changed = console->BrowseHistory(false);
	} else if (data->EventFlag == ImGuiInputTextFlags_CallbackCompletion) {
		changed = console->Complete(ImGui::GetIO().KeyShift);
	}
	if (changed) {
		data->DeleteChars(0, data->BufTextLen);
		const std::string &s = console->m_statement;
		data->InsertChars(0, s.data(), s.data() + FitLength(s, size_t(data->BufSize)));
	}
	return 0;
}

void LuaConsole::Draw()
{
	const ImGuiViewport *viewport = ImGui::GetMainViewport();
	ImGui::SetNextWindowPos(ImVec2(0, 0));
	ImGui::SetNextWindowSize(viewport->Size);
	const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
	if (ImGui::Begin("Lua Console", nullptr, flags)) {
		const float reserve = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
		if (ImGui::BeginChild("##TextWindow", ImVec2(0, -reserve))) {
			for (const std::string &line : GetOutput())
				ImGui::TextUnformatted(line.data(), line.data() + line.size());
			if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY())
				ImGui::SetScrollHereY(1.0f);
		}
		ImGui::EndChild();
		ImGui::Separator();

		// Escape closes the console, and the line keeps what it showed: the input line is not
		// drawn on that frame, as it would take Escape to put back the text it had when it took
		// the keyboard (a failed statement the user had since cleared).
		if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) && LuaGameHooks::Get().GameRunning()) {
			Toggle();
			ImGui::End();
			return;
		}

		// The character of the key that opened the console comes on the frame the window appears
		// or the next; the input line takes the keyboard on that next frame, and the text input
		// takes no characters on the frame it takes the keyboard.
		ImGui::SetNextItemWidth(-FLT_MIN);
		const ImGuiInputTextFlags inputFlags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackCompletion | ImGuiInputTextFlags_CallbackHistory | ImGuiInputTextFlags_CallbackAlways;
		if (ImGui::InputText("##Console", m_inputBuffer.get(), kInputBufferSize, inputFlags, InputCallback, this)) {
			m_statement = m_inputBuffer.get();
			if (!m_statement.empty() && ExecuteLine())
				SetInputBuffer(m_statement);
			m_cursorToEnd = true;
			ImGui::SetKeyboardFocusHere(-1);
			m_candidates.clear();
		}
		if (ImGui::IsWindowAppearing())
			ImGui::SetKeyboardFocusHere(-1);
	}
	ImGui::End();
}
