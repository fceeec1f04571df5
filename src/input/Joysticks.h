#pragma once
// The process-wide joystick list. Every device found at start-up or plugged in later, and every
// device that has a "Joystick.<guid>" section in the configuration, gets an entry; entries are
// never removed, so bindings can refer to a joystick by its index for the whole run, also while
// the device is unplugged. In texts and configuration sections a joystick is named by its SDL
// GUID (32 lowercase hexadecimal digits).
//
// Each axis carries a dead zone, a response curve and a half-axis mode, stored in the joystick's
// section as "Axis<n>" = "DZ0.10 CV1.00" (with " Half" appended in half-axis mode).
//
// Main thread only.

#include <SDL_joystick.h>

#include <cstdint>
#include <string>
#include <vector>

class IniConfig;

namespace Input {

	struct JoystickInfo {
		struct Axis {
			float value = 0.0f; // shaped, -1..1
			float deadzone = 0.1f;
			float curve = 1.0f;
			bool halfAxisMode = false;
		};

		SDL_Joystick *joystick = nullptr; // open device, or null while disconnected
		SDL_JoystickGUID guid = {};
		std::string name;
		std::vector<bool> buttons;
		std::vector<int32_t> hats; // SDL hat bits
		std::vector<Axis> axes;
	};

	// Opens every connected device, writes every entry's section back and saves the configuration,
	// then adds the configured devices that are not connected. Devices already in the list (a
	// second input manager in one process) keep their entries.
	void InitJoysticks(IniConfig &config);

	std::vector<JoystickInfo> &GetJoysticks();

	// Lookups by list index; an index outside the list gives an empty name, an empty GUID text
	// and a zero GUID.
	std::string JoystickName(int index);
	std::string JoystickGUIDString(int index);
	SDL_JoystickGUID JoystickGUID(int index);

	// The first entry with that GUID, or -1.
	int JoystickFromGUID(const std::string &guid);
	int JoystickFromGUID(SDL_JoystickGUID guid);

	// The list index of an SDL instance id, or -1 for an id that no entry was given.
	int JoystickIndexFromInstanceID(SDL_JoystickID instanceId);
	void SetJoystickIndexForInstanceID(SDL_JoystickID instanceId, int index);

	// Writes the entry's "Joystick.<guid>" section (name and axis settings) into config without
	// saving the file; an index outside the list does nothing.
	void SaveJoystickConfig(int index, IniConfig &config);

	// Reads an "Axis<n>" value into axis: the dead zone, the curve (1.0 when absent) and the
	// half-axis mode, and resets its shaped value. A value that does not match changes only the
	// shaped value; a dead zone or curve that is not a number (a lone ".") keeps its old setting.
	void ParseAxisConfig(const std::string &text, JoystickInfo::Axis &axis);

	// Text of a GUID as SDL writes it.
	std::string GUIDToString(SDL_JoystickGUID guid);

	// Hot-plug, called by the input manager for SDL_JOYDEVICEADDED (a device index) and
	// SDL_JOYDEVICEREMOVED (an instance id). An added device takes over the first disconnected
	// entry with its GUID, or gets a new entry; a removed device is closed and its entry kept.
	void JoystickAdded(int deviceIndex, IniConfig *config);
	void JoystickRemoved(SDL_JoystickID instanceId);

} // namespace Input
