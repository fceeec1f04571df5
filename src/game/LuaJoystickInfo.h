#pragma once
// A script's view of one entry of the joystick list: its name and sizes, the state of its
// buttons, hats and axes, and the shaping of its axes (dead zone, curve, half-axis mode).

#include "core/LuaWrappable.h"

#include <cstdint>
#include <string>

class LuaMetaType;

class LuaJoystickInfo : public LuaWrappable {
public:
	explicit LuaJoystickInfo(int32_t index_) :
		index(index_) {}
	virtual ~LuaJoystickInfo() {}

	static void AddMembers(LuaMetaType &metaType);

	std::string GetName() const;
	int GetNumButtons() const;
	int GetNumHats() const;
	int GetNumAxes() const;

	int32_t index;
};
