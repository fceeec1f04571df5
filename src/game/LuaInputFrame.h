#pragma once
// Input frames that scripts build and put on the input manager's stack, and the Lua objects that
// stand for one connection of a Lua function to an action's or axis's signal.

#include "core/LuaWrappable.h"
#include "input/InputFrame.h"

#include <sigc++/connection.h>

#include <string>

class LuaMetaType;

class LuaInputFrame : public LuaWrappable {
public:
	LuaInputFrame(Input::Manager *manager, const std::string &id, bool modal) :
		frame(manager, modal, id) {}
	// A new frame with the same manager, id, modality and lists, off the stack: the Lua object's
	// own frame is made this way from the one its creator filled in.
	LuaInputFrame(const LuaInputFrame &other);
	LuaInputFrame &operator=(const LuaInputFrame &) = delete;
	// A frame still on the stack is taken off as by RemoveFromStack (held actions are released),
	// with a warning: the script dropped a frame it had not removed.
	virtual ~LuaInputFrame();

	static void AddMembers(LuaMetaType &metaType);
	const std::string &GetId() const { return frame.name; }

	Input::InputFrame frame;
};

class LuaInputCallback : public LuaWrappable {
public:
	LuaInputCallback() = default;
	// Only an unconnected object is copied (when it is handed to Lua); the copy gets the
	// connection afterwards.
	LuaInputCallback(const LuaInputCallback &) {}
	LuaInputCallback &operator=(const LuaInputCallback &) = delete;
	virtual ~LuaInputCallback() { connection.disconnect(); }

	sigc::connection connection;
};
