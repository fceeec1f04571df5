/*
 * Types into the console by pushing SDL key and text events for the game's window from a play's
 * steps, then reads the console's input line to see that the text arrived. OpenConsole comes
 * first, since TypeText and TypeLine need the console's line to hold the keyboard.
 */
#include "ScenarioTyping.h"

#include "game/Kx.h"
#include "graphics/Renderer.h"
#include "lua/LuaConsole.h"

#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include <cstring>

namespace {
	Uint32 WindowId()
	{
		return Kx::renderer ? SDL_GetWindowID(Kx::renderer->GetSDLWindow()) : 0;
	}

	void PushText(const std::string &text)
	{
		// An event holds 31 bytes of text; the text here is ASCII, so any cut is between characters.
		constexpr size_t kChunk = sizeof(SDL_TextInputEvent::text) - 1;
		// Seventy characters go out as events of 31, 31 and 8.
		for (size_t at = 0; at < text.size(); at += kChunk) {
			SDL_Event e {};
			e.type = SDL_TEXTINPUT;
			e.text.windowID = WindowId();
			const std::string part = text.substr(at, kChunk);
			// The event was zeroed and a part is at most 31 bytes, so a terminating zero remains.
			std::memcpy(e.text.text, part.data(), part.size());
			SDL_PushEvent(&e);
		}
	}

	void PushKey(SDL_Scancode code, bool down)
	{
		SDL_Event e {};
		e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
		e.key.windowID = WindowId();
		e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
		e.key.keysym.scancode = code;
		e.key.keysym.sym = SDL_GetKeyFromScancode(code);
		SDL_PushEvent(&e);
	}

	std::string Line()
	{
		return Kx::luaConsole ? Kx::luaConsole->GetInputBuffer() : "";
	}
} // namespace

void Scenario::OpenConsole(Play &play)
{
	play.Do("back-quote down, with its character", [] {
		PushKey(SDL_SCANCODE_GRAVE, true);
		PushText("`");
	});
	// A nonzero active ID means that an ImGui widget has taken the input.
	play.Step("the console is open and its line has the keyboard",
		[] { return Kx::luaConsole && Kx::luaConsole->IsActive() && ImGui::GetActiveID() != 0; });
	play.Do("back-quote up", [] { PushKey(SDL_SCANCODE_GRAVE, false); });
}

void Scenario::TypeText(Play &play, const std::string &text)
{
	// Shared by both steps, which run after this function has returned: the first stores the line,
	// the second measures against it.
	auto before = std::make_shared<std::string>();
	play.Do("type \"" + text + "\"", [before, text] {
		*before = Line();
		PushText(text);
	});
	// Only the length is compared: with 3 characters there before, 5 typed ones are awaited until
	// the line holds 8.
	play.Step("\"" + text + "\" in the console's line", [before, text] { return Line().size() >= before->size() + text.size(); });
}

void Scenario::TypeLine(Play &play, const std::string &text)
{
	TypeText(play, text);
	play.Key(SDL_SCANCODE_RETURN);
}
