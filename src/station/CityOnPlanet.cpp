/*
 * Loads city definitions into a shared list of flavours, then lays out, thins and draws the
 * buildings around a ground station. Each city picks one flavour and keeps a pointer into the
 * list, so the list must not change while a city exists. The constructor's steps have a fixed
 * order: Generate places buildings, the collision step picks those enabled at the current detail
 * level, and the transform step makes one matrix per enabled building. Render repeats the last two
 * when the detail level changes. The layout comes from one seeded generator, so adding or removing
 * a draw changes the choices after it.
 */
#include "station/CityOnPlanet.h"

#include "collider/CollMesh.h"
#include "core/DetailSettings.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/files/JsonFiles.h"
#include "filesystem/FileEnumerator.h"
#include "filesystem/FileSystem.h"
#include "galaxy/SystemBody.h"
#include "galaxy/SystemPath.h"
#include "graphics/Renderer.h"
#include "scenegraph/Animation.h"
#include "scenegraph/Model.h"
#include "scenegraph/ModelSkin.h"
#include "station/SpaceStation.h"
#include "world/GameContext.h"
#include "world/Planet.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

std::vector<CityOnPlanet::CityFlavourDef> CityOnPlanet::cityFlavours;
SystemPath CityOnPlanet::s_patternsPath;

namespace {

	constexpr const char *kBuildingsFolder = "configs/buildings/";

	// r × 2^-32 of one 32-bit draw.
	double Uniform(Random &rand)
	{
		return double(rand.Int32()) * (1.0 / 4294967296.0);
	}

	// A missing key gives def, while a present but unusable value throws. The limit of 3.0e38 lies
	// just under the largest float, so callers can narrow the result to float without getting
	// infinity.
	double Number(const Json &obj, const char *key, double def)
	{
		if (!obj.contains(key))
			return def;
		const Json &v = obj[key];
		if (!v.is_number())
			throw std::runtime_error(fmt::format("\"{}\" is not a number", key));
		const double d = v.get<double>();
		if (!std::isfinite(d) || std::fabs(d) > 3.0e38)
			throw std::runtime_error(fmt::format("\"{}\" is out of range", key));
		return d;
	}

	// A missing key and an empty string look the same to the caller, which then uses its own
	// fallback.
	std::string Text(const Json &obj, const char *key)
	{
		if (!obj.contains(key))
			return std::string();
		const Json &v = obj[key];
		if (!v.is_string())
			throw std::runtime_error(fmt::format("\"{}\" is not a string", key));
		return v.get<std::string>();
	}

	// The match is case-sensitive. An unknown or empty name gives NONE, whose weight is 1 at any
	// distance.
	CityOnPlanet::BuildingKind KindFromName(const std::string &name)
	{
		using K = CityOnPlanet::BuildingKind;
		if (name == "storage") return K::STORAGE;
		if (name == "industry") return K::INDUSTRY;
		if (name == "monument") return K::MONUMENT;
		if (name == "habitat") return K::HABITAT;
		if (name == "frontier") return K::FRONTIER;
		return K::NONE;
	}

	// Chance factor for a kind at d, the distance from the centre as a fraction of the city
	// radius. From centre to edge, storage goes from 0.5 to 1, industry from 0.3 to 1, monuments
	// from 0.5 to 0, habitats from 1 to 0.2 and frontier buildings from 0 to 1.5.
	float KindWeight(CityOnPlanet::BuildingKind kind, float d)
	{
		using K = CityOnPlanet::BuildingKind;
		switch (kind) {
		case K::STORAGE: return 0.5f * d + 0.5f;
		case K::INDUSTRY: return 0.7f * d + 0.3f;
		case K::MONUMENT: return (1.0f - d) / 2.0f;
		case K::HABITAT: return 1.0f - 0.8f * d;
		case K::FRONTIER: return 1.5f * d * d;
		case K::NONE: break;
		}
		return 1.0f;
	}

	// The four quarter turns of the station's axes about its y axis.
	struct Orientations {
		// Turn k keeps y and rotates x and z by k × 90 degrees: turn 1 maps x to the old z and z
		// to the old -x. CityBuilding::rotation is an index into this array.
		matrix3x3d m[4];
		explicit Orientations(const matrix3x3d &station)
		{
			const vector3d x = station.VectorX(), y = station.VectorY(), z = station.VectorZ();
			for (int k = 0; k < 4; ++k) {
				const float a = float(k) * float(M_PI / 2.0);
				const double c = double(std::cos(a)), s = double(std::sin(a));
				m[k] = matrix3x3d::FromVectors(x * c + z * s, y, z * c - x * s);
			}
		}
	};

	// A building is enabled when its index has no bit in common with the mask. Level 0 gives 15,
	// which keeps one building in sixteen; level 3 gives 1, which keeps every second one; level 4
	// and up gives 0, which keeps them all. A negative level counts as 0.
	int32_t DetailMask(int32_t level)
	{
		switch (level) {
		case 0: return 15;
		case 1: return 7;
		case 2: return 3;
		case 3: return 1;
		default: return level < 0 ? 15 : 0;
		}
	}

} // namespace

// ---- Definitions ----

void CityOnPlanet::Init()
{
	// Starting from an empty list keeps a repeated Init from adding each flavour twice.
	cityFlavours.clear();
	for (FileSystem::FileEnumerator files(FileSystem::gameDataFiles, kBuildingsFolder, 0); !files.Finished(); files.Next()) {
		const FileSystem::FileInfo &info = files.Current();
		const std::string name = info.GetName();
		if (name.size() <= 4 || !EndsWithNoCase(name, ".json"))
			continue;
		// The catch sits inside the loop, so a definition that throws costs only its own file and
		// the rest are still read.
		try {
			LoadCityFlavour(info.GetPath());
		} catch (const std::exception &e) {
			Log::Warning("CityOnPlanet: failed to parse city definition '{}': {}", info.GetPath(), e.what());
		}
	}
	if (cityFlavours.empty())
		Log::Error("CityOnPlanet: failed to load any city definitions, no cities will be generated!");
}

void CityOnPlanet::Uninit()
{
	cityFlavours.clear();
}

// Errors have three reaches. A wrong overall shape is logged and ends this file; a bad size class
// throws to Init, which drops the whole file; a bad building is caught here and drops only itself.
// The flavour joins the list at the very end, so a half-read one is never visible.
void CityOnPlanet::LoadCityFlavour(const std::string &path)
{
	const Json data = JsonUtils::LoadJsonDataFile(path);
	if (!data.is_object()) {
		Log::Info("CityOnPlanet: Could not load city definition file '{}' as a valid JSON file.", path);
		return;
	}
	Log::Info("Loading city definition file '{}'", path);
	if (!data.contains("size") || !data["size"].is_array()) {
		Log::Warning("\tMissing city size definition array! Should be \"size\": [ ... ]");
		return;
	}
	if (!data.contains("buildings") || !data["buildings"].is_object()) {
		Log::Warning("\tMissing city buildings object! Should be \"buildings\": {{ ... }}");
		return;
	}

	CityFlavourDef flavour;
	flavour.file = path;
	const Json &sizes = data["size"];
	for (size_t i = 0; i < sizes.size(); ++i) {
		const Json &el = sizes[i];
		if (!el.is_object())
			throw std::runtime_error(fmt::format("size definition {} is not an object", i + 1));
		CitySizeDef def;
		def.population = Number(el, "population", 0.0);
		def.baseSize = float(Number(el, "baseSize", 0.0));
		def.atmoSize = float(Number(el, "atmoSize", 0.0));
		def.randomSize = float(Number(el, "randomSize", 0.0));
		def.density = float(Number(el, "density", 1.0));
		// The radius a class can reach sizes the city's grid: a negative one has no grid at all,
		// a huge one a grid of millions of cells.
		const double least = double(def.baseSize) + std::min(0.0, double(def.atmoSize)) + std::min(0.0, double(def.randomSize));
		// least adds only the negative terms and most only the positive ones, so they bracket the
		// radius for an oxidising share and a random draw between 0 and 1. With base 1000, atmo
		// -200 and random 500 the range is 800 to 1500 m.
		const double most = double(def.baseSize) + std::max(0.0, double(def.atmoSize)) + std::max(0.0, double(def.randomSize));
		if (least < 0.0 || most > kMaxCityRadius)
			throw std::runtime_error(fmt::format("size definition {} reaches a city radius of {} to {} m; it must stay "
												 "within 0 to {} m",
				i + 1, least, most, kMaxCityRadius));
		if (!flavour.sizes.empty() && flavour.sizes.back().population < def.population)
			Log::Warning("\tSize definition {} has higher population threshold than previous ({}b vs. {}b).\nSize "
						 "defs should be in descending order.",
				i + 1, def.population, flavour.sizes.back().population);
		flavour.sizes.push_back(def);
	}
	// The constructor's search for a size class depends on this descending order, so a file in the
	// wrong order is only warned about. Classes with equal thresholds keep their file order.
	std::stable_sort(flavour.sizes.begin(), flavour.sizes.end(),
		[](const CitySizeDef &a, const CitySizeDef &b) { return a.population > b.population; });
	Log::Verbose("\tLoaded {} city size definitions", flavour.sizes.size());

	const Json &buildings = data["buildings"];
	int n = 0;
	for (auto it = buildings.begin(); it != buildings.end(); ++it) {
		// Counts from 1 and includes entries that fail, so the number in a warning is the entry's
		// place in the iteration.
		++n;
		try {
			flavour.buildings.push_back(LoadBuildingType(it.key(), it.value()));
		} catch (const std::exception &e) {
			Log::Warning("Couldn't parse building def {}; error: {}", n, e.what());
		}
	}
	Log::Verbose("\tLoaded {} building definitions", n);

	// A city needs a size to be laid out and buildings to choose from.
	if (flavour.sizes.empty()) {
		Log::Warning("CityOnPlanet: city definition '{}' has no size definitions; it is not used", path);
		return;
	}
	if (flavour.buildings.empty()) {
		Log::Warning("CityOnPlanet: city definition '{}' has no usable buildings; it is not used", path);
		return;
	}
	cityFlavours.push_back(std::move(flavour));
	Log::Info("\tCreated city definition flavour #{}", cityFlavours.size());
}

// Turns one entry of the "buildings" object into a definition, or throws when the model, its
// collision mesh or its footprint is unusable. The key doubles as the model name when "model" is
// absent or empty.
CityOnPlanet::BuildingDef CityOnPlanet::LoadBuildingType(const std::string &key, const Json &value)
{
	if (!value.is_object())
		throw std::runtime_error(fmt::format("building '{}' is not an object", key));
	BuildingDef def;
	std::string modelName = Text(value, "model");
	if (modelName.empty())
		modelName = key;
	def.model = GameContext::Get().FindModel(modelName, true);
	if (!def.model)
		throw std::runtime_error(fmt::format("building '{}': no model '{}'", key, modelName));
	// The model is shared, so a mesh that an earlier definition had made for it is reused.
	if (!def.model->HasCollisionMesh())
		def.model->CreateCollisionMesh();
	RefCountedPtr<CollMesh> mesh = def.model->GetCollisionMesh();
	if (!mesh || !mesh->GetGeomTree())
		throw std::runtime_error(fmt::format("building '{}': model '{}' has no collision mesh", key, modelName));

	// Footprint in cells; a building covers at least the cell it stands on, so that nothing
	// else is placed on top of it.
	const Aabb &box = mesh->GetAabb();
	// Sides are rounded up to whole cells: a model 120 m wide takes ceil(120 / 50) = 3. sizeY
	// comes from the model's z extent, since the grid lies flat. A box with no extent along an
	// axis gives 0, which is refused below unless the definition sets that side.
	double sx = box.IsEmpty() ? 1.0 : std::ceil((box.max.x - box.min.x) / kCellSize);
	double sy = box.IsEmpty() ? 1.0 : std::ceil((box.max.z - box.min.z) / kCellSize);
	// An explicit size replaces the measured one. It is held as a double until the range checks
	// are done, so a huge integer cannot wrap into a small footprint.
	if (value.contains("size-x")) {
		if (!value["size-x"].is_number_integer())
			throw std::runtime_error(fmt::format("building '{}': \"size-x\" is not an integer", key));
		sx = double(value["size-x"].get<int64_t>());
	}
	if (value.contains("size-y")) {
		if (!value["size-y"].is_number_integer())
			throw std::runtime_error(fmt::format("building '{}': \"size-y\" is not an integer", key));
		sy = double(value["size-y"].get<int64_t>());
	}
	if (sx < 1.0 || sy < 1.0)
		throw std::runtime_error(fmt::format("building '{}': footprint {}x{} cells; each side must be 1 or more", key, sx, sy));
	if (sx > kMaxBuildingCells || sy > kMaxBuildingCells) {
		Log::Warning("\tCity building {} has {}x{}c footprint (at {} m/c), will be truncated to {}x{}c.", key, sx, sy,
			kCellSize, kMaxBuildingCells, kMaxBuildingCells);
		sx = std::min(sx, double(kMaxBuildingCells));
		sy = std::min(sy, double(kMaxBuildingCells));
	}
	// Both sides are between 1 and 32 here, so they fit a byte.
	def.sizeX = uint8_t(sx);
	def.sizeY = uint8_t(sy);
	def.airlessRarity = float(Number(value, "airless-rarity", 1.0));
	def.atmoRarity = float(Number(value, "atmo-rarity", 1.0));
	def.kind = KindFromName(Text(value, "kind"));

	const std::string idle = Text(value, "idle");
	// A named animation that does not exist is worth a warning. Without a name, the model's "idle"
	// animation is used if there is one, and its absence is silent.
	if (!idle.empty()) {
		def.idleAnimation = def.model->FindAnimationByName(idle);
		if (!def.idleAnimation)
			Log::Warning("\tIdle animation {} specified for building {} not found!", idle, key);
	} else {
		def.idleAnimation = def.model->FindAnimationByName("idle");
	}
	Log::Verbose("\tLoaded city building {} ({}x{}c, atm: {}, arl: {}, kind: {}, idleAnim: {})", key, def.sizeX,
		def.sizeY, def.atmoRarity, def.airlessRarity, int(def.kind), def.idleAnimation != nullptr);
	return def;
}

// The generator is seeded from the system's coordinates, so the same system gives the same colours
// as long as the flavours and their order are the same. It works on the loaded definitions, so it
// has an effect only after Init.
void CityOnPlanet::SetCityModelPatterns(const SystemPath &path)
{
	s_patternsPath = path;
	const uint32_t seeds[5] = { uint32_t(path.systemIndex), uint32_t(path.sectorX), uint32_t(path.sectorY),
		uint32_t(path.sectorZ), 0xabcd1234u };
	Random rand(seeds, 5);
	SceneGraph::ModelSkin skin;
	for (CityFlavourDef &flavour : cityFlavours) {
		for (BuildingDef &def : flavour.buildings) {
			SceneGraph::Model *m = def.model;
			if (!m || !m->SupportsPatterns())
				continue;
			skin.SetRandomColors(rand);
			skin.Apply(m);
			// Drawn before the pattern count is looked at, so a model without patterns uses up the
			// same draw and the models after it are unaffected.
			const uint32_t r = rand.Int32();
			if (m->GetNumPatterns() > 0)
				m->SetPattern(r % m->GetNumPatterns());
		}
	}
}

// ---- A city ----

CityOnPlanet::CityOnPlanet(Planet *planet, SpaceStation *station, uint32_t seed) :
	m_sbody(planet->GetSystemBody()),
	m_planet(planet),
	m_frameId(planet->GetFrame()),
	m_rand(seed)
{
	// Without flavours the city stays empty: m_flavour remains null, which Render checks before
	// anything else.
	if (cityFlavours.empty())
		return;
	m_flavour = &cityFlavours[m_rand.Int32() % cityFlavours.size()];

	const double population = m_sbody ? m_sbody->population.ToDouble() : 0.0;
	const CitySizeDef *sizeDef = &m_flavour->sizes.front();
	// Walks from the smallest threshold up and takes the first that is not below the population.
	// With thresholds 5, 1 and 0.1 and a population of 0.5, 0.1 is too small and 1 is taken. A
	// population above every threshold keeps the largest class, set beforehand.
	for (size_t i = m_flavour->sizes.size(); i-- > 0;) {
		if (!(m_flavour->sizes[i].population < population)) {
			sizeDef = &m_flavour->sizes[i];
			break;
		}
	}
	const double oxidising = m_sbody ? m_sbody->atmosOxidizing.ToDouble() : 0.0;
	// For example, base 1000, atmo 500 with an oxidising share of 0.2, and random 400 with a draw
	// of 0.5 give 1000 + 100 + 200 = 1300 m.
	m_size = double(sizeDef->baseSize) + double(sizeDef->atmoSize) * oxidising + double(sizeDef->randomSize) * Uniform(m_rand);
	m_buildingDensity = 0.8 * double(sizeDef->density);

	// The order matters: the second call filters the buildings made by the first, and the third
	// builds matrices for the indices the second has enabled.
	Generate(station);
	AddStaticGeomsToCollisionSpace();
	SetupInstanceTransforms(station->GetOrient());
}

CityOnPlanet::~CityOnPlanet()
{
	// The frame was given raw pointers to the collision objects, so they must be taken out before
	// m_buildings frees them. If the frame no longer exists there is nothing to take them from.
	if (Frame *f = Frame::GetFrame(m_frameId))
		for (CityBuilding &b : m_buildings)
			f->RemoveStaticGeom(b.geom.get());
}

// The grid holds one bit per cell: column 10 is bit 2 of byte 1 in its row. There is no bounds
// check here, in Mark or in AreaFree, so callers must keep to the grid.
bool CityOnPlanet::Marked(uint32_t col, uint32_t row) const
{
	return (m_grid[size_t(row) * m_gridRowBytes + (col >> 3)] >> (col & 7)) & 1;
}

void CityOnPlanet::Mark(uint32_t col, uint32_t row)
{
	m_grid[size_t(row) * m_gridRowBytes + (col >> 3)] |= uint8_t(1u << (col & 7));
}

bool CityOnPlanet::AreaFree(uint32_t col, uint32_t row, uint32_t w, uint32_t h) const
{
	for (uint32_t r = row; r < row + h; ++r)
		for (uint32_t c = col; c < col + w; ++c)
			if (Marked(c, r))
				return false;
	return true;
}

// Fills m_buildings in one pass over a square grid centred on the station. A cell gets a building
// if it lies inside the radius, is free, passes a density draw that favours the centre, and its
// last type roll fits. Positions then drop onto the terrain, and sites below sea level are given
// up.
void CityOnPlanet::Generate(SpaceStation *station)
{
	const auto start = std::chrono::steady_clock::now();

	// The station's own footprint, in cells.
	uint8_t cx = 0, cz = 0;
	if (RefCountedPtr<CollMesh> mesh = station->GetCollMesh()) {
		const Aabb &box = mesh->GetAabb();
		if (!box.IsEmpty()) {
			cx = uint8_t(std::clamp(std::ceil((box.max.x - box.min.x) / kCellSize), 0.0, 255.0));
			cz = uint8_t(std::clamp(std::ceil((box.max.z - box.min.z) / kCellSize), 0.0, 255.0));
		}
	}
	const uint32_t hx = (cx >> 1) & 127, hz = (cz >> 1) & 127;
	// The radius grows by half the station's longer side, so a large station does not eat up the
	// city. A station 6 cells wide has hx = 3 and turns 1000 m into 1150 m.
	m_size = std::max(0.0, m_size) + kCellSize * double(std::max(hx, hz));

	// Half the grid's side in whole cells: 1150 / 50 = 23, so the grid is 46 by 46.
	const uint32_t h = uint32_t(m_size / kCellSize);
	m_gridSize = 2 * h;
	// Bits are rounded up to bytes and then to a multiple of 8 bytes: 46 columns need 6 bytes and
	// get 8.
	m_gridRowBytes = ((m_gridSize + 7) / 8 + 7) & ~7u;
	m_gridBytes = m_gridRowBytes * m_gridSize;
	m_grid.assign(m_gridBytes, 0);

	const std::string stationName = station->GetSystemBody() ? station->GetSystemBody()->name : station->GetLabel();
	Log::Verbose("Generating City for spacestation {}", stationName);
	Log::Verbose("\tpopulation: {0} size {1}x{1}c (radius {2})", m_sbody ? m_sbody->population.ToDouble() : 0.0,
		m_gridSize, m_size);

	const matrix3x3d &orient = station->GetOrient();
	m_stationOrient = orient;
	const vector3d X = orient.VectorX(), Z = orient.VectorZ();
	const vector3d S = station->GetPosition();
	// The point that cell (0, 0) stands for. Adding 50 m per column and row puts cell (h, h) 25 m
	// short of the station along both axes.
	const vector3d origin = S - (double(h) + 0.5) * kCellSize * (X + Z);

	// These values are unsigned, so h is compared with hx and hz before the subtractions, which
	// would otherwise wrap. With h = 23, hx = 3 and cx = 6, columns 20 to 25 are reserved. A
	// footprint that does not fit the grid reserves nothing.
	if (h >= hx && h >= hz && h - hx + cx <= m_gridSize && h - hz + cz <= m_gridSize) {
		for (uint32_t r = h - hz; r < h - hz + cz; ++r)
			for (uint32_t c = h - hx; c < h - hx + cx; ++c)
				Mark(c, r);
	}
	Log::Verbose("\tCityOnPlanet: Station {} placed at grid {}:{} with extents {}x{}", station->GetModelName(),
		int64_t(h) - int64_t(hx), int64_t(h) - int64_t(hz), cx, cz);

	const Orientations orients(orient);
	const bool atmosphere = m_sbody && m_sbody->HasAtmosphere();
	const bool wet = m_sbody && m_sbody->volatileLiquid.ToDouble() > 0.1;
	const double seaLevel = m_sbody ? m_sbody->GetRadius() : 0.0;
	const std::vector<BuildingDef> &defs = m_flavour->buildings;
	const uint32_t numTypes = uint32_t(defs.size());

	uint32_t skipped = 0, discarded = 0, occupied = 0, underwater = 0, rolls = 0;
	const double size2 = m_size * m_size;
	for (uint32_t r = 0; r < m_gridSize; ++r) {
		for (uint32_t c = 0; c < m_gridSize; ++c) {
			// The same offsets that origin produces, with the sign reversed, which the squares
			// below cancel: column 0 with h = 23 is 23.5 × 50 = 1175 m from the centre.
			const double dz = (double(h) - double(r) + 0.5) * kCellSize;
			const double dx = (double(h) - double(c) + 0.5) * kCellSize;
			const double dist2 = dx * dx + dz * dz;
			if (dist2 >= size2) {
				++skipped;
				continue;
			}
			// Cells outside the radius or already taken leave the loop before any draw, so they do
			// not advance the generator.
			if (Marked(c, r)) {
				++occupied;
				continue;
			}
			const double d = std::sqrt(dist2) / m_size;
			const double n = m_rand.Normal();
			// With a density of 0.8 and a draw of 0.5 the cell survives only up to d = 0.4. Large
			// draws are rarer, so buildings thin out towards the edge.
			if (d > std::fabs(n) * m_buildingDensity) {
				++discarded;
				continue;
			}

			// Eight rolls; only the last decides (the earlier ones only spend draws).
			uint32_t type = 0;
			bool passed = false;
			for (int roll = 0; roll < 8; ++roll) {
				type = m_rand.Int32() % numTypes;
				const BuildingDef &def = defs[type];
				passed = false;
				// The footprint extends from this cell towards higher columns and rows. The bounds
				// are tested first because AreaFree reads the grid unchecked. A type that does not
				// fit fails this roll without a weight draw.
				if (c + def.sizeX > m_gridSize || r + def.sizeY > m_gridSize || !AreaFree(c, r, def.sizeX, def.sizeY))
					continue;
				// With a rarity of 0.5, a habitat at d = 0.5 weighs 0.5 × 0.6 = 0.3 and passes
				// about three times in ten. A weight of 1 or more passes without a draw.
				const float weight = (atmosphere ? def.atmoRarity : def.airlessRarity) * KindWeight(def.kind, float(d));
				if (weight < 1.0f && Uniform(m_rand) > double(weight)) {
					++rolls;
					continue;
				}
				passed = true;
			}
			if (!passed) {
				++discarded;
				continue;
			}

			const BuildingDef &def = defs[type];
			// The cells are taken before the sea level test, so a site given up as underwater
			// stays reserved for later cells.
			for (uint32_t rr = r; rr < r + def.sizeY; ++rr)
				for (uint32_t cc = c; cc < c + def.sizeX; ++cc)
					Mark(cc, rr);
			const uint32_t rotation = m_rand.Int32() & 3;
			// Uses the footprint's middle cell, with halves rounded down: a width of 3 starting at
			// column c gives c + 1. Normalizing treats the frame's origin as the planet's centre,
			// and the terrain height then replaces the length.
			const vector3d at = origin + kCellSize * double(c + def.sizeX / 2) * X + kCellSize * double(r + def.sizeY / 2) * Z;
			const vector3d dir = at.Normalized();
			const double height = m_planet->GetTerrainHeight(dir);
			if (wet && seaLevel > height) {
				++underwater;
				continue;
			}
			const vector3d pos = dir * height;
			RefCountedPtr<CollMesh> mesh = def.model->GetCollisionMesh();
			CityBuilding b;
			b.geom = std::make_unique<CollisionObject>(mesh->GetGeomTree(), matrix4x4d(orients.m[rotation]), pos,
				static_cast<Body *>(m_planet));
			// Relative to the station the numbers stay small enough for float. Measured from the
			// centre of an Earth-sized planet, neighbouring float values would be about half a
			// metre apart.
			b.pos = vector3f(pos - S);
			b.clipRadius = float(mesh->GetRadius());
			b.typeIndex = type;
			b.rotation = rotation;
			m_buildings.push_back(std::move(b));
		}
	}

	const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
	Log::Verbose("\tCityOnPlanet: generated {} buildings in {}ms ( {} skipped, {} discarded, {} occupied, {} underwater, "
				 "{} avg rolls / building )",
		m_buildings.size(), ms, skipped, discarded, occupied, underwater,
		m_buildings.empty() ? 0.0 : double(rolls) / double(m_buildings.size()));

	vector3d lo(0.0), hi(0.0);
	m_clipRadius = 0.1f;
	for (size_t i = 0; i < m_buildings.size(); ++i) {
		const vector3d p(m_buildings[i].pos);
		// The first building starts the box; otherwise the zero start values would always pull the
		// station's position into it.
		if (i == 0)
			lo = hi = p;
		lo = vector3d(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
		hi = vector3d(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
		m_clipRadius = std::max(m_clipRadius, float(p.Length()));
	}
	m_centre = (lo + hi) * 0.5;
	Log::Verbose("\tCityOnPlanet: generated AABB for city in {}ms",
		std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
	// The grid serves only the placement, so its memory is released. m_gridSize stays for
	// GetGridSize, but the cell helpers must not be called after this.
	m_grid.clear();
	m_grid.shrink_to_fit();
	m_gridRowBytes = 0;
	m_gridBytes = 0;
}

// Rebuilds the enabled list, the counts per type and the frame's set of collision objects from the
// detail level. At level 2 the mask is 3, so buildings 0, 4, 8 and so on are enabled. The level is
// recorded so that Render can notice a change.
void CityOnPlanet::AddStaticGeomsToCollisionSpace()
{
	const int32_t level = DetailSettings::Process().cities;
	const int32_t mask = DetailMask(level);
	Frame *f = Frame::GetFrame(m_frameId);
	m_enabledBuildings.clear();
	m_buildingCounts.assign(m_flavour ? m_flavour->buildings.size() : 0, 0);
	for (uint32_t i = 0; i < m_buildings.size(); ++i) {
		if ((int32_t(i) & mask) != 0)
			continue;
		if (f)
			f->AddStaticGeom(m_buildings[i].geom.get());
		m_enabledBuildings.push_back(i);
		++m_buildingCounts[m_buildings[i].typeIndex];
	}
	m_detailLevel = level;
}

// Goes through all buildings, not just the enabled ones. It leaves the enabled list empty, so the
// adding step and the transform step must follow before drawing.
void CityOnPlanet::RemoveStaticGeomsFromCollisionSpace()
{
	if (Frame *f = Frame::GetFrame(m_frameId))
		for (CityBuilding &b : m_buildings)
			f->RemoveStaticGeom(b.geom.get());
	m_enabledBuildings.clear();
}

// Entry k belongs to m_enabledBuildings[k], and Render reads both lists with the same index, so
// this must run after each change of the enabled list.
void CityOnPlanet::SetupInstanceTransforms(const matrix3x3d &stationOrient)
{
	const Orientations orients(stationOrient);
	m_instanceTransforms.clear();
	m_instanceTransforms.reserve(m_enabledBuildings.size());
	for (uint32_t i : m_enabledBuildings) {
		const CityBuilding &b = m_buildings[i];
		matrix4x4f m(matrix3x3f(orients.m[b.rotation]));
		m.SetTranslate(b.pos);
		m_instanceTransforms.push_back(m);
	}
}

void CityOnPlanet::Render(Graphics::Renderer *r, const Graphics::Frustum &cameraFrustum, const matrix4x4d &projection,
	const SpaceStation *station, const vector3d &viewCoords, const matrix4x4d &viewTransform)
{
	// Reset before the early returns, so a city that is not drawn reports 0.
	m_lastDrawn = 0;
	if (!m_flavour)
		return;
	const vector3d stationPos = station->GetInterpPosition();
	if (!cameraFrustum.TestPoint(viewTransform * (stationPos + m_centre), double(m_clipRadius)))
		return;

	const matrix4x4d modelView = viewTransform * matrix4x4d::Translation(stationPos);
	// Including the station's offset in the matrix puts the planes in the same station-relative
	// coordinates as b.pos, so no building has to be transformed for its test.
	const Graphics::Frustumf frustum(matrix4x4f(projection * modelView));

	// This comes after the test of the whole city, so a new detail setting takes effect at the
	// next draw in which the city is in view.
	if (DetailSettings::Process().cities != m_detailLevel) {
		RemoveStaticGeomsFromCollisionSpace();
		AddStaticGeomsToCollisionSpace();
		SetupInstanceTransforms(m_stationOrient);
	}

	const double rate = GameContext::GetTimeAccelRate(GameContext::Get().GetTimeAccel());
	for (const BuildingDef &def : m_flavour->buildings) {
		SceneGraph::Animation *anim = def.idleAnimation;
		if (!anim || !(anim->GetDuration() > 0.0))
			continue;
		// Each draw counts as 1/60 s times the time acceleration. At a rate of 10 and a duration
		// of 5 s, progress grows by about 0.033; the floor below wraps 1.2 to 0.2. The animation
		// belongs to the shared definition, not to this city.
		double progress = anim->GetProgress() + (rate * (1.0 / 60.0)) / anim->GetDuration();
		progress -= std::floor(progress);
		anim->SetProgress(progress);
		anim->Interpolate();
	}

	std::vector<std::vector<matrix4x4f>> lists(m_flavour->buildings.size());
	for (size_t t = 0; t < lists.size(); ++t)
		lists[t].reserve(m_buildingCounts[t]);
	for (size_t k = 0; k < m_enabledBuildings.size(); ++k) {
		const CityBuilding &b = m_buildings[m_enabledBuildings[k]];
		bool inside = true;
		// A building is dropped once its bounding sphere lies wholly behind one plane; one that
		// straddles a plane is kept.
		for (int p = 0; p < 6 && inside; ++p)
			inside = frustum.GetPlane(p).DistanceTo(b.pos) + b.clipRadius >= 0.0f;
		if (inside)
			lists[b.typeIndex].push_back(m_instanceTransforms[k]);
	}
	const matrix4x4f mv(modelView);
	for (size_t t = 0; t < lists.size(); ++t) {
		if (lists[t].empty())
			continue;
		// One instanced call draws all visible buildings of a type, which is why the matrices were
		// sorted by type.
		m_flavour->buildings[t].model->Render(mv, lists[t]);
		m_lastDrawn += uint32_t(lists[t].size());
	}
	r->GetStats().AddToStatCount(Graphics::Stats::STAT_BUILDINGS, m_lastDrawn);
	r->GetStats().AddToStatCount(Graphics::Stats::STAT_CITIES, 1);
}
