// Ship definitions: the values each key gives, the errors of bad files, the registry's lists, the
// fatal start-up checks, and the definitions shipped in data/ships with the models they name.

#include "ship/ShipType.h"

#include "core/IniConfig.h"
#include "filesystem/FileSystem.h"
#include "filesystem/ModLoader.h"
#include "graphics/DDSImage.h"
#include "graphics/dummy/RendererDummy.h"
#include "scenegraph/Model.h"
#include "scenegraph/loader/Loader.h"
#include "scenegraph/loader/LoadingError.h"
#include "support/GameDataAside.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>

namespace {

	// A data folder of its own as the game-data union's only source for the life of the object
	// (one at a time): the registry reads every definition in the union, and other tests of the
	// program leave the project's data folder in it.
	class DataFolder {
	public:
		// Serves the temporary folder. `m_source` is built from `m_dir.Path()`, so `m_dir` has to
		// stay declared before `m_source`: members are constructed in the order of declaration,
		// whatever order the initialiser list has.
		DataFolder() :
			m_source(m_dir.Path()) { FileSystem::gameDataFiles.PrependSource(&m_source); }
		// Serves an existing folder instead, such as the project's own data. `m_dir` is still
		// created but is not in the union, so a file passed to `Write` on such an object would not
		// be seen by the registry.
		explicit DataFolder(const std::string &path) :
			m_source(path) { FileSystem::gameDataFiles.PrependSource(&m_source); }
		// The union was given the address of `m_source`. The destructor body runs before the
		// members are destroyed, so the source is taken out while it is still alive, and `m_aside`
		// goes last, after our source has left.
		~DataFolder() { FileSystem::gameDataFiles.RemoveSource(&m_source); }
		void Write(const std::string &rel, const std::string &text) { m_dir.Write(rel, text); }

	private:
		TestSupport::GameDataAside m_aside; // first: the other sources are out before ours goes in
		TestSupport::TempDir m_dir;
		FileSystem::FileSourceFS m_source;
	};

	// Gives a count and not just presence, because a list can hold an id twice: the `dup` check
	// below expects 2.
	int CountOf(const std::vector<std::string> &list, const std::string &id) { return int(std::count(list.begin(), list.end(), id)); }

	// The colour a definition has when it gives none: opaque black, told from a chosen black only
	// by the `is...Defined` flags.
	const Color kBlack(0, 0, 0, 255);

	// A definition the loader refuses, and the message it logs after
	// "couldn't read ship def 'ships/bad.json': ".
	struct RefusedDefinition {
		const char *json;
		// Only the start of what is logged: several entries stop at "outside", so the exact
		// wording of the allowed range can change without breaking the tests.
		const char *message;
	};

	// Takes the array by reference so that its length is deduced. Passed as a pointer it would
	// lose its length, and the range loop would not compile.
	template <size_t N>
	void ExpectEachRefused(const RefusedDefinition (&cases)[N])
	{
		for (const RefusedDefinition &c : cases) {
			SCOPED_TRACE(c.json);
			// A new folder for each case, so that `bad.json` of one case cannot be left over for
			// the next.
			DataFolder data;
			data.Write("ships/bad.json", c.json);
			TestSupport::LogCapture log;
			// Builds the type directly, not through `ShipType::Load`, so the refusal concerns this
			// one file and the registry's handling of failures plays no part.
			EXPECT_THROW(ShipType("bad", "ships/bad.json"), ShipTypeLoadError);
			// Exactly one line must carry the reason: none would leave a modder without a clue,
			// and two would mean it was logged again on the way out. If the count is off, the last
			// captured line is printed to show what was logged instead.
			EXPECT_EQ(log.Count(std::string("couldn't read ship def 'ships/bad.json': ") + c.message), 1)
				<< (log.lines.empty() ? "" : log.lines.back());
		}
	}
} // namespace

TEST(ShipType, DefinitionsGiveTheirValues)
{
	// Each case is written as `ships/<id>.json`, and one `Load` reads them all, so the ids must
	// differ from each other. A case that the loader refused would fail the whole load and not
	// just its own check.
	const struct Case {
		const char *id;
		const char *json;
		std::function<void(const ShipType &)> check;
	} cases[] = {
		{ "bare", "{}", [](const ShipType &t) {
			 EXPECT_EQ(t.tag, ShipTypeTag::SHIP);
			 EXPECT_EQ(t.id, "bare");
			 EXPECT_EQ(t.path, "ships/bare.json");
			 EXPECT_EQ(t.name, "");
			 EXPECT_EQ(t.modelName, "");
			 // The shield's name is the model's name with `_shield` after it. With no model only
			 // the suffix is left; with the model `hull` in the next case it becomes
			 // `hull_shield`.
			 EXPECT_EQ(t.shieldModelName, "_shield");
			 for (int i = 0; i < kThrusterMax; ++i) {
				 EXPECT_EQ(t.linearThrust[i], 0.0f);
				 // Infinity means no cap, so a comparison against the cap needs no special case
				 // for a missing key.
				 EXPECT_EQ(t.linAccelerationCap[i], std::numeric_limits<float>::infinity());
				 EXPECT_EQ(t.directionThrusterColor[i], kBlack);
				 EXPECT_FALSE(t.isDirectionThrusterColorDefined[i]);
			 }
			 EXPECT_EQ(t.angularThrust, 0.0f);
			 EXPECT_EQ(t.globalThrusterColor, kBlack);
			 EXPECT_FALSE(t.isGlobalThrusterColorDefined);
			 EXPECT_EQ(t.topCrossSec, 1.0);
			 // The number passes through single precision: 0.1f widened to double is about
			 // 0.10000000149, so comparing with plain 0.1 would fail. Values such as 2.5 and 0.75
			 // are exact in binary and need no such care.
			 EXPECT_EQ(t.frontDragCoeff, double(0.1f));
			 EXPECT_EQ(t.liftCoeff, 0.0);
			 EXPECT_EQ(t.hullMass, 100);
			 EXPECT_EQ(t.fuelTankMass, 5);
			 EXPECT_EQ(t.cargo, 0);
			 EXPECT_EQ(t.equipCapacity, 0.0f);
			 EXPECT_EQ(t.effectiveExhaustVelocity, 55000000.0f);
			 EXPECT_EQ(t.atmosphericPressureLimit, 10.0);
			 EXPECT_EQ(t.basePrice, 0.0);
			 EXPECT_EQ(t.minCrew, 1);
			 EXPECT_EQ(t.maxCrew, 1);
			 EXPECT_EQ(t.hyperdriveClass, 1);
			 // Index 0 is the ship without an upgrade. It stays 1.0 in the upgrade cases further
			 // down as well.
			 EXPECT_EQ(t.thrusterUpgrades, (std::array<double, 4> { 1.0, 1.1, 1.2, 1.3 }));
			 EXPECT_TRUE(t.roles.empty());
		 } },
		{ "texts", R"({"name": "N", "i18n_key": "K", "ship_class": "C", "manufacturer": "M", "model": "hull", "cockpit": "pit",
			"top_cross_section": 2.5, "side_drag_coeff": 0.3, "aero_stability": 0.75, "capacity": 12.5, "cargo": 7,
			"min_crew": 2, "max_crew": 4, "hyperdrive_class": 3, "atmospheric_pressure_limit": 2.5, "price": 1000})",
			[](const ShipType &t) {
				EXPECT_EQ(t.name, "N");
				EXPECT_EQ(t.i18n_key, "K");
				EXPECT_EQ(t.shipClass, "C");
				EXPECT_EQ(t.manufacturer, "M");
				EXPECT_EQ(t.modelName, "hull");
				EXPECT_EQ(t.cockpitName, "pit");
				EXPECT_EQ(t.shieldModelName, "hull_shield");
				EXPECT_EQ(t.topCrossSec, 2.5);
				EXPECT_EQ(t.sideDragCoeff, double(0.3f)); // single precision, as always read
				EXPECT_EQ(t.aeroStability, 0.75);
				EXPECT_EQ(t.equipCapacity, 12.5f);
				EXPECT_EQ(t.cargo, 7);
				EXPECT_EQ(t.minCrew, 2);
				EXPECT_EQ(t.maxCrew, 4);
				EXPECT_EQ(t.hyperdriveClass, 3);
				EXPECT_EQ(t.atmosphericPressureLimit, 2.5);
				EXPECT_EQ(t.basePrice, 1000.0);
			} },
		{ "named_shield", R"({"model": "hull", "shield_model": "bubble"})", [](const ShipType &t) { EXPECT_EQ(t.shieldModelName, "bubble"); } },
		{ "missile_caps", R"({"tag": "Missile"})", [](const ShipType &t) { EXPECT_EQ(t.tag, ShipTypeTag::MISSILE); } },
		{ "static_caps", R"({"tag": "STATIC"})", [](const ShipType &t) { EXPECT_EQ(t.tag, ShipTypeTag::STATIC_SHIP); } },
		{ "ship_caps", R"({"tag": "Ship"})", [](const ShipType &t) { EXPECT_EQ(t.tag, ShipTypeTag::SHIP); } },
		{ "odd_tag", R"({"tag": "station"})", [](const ShipType &t) { EXPECT_EQ(t.tag, ShipTypeTag::NONE); } },
		{ "thrusts", R"({"reverse_thrust": 1, "forward_thrust": 2, "up_thrust": 3, "down_thrust": 4, "left_thrust": 5,
			"right_thrust": 6, "angular_thrust": 1000, "up_acceleration_cap": 9.5})",
			[](const ShipType &t) {
				// Six different numbers, so that two swapped directions cannot go unnoticed. The
				// array's order is reverse, forward, up, down, left, right.
				EXPECT_EQ(t.linearThrust, (std::array<float, 6> { 1, 2, 3, 4, 5, 6 }));
				// The loader keeps half of the number in the file: 1000 becomes 500.
				EXPECT_EQ(t.angularThrust, 500.0f);
				EXPECT_EQ(t.linAccelerationCap[THRUSTER_UP], 9.5f);
				// A cap given for one direction leaves the others uncapped.
				EXPECT_EQ(t.linAccelerationCap[THRUSTER_DOWN], std::numeric_limits<float>::infinity());
			} },
		{ "fuel_zero", R"({"thruster_fuel_use": 0})", [](const ShipType &t) {
			 // Zero fuel use cannot be divided by, so it gives a fixed, very high velocity, and
			 // not the default that a missing key gives.
			 EXPECT_EQ(t.effectiveExhaustVelocity, 1000000000.0f);
		 } },
		{ "fuel_use", R"({"thruster_fuel_use": 0.5, "fuel_tank_mass": 20, "forward_thrust": 1000000})", [](const ShipType &t) {
			 // Derived as thrust / (fuel use x tank mass x 10): 1000000 / (0.5 x 20 x 10) = 10000.
			 // The fuel rate below turns the same formula round and must come back to the 0.5 in
			 // the file.
			 EXPECT_EQ(t.effectiveExhaustVelocity, 10000.0f);
			 EXPECT_FLOAT_EQ(t.GetFuelUseRate(), 0.5f); // 1e6 / (20 * 10000 * 10)
		 } },
		{ "both_given", R"({"thruster_fuel_use": 0.5, "effective_exhaust_velocity": 777})", [](const ShipType &t) {
			 // The velocity stated outright wins over the one derived from the fuel use. The
			 // warning about it is checked after the loop.
			 EXPECT_EQ(t.effectiveExhaustVelocity, 777.0f);
		 } },
		// A negative exhaust velocity stands for none given: the default, or the fuel use's.
		{ "exhaust_negative", R"({"effective_exhaust_velocity": -3})", [](const ShipType &t) {
			 EXPECT_EQ(t.effectiveExhaustVelocity, 55000000.0f);
		 } },
		{ "exhaust_negative_fuel_use", R"({"effective_exhaust_velocity": -1e300, "thruster_fuel_use": 0.5, "fuel_tank_mass": 20,
			"forward_thrust": 1000000})",
			[](const ShipType &t) { EXPECT_EQ(t.effectiveExhaustVelocity, 10000.0f); } },
		{ "red", R"({"thruster_global_color": {"r": 255, "g": 0, "b": 0}})", [](const ShipType &t) {
			 // Two channels are zero and the colour still counts as defined: what matters is that
			 // the keys are there, not that their values differ from black. The empty object below
			 // is the opposite case.
			 EXPECT_EQ(t.globalThrusterColor, Color(255, 0, 0, 255));
			 EXPECT_TRUE(t.isGlobalThrusterColorDefined);
		 } },
		{ "full_channel", R"({"thruster_global_color": {"r": 255, "g": 16, "b": 32}})", [](const ShipType &t) {
			 EXPECT_EQ(t.globalThrusterColor, Color(255, 16, 32, 255)); // beyond 255 is refused (below)
		 } },
		{ "empty_colour", R"({"thruster_global_color": {}})", [](const ShipType &t) { EXPECT_FALSE(t.isGlobalThrusterColorDefined); } },
		{ "directions", R"({"thruster_direction_color": {"up_left": {"r": 1, "g": 2, "b": 3}, "retro": {"r": 4, "g": 5, "b": 6},
			"sideways": {"r": 7, "g": 8, "b": 9}}})",
			[](const ShipType &t) {
				// One key can colour several directions: `up_left` sets both up and left. `retro`
				// stands for reverse, and `sideways` names no known direction, so it is passed
				// over without an error.
				EXPECT_EQ(t.directionThrusterColor[THRUSTER_UP], Color(1, 2, 3, 255));
				EXPECT_EQ(t.directionThrusterColor[THRUSTER_LEFT], Color(1, 2, 3, 255));
				EXPECT_EQ(t.directionThrusterColor[THRUSTER_REVERSE], Color(4, 5, 6, 255));
				// In the array's order this is reverse, up and left set, and forward, down and
				// right untouched.
				EXPECT_EQ(t.isDirectionThrusterColorDefined, (std::array<bool, 6> { true, false, true, false, true, false }));
			} },
		{ "upgrades", R"({"thrust_upgrades": {"thruster_0": 2.0, "thruster_2": 3.0, "thruster_9": 4.0}})", [](const ShipType &t) {
			 // The number in a key is not an index. Entries fill the slots from 1 upwards in key
			 // order, so `thruster_0` lands in slot 1, `thruster_2` in slot 2 and `thruster_9` in
			 // slot 3.
			 EXPECT_EQ(t.thrusterUpgrades, (std::array<double, 4> { 1.0, 2.0, 3.0, 4.0 }));
		 } },
		{ "short_upgrade", R"({"thrust_upgrades": {"x": 1.5}})", [](const ShipType &t) {
			 // A single entry replaces slot 1 whatever its key is called, and the slots after it
			 // keep their defaults.
			 EXPECT_EQ(t.thrusterUpgrades, (std::array<double, 4> { 1.0, 1.5, 1.2, 1.3 }));
		 } },
		{ "roles", R"({"roles": ["pirate", "courier"]})", [](const ShipType &t) {
			 // The roles become keys of a sorted map, so their order in the file is lost.
			 EXPECT_EQ(t.roles, (std::map<std::string, bool> { { "courier", true }, { "pirate", true } }));
		 } },
		{ "patched", R"({"name": "old", "cargo": 3})", [](const ShipType &t) {
			 EXPECT_EQ(t.name, "new");
			 // The patch gives only `name`; keys it leaves out keep the value of the file beneath
			 // it.
			 EXPECT_EQ(t.cargo, 3);
		 } },
	};

	DataFolder data;
	for (const Case &c : cases)
		data.Write(std::string("ships/") + c.id + ".json", c.json);
	// The overlay has the full file name with `.patch` added and must be written before `Load`,
	// which reads and merges the two together.
	data.Write("ships/patched.json.patch", R"({"name": "new"})");
	TestSupport::LogCapture log;
	ASSERT_TRUE(ShipType::Load());
	for (const Case &c : cases) {
		SCOPED_TRACE(c.id);
		auto it = ShipType::types.find(c.id);
		// Must stop the test, not just record a failure: the next line dereferences the iterator.
		ASSERT_NE(it, ShipType::types.end());
		c.check(it->second);
	}
	// The equal size also shows that definitions from an earlier load in the same process do not
	// stay in the registry.
	EXPECT_EQ(ShipType::types.size(), std::size(cases)); // the overlay is no definition of its own
	// The message names the definition, so this counts the warning of that one case only.
	EXPECT_EQ(log.Count("Warning: Both thruster_fuel_use and effective_exhaust_velocity defined for both_given, using effective_exhaust_velocity."), 1);
}

TEST(ShipType, RegistryListsByTagAndPrice)
{
	// The files cover one rule each: a price, no price, each tag, an unknown tag, a subfolder with
	// an upper-case extension, a file of another kind, and one id in two folders.
	DataFolder data;
	data.Write("ships/priced.json", R"({"price": 10})");
	data.Write("ships/free.json", "{}");
	data.Write("ships/wreck.json", R"({"tag": "static"})");
	data.Write("ships/rocket.json", R"({"tag": "missile", "price": 5})");
	data.Write("ships/odd.json", R"({"tag": "station", "price": 5})");
	data.Write("ships/deep/CAPS.JSON", R"({"price": 1})");
	data.Write("ships/notes.txt", "not a definition");
	data.Write("ships/a/dup.json", R"({"name": "in a", "price": 1})");
	data.Write("ships/b/dup.json", R"({"name": "in b", "price": 1})");
	ASSERT_TRUE(ShipType::Load());

	EXPECT_EQ(CountOf(ShipType::playerShips, "priced"), 1);
	EXPECT_EQ(CountOf(ShipType::playerShips, "free"), 0); // defined, but not for sale
	EXPECT_EQ(ShipType::types.count("free"), 1u);
	EXPECT_EQ(ShipType::staticShips, std::vector<std::string> { "wreck" });
	EXPECT_EQ(ShipType::missileShips, std::vector<std::string> { "rocket" });
	EXPECT_EQ(ShipType::types.at("odd").tag, ShipTypeTag::NONE);
	// An unknown tag keeps its record in `types` but gets it into no list of ships for sale, even
	// with a price.
	EXPECT_EQ(CountOf(ShipType::playerShips, "odd"), 0);
	// The extension is matched whatever its case and subfolders are read too, while the id keeps
	// the case of the file name.
	EXPECT_EQ(CountOf(ShipType::playerShips, "CAPS"), 1);
	EXPECT_EQ(ShipType::types.at("CAPS").path, "ships/deep/CAPS.JSON");
	EXPECT_EQ(ShipType::types.count("notes"), 0u);

	// The same id twice: the first file read keeps the record, the id is listed twice.
	std::string firstDup;
	// Walks the folder the same way to learn which `dup.json` comes first, so the test does not
	// depend on the order in which the file system happens to return the two subfolders.
	for (FileSystem::FileEnumerator e(FileSystem::gameDataFiles, "ships", FileSystem::FileEnumerator::Recurse); !e.Finished(); e.Next())
		if (e.Current().GetName() == "dup.json" && firstDup.empty()) firstDup = e.Current().GetPath();
	EXPECT_EQ(ShipType::types.at("dup").path, firstDup);
	EXPECT_EQ(ShipType::types.at("dup").name, firstDup == "ships/a/dup.json" ? "in a" : "in b");
	// Both files add the id to the list although only one record exists, so code that walks the
	// list can meet the same ship twice.
	EXPECT_EQ(CountOf(ShipType::playerShips, "dup"), 2);
	// Reading order is kept among the listed ids.
	EXPECT_LT(std::find(ShipType::playerShips.begin(), ShipType::playerShips.end(), "priced"),
		std::find(ShipType::playerShips.begin(), ShipType::playerShips.end(), "CAPS")); // top folder before its subfolders
}

TEST(ShipType, BadDefinitionsFailNamingTheFile)
{
	// Wrong values are mixed with wrong shapes: broken JSON, an array at the top level, and
	// colours with a channel missing or one too many. Where the text of the error comes from the
	// JSON library, only the part before it is compared.
	const struct {
		const char *json;
		const char *message;
	} cases[] = {
		{ "{ not json", "couldn't read ship def 'ships/bad.json'" },
		{ R"({"thruster_global_color": {"r": 1, "g": 2, "b": 3, "a": 4}})", "In file \"bad.json\" global thrusters custom color must be \"r\",\"g\" and \"b\"" },
		{ R"({"thruster_global_color": {"r": 1}})", "In file \"bad.json\" global thrusters custom color is malformed" },
		{ R"({"thruster_global_color": {"r": 1, "g": 2}})", "In file \"bad.json\" global thrusters custom color is malformed" },
		{ R"({"thruster_direction_color": {"up": {"r": 1, "g": 2}}})", "In file \"bad.json\" directional thrusters custom color must be \"r\",\"g\" and \"b\"" },
		{ R"({"thruster_direction_color": {"up": [1, 2, 3, 255]}})", "In file \"bad.json\" directional thrusters custom color must be" },
		// Values of the wrong kind are refused like any other bad definition.
		{ R"({"hull_mass": "heavy"})", "couldn't read ship def 'ships/bad.json': " },
		{ R"([1, 2, 3])", "couldn't read ship def 'ships/bad.json': " },
		{ R"({"roles": [1]})", "couldn't read ship def 'ships/bad.json': " },
		{ R"({"thruster_global_color": {"r": "red", "g": 0, "b": 0}})", "couldn't read ship def 'ships/bad.json': " },
		{ R"({"thrust_upgrades": {"thruster_2": "fast"}})", "couldn't read ship def 'ships/bad.json': " },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.json);
		DataFolder data;
		// A good definition lies next to the bad one to show that a single bad file is enough to
		// make `Load` return false.
		data.Write("ships/good.json", R"({"price": 1})");
		data.Write("ships/bad.json", c.json);
		TestSupport::LogCapture log;
		EXPECT_FALSE(ShipType::Load());
		// Counted before the constructor is called below, since that logs the same message a
		// second time into the same capture.
		EXPECT_EQ(log.Count(c.message), 1);
		// The constructor itself throws after logging.
		EXPECT_THROW(ShipType("bad", "ships/bad.json"), ShipTypeLoadError);
	}
	// A file that does not exist is reported in the same way as one that cannot be parsed.
	TestSupport::LogCapture log;
	EXPECT_THROW(ShipType("gone", "ships/gone.json"), ShipTypeLoadError);
	EXPECT_EQ(log.Count("couldn't read ship def 'ships/gone.json'"), 1);
}

TEST(ShipType, InitEndsTheProgramOnBadOrUnbuyableData)
{
	// The first case fails while reading. The second reads well but has no price, which leaves the
	// list of ships for sale empty, and `Init` treats that as fatal too.
	const struct {
		const char *json;
		const char *fatal;
	} cases[] = {
		{ R"({"thruster_global_color": {"r": 1}})", "Error while loading Ship data (the reason is logged above)." },
		{ R"({"name": "no price"})", "No playable ships have been defined! The game cannot run." },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.json);
		TestSupport::ProcessOptions options;
		options.env["KESTRIX_NO_MESSAGEBOX"] = "1";
		// `Init` ends the process on bad data and reads only once in a process, so each case needs
		// a child of its own.
		const TestSupport::ProcessResult r = TestSupport::RunInChild([&] {
			DataFolder data;
			data.Write("ships/only.json", c.json);
			ShipType::Init();
			// Reached only if `Init` comes back, so exit code 1 below proves that it ended the
			// program.
			return 0;
		},
			options);
		EXPECT_EQ(r.exitCode, 1);
		// The two streams are joined, so the test does not depend on which of them the fatal
		// message goes to.
		EXPECT_NE((r.out + r.err).find(c.fatal), std::string::npos) << r.out << r.err;
	}

	// Once read, a second call reads nothing again.
	const TestSupport::ProcessResult r = TestSupport::RunInChild([] {
		{
			DataFolder data;
			data.Write("ships/one.json", R"({"price": 1})");
			ShipType::Init();
		}
		// The first folder has left the union at the end of its block. If `Init` read again, the
		// registry would now know `two` and no longer hold just `one`.
		DataFolder other;
		other.Write("ships/two.json", R"({"price": 1})");
		ShipType::Init();
		// Exit code 2 marks a wrong registry, so it can be told from the 1 of a fatal error in
		// `Init`.
		return ShipType::types.size() == 1 && ShipType::types.count("one") ? 0 : 2;
	});
	EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

TEST(ShipType, ShippedDefinitionsLoadWithTheirModels)
{
	DataFolder data(std::string(KX_SOURCE_DIR) + "/data");
	ASSERT_TRUE(ShipType::Load());
	// The exact lists are compared, so a ship added to or removed from data/ships has to be
	// entered here as well, and in the test of dropped definitions at the end.
	EXPECT_EQ(ShipType::playerShips, (std::vector<std::string> { "kanara", "kestrel", "kestrel_courier" }));
	EXPECT_EQ(ShipType::staticShips, std::vector<std::string> { "kestrel_wreck" });
	EXPECT_EQ(ShipType::missileShips, std::vector<std::string> { "dart" });

	const ShipType &k = ShipType::types.at("kestrel");
	EXPECT_EQ(k.shieldModelName, "kestrel_shield");
	// The value after halving, as in the `thrusts` case above, not the number written in the file.
	EXPECT_EQ(k.angularThrust, 1200000.0f);
	EXPECT_TRUE(k.isGlobalThrusterColorDefined);
	EXPECT_TRUE(k.isDirectionThrusterColorDefined[THRUSTER_FORWARD]);
	// The default for this slot is 1.3, so 1.6 shows that the shipped file's own upgrades were
	// read.
	EXPECT_EQ(k.thrusterUpgrades[3], 1.6);
	EXPECT_EQ(ShipType::types.at("kestrel_courier").effectiveExhaustVelocity, 20000.0f); // 2e6 N / (0.5 x 20 t x 10)

	// Every model a definition names is in data/models.
	Graphics::RendererDummy renderer;
	SceneGraph::Loader loader(&renderer, false, false);
	for (const auto &[id, t] : ShipType::types) {
		SCOPED_TRACE(id);
		for (const std::string &model : { t.modelName, t.shieldModelName }) {
			if (model.empty()) continue;
			// `LoadModel` hands over ownership, so each model is freed before the next one is
			// loaded.
			std::unique_ptr<SceneGraph::Model> m(loader.LoadModel(model));
			EXPECT_NE(m, nullptr) << model;
		}
		// The maker's decal every ship of the type wears is a readable image in data.
		if (!t.manufacturer.empty()) {
			// The manufacturer's text is used as the file name of the decal, so changing it in a
			// definition also means renaming the image.
			const std::string decal = std::string(KX_SOURCE_DIR) + "/data/textures/decals/" + t.manufacturer + ".dds";
			DDSImage image;
			std::string error;
			EXPECT_GT(image.ReadFromFile(decal, &error), 0u) << decal << ": " << error;
			EXPECT_GT(image.GetWidth(), 0) << decal;
		}
	}
}

TEST(ShipType, NumbersMustFitTheirFields)
{
	// Whole numbers are tried one step outside 32 bits (2147483648 and -2147483649), and floats
	// beyond about 3.4e38. The derived case has the default tank of 5: 1e30 / (1e-30 x 5 x 10) =
	// 2e58, which no float holds although both inputs fit.
	const RefusedDefinition cases[] = {
		// A float holds no 1e300: the thrust became infinite and the fuel rate NaN.
		{ R"({"forward_thrust": 1e300})", "\"forward_thrust\" is 1e+300, outside" },
		{ R"({"angular_thrust": -1e39})", "\"angular_thrust\" is -1e+39, outside" },
		{ R"({"top_drag_coeff": 1e40})", "\"top_drag_coeff\" is 1e+40, outside" },
		{ R"({"hull_mass": 1e300})", "\"hull_mass\" is 1e+300, outside" },
		{ R"({"cargo": 2147483648})", "\"cargo\" is 2147483648, outside" },
		{ R"({"fuel_tank_mass": -2147483649})", "\"fuel_tank_mass\" is -2147483649, outside" },
		{ R"({"hyperdrive_class": "fast"})", "\"hyperdrive_class\" must be a number, not string" },
		{ R"({"min_crew": 3, "max_crew": 2})", "\"min_crew\" is 3, more than \"max_crew\" 2" },
		{ R"({"thruster_global_color": {"r": 256, "g": 0, "b": 0}})", "\"thruster_global_color\" is 256, outside 0 to 255" },
		{ R"({"thruster_global_color": {"r": -1, "g": 0, "b": 0}})", "\"thruster_global_color\" is -1, outside 0 to 255" },
		{ R"({"thruster_direction_color": {"up": {"r": 0, "g": 300, "b": 0}}})", "\"thruster_direction_color\" is 300, outside 0 to 255" },
		{ R"({"thrust_upgrades": {"thruster_2": 1e300}})", "\"thruster_2\" is 1e+300, outside" },
		// A fuel use so small that the exhaust velocity derived from it is no float.
		{ R"({"forward_thrust": 1e30, "thruster_fuel_use": 1e-30})", "\"thruster_fuel_use\" gives an exhaust velocity beyond" },
		{ R"({"name": 5})", "\"name\" must be a string, not number" },
		{ R"({"roles": "all"})", "\"roles\" must be an array of strings" },
	};
	ExpectEachRefused(cases);

	// The bounds themselves are allowed.
	DataFolder data;
	// 3.4e38 lies just below the largest float, 2147483647 is the largest 32-bit integer, and
	// equal crew numbers are allowed because only a minimum above the maximum is refused.
	data.Write("ships/edge.json", R"({"forward_thrust": 3.4e38, "cargo": 2147483647, "min_crew": 2, "max_crew": 2,
		"thruster_global_color": {"r": 255, "g": 0, "b": 0}, "price": 1})");
	const ShipType edge("edge", "ships/edge.json");
	EXPECT_EQ(edge.cargo, 2147483647);
	// With the default tank and exhaust velocity the rate is about 3.4e38 / (5 x 55000000 x 10),
	// roughly 1.2e29: large, but finite.
	EXPECT_TRUE(std::isfinite(edge.GetFuelUseRate()));
	EXPECT_EQ(edge.globalThrusterColor.r, 255);
}

// A ship of no mass, or one whose exhaust is as good as still, accelerated without bound: its
// position became no number, and the save kept it. Such definitions are refused by key.
TEST(ShipType, MassesAndExhaustVelocityMustBeAboveZero)
{
	// A fraction is judged as written, not after rounding: a hull mass of 0.5 is reported as 0.5.
	// In the derived cases, no thrust gives 0 / (0.5 x 5 x 10) = 0, and a thrust of 1 with a fuel
	// use of 1e30 gives 2e-32; both are below the limit of 1.
	const RefusedDefinition cases[] = {
		{ R"({"hull_mass": 0})", "\"hull_mass\" is 0, outside 1 to" },
		{ R"({"hull_mass": -20})", "\"hull_mass\" is -20, outside 1 to" },
		{ R"({"hull_mass": 0.5})", "\"hull_mass\" is 0.5, outside 1 to" },
		{ R"({"fuel_tank_mass": 0})", "\"fuel_tank_mass\" is 0, outside 1 to" },
		{ R"({"fuel_tank_mass": -5})", "\"fuel_tank_mass\" is -5, outside 1 to" },
		{ R"({"effective_exhaust_velocity": 0})", "\"effective_exhaust_velocity\" is 0, outside 1 to" },
		{ R"({"effective_exhaust_velocity": 0.5})", "\"effective_exhaust_velocity\" is 0.5, outside 1 to" },
		{ R"({"effective_exhaust_velocity": 1e-300})", "\"effective_exhaust_velocity\" is 1e-300, outside 1 to" },
		// Derived from the fuel use: no thrust, or a fuel use so large the exhaust stands still.
		{ R"({"thruster_fuel_use": 0.5})", "\"thruster_fuel_use\" gives an exhaust velocity of 0 m/s, below 1" },
		{ R"({"forward_thrust": 1, "thruster_fuel_use": 1e30})", "\"thruster_fuel_use\" gives an exhaust velocity of" },
	};
	ExpectEachRefused(cases);

	// The smallest values allowed still load, with a finite fuel rate.
	DataFolder data;
	// At these limits the fuel rate is 1000 / (1 x 1 x 10) = 100.
	data.Write("ships/light.json", R"({"hull_mass": 1, "fuel_tank_mass": 1, "effective_exhaust_velocity": 1, "forward_thrust": 1000})");
	const ShipType light("light", "ships/light.json");
	EXPECT_EQ(light.hullMass, 1);
	EXPECT_EQ(light.fuelTankMass, 1);
	EXPECT_EQ(light.effectiveExhaustVelocity, 1.0f);
	EXPECT_TRUE(std::isfinite(light.GetFuelUseRate()));
}

TEST(ShipType, ABadValueFromAModsPatchNamesThePatchAndTheLogFile)
{
	// Both temporary folders are made in the parent, so that the patch's path can be compared with
	// the child's output and the folders outlast the child.
	TestSupport::TempDir user;
	user.Write("mods/heavier/ships/only.json.patch", R"({"hull_mass": "heavy"})");
	const std::string patch = user / "mods/heavier/ships/only.json.patch";
	TestSupport::TempDir logs;
	const TestSupport::ProcessResult r = TestSupport::RunInChild([&] {
		DataFolder data;
		data.Write("ships/only.json", R"({"price": 1, "hull_mass": 20})");
		FileSystem::FileSourceFS userFolder(user.Path());
		IniConfig config;
		// Has to come after `DataFolder`, which sets the union's other sources aside: the mod's
		// folder must join the union that `Init` then reads.
		ModLoader::LoadMods(config, userFolder, FileSystem::gameDataFiles);
		// Puts the log into the temporary folder, so the child does not write to the user's own
		// folder.
		Log::SetLogFileOpener("ShipTypeTest", [&](const std::string &name) { return std::fopen((logs / name).c_str(), "w"); });
		// Once a log file is set, the fatal message points to it. Without one, as in the test of
		// `Init` above, it says that the reason is logged above.
		Log::GetLog().SetLogFile("ships-test.txt");
		ShipType::Init();
		return 0;
	});
	EXPECT_EQ(r.exitCode, 1);
	const std::string out = r.out + r.err;
	// The base file has a valid hull mass of 20, and the patch replaces it with text. The message
	// therefore names both the definition and the patch with its mod, since the definition on its
	// own would look correct.
	EXPECT_NE(out.find("couldn't read ship def 'ships/only.json': \"hull_mass\" must be a number, not string (the value comes from the patch " +
				  patch + " (mod 'heavier'))"),
		std::string::npos)
		<< out;
	// The path shown is made from the root of the user files and the log's name, not from where
	// the opener above really put the file.
	EXPECT_NE(out.find("Error while loading Ship data (see the log file " + FileSystem::JoinPath(FileSystem::userFiles.GetRoot(), "ships-test.txt") + ")."),
		std::string::npos)
		<< out;
}

// A mod's definition whose model is mistyped (the ship showed the placeholder) or has no
// thrusters node while the definition colours thrusters: making such a ship threw from the
// model, through the script that made it, and ended the program. The game drops such
// definitions once its models can be read, naming the file and the key.
TEST(ShipType, DefinitionsWhoseModelsCannotServeThemAreDropped)
{
	DataFolder data;
	FileSystem::FileSourceFS shipped(std::string(KX_SOURCE_DIR) + "/data");
	// Appended behind the test's own folder, so that the shipped models can be found and the
	// shipped definitions are loaded along with the bad ones.
	FileSystem::gameDataFiles.AppendSource(&shipped);
	data.Write("ships/mistyped.json", R"({"model": "kestrl", "price": 1})");
	// `error` is a model that does load but has no thrusters, as checked at the end. That
	// separates this case from a name that finds no model at all.
	data.Write("ships/hollow.json", R"({"model": "error", "price": 1, "thruster_global_color": {"r": 1, "g": 2, "b": 3}})");
	data.Write("ships/hollow_dir.json", R"({"model": "error", "tag": "missile", "thruster_direction_color": {"up": {"r": 1, "g": 2, "b": 3}}})");
	// No model is given, so the name looked up is the empty string, and the message shows it as
	// ''.
	data.Write("ships/nameless.json", R"({"tag": "static"})");
	data.Write("ships/plain.json", R"({"model": "error", "price": 1})"); // colours no thrusters: kept
	ASSERT_TRUE(ShipType::Load());

	Graphics::RendererDummy renderer;
	SceneGraph::Loader loader(&renderer, false, false);
	// Owns the loaded models for the rest of the test, because `find` gives out bare pointers. It
	// also lets definitions that share a model load it once.
	std::map<std::string, std::unique_ptr<SceneGraph::Model>> models;
	auto find = [&](const std::string &name) -> const SceneGraph::Model * {
		// The entry is made before loading. If loading throws, it stays null, and null is how the
		// finder reports that there is no such model.
		std::unique_ptr<SceneGraph::Model> &m = models[name];
		try {
			if (!m) m.reset(loader.LoadModel(name));
		} catch (const SceneGraph::LoadingError &) {
		}
		return m.get();
	};
	TestSupport::LogCapture log;
	const std::vector<std::string> dropped = ShipType::DropDefinitionsWithBrokenModels(find);
	// The dropped ids come back in order of id, not grouped by list or by reason.
	EXPECT_EQ(dropped, (std::vector<std::string> { "hollow", "hollow_dir", "mistyped", "nameless" }));
	const char *const messages[] = {
		"couldn't use ship def 'ships/mistyped.json': \"model\" names no model ('kestrl')",
		"couldn't use ship def 'ships/nameless.json': \"model\" names no model ('')",
		"couldn't use ship def 'ships/hollow.json': \"thruster_global_color\" colours thrusters the model 'error' does not have",
		"couldn't use ship def 'ships/hollow_dir.json': \"thruster_direction_color\" colours thrusters the model 'error' does not have",
	};
	for (const char *message : messages)
		EXPECT_EQ(log.Count(message), 1) << message;
	for (const std::string &id : dropped) {
		EXPECT_EQ(ShipType::types.count(id), 0u) << id;
		// The sum over the three lists must be 0: an id left in a list without its record in
		// `types` would make a later lookup fail.
		EXPECT_EQ(CountOf(ShipType::playerShips, id) + CountOf(ShipType::missileShips, id) + CountOf(ShipType::staticShips, id), 0) << id;
	}
	// The shipped definitions and the plain one stay, with their lists.
	for (const char *id : { "kanara", "kestrel", "kestrel_courier", "plain" })
		EXPECT_EQ(CountOf(ShipType::playerShips, id), 1) << id;
	// The size, together with the counts above, rules out anything else in the list: three shipped
	// ships and `plain`.
	EXPECT_EQ(ShipType::playerShips.size(), 4u);
	EXPECT_EQ(ShipType::missileShips, std::vector<std::string> { "dart" });
	EXPECT_EQ(ShipType::staticShips, std::vector<std::string> { "kestrel_wreck" });
	// `at` throws if the name was never asked for, so these two lines also show that the check
	// went through the finder. They confirm what the cases rest on: `plain` was kept although its
	// model has no thrusters, because it colours none.
	EXPECT_TRUE(models.at("kestrel")->HasThrusters());
	EXPECT_FALSE(models.at("error")->HasThrusters());
	// The union holds a pointer to this local object, and `DataFolder` removes only its own
	// source, so it has to be taken out here before it goes out of scope.
	FileSystem::gameDataFiles.RemoveSource(&shipped);
}
