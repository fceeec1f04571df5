#include "ship/ShipType.h"

#include "core/Log.h"
#include "core/files/JsonFiles.h"
#include "filesystem/FileSystem.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

std::map<std::string, ShipType> ShipType::types;
std::vector<std::string> ShipType::playerShips;
std::vector<std::string> ShipType::staticShips;
std::vector<std::string> ShipType::missileShips;

namespace {

	bool EqualsNoCase(std::string_view a, std::string_view b)
	{
		return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
			return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
		});
	}

	bool EndsWithNoCase(std::string_view s, std::string_view suffix)
	{
		return s.size() >= suffix.size() && EqualsNoCase(s.substr(s.size() - suffix.size()), suffix);
	}

	// A colour given as {"r": .., "g": .., "b": ..}: all three channels and nothing else. Each
	// channel keeps the low eight bits of its integer.
	bool ReadRGB(const Json &value, Color &out)
	{
		if (!value.is_object() || value.size() != 3) return false;
		for (const char *key : { "r", "g", "b" }) {
			auto it = value.find(key);
			if (it == value.end() || !it->is_number()) return false;
		}
		out = Color(uint8_t(value["r"].get<int>() & 0xff), uint8_t(value["g"].get<int>() & 0xff),
			uint8_t(value["b"].get<int>() & 0xff), 255);
		return true;
	}

	// The upgrade level a "thrust_upgrades" member names: the integer written from its tenth
	// character on ("thruster_2"), leading white space and a sign allowed, no digits giving 0;
	// clamped to 1..3.
	int UpgradeLevel(const std::string &name)
	{
		long level = 0;
		if (name.size() > 9) level = std::strtol(name.c_str() + 9, nullptr, 10);
		return int(std::clamp(level, 1L, 3L));
	}

	void ReadDefinition(ShipType &t, const Json &data)
	{
		const std::string tag = data.value("tag", std::string());
		if (tag.empty() || EqualsNoCase(tag, "ship"))
			t.tag = ShipTypeTag::SHIP;
		else if (EqualsNoCase(tag, "static"))
			t.tag = ShipTypeTag::STATIC_SHIP;
		else if (EqualsNoCase(tag, "missile"))
			t.tag = ShipTypeTag::MISSILE;

		t.name = data.value("name", std::string());
		t.i18n_key = data.value("i18n_key", std::string());
		t.shipClass = data.value("ship_class", std::string());
		t.manufacturer = data.value("manufacturer", std::string());
		t.modelName = data.value("model", std::string());
		t.cockpitName = data.value("cockpit", std::string());
		t.shieldModelName = data.value("shield_model", t.modelName + "_shield");

		static const char *const directions[THRUSTER_MAX] = { "reverse", "forward", "up", "down", "left", "right" };
		for (int i = 0; i < THRUSTER_MAX; ++i)
			t.linearThrust[i] = data.value(std::string(directions[i]) + "_thrust", 0.0f);
		t.angularThrust = data.value("angular_thrust", 0.0f);
		for (int i = 0; i < THRUSTER_MAX; ++i)
			t.linAccelerationCap[i] = data.value(std::string(directions[i]) + "_acceleration_cap", std::numeric_limits<float>::infinity());

		// Read in single precision, as the values have always been.
		t.topCrossSec = data.value("top_cross_section", 1.0f);
		t.sideCrossSec = data.value("side_cross_section", 1.0f);
		t.frontCrossSec = data.value("front_cross_section", 1.0f);
		t.topDragCoeff = data.value("top_drag_coeff", 0.1f);
		t.sideDragCoeff = data.value("side_drag_coeff", 0.1f);
		t.frontDragCoeff = data.value("front_drag_coeff", 0.1f);
		t.liftCoeff = data.value("lift_coeff", 0.0f);
		t.aeroStability = data.value("aero_stability", 0.0f);

		// The messages name the definition's file, so a bad colour can be found.
		const std::string file = t.id;

		int channels = 0;
		if (auto it = data.find("thruster_global_color"); it != data.end()) {
			for (const auto &member : it->items()) {
				const std::string &key = member.key();
				uint8_t *channel = nullptr;
				if (key == "r")
					channel = &t.globalThrusterColor.r;
				else if (key == "g")
					channel = &t.globalThrusterColor.g;
				else if (key == "b")
					channel = &t.globalThrusterColor.b;
				if (!channel) {
					Log::LogPrintf(Log::Severity::Info, "In file \"%s.json\" global thrusters custom color must be \"r\",\"g\" and \"b\"\n", file);
					throw ShipTypeLoadError();
				}
				*channel = uint8_t(member.value().get<int>() & 0xff);
				++channels;
			}
		}
		if (channels == 1 || channels == 2) {
			Log::LogPrintf(Log::Severity::Info, "In file \"%s.json\" global thrusters custom color is malformed\n", file);
			throw ShipTypeLoadError();
		}
		if (channels >= 3) {
			t.globalThrusterColor.a = 255;
			t.isGlobalThrusterColorDefined = true;
		}

		t.isDirectionThrusterColorDefined.fill(false);
		if (auto it = data.find("thruster_direction_color"); it != data.end()) {
			for (const auto &member : it->items()) {
				Color c;
				if (!ReadRGB(member.value(), c)) {
					t.isDirectionThrusterColorDefined.fill(false);
					Log::LogPrintf(Log::Severity::Info, "In file \"%s.json\" directional thrusters custom color must be \"r\",\"g\" and \"b\"\n", file);
					throw ShipTypeLoadError();
				}
				// One name may set several directions ("up_left").
				static const struct {
					const char *word;
					ShipTypeThruster dir;
				} words[] = { { "forward", THRUSTER_FORWARD }, { "retro", THRUSTER_REVERSE }, { "left", THRUSTER_LEFT },
					{ "right", THRUSTER_RIGHT }, { "up", THRUSTER_UP }, { "down", THRUSTER_DOWN } };
				for (const auto &w : words)
					if (member.key().find(w.word) != std::string::npos) {
						t.directionThrusterColor[w.dir] = c;
						t.isDirectionThrusterColorDefined[w.dir] = true;
					}
			}
		}

		t.angularThrust *= 0.5f;
		t.hullMass = data.value("hull_mass", 100);
		t.equipCapacity = float(data.value("capacity", 0.0));
		t.cargo = data.value("cargo", 0);
		t.fuelTankMass = data.value("fuel_tank_mass", 5);
		if (auto it = data.find("roles"); it != data.end())
			for (const Json &role : *it)
				t.roles[role.get<std::string>()] = true;

		t.thrusterUpgrades = { 1.0, 1.1, 1.2, 1.3 };
		if (auto it = data.find("thrust_upgrades"); it != data.end())
			for (const auto &member : it->items())
				t.thrusterUpgrades[UpgradeLevel(member.key())] = member.value().get<double>();

		t.atmosphericPressureLimit = data.value("atmospheric_pressure_limit", 10.0);
		float exhaust = data.value("effective_exhaust_velocity", -1.0f);
		const float fuelUse = data.value("thruster_fuel_use", -1.0f);
		if (fuelUse < 0.0f && exhaust < 0.0f) {
			exhaust = 55000000.0f;
		} else if (exhaust < 0.0f) {
			const double d = double(fuelUse) * t.fuelTankMass * 10.0;
			exhaust = d > 0.0 ? float(std::abs(t.linearThrust[THRUSTER_FORWARD] / d)) : 1000000000.0f;
		} else if (fuelUse >= 0.0f) {
			Log::LogPrintf(Log::Severity::Info, "Warning: Both thruster_fuel_use and effective_exhaust_velocity defined for %s, using effective_exhaust_velocity.\n", file);
		}
		t.effectiveExhaustVelocity = exhaust;

		t.basePrice = data.value("price", 0.0);
		t.minCrew = data.value("min_crew", 1);
		t.maxCrew = data.value("max_crew", 1);
		t.hyperdriveClass = data.value("hyperdrive_class", 1);
	}

} // namespace

ShipType::ShipType(const std::string &id_, const std::string &path_) :
	id(id_),
	path(path_)
{
	const Json data = JsonUtils::LoadJsonDataFile(path);
	if (data.is_null()) {
		Log::LogPrintf(Log::Severity::Info, "couldn't read ship def '%s'\n", path);
		throw ShipTypeLoadError();
	}
	// A value of the wrong kind (a string for a number, a root that is not an object) is a bad
	// definition like any other, not a reason to take the program down with an uncaught throw.
	try {
		ReadDefinition(*this, data);
	} catch (const nlohmann::json::exception &e) {
		Log::LogPrintf(Log::Severity::Info, "couldn't read ship def '%s': %s\n", path, e.what());
		throw ShipTypeLoadError();
	}
}

float ShipType::GetFuelUseRate() const
{
	const float denominator = float(fuelTankMass) * effectiveExhaustVelocity * 10.0f;
	return denominator > 0.0f ? linearThrust[THRUSTER_FORWARD] / denominator : 1000000000.0f;
}

bool ShipType::Load()
{
	types.clear();
	playerShips.clear();
	staticShips.clear();
	missileShips.clear();

	try {
		for (FileSystem::FileEnumerator files(FileSystem::gameDataFiles, "ships", FileSystem::FileEnumerator::Recurse); !files.Finished(); files.Next()) {
			const FileSystem::FileInfo &info = files.Current();
			const std::string name = info.GetName();
			if (name.size() <= 4 || !EndsWithNoCase(name, ".json")) continue;
			const std::string id = name.substr(0, name.size() - 5);
			ShipType t(id, info.GetPath());
			const ShipTypeTag tag = t.tag;
			types.emplace(id, std::move(t));
			if (tag == ShipTypeTag::SHIP)
				playerShips.push_back(id);
			else if (tag == ShipTypeTag::STATIC_SHIP)
				staticShips.push_back(id);
			else if (tag == ShipTypeTag::MISSILE)
				missileShips.push_back(id);
		}
	} catch (const ShipTypeLoadError &) {
		return false;
	}

	// Ships without a price stay defined (scripts spawn them) but cannot be bought.
	std::erase_if(playerShips, [](const std::string &id) { return types.at(id).basePrice == 0.0; });
	return true;
}

void ShipType::Init()
{
	static bool done = false;
	if (done) return;
	done = true;

	if (!Load())
		Log::FatalPrintf("Error while loading Ship data (check stdout/output.txt).\n");
	if (playerShips.empty())
		Log::FatalPrintf("No playable ships have been defined! The game cannot run.");
}
