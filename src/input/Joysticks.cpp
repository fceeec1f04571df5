#include "input/Joysticks.h"

#include "core/IniConfig.h"
#include "core/Log.h"

#include <SDL.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

	const std::string kSectionPrefix = "Joystick.";

	std::vector<Input::JoystickInfo> s_joysticks;
	std::vector<int> s_instanceIndex; // by SDL instance id; -1 where no entry was given

	bool SameGUID(const SDL_JoystickGUID &a, const SDL_JoystickGUID &b)
	{
		return std::memcmp(a.data, b.data, sizeof(a.data)) == 0;
	}

	bool IsGUIDText(const std::string &text)
	{
		if (text.size() != 32)
			return false;
		for (char c : text) {
			if (!std::isxdigit(static_cast<unsigned char>(c)))
				return false;
		}
		return true;
	}

	const IniConfig::Section *FindSection(const IniConfig *config, const std::string &name)
	{
		if (!config)
			return nullptr;
		const auto &sections = config->GetSections();
		auto it = sections.find(name);
		return it == sections.end() ? nullptr : &it->second;
	}

	// Gives axis i the settings of its "Axis<i>" key when the section has one, else the defaults.
	void ConfigureAxis(Input::JoystickInfo::Axis &axis, int i, const IniConfig::Section *section)
	{
		axis = Input::JoystickInfo::Axis();
		if (!section)
			return;
		auto it = section->find("Axis" + std::to_string(i));
		if (it == section->end())
			return;
		Input::ParseAxisConfig(it->second, axis);
		Log::Info("  - axis {}: deadzone {:.2f}, curve: {:.2f}, half-axis mode: {}\n",
			i, axis.deadzone, axis.curve, axis.halfAxisMode);
	}

	Input::JoystickInfo BuildEntry(SDL_Joystick *device, const IniConfig *config)
	{
		Input::JoystickInfo info;
		info.joystick = device;
		const char *name = SDL_JoystickName(device);
		info.name = name ? name : "";
		info.guid = SDL_JoystickGetGUID(device);
		info.axes.resize(std::max(0, SDL_JoystickNumAxes(device)));
		info.buttons.resize(std::max(0, SDL_JoystickNumButtons(device)));
		info.hats.resize(std::max(0, SDL_JoystickNumHats(device)));

		const std::string guidText = Input::GUIDToString(info.guid);
		Log::Info("Found joystick '{}' (GUID: {})\n", info.name, guidText);
		Log::Info("  - {} axes, {} buttons, {} hats\n", info.axes.size(), info.buttons.size(), info.hats.size());

		const IniConfig::Section *section = FindSection(config, kSectionPrefix + guidText);
		for (size_t i = 0; i < info.axes.size(); ++i)
			ConfigureAxis(info.axes[i], int(i), section);
		return info;
	}

	void OpenFailed(int deviceIndex)
	{
		Log::LogPrintf(Log::Severity::Warning, "SDL_JoystickOpen(%i): %s\n", deviceIndex, SDL_GetError());
	}

	// A configured device that is not connected: its settings wait for it to be plugged in.
	void AddConfiguredEntry(const std::string &sectionName, const IniConfig::Section &keys)
	{
		const std::string guidText = sectionName.substr(kSectionPrefix.size());
		if (!IsGUIDText(guidText)) {
			Log::Warning("Ignoring configuration section '{}': '{}' is not a joystick GUID\n", sectionName, guidText);
			return;
		}
		const SDL_JoystickGUID guid = SDL_JoystickGetGUIDFromString(guidText.c_str());
		if (Input::JoystickFromGUID(guid) >= 0)
			return;

		Input::JoystickInfo info;
		info.guid = guid;
		if (auto it = keys.find("Name"); it != keys.end())
			info.name = it->second;
		// The section does not record how many axes the device has; every key may be one.
		info.axes.resize(keys.size());
		for (const auto &[key, value] : keys) {
			if (key.compare(0, 4, "Axis") != 0)
				continue;
			const std::string number = key.substr(4);
			char *end = nullptr;
			errno = 0;
			const unsigned long n = number.empty() || !std::isdigit(static_cast<unsigned char>(number[0])) ? ULONG_MAX : std::strtoul(number.c_str(), &end, 10);
			if (n >= info.axes.size() || errno != 0 || *end != '\0') {
				Log::Warning("Ignoring key '{}' of configuration section '{}': no such axis\n", key, sectionName);
				continue;
			}
			Input::ParseAxisConfig(value, info.axes[n]);
		}
		s_joysticks.push_back(std::move(info));
	}

	// Reads an axis setting ("DZ0.10 CV-2.00 Half", letters in either case) from left to right.
	// Written out by hand: std::regex costs a large instantiation in every build of this file, and
	// its pattern compiler draws a false "may be used uninitialized" from GCC 12 under
	// AddressSanitizer, which fails a sanitizer build whose warnings are errors.
	struct AxisText {
		explicit AxisText(const std::string &text) :
			text(text) {}
		const std::string &text;
		size_t at = 0;

		// Steps over word (lower case) when the text has it here, in either case.
		bool Word(const char *word)
		{
			const size_t length = std::strlen(word);
			if (text.size() - at < length)
				return false;
			for (size_t i = 0; i < length; ++i)
				if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i])
					return false;
			at += length;
			return true;
		}
		// The digits and points here (stepped over); empty when there are none.
		std::string Digits()
		{
			const size_t start = at;
			while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.'))
				++at;
			return text.substr(start, at - start);
		}
		void Spaces()
		{
			while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
				++at;
		}
	};

	// A float from a text the axis pattern accepted; false for a text that is not a number.
	bool ReadNumber(const std::string &text, float &out)
	{
		char *end = nullptr;
		const float value = std::strtof(text.c_str(), &end);
		if (end == text.c_str())
			return false;
		out = value;
		return true;
	}

} // namespace

namespace Input {

	std::string GUIDToString(SDL_JoystickGUID guid)
	{
		char buf[33];
		SDL_JoystickGetGUIDString(guid, buf, sizeof(buf));
		return buf;
	}

	void InitJoysticks(IniConfig &config)
	{
		if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
			Log::Warning("Could not start the joystick subsystem: {}\n", SDL_GetError());
		Log::LogPrintf(Log::Severity::Info, "Initializing joystick subsystem.\n");

		const int count = SDL_NumJoysticks();
		for (int i = 0; i < count; ++i) {
			const int known = JoystickIndexFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
			if (known >= 0 && s_joysticks[known].joystick)
				continue;
			SDL_Joystick *device = SDL_JoystickOpen(i);
			if (!device) {
				OpenFailed(i);
				continue;
			}
			SetJoystickIndexForInstanceID(SDL_JoystickInstanceID(device), int(s_joysticks.size()));
			s_joysticks.push_back(BuildEntry(device, &config));
		}

		// The file is the user's: it is written (and so reformatted) only when a device's settings
		// changed, or when it is missing and so holds nothing of theirs.
		const IniConfig::SectionMap before = config.GetSections();
		for (size_t i = 0; i < s_joysticks.size(); ++i)
			SaveJoystickConfig(int(i), config);
		const bool missing = config.GetFileState() == IniConfig::FileState::Missing && config.IsDirty();
		if (config.GetSections() != before || missing)
			config.Save();

		for (const auto &[name, keys] : config.GetSections()) {
			if (name.compare(0, kSectionPrefix.size(), kSectionPrefix) == 0)
				AddConfiguredEntry(name, keys);
		}
	}

	std::vector<JoystickInfo> &GetJoysticks() { return s_joysticks; }

	std::string JoystickName(int index)
	{
		if (index < 0 || size_t(index) >= s_joysticks.size())
			return {};
		return s_joysticks[index].name;
	}

	std::string JoystickGUIDString(int index)
	{
		if (index < 0 || size_t(index) >= s_joysticks.size())
			return {};
		return GUIDToString(s_joysticks[index].guid);
	}

	SDL_JoystickGUID JoystickGUID(int index)
	{
		if (index < 0 || size_t(index) >= s_joysticks.size())
			return {};
		return s_joysticks[index].guid;
	}

	int JoystickFromGUID(const std::string &guid)
	{
		return JoystickFromGUID(SDL_JoystickGetGUIDFromString(guid.c_str()));
	}

	int JoystickFromGUID(SDL_JoystickGUID guid)
	{
		for (size_t i = 0; i < s_joysticks.size(); ++i) {
			if (SameGUID(s_joysticks[i].guid, guid))
				return int(i);
		}
		return -1;
	}

	int JoystickIndexFromInstanceID(SDL_JoystickID instanceId)
	{
		if (instanceId < 0 || size_t(instanceId) >= s_instanceIndex.size())
			return -1;
		return s_instanceIndex[instanceId];
	}

	void SetJoystickIndexForInstanceID(SDL_JoystickID instanceId, int index)
	{
		if (instanceId < 0)
			return;
		if (size_t(instanceId) >= s_instanceIndex.size())
			s_instanceIndex.resize(size_t(instanceId) + 1, -1);
		s_instanceIndex[instanceId] = index;
	}

	void SaveJoystickConfig(int index, IniConfig &config)
	{
		if (index < 0 || size_t(index) >= s_joysticks.size())
			return;
		const JoystickInfo &info = s_joysticks[index];
		const std::string section = kSectionPrefix + GUIDToString(info.guid);
		config.SetString(section, "Name", info.name);
		for (size_t i = 0; i < info.axes.size(); ++i) {
			const JoystickInfo::Axis &axis = info.axes[i];
			config.SetString(section, "Axis" + std::to_string(i),
				fmt::format("DZ{:.2f} CV{:.2f}{}", axis.deadzone, axis.curve, axis.halfAxisMode ? " Half" : ""));
		}
	}

	void ParseAxisConfig(const std::string &text, JoystickInfo::Axis &axis)
	{
		axis.value = 0.0f;
		AxisText read(text);
		// The first "DZ" with a number after it, then an optional "CV" number and "Half".
		size_t at = 0;
		std::string deadzone;
		for (; at < text.size(); ++at) {
			read.at = at;
			if (read.Word("dz") && !(deadzone = read.Digits()).empty())
				break;
		}
		if (deadzone.empty())
			return;
		ReadNumber(deadzone, axis.deadzone);
		read.Spaces();
		const size_t beforeCurve = read.at;
		std::string curve;
		if (read.Word("cv")) {
			const bool negative = read.Word("-");
			curve = read.Digits();
			if (!curve.empty() && negative)
				curve.insert(0, "-");
		}
		if (curve.empty()) {
			read.at = beforeCurve;
			axis.curve = 1.0f;
		} else {
			ReadNumber(curve, axis.curve);
		}
		read.Spaces();
		axis.halfAxisMode = read.Word("half");
	}

	void JoystickAdded(int deviceIndex, IniConfig *config)
	{
		SDL_Joystick *device = SDL_JoystickOpen(deviceIndex);
		if (!device) {
			OpenFailed(deviceIndex);
			return;
		}
		const SDL_JoystickID id = SDL_JoystickInstanceID(device);

		// SDL announces the devices present at start-up too; InitJoysticks already holds those,
		// and SDL handed out the same handle again with one more reference.
		for (size_t i = 0; i < s_joysticks.size(); ++i) {
			if (s_joysticks[i].joystick == device) {
				SDL_JoystickClose(device);
				SetJoystickIndexForInstanceID(id, int(i));
				return;
			}
		}

		// A device plugged in again (or configured before it was connected) takes back its entry:
		// its index, and so its bindings and axis settings, stay. A second device of the same
		// model, while the first is connected, gets an entry of its own.
		const SDL_JoystickGUID guid = SDL_JoystickGetGUID(device);
		for (size_t i = 0; i < s_joysticks.size(); ++i) {
			JoystickInfo &info = s_joysticks[i];
			if (info.joystick || !SameGUID(info.guid, guid))
				continue;
			info.joystick = device;
			info.buttons.resize(std::max(0, SDL_JoystickNumButtons(device)));
			info.hats.resize(std::max(0, SDL_JoystickNumHats(device)));
			// An entry made from a configuration section may know fewer axes than the device has.
			const size_t known = info.axes.size();
			const size_t axes = std::max(0, SDL_JoystickNumAxes(device));
			if (axes > known) {
				info.axes.resize(axes);
				const IniConfig::Section *section = FindSection(config, kSectionPrefix + GUIDToString(guid));
				for (size_t a = known; a < axes; ++a)
					ConfigureAxis(info.axes[a], int(a), section);
			}
			SetJoystickIndexForInstanceID(id, int(i));
			return;
		}

		SetJoystickIndexForInstanceID(id, int(s_joysticks.size()));
		s_joysticks.push_back(BuildEntry(device, config));
	}

	void JoystickRemoved(SDL_JoystickID instanceId)
	{
		const int index = JoystickIndexFromInstanceID(instanceId);
		if (index < 0 || size_t(index) >= s_joysticks.size())
			return;
		JoystickInfo &info = s_joysticks[index];
		if (info.joystick)
			SDL_JoystickClose(info.joystick);
		info.joystick = nullptr;
		// Late events of the gone device must not reach the entry once another device holds it.
		SetJoystickIndexForInstanceID(instanceId, -1);
	}

} // namespace Input
