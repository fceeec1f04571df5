#pragma once
// The Lua handles of the input manager's actions and axes. They hold nothing but an id; every
// member looks the binding up by it when it runs, so a handle stays valid whatever happens to
// the binding. Members throw std::runtime_error when the program has no game input manager (the
// Lua dispatch turns it into an error naming the member).

#include "core/LuaWrappable.h"
#include "input/InputBindings.h"

#include <string>

class LuaMetaType;

class LuaInputAction : public LuaWrappable {
public:
	explicit LuaInputAction(const std::string &id_) :
		id(id_) {}
	virtual ~LuaInputAction() {}

	// Adds the members to the metatype under construction (between BeginMembers and EndMembers).
	static void AddMembers(LuaMetaType &metaType);

	const char *GetTypeName() const { return "Action"; }
	InputBindings::Action &Binding() const;
	InputBindings::KeyChord GetBinding() const;
	void SetBinding(InputBindings::KeyChord chord);
	InputBindings::KeyChord GetBinding2() const;
	void SetBinding2(InputBindings::KeyChord chord);
	// Only the primary chord: pressed (or released) now, and an edge queued for the next dispatch.
	void SetPressed();
	void SetReleased();
	bool IsActive() const;
	bool IsJustActive() const; // a press is queued on either chord

	std::string id;
};

class LuaInputAxis : public LuaWrappable {
public:
	explicit LuaInputAxis(const std::string &id_) :
		id(id_) {}
	virtual ~LuaInputAxis() {}

	static void AddMembers(LuaMetaType &metaType);

	const char *GetTypeName() const { return "Axis"; }
	InputBindings::Axis &Binding() const;
	InputBindings::JoyAxis GetAxis() const;
	void SetAxis(InputBindings::JoyAxis axis);
	InputBindings::KeyChord GetPositive() const;
	void SetPositive(InputBindings::KeyChord chord);
	InputBindings::KeyChord GetNegative() const;
	void SetNegative(InputBindings::KeyChord chord);
	void SetValue(float value); // added at every dispatch until set again
	float GetValue() const;

	std::string id;
};
