#include "ship/ShipType.h"

#include "core/Log.h"
#include "core/LogFile.h"
#include "core/files/JsonFiles.h"
#include "filesystem/FileSystem.h"
#include "scenegraph/Model.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include <fmt/format.h>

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

	// A value that cannot be stored in its field: the key and what is wrong with it, for the
	// message that names the file.
	struct BadValue {
		std::string key;
		std::string problem;
	};

	constexpr double kFloatMax = double(std::numeric_limits<float>::max());
	constexpr double kInt32Min = double(std::numeric_limits<int32_t>::min());
	constexpr double kInt32Max = double(std::numeric_limits<int32_t>::max());
	// The slowest exhaust a definition may give (m/s): a vanishing one makes the fuel rate, and
	// with it the ship's mass and motion, explode.
	constexpr double kMinExhaustVelocity = 1.0;

	// A number within [lo, hi]; def when the key is absent.
	double Number(const Json &data, const std::string &key, double def, double lo = -kFloatMax, double hi = kFloatMax)
	{
		auto it = data.find(key);
		if (it == data.end()) return def;
		if (!it->is_number()) throw BadValue { key, fmt::format("must be a number, not {}", it->type_name()) };
		const double v = it->get<double>();
		if (!std::isfinite(v) || v < lo || v > hi) throw BadValue { key, fmt::format("is {}, outside {} to {}", v, lo, hi) };
		return v;
	}

	// A whole number that fits 32 bits (a fraction is cut off, as it always has been).
	int32_t Integer(const Json &data, const std::string &key, int32_t def)
	{
		return int32_t(Number(data, key, def, kInt32Min, kInt32Max));
	}

	std::string String(const Json &data, const std::string &key, const std::string &def)
	{
		auto it = data.find(key);
		if (it == data.end()) return def;
		if (!it->is_string()) throw BadValue { key, fmt::format("must be a string, not {}", it->type_name()) };
		return it->get<std::string>();
	}

	// One colour channel: an integer 0 to 255.
	uint8_t Channel(const Json &value, const std::string &key)
	{
		if (!value.is_number()) throw BadValue { key, fmt::format("must be a number, not {}", value.type_name()) };
		const double v = value.get<double>();
		if (!(v >= 0.0 && v <= 255.0)) throw BadValue { key, fmt::format("is {}, outside 0 to 255", v) };
		return uint8_t(v);
	}

	// A colour given as {"r": .., "g": .., "b": ..}: all three channels and nothing else.
	bool ReadRGB(const Json &value, const std::string &key, Color &out)
	{
		if (!value.is_object() || value.size() != 3) return false;
		for (const char *channel : { "r", "g", "b" }) {
			auto it = value.find(channel);
			if (it == value.end() || !it->is_number()) return false;
		}
		out = Color(Channel(value["r"], key), Channel(value["g"], key), Channel(value["b"], key), 255);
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
		if (!data.is_object()) throw BadValue { "", "the file does not hold a JSON object" };
		const std::string tag = String(data, "tag", std::string());
		if (tag.empty() || EqualsNoCase(tag, "ship"))
			t.tag = ShipTypeTag::SHIP;
		else if (EqualsNoCase(tag, "static"))
			t.tag = ShipTypeTag::STATIC_SHIP;
		else if (EqualsNoCase(tag, "missile"))
			t.tag = ShipTypeTag::MISSILE;

		t.name = String(data, "name", std::string());
		t.i18n_key = String(data, "i18n_key", std::string());
		t.shipClass = String(data, "ship_class", std::string());
		t.manufacturer = String(data, "manufacturer", std::string());
		t.modelName = String(data, "model", std::string());
		t.cockpitName = String(data, "cockpit", std::string());
		t.shieldModelName = String(data, "shield_model", t.modelName + "_shield");

		static const char *const directions[kThrusterMax] = { "reverse", "forward", "up", "down", "left", "right" };
		for (int i = 0; i < kThrusterMax; ++i)
			t.linearThrust[i] = float(Number(data, std::string(directions[i]) + "_thrust", 0.0));
		t.angularThrust = float(Number(data, "angular_thrust", 0.0));
		for (int i = 0; i < kThrusterMax; ++i)
			t.linAccelerationCap[i] = float(Number(data, std::string(directions[i]) + "_acceleration_cap", std::numeric_limits<float>::infinity()));

		// Read in single precision, as the values have always been.
		auto single = [&data](const char *key, float def) { return double(float(Number(data, key, double(def)))); };
		t.topCrossSec = single("top_cross_section", 1.0f);
		t.sideCrossSec = single("side_cross_section", 1.0f);
		t.frontCrossSec = single("front_cross_section", 1.0f);
		t.topDragCoeff = single("top_drag_coeff", 0.1f);
		t.sideDragCoeff = single("side_drag_coeff", 0.1f);
		t.frontDragCoeff = single("front_drag_coeff", 0.1f);
		t.liftCoeff = single("lift_coeff", 0.0f);
		t.aeroStability = single("aero_stability", 0.0f);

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
				*channel = Channel(member.value(), "thruster_global_color");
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
				if (!ReadRGB(member.value(), "thruster_direction_color", c)) {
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
		// Masses divide: a ship of no mass (or less) accelerates without bound and reaches
		// positions that are no numbers. Whole tonnes, so at least one.
		t.hullMass = int32_t(Number(data, "hull_mass", 100, 1.0, kInt32Max));
		t.equipCapacity = float(Number(data, "capacity", 0.0));
		t.cargo = Integer(data, "cargo", 0);
		t.fuelTankMass = int32_t(Number(data, "fuel_tank_mass", 5, 1.0, kInt32Max));
		if (auto it = data.find("roles"); it != data.end()) {
			if (!it->is_array()) throw BadValue { "roles", "must be an array of strings" };
			for (const Json &role : *it) {
				if (!role.is_string()) throw BadValue { "roles", "must be an array of strings" };
				t.roles[role.get<std::string>()] = true;
			}
		}

		t.thrusterUpgrades = { 1.0, 1.1, 1.2, 1.3 };
		if (auto it = data.find("thrust_upgrades"); it != data.end()) {
			if (!it->is_object()) throw BadValue { "thrust_upgrades", "must be an object of numbers" };
			for (const auto &member : it->items())
				t.thrusterUpgrades[UpgradeLevel(member.key())] = Number(*it, member.key(), 1.0);
		}

		t.atmosphericPressureLimit = Number(data, "atmospheric_pressure_limit", 10.0);
		// A negative exhaust velocity is the definitions' way of saying "not given" (the fuel use,
		// or the default, decides); a given one must be a real speed: the fuel rate divides by it.
		const double given = Number(data, "effective_exhaust_velocity", -1.0, -std::numeric_limits<double>::max(), kFloatMax);
		if (given >= 0.0 && given < kMinExhaustVelocity)
			throw BadValue { "effective_exhaust_velocity", fmt::format("is {}, outside {} to {}", given, kMinExhaustVelocity, kFloatMax) };
		float exhaust = given < 0.0 ? -1.0f : float(given);
		const float fuelUse = float(Number(data, "thruster_fuel_use", -1.0));
		if (fuelUse < 0.0f && exhaust < 0.0f) {
			exhaust = 55000000.0f;
		} else if (exhaust < 0.0f) {
			const double d = double(fuelUse) * t.fuelTankMass * 10.0;
			exhaust = d > 0.0 ? float(std::abs(t.linearThrust[THRUSTER_FORWARD] / d)) : 1000000000.0f;
		} else if (fuelUse >= 0.0f) {
			Log::LogPrintf(Log::Severity::Info, "Warning: Both thruster_fuel_use and effective_exhaust_velocity defined for %s, using effective_exhaust_velocity.\n", file);
		}
		// A tiny fuel use gives an exhaust velocity beyond any float, and the fuel rate then none.
		if (!std::isfinite(exhaust)) throw BadValue { "thruster_fuel_use", "gives an exhaust velocity beyond the largest number" };
		if (!(exhaust >= kMinExhaustVelocity))
			throw BadValue { "thruster_fuel_use", fmt::format("gives an exhaust velocity of {} m/s, below {}", exhaust, kMinExhaustVelocity) };
		t.effectiveExhaustVelocity = exhaust;

		t.basePrice = Number(data, "price", 0.0, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
		t.minCrew = Integer(data, "min_crew", 1);
		t.maxCrew = Integer(data, "max_crew", 1);
		if (t.minCrew > t.maxCrew) throw BadValue { "min_crew", fmt::format("is {}, more than \"max_crew\" {}", t.minCrew, t.maxCrew) };
		t.hyperdriveClass = Integer(data, "hyperdrive_class", 1);
	}

} // namespace

ShipType::ShipType(const std::string &id_, const std::string &path_) :
	id(id_),
	path(path_)
{
	std::vector<JsonUtils::AppliedPatch> patches;
	const Json data = JsonUtils::LoadJsonDataFile(path, FileSystem::gameDataFiles, patches);
	if (data.is_null()) {
		Log::LogPrintf(Log::Severity::Info, "couldn't read ship def '%s'\n", path);
		throw ShipTypeLoadError();
	}
	// A value of the wrong kind (a string for a number, a root that is not an object) or one its
	// field cannot hold is a bad definition like any other, not a reason to take the program down
	// with an uncaught throw or to compute with infinities. The message names the overlay that
	// set the value, as that is the file to mend.
	try {
		ReadDefinition(*this, data);
	} catch (const BadValue &e) {
		const JsonUtils::AppliedPatch *patch = e.key.empty() ? nullptr : JsonUtils::FindPatchOfMember(patches, e.key);
		const std::string from = patch ? " (the value comes from the patch " + patch->where + ")" : std::string();
		if (e.key.empty())
			Log::LogPrintf(Log::Severity::Info, "couldn't read ship def '%s': %s\n", path, e.problem);
		else
			Log::LogPrintf(Log::Severity::Info, "couldn't read ship def '%s': \"%s\" %s%s\n", path, e.key, e.problem, from);
		throw ShipTypeLoadError();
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

std::vector<std::string> ShipType::DropDefinitionsWithBrokenModels(const std::function<const SceneGraph::Model *(const std::string &)> &findModel)
{
	std::vector<std::string> dropped;
	for (auto it = types.begin(); it != types.end();) {
		const ShipType &t = it->second;
		const SceneGraph::Model *model = t.modelName.empty() ? nullptr : findModel(t.modelName);
		const bool coloured = t.isGlobalThrusterColorDefined ||
			std::find(t.isDirectionThrusterColorDefined.begin(), t.isDirectionThrusterColorDefined.end(), true) != t.isDirectionThrusterColorDefined.end();
		std::string problem;
		if (!model)
			problem = fmt::format("\"model\" names no model ('{}')", t.modelName);
		else if (coloured && !model->HasThrusters())
			problem = fmt::format("\"{}\" colours thrusters the model '{}' does not have",
				t.isGlobalThrusterColorDefined ? "thruster_global_color" : "thruster_direction_color", t.modelName);
		if (problem.empty()) {
			++it;
			continue;
		}
		Log::Warning("couldn't use ship def '{}': {}\n", t.path, problem);
		dropped.push_back(it->first);
		it = types.erase(it);
	}
	for (std::vector<std::string> *list : { &playerShips, &staticShips, &missileShips })
		std::erase_if(*list, [&dropped](const std::string &id) { return std::find(dropped.begin(), dropped.end(), id) != dropped.end(); });
	return dropped;
}

void ShipType::Init()
{
	static bool done = false;
	if (done) return;
	done = true;

	if (!Load()) {
		const std::string logName = Log::GetLogFileName();
		if (logName.empty())
			Log::FatalPrintf("Error while loading Ship data (the reason is logged above).\n");
		Log::FatalPrintf("Error while loading Ship data (see the log file %s).\n", FileSystem::JoinPath(FileSystem::userFiles.GetRoot(), logName));
	}
	if (playerShips.empty())
		Log::FatalPrintf("No playable ships have been defined! The game cannot run.");
}
