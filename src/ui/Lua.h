#pragma once
// The scripts' side of the UI: the Lua values the interface scripts share with the engine for the
// whole run, the per-frame handlers, the UI event queue and the themes.
//
//   handlers     a table: handler name -> function(frame time in seconds)
//   themes       a table: theme name -> theme table {colors = {ImGui colour name -> Color},
//                styles = {ImGui style field name -> number or Vector2}}
//   event queue  a queue made by the script module "Event" (Event.New())
//
// KxGui::Lua::Init runs after the Lua layer is up (Lua::Init) and KxGui::Lua::Uninit before it
// goes down. Main thread only.

#include "lua/LuaRef.h"

#include <string>

struct ImGuiStyle;

namespace KxGui {

	namespace Lua {
		// The ImGui name tables and the "KxGui" class table, the handlers and themes tables and
		// the event queue (an error in Event.New is fatal).
		void Init();
		// Releases the three values; safe to call twice.
		void Uninit();
	} // namespace Lua

	LuaRef GetHandlers();
	LuaRef GetThemes();
	LuaRef GetEventQueue();

	// Calls handlers[name](delta) when there is such a handler; an error in it is fatal.
	void RunHandler(double delta, const std::string &name);
	// Delivers the queued UI events (the queue's "_Emit"); an error in a receiver is fatal.
	void EmitEvents();
	// Imports the module "kxgui.themes.<name>" and keeps its value as the theme of that name; a
	// failed import is logged and keeps what was stored.
	void LoadThemeFromDisk(const std::string &name);
	// Reads the stored theme into style. Every colour is requantised to 8 bits per channel, also
	// those the theme leaves out; a style key that is missing keeps the field. An unknown theme is
	// logged and leaves style unchanged.
	void LoadTheme(ImGuiStyle &style, const std::string &name);

} // namespace KxGui
