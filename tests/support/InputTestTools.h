#pragma once
// Helpers of the input tests and of the game's Lua input tests: synthetic SDL events, virtual
// joysticks, and a configuration backed by a file in a temporary folder.
//
// The joystick list lives for the whole process, and SDL keeps its joystick subsystem up once a
// test started it: a test that adds devices holds a JoystickListKept, which gives the list back
// as the test found it (closing the devices the test opened), so tests pass in any order and
// when run again in the same process.

#include "core/IniConfig.h"
#include "filesystem/FileSourceFS.h"
#include "input/InputManager.h"
#include "input/Joysticks.h"
#include "support/TempDir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace InputTest {

	inline SDL_Event KeyEvent(SDL_Keycode sym, bool down, Uint16 mod = KMOD_NONE, bool repeat = false)
	{
		SDL_Event e = {};
		e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
		e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
		e.key.repeat = repeat;
		e.key.keysym.sym = sym;
		e.key.keysym.mod = mod;
		return e;
	}

	inline SDL_Event MouseButtonEvent(Uint8 button, bool down, int x = 0, int y = 0)
	{
		SDL_Event e = {};
		e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
		e.button.button = button;
		e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
		e.button.x = x;
		e.button.y = y;
		return e;
	}

	inline SDL_Event JoyAxisEvent(SDL_JoystickID which, Uint8 axis, Sint16 value)
	{
		SDL_Event e = {};
		e.type = SDL_JOYAXISMOTION;
		e.jaxis.which = which;
		e.jaxis.axis = axis;
		e.jaxis.value = value;
		return e;
	}

	inline SDL_Event JoyButtonEvent(SDL_JoystickID which, Uint8 button, bool down)
	{
		SDL_Event e = {};
		e.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
		e.jbutton.which = which;
		e.jbutton.button = button;
		e.jbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
		return e;
	}

	inline SDL_Event JoyHatEvent(SDL_JoystickID which, Uint8 hat, Uint8 value)
	{
		SDL_Event e = {};
		e.type = SDL_JOYHATMOTION;
		e.jhat.which = which;
		e.jhat.hat = hat;
		e.jhat.value = value;
		return e;
	}

	// Hands every event SDL has queued (device arrivals, virtual axis moves) to the manager.
	inline void PumpInto(Input::Manager &manager)
	{
		SDL_PumpEvents();
		SDL_Event e;
		while (SDL_PollEvent(&e))
			manager.HandleSDLEvent(e);
	}

	// Drops what SDL has queued so far.
	inline void DrainEvents()
	{
		SDL_PumpEvents();
		SDL_Event e;
		while (SDL_PollEvent(&e)) {
		}
	}

	// Keeps the process's joystick list as it is now and puts it back on destruction: the entries
	// added since are dropped (their open devices closed, their instance ids forgotten), and what
	// SDL still has queued about the devices is dropped with them.
	class JoystickListKept {
	public:
		JoystickListKept() :
			m_kept(Input::GetJoysticks()) {}
		~JoystickListKept()
		{
			std::vector<Input::JoystickInfo> &list = Input::GetJoysticks();
			for (Input::JoystickInfo &info : list) {
				const bool kept = std::any_of(m_kept.begin(), m_kept.end(), [&](const Input::JoystickInfo &k) { return k.joystick == info.joystick; });
				if (!info.joystick || kept)
					continue;
				Input::SetJoystickIndexForInstanceID(SDL_JoystickInstanceID(info.joystick), -1);
				SDL_JoystickClose(info.joystick);
			}
			list = m_kept;
			DrainEvents();
		}
		JoystickListKept(const JoystickListKept &) = delete;
		JoystickListKept &operator=(const JoystickListKept &) = delete;

	private:
		std::vector<Input::JoystickInfo> m_kept;
	};

	// A device of SDL's virtual joystick driver, unplugged on destruction. Devices with the same
	// name share a GUID.
	class VirtualStick {
	public:
		explicit VirtualStick(const std::string &name, int axes = 2, int buttons = 4, int hats = 1) :
			m_name(name)
		{
			SDL_InitSubSystem(SDL_INIT_JOYSTICK);
			SDL_VirtualJoystickDesc desc = {};
			desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
			desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
			desc.naxes = Uint16(axes);
			desc.nbuttons = Uint16(buttons);
			desc.nhats = Uint16(hats);
			desc.vendor_id = 0x4b58;
			desc.product_id = 0x0001;
			desc.name = m_name.c_str();
			const int device = SDL_JoystickAttachVirtualEx(&desc);
			EXPECT_GE(device, 0) << SDL_GetError();
			m_instanceId = SDL_JoystickGetDeviceInstanceID(device);
			m_guid = SDL_JoystickGetDeviceGUID(device);
		}
		~VirtualStick() { Unplug(); }
		VirtualStick(const VirtualStick &) = delete;
		VirtualStick &operator=(const VirtualStick &) = delete;

		void Unplug()
		{
			const int device = DeviceIndex();
			if (device >= 0)
				SDL_JoystickDetachVirtual(device);
		}

		int DeviceIndex() const
		{
			for (int i = 0; i < SDL_NumJoysticks(); ++i) {
				if (SDL_JoystickGetDeviceInstanceID(i) == m_instanceId)
					return i;
			}
			return -1;
		}

		SDL_JoystickID InstanceId() const { return m_instanceId; }
		std::string GUIDText() const { return Input::GUIDToString(m_guid); }
		// The handle the joystick list holds; null when the list has no open entry for it.
		SDL_Joystick *Handle() const { return SDL_JoystickFromInstanceID(m_instanceId); }

	private:
		std::string m_name;
		SDL_JoystickID m_instanceId = -1;
		SDL_JoystickGUID m_guid = {};
	};

	// The GUID SDL gives a virtual device of that name, learnt by plugging one in for a moment.
	inline std::string GUIDOfVirtualStick(const std::string &name)
	{
		std::string guid;
		{
			VirtualStick probe(name);
			guid = probe.GUIDText();
		}
		DrainEvents();
		return guid;
	}

	// A configuration read from "config.ini" in a temporary folder, so that Save writes a file.
	class FileConfig {
	public:
		explicit FileConfig(const std::string &text = "") :
			source(dir.Path())
		{
			if (!text.empty())
				dir.Write("config.ini", text);
			config.Read(source, "config.ini");
		}
		// The file as it is now on disk, read into a fresh store.
		std::unique_ptr<IniConfig> Reread()
		{
			auto again = std::make_unique<IniConfig>();
			again->Read(source, "config.ini");
			return again;
		}

		TestSupport::TempDir dir;
		FileSystem::FileSourceFS source;
		IniConfig config;
	};

} // namespace InputTest
