#pragma once
// Text forms of bindings, as stored one per id in the configuration section "Input":
//
//   key binding    Key<keycode> | Joy<guid>/B<button> | Joy<guid>/H<hat>/<direction> | Mouse<button> | disabled
//   key chord      disabled | KeyChord(<binding> [+ <modifier1> [+ <modifier2>]])
//   joystick axis  [-]Joy<guid>/A<axis> | disabled
//   action         InputAction(<chord>, <chord>)                   primary, then alternate
//   axis           InputAxis(<joystick axis>, <chord>, <chord>)    then the NEGATIVE, then the POSITIVE chord
//
// Joysticks are written by GUID and read back to their index in the joystick list, so a binding
// follows its device whatever order the devices are found in; a GUID that is not in the list reads
// as index 65535, which matches no joystick.
//
// Each reader works on a view of the text, advances it past what it consumed and leaves the
// fields it could not read as they were. Text that does not fit the grammar is no error: reading
// stops there and the rest keeps its earlier value. Button, hat, direction, mouse-button and axis
// numbers keep their low 8 bits (Mouse257 is mouse button 1). A keycode too large for 32 bits is
// an error: the reader returns false, and a caller should throw the whole reading away.
//
// A joystick binding whose index is not in the list has no GUID to write: such a chord activator
// is written as "disabled", such a modifier is left out, and such a joystick axis is written as
// "disabled".

#include "input/InputBindings.h"

#include <iosfwd>
#include <string_view>

namespace InputBindings {

	bool ParseKeyBinding(std::string_view &view, KeyBinding &binding);
	bool ParseKeyChord(std::string_view &view, KeyChord &chord);
	bool ParseJoyAxis(std::string_view &view, JoyAxis &axis);
	bool ParseAction(std::string_view &view, Action &action);
	bool ParseAxis(std::string_view &view, Axis &axis);

	std::ostream &operator<<(std::ostream &out, const KeyBinding &binding);
	std::ostream &operator<<(std::ostream &out, const KeyChord &chord);
	std::ostream &operator<<(std::ostream &out, const JoyAxis &axis);
	std::ostream &operator<<(std::ostream &out, const Action &action);
	std::ostream &operator<<(std::ostream &out, const Axis &axis);

} // namespace InputBindings
