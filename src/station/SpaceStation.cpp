/*
 * Loads the station types, and creates, saves, restores, steps and draws the stations built from
 * them. Init must succeed first, because it fills the type lists and registers the two ways a
 * station is made: from a system body or from a saved game. Both constructors end in InitStation,
 * which picks the type and fills whatever a save did not supply. After a load, PostLoadFixup turns
 * saved ship indices into pointers. A bay counts as occupied exactly when its ship pointer is set,
 * and the docking, light and save code share that rule.
 */
#include "station/SpaceStation.h"

#include "core/JsonForms.h"
#include "core/Log.h"
#include "core/Random.h"
#include "core/SavedGameCorruptException.h"
#include "core/StringUtils.h"
#include "filesystem/FileEnumerator.h"
#include "filesystem/FileSystem.h"
#include "galaxy/SystemBody.h"
#include "graphics/Frustum.h"
#include "graphics/Renderer.h"
#include "scenegraph/Animation.h"
#include "scenegraph/Model.h"
#include "scenegraph/ModelSkin.h"
#include "scenegraph/NavLights.h"
#include "station/CityOnPlanet.h"
#include "world/Frame.h"
#include "world/GameContext.h"
#include "world/Planet.h"
#include "world/SaveHelpers.h"
#include "world/Space.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace {

	// Set by a completed Init and cleared by Uninit, so the pair can be run again.
	bool &InitDone()
	{
		static bool done = false;
		return done;
	}

	// Each axis (x, y, z) of the orientation turned about the frame's y axis by the angle.
	matrix3x3d TurnAboutY(const matrix3x3d &m, double angle)
	{
		// Elements col, 3 + col and 6 + col are the x, y and z of one axis. For a quarter turn c
		// is 0 and s is 1, so the axis (1, 0, 0) becomes (0, 0, -1).
		const double c = std::cos(angle), s = std::sin(angle);
		matrix3x3d out = m;
		for (int col = 0; col < 3; ++col) {
			const vector3d v = m.Column(col);
			out[col] = c * v.x + s * v.z;
			out[3 + col] = v.y;
			out[6 + col] = c * v.z - s * v.x;
		}
		return out;
	}

	void ReadStationTypes()
	{
		for (FileSystem::FileEnumerator files(FileSystem::gameDataFiles, "stations", 0); !files.Finished(); files.Next()) {
			const FileSystem::FileInfo &info = files.Current();
			const std::string name = info.GetName();
			// A file named ".json" alone would be a type without an id.
			if (name.size() <= 5 || !EndsWithNoCase(name, ".json"))
				continue;
			// The id is the file name without its five-character extension, and is what a system
			// body's spaceStationType is matched against.
			const std::string id = name.substr(0, name.size() - 5);
			SpaceStationType type(id, info.GetPath());
			auto inserted = SpaceStationType::types.emplace(id, std::move(type));
			// The lists point at the entry held in types, not at the local that was moved from, so
			// types must outlive both lists.
			const SpaceStationType &held = inserted.first->second;
			// Such a type stays in types, where it can be found by name, but is left out of the
			// lists for random choice.
			if (held.customOnly)
				continue;
			if (held.dockMethod == SpaceStationType::DockMethod::SURFACE)
				SpaceStationType::surfaceTypes.push_back(&held);
			else
				SpaceStationType::orbitalTypes.push_back(&held);
		}
	}

} // namespace

// Either completes or leaves no types behind: on a load error all three containers are emptied and
// the error is passed on. A call after a success does nothing.
void SpaceStation::Init()
{
	if (InitDone())
		return;
	try {
		ReadStationTypes();
		// A starport of either kind picks a random type of its kind: with none to pick from,
		// the first such system could only crash.
		for (const bool surface : { true, false }) {
			if (!(surface ? SpaceStationType::surfaceTypes : SpaceStationType::orbitalTypes).empty())
				continue;
			const std::string message = fmt::format("stations: no {} station type (one not \"custom_only\") is defined",
				surface ? "surface" : "orbital");
			Log::Info("{}", message);
			throw StationTypeLoadError(message);
		}
	} catch (const StationTypeLoadError &) {
		// The reason is logged where it was found; the start-up step that called reports it.
		SpaceStationType::surfaceTypes.clear();
		SpaceStationType::orbitalTypes.clear();
		SpaceStationType::types.clear();
		throw;
	}
	// The loader and the factory are registered only once both kinds of type exist, since a
	// station cannot be built without one. The flag is set last, so a failed Init can be tried
	// again.
	Body::RegisterLoader(PhysicsObjectType::SPACESTATION,
		[](const Json &obj, Space *space) -> Body * { return new SpaceStation(obj, space); });
	Space::stationFactory.Fill("SpaceStation::Init", [](SystemBody *sbody) -> Body * { return new SpaceStation(sbody); });
	InitDone() = true;
}

// The creators go first, so no station can be requested while the types are being cleared. The
// lists are emptied before types because they point into it. Existing stations use their type
// through m_type and must be gone by now.
void SpaceStation::Uninit()
{
	Space::stationFactory.Clear();
	Body::UnregisterLoader(PhysicsObjectType::SPACESTATION);
	SpaceStationType::surfaceTypes.clear();
	SpaceStationType::orbitalTypes.clear();
	SpaceStationType::types.clear();
	InitDone() = false;
}

SpaceStation::SpaceStation(const SystemBody *sbody) :
	m_sbody(sbody)
{
	InitStation();
}

// Restores the bays, ports, system body and door state before calling InitStation, which keeps
// what it finds and fills in the rest. Malformed data throws SavedGameCorruptException. The ships
// stay as indices until PostLoadFixup.
SpaceStation::SpaceStation(const Json &jsonObj, Space *space) :
	ModelBody(jsonObj, space)
{
	using namespace WorldSave;
	if (SceneGraph::Model *m = GetModel())
		m->SetLabel(GetLabel());
	m_oldAngDisplacement = 0.0;

	const std::string what = "space station";
	const Json &obj = GetObject(jsonObj, "space_station", what);
	const Json &docking = Member(obj, "ship_docking", what);
	if (!docking.is_array())
		throw SavedGameCorruptException("space station: \"ship_docking\" is not an array");
	for (size_t i = 0; i < docking.size(); ++i) {
		const Json &el = docking[i];
		const std::string bay = "space station bay " + std::to_string(i);
		if (!el.is_object())
			throw SavedGameCorruptException(bay + " is not an object");
		ShipDocking sd;
		if (el.contains("index_for_body"))
			sd.shipIndex = uint32_t(GetUnsigned(el, "index_for_body", bay, UINT32_MAX));
		if (el.contains("stage")) {
			const Json &stage = el["stage"];
			if (!stage.is_number_integer())
				throw SavedGameCorruptException(bay + ": \"stage\" is not an integer");
			const int64_t s = stage.get<int64_t>();
			// The range is checked on the 64-bit value, so a large number cannot wrap into a valid
			// stage when it is narrowed.
			if (s < int64_t(DockStage::NONE) || s > int64_t(DockStage::APPROACH2))
				throw SavedGameCorruptException(bay + ": \"stage\" " + std::to_string(s) + " is no docking stage");
			sd.stage = DockStage(int32_t(s));
		}
		if (el.contains("stage_pos"))
			sd.stagePos = GetNumber(el, "stage_pos", bay);
		try {
			if (el.contains("from_pos"))
				JsonUtils::JsonToVector(sd.fromPos, el["from_pos"]);
			if (el.contains("from_rot") && !el["from_rot"].is_null())
				JsonUtils::JsonToQuaternion(sd.fromRot, el["from_rot"]);
		} catch (const Json::exception &e) {
			throw SavedGameCorruptException(bay + ": " + e.what());
		}
		m_shipDocking.push_back(sd);
	}

	const Json &ports = Member(obj, "ports", what);
	if (!ports.is_array())
		throw SavedGameCorruptException("space station: \"ports\" is not an array");
	// Only the in-use flag is saved; InitStation copies the rest from the type. A malformed entry
	// still adds a port that is not in use, because the number of entries decides whether the
	// flags are kept.
	for (const Json &el : ports) {
		SpaceStationType::Port port;
		if (el.is_object() && el.contains("in_use") && el["in_use"].is_boolean())
			port.inUse = el["in_use"].get<bool>();
		m_ports.push_back(std::move(port));
	}

	const uint64_t sbodyIndex = GetUnsigned(obj, "index_for_system_body", what, UINT32_MAX);
	// Must be resolved before InitStation, which reads the body's seed, type and name.
	m_sbody = space->GetSystemBodyByIndex(uint32_t(sbodyIndex));
	if (!m_sbody)
		throw SavedGameCorruptException("space station: \"index_for_system_body\" " + std::to_string(sbodyIndex) +
			" names no body of the star system");
	m_doorAnimationStep = GetNumber(obj, "door_animation_step", what);
	m_doorAnimationState = GetNumber(obj, "door_animation_state", what);

	InitStation();

	try {
		// InitStation has just created the lights, so their saved state can only be applied after
		// it.
		if (m_navLights)
			m_navLights->LoadFromJson(obj);
	} catch (const Json::exception &e) {
		throw SavedGameCorruptException(std::string("space station: \"nav_lights\": ") + e.what());
	}
}

SpaceStation::~SpaceStation()
{
	m_adjacentCity.reset();
	m_navLights.reset();
}

// Shared tail of both constructors; m_sbody must be set. The generator starts from the body's
// seed, so the random type, colours and pattern come out the same each time for the same set of
// types and models.
void SpaceStation::InitStation()
{
	m_adjacentCity.reset();
	m_staticSlots.fill(false);
	Random rand(m_sbody->seed);

	const bool orbital = m_sbody->type == SystemBodyType::TYPE_STARPORT_ORBITAL;
	m_type = nullptr;
	if (!m_sbody->spaceStationType.empty()) {
		// A type asked for by name takes precedence. If it is unknown, a message is logged and a
		// random type of the right kind is used instead.
		m_type = SpaceStationType::FindByName(m_sbody->spaceStationType);
		if (!m_type)
			Log::LogPrintf(Log::Severity::Info,
				"WARNING: SpaceStation::InitStation wants to initialize a custom station of type %s, but no station "
				"type with that id has been found.\n",
				m_sbody->spaceStationType);
	}
	if (!m_type)
		m_type = SpaceStationType::RandomStationType(rand, !orbital);
	if (!m_type)
		throw StationTypeLoadError(fmt::format("stations: no {} station type to build \"{}\" with",
			orbital ? "orbital" : "surface", m_sbody->name));

	// No bays means a new station, or a save that had none: all bays start empty and the doors
	// start at rest. More bays than the type has are left as they are, which is why other loops
	// check both limits.
	if (m_shipDocking.empty()) {
		m_shipDocking.resize(m_type->numDockingPorts);
		m_doorAnimationStep = 0.0;
		m_doorAnimationState = 0.0;
	} else if (m_shipDocking.size() < m_type->numDockingPorts) {
		// A save made before the type's model gained bays: the new bays start empty, as the
		// time step and the docking code walk every bay of the type.
		m_shipDocking.resize(m_type->numDockingPorts);
	}

	// With matching counts the type's port data is taken and only the saved flags are carried
	// over. With different counts the flags could belong to other ports, so all are cleared.
	if (m_ports.size() == m_type->ports.size()) {
		for (size_t i = 0; i < m_ports.size(); ++i) {
			const bool inUse = m_ports[i].inUse;
			m_ports[i] = m_type->ports[i];
			m_ports[i].inUse = inUse;
		}
	} else {
		m_ports = m_type->ports;
		for (SpaceStationType::Port &port : m_ports)
			port.inUse = false;
	}

	if (!orbital)
		SetStatic(true);
	// A restored station may already have its model from ModelBody, which is then kept.
	if (!GetModel())
		SetModel(m_type->modelName.c_str());

	SceneGraph::Model *model = GetModel();
	// Without any model (not even the placeholder) there is nothing to hang lights on.
	m_navLights.reset(model ? new NavLights(model, 2.2f) : nullptr);
	if (m_navLights)
		m_navLights->SetEnabled(true);

	// A provisional radius for ground stations; the first draw near a planet replaces it with the
	// city's.
	if (!orbital)
		SetClipRadius(5000.0);

	m_doorAnimation = model ? model->FindAnimationByName("doors") : nullptr;

	if (model) {
		SceneGraph::ModelSkin skin;
		skin.SetDecal("kestrix");
		skin.SetRandomColors(rand);
		skin.Apply(model);
		if (model->SupportsPatterns() && model->GetNumPatterns() > 0)
			model->SetPattern(rand.Int32() % model->GetNumPatterns());
	}
}

void SpaceStation::SaveToJson(Json &jsonObj, Space *space)
{
	ModelBody::SaveToJson(jsonObj, space);
	Json obj = Json::object();

	Json docking = Json::array();
	for (const ShipDocking &sd : m_shipDocking) {
		Json el = Json::object();
		// An empty bay is written as an empty object, not left out, because a bay is identified by
		// its position in the array.
		if (sd.ship) {
			el["index_for_body"] = space->GetIndexForBody(sd.ship);
			el["stage"] = int32_t(sd.stage);
			el["stage_pos"] = sd.stagePos;
			JsonUtils::VectorToJson(el["from_pos"], sd.fromPos);
			JsonUtils::QuaternionToJson(el["from_rot"], sd.fromRot);
		}
		docking.push_back(std::move(el));
	}
	obj["ship_docking"] = std::move(docking);

	Json ports = Json::array();
	for (const SpaceStationType::Port &port : m_ports) {
		Json el = Json::object();
		// Written only when true; the load treats a missing flag as false.
		if (port.inUse)
			el["in_use"] = true;
		ports.push_back(std::move(el));
	}
	obj["ports"] = std::move(ports);

	obj["index_for_system_body"] = space->GetIndexForSystemBody(m_sbody);
	obj["door_animation_step"] = m_doorAnimationStep;
	obj["door_animation_state"] = m_doorAnimationState;
	if (m_navLights)
		m_navLights->SaveToJson(obj);
	jsonObj["space_station"] = std::move(obj);
}

// Runs after the bodies have been loaded, when an index can be turned into a ship. It also rejects
// a bay or stage the type cannot support, and recomputes the landing offset, which is not saved.
void SpaceStation::PostLoadFixup(Space *space)
{
	ModelBody::PostLoadFixup(space);
	for (size_t i = 0; i < m_shipDocking.size(); ++i) {
		ShipDocking &sd = m_shipDocking[i];
		// Only a ship of the world holds a bay: the ship a cloud carries would not tell the
		// station when it goes.
		sd.ship = space->GetBodyInWorldByIndex(sd.shipIndex, PhysicsObjectType::SHIP);
		if (!sd.ship)
			continue;
		// The steps move a ship in a bay through the transforms of its stage: a bay the type
		// lacks, or a stage it has no transform for, is no state this station can be in.
		const int32_t stage = int32_t(sd.stage);
		const int32_t motion = SpaceStationType::DockStageMotion(stage);
		// For these stages a ground station needs no transform of the stage itself. The test below
		// asks for one when the motion value is above 1, or when an orbital station is in a stage
		// outside this list. The DOCKED transform is required for every occupied bay.
		const bool held = sd.stage == DockStage::NONE || sd.stage == DockStage::CLEARANCE_GRANTED ||
			sd.stage == DockStage::LEVELING || sd.stage == DockStage::REPOSITION || sd.stage == DockStage::DOCKED;
		const bool animated = motion > 1 || (!held && !IsGroundStation());
		if (!m_type->FindStageTransform(int(i), DockStage::DOCKED) || (animated && !m_type->FindStageTransform(int(i), sd.stage)))
			throw SavedGameCorruptException(fmt::format("space station \"{}\" bay {}: its type \"{}\" has no such bay or no docking stage {}",
				GetLabel(), i, m_type->id, stage));
		// The offset a landed ship may keep from the pad centre, as the clearance set it.
		const SpaceStationType::Port *port = m_type->FindPortByBay(int(i));
		const auto *mb = dynamic_cast<const ModelBody *>(sd.ship);
		if (!port || !mb || !mb->GetCollMesh())
			continue;
		const vector3d &mx = mb->GetCollMesh()->GetAabb().max;
		// Distance from the model's origin to the box's maximum corner in the x-z plane: x = 30
		// and z = 40 give 50.
		const float size = std::sqrt(float(mx.x * mx.x + mx.z * mx.z));
		const float maxSize = float(port->maxShipSize);
		// Half the port's size less the ship's, but at least a fifth of the port's size. For a
		// port of 100, a ship of 50 gets max(20, 0) = 20 and one of 20 gets 30. The square is
		// stored: 400 and 900.
		const float off = std::max(maxSize / 5.0f, maxSize * 0.5f - size);
		sd.maxOffset = double(off * off);
	}
}

// Bays hold plain pointers, so a body leaving the world must be cleared here or the bay would
// point at a dead object. The stage stays as it was; it has no meaning without a ship.
void SpaceStation::NotifyRemoved(const Body *removedBody)
{
	for (ShipDocking &sd : m_shipDocking)
		if (sd.ship == removedBody)
			sd.ship = nullptr;
}

// Returns -1 when the ship holds no bay. ship must not be null, because null would match the first
// empty bay.
int SpaceStation::GetMyDockingPort(const Body *ship) const
{
	for (size_t i = 0; i < m_shipDocking.size(); ++i)
		if (m_shipDocking[i].ship == ship)
			return int(i);
	return -1;
}

// Counts every bay that has a ship, including one that has only been granted clearance.
int SpaceStation::NumShipsDocked() const
{
	int n = 0;
	for (const ShipDocking &sd : m_shipDocking)
		if (sd.ship)
			++n;
	return n;
}

// Returns the lowest free bay whose port accepts the ship, or -1. Both limits are exclusive: a
// port for sizes 10 to 50 refuses a radius of exactly 50. A ship without a collision mesh has no
// radius to compare and gets no bay.
int SpaceStation::GetFreeDockingPort(const Body *ship) const
{
	const auto *mb = dynamic_cast<const ModelBody *>(ship);
	if (!mb || !mb->GetCollMesh())
		return -1;
	const double radius = mb->GetCollMesh()->GetRadius();
	for (uint32_t i = 0; i < m_type->numDockingPorts && i < m_shipDocking.size(); ++i) {
		if (m_shipDocking[i].ship)
			continue;
		const SpaceStationType::Port *port = m_type->FindPortByBay(int(i));
		if (!port)
			continue;
		if (port->minShipSize < radius && radius < port->maxShipSize)
			return int(i);
	}
	return -1;
}

int SpaceStation::GetNearbyTraffic(double radius) const
{
	Space *space = GameContext::Get().GetSpace();
	int ships = 0;
	if (space) {
		for (const Body *b : space->GetBodiesMaybeNear(this, radius))
			if (b->IsType(PhysicsObjectType::SHIP))
				++ships;
	}
	return ships - NumShipsDocked();
}

// Takes the first unused slot and writes slot only on success. Ground stations get none.
bool SpaceStation::AllocateStaticSlot(int &slot)
{
	if (IsGroundStation())
		return false;
	for (int i = 0; i < int(m_staticSlots.size()); ++i) {
		if (!m_staticSlots[size_t(i)]) {
			m_staticSlots[size_t(i)] = true;
			slot = i;
			return true;
		}
	}
	return false;
}

// Full strength at the "interior" bound or inside it, fading evenly to nothing at 30 m: 15 m gives
// 0.5. From 30 m on it returns false and leaves both outputs untouched.
bool SpaceStation::CalcInteriorLighting(const Body *other, double &intensity, Color &colour) const
{
	const SceneGraph::Model *model = GetModel();
	if (!model)
		return false;
	const vector3d rel = other->GetPositionRelTo(this);
	const float d = model->DistanceFromPointToBound("interior", vector3f(rel));
	if (!(d < 30.0f))
		return false;
	intensity = std::clamp((30.0 - double(d)) / 30.0, 0.0, 1.0);
	colour = Color(128, 128, 128, 255);
	return true;
}

// Searches this station's own copies, not the type's, so a flag changed through the result affects
// only this station. The pointer is valid as long as m_ports is not rebuilt.
SpaceStationType::Port *SpaceStation::FindPortByBay(int bayIndex)
{
	for (SpaceStationType::Port &port : m_ports)
		for (const auto &bay : port.bayIDs)
			if (bay.first == bayIndex)
				return &port;
	return nullptr;
}

void SpaceStation::SetLabel(const std::string &label)
{
	if (SceneGraph::Model *m = GetModel())
		m->SetLabel(label);
	ModelBody::SetLabel(label);
}

void SpaceStation::StaticUpdate(const float timeStep)
{
	DockingUpdate(timeStep);
	if (m_navLights)
		m_navLights->Update(timeStep);
}

// The station turns first, so that the lights and the ships in its bays are handled with the new
// orientation, and the base class steps last.
void SpaceStation::TimeStepUpdate(const float timeStep)
{
	const double angle = double(m_type->angVel) * double(timeStep);
	if (angle != 0.0)
		SetOrient(TurnAboutY(GetOrient(), angle));
	// Kept, even when 0, so that UpdateInterpTransform can undo part of this step's turn.
	m_oldAngDisplacement = angle;

	for (uint32_t i = 0; i < m_type->numDockingPorts && i < m_shipDocking.size(); ++i) {
		const ShipDocking &sd = m_shipDocking[i];
		// Bay i uses light group i + 1.
		const unsigned group = i + 1;
		if (!m_navLights)
			break;
		if (!sd.ship) {
			m_navLights->SetColor(group, NavLights::NAVLIGHT_OFF);
			continue;
		}
		const int32_t stage = int32_t(sd.stage);
		// The order of these tests matters: stage 12 also falls in this range, and the last test
		// then replaces its colour and mask. A stage in none of the ranges keeps the colour the
		// group already had.
		if (stage >= 3 && stage <= 12) {
			m_navLights->SetColor(group, NavLights::NAVLIGHT_GREEN);
			m_navLights->SetMask(group, 0x33);
		}
		if (stage >= 16 && stage <= 23)
			m_navLights->SetColor(group, NavLights::NAVLIGHT_DOCKING);
		if (stage == 12) {
			m_navLights->SetColor(group, NavLights::NAVLIGHT_STATIC);
			m_navLights->SetMask(group, 0xf6);
		}
	}
	PlaceDockingShips();

	ModelBody::TimeStepUpdate(timeStep);
}

// Turns the current orientation back by the part of the step not yet shown. After a turn of 0.02,
// alpha 0.25 goes back 0.015 and alpha 1 shows the current state. The position is passed on
// unchanged.
void SpaceStation::UpdateInterpTransform(double alpha)
{
	const double angle = (1.0 - alpha) * m_oldAngDisplacement;
	if (angle != 0.0)
		SetInterpTransform(GetPosition(), TurnAboutY(GetOrient(), -angle));
	else
		SetInterpTransform(GetPosition(), GetOrient());
}

// While the player has clearance here, the indicator is placed at the assigned bay's docked
// position instead of the usual one.
vector3d SpaceStation::GetTargetIndicatorPosition() const
{
	const Body *player = GameContext::Get().GetPlayer();
	for (size_t i = 0; player && i < m_shipDocking.size(); ++i) {
		const ShipDocking &sd = m_shipDocking[i];
		if (sd.ship == player && sd.stage == DockStage::CLEARANCE_GRANTED) {
			try {
				return vector3d(m_type->GetStageTransform(int(i), DockStage::DOCKED).GetTranslate());
			} catch (const std::out_of_range &) {
				break; // a bay of the record beyond the type's: no pad to point at
			}
		}
	}
	return ModelBody::GetTargetIndicatorPosition();
}

void SpaceStation::Render(Graphics::Renderer *r, const Camera *camera, const vector3d &viewCoords,
	const matrix4x4d &viewTransform)
{
	const Frame *frame = Frame::GetFrame(GetFrame());
	Body *frameBody = frame ? frame->GetBody() : nullptr;
	// Null unless the station's frame belongs to a planet; this, not the station type, decides
	// between the two ways of drawing below.
	Planet *planet = frameBody && frameBody->IsType(PhysicsObjectType::PLANET) ? dynamic_cast<Planet *>(frameBody) : nullptr;
	if (planet) {
		// A ground station and its city are not drawn from 100 km away or farther.
		if (viewCoords.LengthSqr() >= 1e10)
			return;
		// Built on the first draw within range and then kept, so that draw also pays for the
		// layout. The body's seed makes the same city each time for the same definitions.
		if (!m_adjacentCity) {
			m_adjacentCity = std::make_unique<CityOnPlanet>(planet, this, m_sbody->seed);
			SetClipRadius(m_adjacentCity->GetClipRadius());
		}
		const matrix4x4d projection(r->GetProjection());
		// Built from the projection alone, so its planes are in camera coordinates, as the city's
		// test of its own bounds expects.
		const Graphics::Frustum frustum(projection);
		m_adjacentCity->Render(r, frustum, projection, this, viewCoords, viewTransform);
		RenderModel(r, camera, viewCoords, viewTransform);
		if (m_navLights)
			m_navLights->Render(r);
		r->GetStats().AddToStatCount(Graphics::Stats::STAT_GROUNDSTATIONS, 1);
	} else {
		RenderModel(r, camera, viewCoords, viewTransform);
		if (m_navLights)
			m_navLights->Render(r);
		r->GetStats().AddToStatCount(Graphics::Stats::STAT_SPACESTATIONS, 1);
	}
}
