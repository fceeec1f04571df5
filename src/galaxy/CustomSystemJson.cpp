// Custom-system files in JSON: the reader of the database, the body keys and the system export.

#include "core/EnumNameTable.h"
#include "core/JsonForms.h"
#include "core/Log.h"
#include "core/Random.h"
#include "core/StringUtils.h"
#include "core/files/JsonFiles.h"
#include "filesystem/FileSystem.h"
#include "filesystem/Paths.h"
#include "galaxy/CustomSystemsDatabase.h"
#include "galaxy/Faction.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/StarSystem.h"
#include "galaxy/StarSystemGenerator.h"

#include <nlohmann/json.hpp>
#include <climits>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace {
	// The fixed keys of a body, in the order they are written.
	struct FixedKey {
		// The key is paired with a pointer to the member, so one table row serves both
		// LoadFromJson and SaveToJson and the two can't disagree on a name.
		const char *key;
		fixed SystemBodyData::*field;
	};
	// The keys are split into three sets because SaveToJson writes averageTemp after this one and
	// atmosColor after the next. LoadFromJson reads all three in one pass.
	const FixedKey kFixedKeysA[] = {
		{ "radius", &SystemBodyData::radius },
		{ "aspectRatio", &SystemBodyData::aspectRatio },
		{ "mass", &SystemBodyData::mass },
		{ "rotationPeriod", &SystemBodyData::rotationPeriod },
		{ "rotationPhase", &SystemBodyData::rotationPhase },
		{ "humanActivity", &SystemBodyData::humanActivity },
		{ "semiMajorAxis", &SystemBodyData::semiMajorAxis },
		{ "eccentricity", &SystemBodyData::eccentricity },
		{ "orbitalOffset", &SystemBodyData::orbitalOffset },
		{ "orbitalPhase", &SystemBodyData::orbitalPhase },
		{ "axialTilt", &SystemBodyData::axialTilt },
		{ "inclination", &SystemBodyData::inclination },
		{ "argOfPeriapsis", &SystemBodyData::argOfPeriapsis },
	};
	const FixedKey kFixedKeysB[] = {
		{ "metallicity", &SystemBodyData::metallicity },
		{ "volcanicity", &SystemBodyData::volcanicity },
		{ "volatileLiquid", &SystemBodyData::volatileLiquid },
		{ "volatileIces", &SystemBodyData::volatileIces },
		{ "atmosDensity", &SystemBodyData::atmosDensity },
		{ "atmosOxidizing", &SystemBodyData::atmosOxidizing },
	};
	const FixedKey kFixedKeysC[] = {
		{ "life", &SystemBodyData::life },
		{ "population", &SystemBodyData::population },
		{ "agricultural", &SystemBodyData::agricultural },
	};

	fixed ReadFixed(const Json &j)
	{
		fixed f;
		JsonUtils::JsonToFixed(f, j);
		return f;
	}

	Json WriteFixed(fixed f)
	{
		Json j;
		JsonUtils::FixedToJson(j, f);
		return j;
	}

	// A fault of one document: becomes the warning that names the file.
	struct BadSystem : std::runtime_error {
		using std::runtime_error::runtime_error;
	};

	// Checks presence only: a key holding null passes, and its type is left to the caller. The
	// test has to come first, because operator[] on a const Json object must not be given a
	// missing key. The reference points into doc and lives no longer than it.
	const Json &Required(const Json &doc, const char *key)
	{
		if (!doc.contains(key))
			throw BadSystem(std::string("missing \"") + key + "\"");
		return doc[key];
	}

	// An integer of a document that must fit [lo, hi]: a JSON integer, or a float with an integral
	// value. Anything else names the key.
	int64_t ReadInteger(const Json &j, const std::string &what, int64_t lo, int64_t hi)
	{
		auto outOfRange = [&]() {
			return BadSystem(what + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
		};
		// This test comes before is_number_integer, which is also true for unsigned values; there,
		// a number above INT64_MAX would turn negative. Here hi must not be negative and lo is not
		// compared, so callers pass a lo of 0 or less.
		if (j.is_number_unsigned()) {
			if (j.get<uint64_t>() > uint64_t(hi))
				throw outOfRange();
			return int64_t(j.get<uint64_t>());
		}
		if (j.is_number_integer()) {
			const int64_t v = j.get<int64_t>();
			if (v < lo || v > hi)
				throw outOfRange();
			return v;
		}
		if (j.is_number_float()) {
			const double d = j.get<double>();
			// 3.0 is accepted as 3 and 3.5 is refused. Infinity equals its own truncation, so it
			// needs the separate isfinite test.
			if (!std::isfinite(d) || d != std::trunc(d))
				throw BadSystem(what + " is not an integer");
			if (d < double(lo) || d > double(hi))
				throw outOfRange();
			return int64_t(d);
		}
		throw BadSystem(what + " is not a number");
	}

	uint32_t ReadU32(const Json &j, const std::string &what)
	{
		// The range check makes the cast lossless: 4294967295 passes, while 4294967296 and -1
		// throw.
		return uint32_t(ReadInteger(j, what, 0, UINT32_MAX));
	}

	int32_t ReadI32(const Json &j, const std::string &what)
	{
		return int32_t(ReadInteger(j, what, INT32_MIN, INT32_MAX));
	}

	constexpr double kSectorSize = 8.0; // units along each side of a sector

	// A coordinate inside the sector: a finite number from 0 to the sector's size.
	float ReadSectorCoordinate(const Json &j, const std::string &what)
	{
		if (!j.is_number())
			throw BadSystem(what + " is not a number");
		// Integers are converted too, so 4 and 4.0 mean the same. Both ends are allowed: 0 and 8
		// pass, 8.1 does not.
		const double d = j.get<double>();
		if (!std::isfinite(d) || d < 0.0 || d > kSectorSize)
			throw BadSystem(what + " is outside the sector (0 to " + std::string("8") + ")");
		return float(d);
	}

	// A height map is named relative to the height-map folder: no absolute path, no "..".
	bool HeightMapPathIsSafe(const std::string &path)
	{
		if (path.empty())
			return true;
		// The colon test refuses drive forms such as "C:maps", which begin with neither kind of
		// slash.
		if (path[0] == '/' || path[0] == '\\' || path.find(':') != std::string::npos)
			return false;
		size_t start = 0;
		// Components are compared whole, with either slash as separator: "maps/../x" is refused,
		// "a..b" passes. After a trailing slash, start equals the size, which compare still
		// accepts as an empty component.
		while (start <= path.size()) {
			size_t end = path.find_first_of("/\\", start);
			if (end == std::string::npos)
				end = path.size();
			if (path.compare(start, end - start, "..") == 0)
				return false;
			start = end + 1;
		}
		return true;
	}

	// 32-bit FNV-1a. It relies on unsigned wrap-around and on reading bytes as unsigned, so a name
	// hashes to the same number on every run and platform, which std::hash does not promise. Seeds
	// derived from names change if this does.
	uint32_t Fnv1a32(const std::string &text)
	{
		uint32_t h = 2166136261u;
		for (unsigned char c : text) {
			h ^= c;
			h *= 16777619u;
		}
		return h;
	}
} // namespace

// An absent key sets its field to a default instead of leaving the old value. Faults are thrown as
// BadSystem or as the JSON library's own type errors, and ReadSystemFromJSON catches both.
void SystemBodyData::LoadFromJson(const Json &obj)
{
	if (!obj.is_object())
		throw BadSystem("a body is not an object");
	seed = obj.contains("seed") ? ReadU32(obj["seed"], "the seed of a body") : 0u;
	name = obj.value("name", std::string());
	const std::string typeName = obj.value("type", std::string("GRAVPOINT"));
	const int t = EnumNameTable::GetValue("BodyType", typeName);
	// A negative number from the table counts as an unknown name. TYPE_MAX itself is a valid type
	// here, whereas GOV_MAX is refused in the government check further down.
	if (t < 0 || t > SystemBodyType::TYPE_MAX)
		throw BadSystem("body \"" + name + "\" has the unknown type \"" + typeName + "\"");
	type = SystemBodyType::BodyType(t);
	for (const FixedKey *set : { kFixedKeysA, kFixedKeysB, kFixedKeysC }) {
		// In the loop's list the arrays have decayed to pointers, so the element count has to be
		// found again by comparing addresses. A fourth set would need its own case here.
		const size_t n = set == kFixedKeysA ? std::size(kFixedKeysA) : set == kFixedKeysB ? std::size(kFixedKeysB)
																						  : std::size(kFixedKeysC);
		for (size_t i = 0; i < n; ++i)
			this->*(set[i].field) = obj.contains(set[i].key) ? ReadFixed(obj[set[i].key]) : fixed();
	}
	averageTemp = obj.contains("averageTemp") ? ReadI32(obj["averageTemp"], "\"averageTemp\" of body \"" + name + "\"") : 0;
	UpdateColorFromTemperature();
	atmosColor = Color(0, 0, 0, 0);
	if (obj.contains("atmosColor"))
		JsonUtils::JsonToColor(atmosColor, obj["atmosColor"]);
	ringsMinRadius = ringsMaxRadius = fixed();
	ringsBaseColor = Color(0, 0, 0, 255);
	// Radii in the file count only when hasRings is true; otherwise both stay 0, which SaveToJson
	// writes back as "no rings".
	if (obj.value("hasRings", false)) {
		ringsMinRadius = obj.contains("ringsMinRadius") ? ReadFixed(obj["ringsMinRadius"]) : fixed();
		ringsMaxRadius = obj.contains("ringsMaxRadius") ? ReadFixed(obj["ringsMaxRadius"]) : fixed();
		if (obj.contains("ringsBaseColor"))
			JsonUtils::JsonToColor(ringsBaseColor, obj["ringsBaseColor"]);
	}
	spaceStationType = obj.value("spaceStationType", std::string());
	heightMapFilename = obj.value("heightMapFilename", std::string());
	// Any non-zero number is stored as 1.
	heightMapFractal = obj.value("heightMapFractal", 0u) != 0 ? 1 : 0;
}

// Writes the keys that LoadFromJson reads. A type without a name is written as "GRAVPOINT", which
// is also the reader's default for a missing type.
void SystemBodyData::SaveToJson(Json &obj) const
{
	obj["seed"] = seed;
	obj["name"] = name;
	const char *typeName = EnumNameTable::GetString("BodyType", type);
	obj["type"] = typeName ? typeName : "GRAVPOINT";
	for (const FixedKey &k : kFixedKeysA)
		obj[k.key] = WriteFixed(this->*(k.field));
	obj["averageTemp"] = averageTemp;
	for (const FixedKey &k : kFixedKeysB)
		obj[k.key] = WriteFixed(this->*(k.field));
	JsonUtils::ColorToJson(obj["atmosColor"], atmosColor);
	for (const FixedKey &k : kFixedKeysC)
		obj[k.key] = WriteFixed(this->*(k.field));
	// Rings have no flag of their own: an outer radius other than 0 means the body has them.
	const bool rings = ringsMaxRadius != fixed();
	obj["hasRings"] = rings;
	if (rings) {
		obj["ringsMinRadius"] = WriteFixed(ringsMinRadius);
		obj["ringsMaxRadius"] = WriteFixed(ringsMaxRadius);
		JsonUtils::ColorToJson(obj["ringsBaseColor"], ringsBaseColor);
	}
	// Empty texts are left out, since the reader turns a missing key into an empty text. The
	// fractal number is written only together with a height map.
	if (!spaceStationType.empty())
		obj["spaceStationType"] = spaceStationType;
	if (!heightMapFilename.empty()) {
		obj["heightMapFilename"] = heightMapFilename;
		obj["heightMapFractal"] = heightMapFractal;
	}
}

// Builds the system in a local object and returns it only when every check has passed; the
// database itself is not changed. A fault anywhere in the try block drops the partly built system
// and gives null.
std::unique_ptr<CustomSystem> CustomSystemsDatabase::ReadSystemFromJSON(std::string_view fileName, const Json &doc) const
{
	const std::string file(fileName);
	auto cs = std::make_unique<CustomSystem>();
	try {
		if (!doc.is_object())
			throw BadSystem("the document is not an object");
		cs->name = Required(doc, "name").get<std::string>();
		// Other names that are not a list are ignored, but a list holding something other than
		// texts fails the whole system.
		if (doc.contains("otherNames") && doc["otherNames"].is_array())
			cs->otherNames = doc["otherNames"].get<std::vector<std::string>>();

		const Json &stars = Required(doc, "stars");
		// "stars" may be a list, a single name or null: these count as the list's size, 1 and 0.
		const size_t starCount = stars.is_array() ? stars.size() : stars.is_null() ? 0
																				   : 1;
		// Only the first four names are read, as primaryType has four places. numStars still takes
		// the full count so that the warning below can report it: five stars give 5 there, then 4.
		for (size_t i = 0; i < starCount && i < 4; ++i) {
			const std::string starName = (stars.is_array() ? stars[i] : stars).get<std::string>();
			const int t = EnumNameTable::GetValue("BodyType", starName);
			// The limit is TYPE_STAR_MAX, so a body type above it is refused here even though it
			// would be valid in "bodies".
			if (t < 0 || t > SystemBodyType::TYPE_STAR_MAX)
				throw BadSystem("unknown star type \"" + starName + "\"");
			cs->primaryType[i] = SystemBodyType::BodyType(t);
		}
		cs->numStars = int32_t(starCount);

		const Json &sector = Required(doc, "sector"), &pos = Required(doc, "pos");
		if (!sector.is_array() || sector.size() != 3 || !pos.is_array() || pos.size() != 3)
			throw BadSystem("\"sector\" and \"pos\" must hold three numbers each");
		cs->sectorX = ReadI32(sector[0], "\"sector\" x");
		cs->sectorY = ReadI32(sector[1], "\"sector\" y");
		cs->sectorZ = ReadI32(sector[2], "\"sector\" z");
		cs->systemIndex = doc.contains("index") ? ReadU32(doc["index"], "\"index\"") : 0u;
		cs->pos = vector3f(ReadSectorCoordinate(pos[0], "\"pos\" x"), ReadSectorCoordinate(pos[1], "\"pos\" y"),
			ReadSectorCoordinate(pos[2], "\"pos\" z"));
		if (doc.contains("seed")) {
			cs->seed = ReadU32(doc["seed"], "\"seed\"");
			cs->wantRandSeed = false;
		}
		// Without the key, explored is true but wantRandExplored keeps its default of true. Only
		// an explicit value clears that flag.
		cs->explored = true;
		if (doc.contains("explored")) {
			cs->explored = doc["explored"].get<bool>();
			cs->wantRandExplored = false;
		}
		if (doc.contains("lawlessness")) {
			cs->lawlessness = ReadFixed(doc["lawlessness"]);
			cs->wantRandLawlessness = false;
		}
		cs->overrideRandom = doc.value("overrideRandom", false);
		const std::string gov = doc.value("govType", std::string("NONE"));
		const int g = EnumNameTable::GetValue("PolitGovType", gov);
		if (g < 0 || g >= GOV_MAX)
			throw BadSystem("unknown government \"" + gov + "\"");
		cs->govType = PolitGovType(g);
		cs->shortDesc = doc.value("shortDesc", std::string());
		cs->longDesc = doc.value("longDesc", std::string());

		if (cs->numStars > 4) {
			Log::Warning("Custom system {} ({}) defines {} stars of {} max! Extra stars will not be used in Sector generation.\n",
				cs->name, file, cs->numStars, 4);
			cs->numStars = 4;
		}

		cs->factionName = doc.value("faction", std::string());
		// The name can be looked up only once the factions are loaded. Before that the pointer
		// stays null and LoadSystemFromJSON registers the system as waiting. An unknown name costs
		// a warning, not the system.
		if (!cs->factionName.empty() && m_galaxy && m_galaxy->GetFactions()->IsLoaded()) {
			FactionsDatabase *factions = m_galaxy->GetFactions();
			Faction *faction = factions->GetFactionByName(cs->factionName);
			if (faction != factions->GetNoFaction())
				cs->faction = faction;
			else
				Log::Warning("Unknown faction {} for custom system {} ({}).\n", cs->factionName, cs->name, file);
		}

		// Without a seed in the file, one is derived from the name, the sector and the universe
		// seed, so the same file gives the same seed on each run, and renaming or moving the
		// system changes it. Negative sector numbers wrap: -1 enters as 4294967295.
		if (cs->wantRandSeed) {
			const uint32_t words[5] = { Fnv1a32(cs->name), uint32_t(cs->sectorX), uint32_t(cs->sectorY),
				uint32_t(cs->sectorZ), UNIVERSE_SEED };
			Random rng(words, 5);
			cs->seed = rng.Int32();
			cs->wantRandSeed = false;
		}

		if (doc.contains("bodies")) {
			const Json &list = doc["bodies"];
			// An empty list is refused because there would be no root. Leaving the key out is
			// allowed and keeps sBody null.
			if (!list.is_array() || list.empty())
				throw BadSystem("\"bodies\" must be a list of at least one body");
			const size_t n = list.size();
			std::vector<std::unique_ptr<CustomSystemBody>> bodies;
			// Children are given as positions in the list and may point to bodies further down, so
			// the links are only collected here and followed once all bodies exist.
			std::vector<std::vector<size_t>> childIndices(n);
			for (size_t i = 0; i < n; ++i) {
				auto body = std::make_unique<CustomSystemBody>();
				body->bodyData.LoadFromJson(list[i]);
				if (!HeightMapPathIsSafe(body->bodyData.heightMapFilename))
					throw BadSystem("body \"" + body->bodyData.name + "\" has a height map outside the height-map folder");
				// LoadFromJson leaves 0 both for a written 0 and for a missing key, so the
				// document is asked which it was. This must come before the default below, which
				// would hide the difference.
				if (body->bodyData.aspectRatio == fixed() && list[i].contains("aspectRatio"))
					throw BadSystem("body \"" + body->bodyData.name + "\" has an aspect ratio of 0");
				if (body->bodyData.aspectRatio == fixed())
					body->bodyData.aspectRatio = fixed::FromInt(1); // a hand-made file that leaves it out means round
				if (list[i].contains("children")) {
					for (const Json &c : list[i]["children"]) {
						const int64_t index = c.get<int64_t>();
						// A child index outside the list loses only that link; the body and the
						// system are kept.
						if (index < 0 || uint64_t(index) >= n) {
							Log::Warning("Body {} in system {} ({}) has out-of-range child index {}\n",
								body->bodyData.name, cs->name, file, index);
							continue;
						}
						childIndices[i].push_back(size_t(index));
					}
				}
				bodies.push_back(std::move(body));
			}
			// A negative root fails the whole system, but one that is too large falls back to the
			// first body: with three bodies, 7 becomes 0.
			size_t root = doc.contains("root") ? size_t(ReadInteger(doc["root"], "\"root\"", 0, INT64_MAX)) : 0;
			if (root >= n) {
				Log::Warning("System {} has invalid root index {} (out-of-range with {} bodies), using index 0 as root "
							 "instead.\n",
					cs->name, root, n);
				root = 0;
			}
			// The links must form a tree below the root: every body at most one parent, the root
			// none, and every parent reached from the root before its children.
			std::vector<int64_t> parent(n, -1);
			// Afterwards each body has at most one parent and the root has none, so the walk below
			// can't meet a body twice and must end. A loop away from the root, such as 1 and 2
			// naming each other, passes here but is never reached.
			for (size_t i = 0; i < n; ++i)
				for (size_t c : childIndices[i]) {
					if (c == root || parent[c] != -1 || c == i)
						throw BadSystem("body \"" + bodies[c]->bodyData.name + "\" is linked as a child twice, of itself or as the root's child");
					parent[c] = int64_t(i);
				}
			// The list is both the queue and the result of a breadth-first walk, which is why its
			// size is read again at each step. If 0 has the children 1 and 2, and 1 has 3, the
			// order is 0, 1, 2, 3 and the depths are 1, 2, 2, 3.
			std::vector<size_t> order = { root };
			std::vector<int> depth(n, 0);
			depth[root] = 1;
			for (size_t k = 0; k < order.size(); ++k)
				for (size_t c : childIndices[order[k]]) {
					depth[c] = depth[order[k]] + 1;
					// A chain of 64 bodies passes and the 65th is refused, before any of them is
					// moved into a parent.
					if (depth[c] > kMaxCustomBodyDepth)
						throw BadSystem("body \"" + bodies[c]->bodyData.name + "\" is nested deeper than " +
							std::to_string(kMaxCustomBodyDepth) + " levels");
					order.push_back(c);
				}
			// Unreachable bodies are kept out of the tree.
			std::vector<std::unique_ptr<CustomSystemBody>> owned(std::move(bodies));
			// Children are moved into their parents in reverse visiting order, so each subtree is
			// complete when it is moved.
			for (size_t k = order.size(); k-- > 0;) {
				const size_t i = order[k];
				// For the order 0, 1, 2, 3 above, 1 takes 3 before 0 takes 1 and 2. The inner loop
				// runs forwards, so siblings keep the order of the file. A moved entry is left
				// null, which is harmless because no second parent asks for it.
				for (size_t c : childIndices[i])
					owned[i]->children.push_back(std::move(owned[c]));
			}
			cs->sBody = std::move(owned[root]);
			// The check needs the linked tree, so it comes last. An empty text means no fault; any
			// other text becomes the reason in the warning.
			const std::string fault = StarSystemCustomGenerator::CheckOrbits(cs->sBody.get());
			if (!fault.empty())
				throw BadSystem(fault);
		}
	} catch (const std::exception &err) {
		// The catch takes std::exception, so wrong types reported by the JSON library, such as a
		// number for "name", end here too and one bad file doesn't stop the loading of others.
		Log::Warning("Could not load JSON system definition {}! ({})\n", file, err.what());
		return nullptr;
	}
	return cs;
}

const CustomSystem *CustomSystemsDatabase::LoadSystemFromJSON(std::string_view fileName, const Json &doc)
{
	std::unique_ptr<CustomSystem> cs = ReadSystemFromJSON(fileName, doc);
	if (!cs)
		return nullptr;
	// Galaxy start reads the systems before the factions: the faction is given when it is added.
	const bool waits = !cs->factionName.empty() && !cs->faction && m_galaxy && !m_galaxy->GetFactions()->IsLoaded();
	// Ownership passes to the database here and cs is empty afterwards. That is why the waiting
	// state is worked out before this call and the faction name is read from the added system
	// after it.
	const CustomSystem *added = AddCustomSystem(std::move(cs));
	if (added && waits)
		m_galaxy->GetFactions()->RegisterWaitingSystem(const_cast<CustomSystem *>(added), added->factionName);
	return added;
}

// Takes the elements of a list, or the values of an object whose keys are ignored. Elements that
// are not objects are skipped silently, and a faulty system doesn't stop the next. A file holding
// one bare system belongs to LoadSystemFromJSON, since here its fields would be taken for systems.
size_t CustomSystemsDatabase::LoadSystemsFromJSON(std::string_view fileName, const Json &doc)
{
	size_t added = 0;
	auto one = [&](const Json &element) {
		if (element.is_object() && LoadSystemFromJSON(fileName, element))
			++added;
	};
	if (doc.is_array() || doc.is_object()) {
		for (const Json &element : doc)
			one(element);
	} else if (!doc.is_null()) {
		one(doc);
	}
	return added;
}

// Collects the paths first and loads them afterwards. If listing fails midway, the files found so
// far are still loaded. With several set, a file holds many systems, otherwise exactly one.
void CustomSystemsDatabase::LoadJsonFiles(const std::string &folder, bool recurse, bool several)
{
	std::vector<std::string> files;
	try {
		FileSystem::FileEnumerator e = recurse ? FileSystem::gameDataFiles.RecursiveEnumerate(folder, 0) : FileSystem::gameDataFiles.Enumerate(folder, 0);
		for (; !e.Finished(); e.Next()) {
			const std::string &path = e.Current().GetPath();
			if (path.size() > 4 && EndsWithNoCase(path, ".json"))
				files.push_back(path);
		}
	} catch (const std::exception &e) {
		Log::Warning("could not list custom systems in '{}': {}\n", folder, e.what());
	}
	for (const std::string &path : files) {
		const Json doc = JsonUtils::LoadJsonDataFile(path);
		if (several)
			LoadSystemsFromJSON(path, doc);
		else
			LoadSystemFromJSON(path, doc);
	}
}

void CustomSystemsDatabase::Load()
{
	// Scripts run first so that the JSON files read afterwards can replace their systems. The main
	// folder is then read without its subfolders; otherwise "factions" and "custom" would be read
	// twice and the files in "partial" taken as single systems.
	LoadLuaScripts();
	// Later files replace earlier systems of the same name: a JSON file one made by a script, and
	// a file in "custom" one in "factions".
	LoadJsonFiles(m_folder, false, false);
	for (const char *sub : { "factions", "custom" })
		LoadJsonFiles(FileSystem::JoinPathBelow(m_folder, sub), true, false);
	LoadJsonFiles(FileSystem::JoinPathBelow(m_folder, "partial"), true, true);
}

// Writes the keys that ReadSystemFromJSON reads. Links between bodies are written as bodyIndex
// values, which the reader takes as positions in "bodies", so m_bodies must be in bodyIndex order
// for the tree to come back the same.
void StarSystem::ExportToJson(Json &obj) const
{
	obj["name"] = m_name;
	if (!m_otherNames.empty())
		obj["otherNames"] = m_otherNames;
	Json stars = Json::array();
	for (uint32_t i = 0; i < m_numStars && i < m_stars.size(); ++i) {
		const char *n = EnumNameTable::GetString("BodyType", m_stars[i]->type);
		stars.push_back(n ? n : "GRAVPOINT");
	}
	obj["stars"] = std::move(stars);
	obj["sector"] = { m_path.sectorX, m_path.sectorY, m_path.sectorZ };
	obj["pos"] = { m_pos.x, m_pos.y, m_pos.z };
	// With the seed in the file, the reader does not derive one from name and sector.
	obj["seed"] = m_seed;
	// Any other state of exploration is written as false.
	obj["explored"] = m_explored == eEXPLORED_AT_START;
	obj["lawlessness"] = WriteFixed(m_lawlessness);
	// An invalid government leaves the key out, and the reader then takes "NONE".
	if (m_polit != GOV_INVALID) {
		const char *gov = EnumNameTable::GetString("PolitGovType", m_polit);
		if (gov)
			obj["govType"] = gov;
	}
	obj["shortDesc"] = m_shortDesc;
	obj["longDesc"] = m_longDesc;
	// The independents' stand-in is no faction of the galaxy: an independent system names none.
	if (m_faction && !m_faction->IsNoFaction())
		obj["faction"] = m_faction->name;
	if (m_rootBody)
		obj["root"] = m_rootBody->GetPath().bodyIndex;
	Json bodies = Json::array();
	for (const auto &b : m_bodies) {
		Json body = Json::object();
		b->SaveToJson(body);
		// The reader here ignores "parent" and builds the tree from "children" alone, so an edit
		// to the links has to be made there.
		if (b->GetParent())
			body["parent"] = b->GetParent()->GetPath().bodyIndex;
		if (!b->GetChildren().empty()) {
			Json children = Json::array();
			for (const SystemBody *c : b->GetChildren())
				children.push_back(c->GetPath().bodyIndex);
			body["children"] = std::move(children);
		}
		bodies.push_back(std::move(body));
	}
	obj["bodies"] = std::move(bodies);
	obj["index"] = m_path.systemIndex;
	// Written as true for every exported system, because the reader takes a missing key as false.
	obj["overrideRandom"] = true;
}
