/*
 * Runs a ship in the world: builds it from a type or a saved game, steps its physics, draws it and
 * saves it. The type entry behind m_type supplies fixed figures, the body's properties supply what
 * equipment adds, and results are published back to those properties. Both constructors and
 * SetShipType pick the type first and then call Init, which refills the hull and rebuilds the
 * radar and lights, so saved values must be put in after it. TimeStepUpdate gathers forces before
 * the base body moves, then burns fuel and updates the radar. PostLoadFixup finishes a load by
 * turning saved indices into bodies.
 */
#include "ship/Ship.h"

#include "core/JsonForms.h"
#include "core/Log.h"
#include "core/Random.h"
#include "core/SavedGameCorruptException.h"
#include "graphics/Material.h"
#include "graphics/Renderer.h"
#include "graphics/TextureLoader.h"
#include "graphics/VertexList.h"
#include "graphics/shaders/Shader.h"
#include "scenegraph/Animation.h"
#include "scenegraph/Model.h"
#include "scenegraph/NavLights.h"
#include "scenegraph/Tag.h"
#include "ship/AICommand.h"
#include "ship/GunManager.h"
#include "ship/HyperspaceCloud.h"
#include "ship/Propulsion.h"
#include "ship/RadarContacts.h"
#include "ship/Shields.h"
#include "ship/ShipController.h"
#include "sound/Sound.h"
#include "world/BodyComponent.h"
#include "world/CargoBody.h"
#include "world/GameContext.h"
#include "world/SaveHelpers.h"
#include "world/Sfx.h"
#include "world/Space.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace {

	// The shield component has no class of its own in the world; it is registered here, with the
	// ship that uses it. The ship saves it inside its own object.
	const bool kShieldsRegistered = BodyComponentDB::RegisterInitFunction([] {
		BodyComponentDB::RegisterComponent<Shields>("Shields");
	});

	// Indexed by the enum's value, so the order must follow ShipFlightState. ShipFlightStateName
	// is bounded by a literal 7, which has to change together with this list.
	const char *const kFlightStateNames[] = { "FLYING", "DOCKING", "UNDOCKING", "DOCKED", "LANDED", "JUMPING",
		"HYPERSPACE" };
	const char *const kAlertNames[] = { "NONE", "SHIP_NEARBY", "SHIP_FIRING", "MISSILE_DETECTED" };

	// Truncated toward zero into 32 bits; a value beyond the range (or NaN) counts as 0.
	int32_t IntProperty(const Body *body, const char *key)
	{
		const double d = body->Properties().GetNumber(key);
		// The bounds lie one beyond the 32-bit range because the fraction is cut off afterwards:
		// 2147483647.9 still fits as 2147483647, and -2147483648.9 as -2147483648. The negated
		// test also catches NaN, for which both comparisons are false.
		if (!(d > -2147483649.0 && d < 2147483648.0))
			return 0;
		return int32_t(d);
	}

	void Publish(Body *body, const char *key, double value)
	{
		body->Properties().SetProperty(InternedString(key), PropertyValue(value));
	}

	void Publish(Body *body, const char *key, const std::string &value)
	{
		body->Properties().Set(key, value);
	}

	double SignOf(double v) { return v < 0.0 ? -1.0 : 1.0; }

} // namespace

const char *ShipFlightStateName(ShipFlightState state)
{
	// The range check comes before the lookup, so a value outside the enum gives a usable name
	// instead of a read past the array.
	const int i = int(state);
	return i >= 0 && i < 7 ? kFlightStateNames[i] : "FLYING";
}

const char *ShipAlertStatusName(ShipAlertStatus status)
{
	const int i = int(status);
	return i >= 0 && i < 4 ? kAlertNames[i] : "NONE";
}

namespace {
	// At namespace scope: its seams are listed from the start, before anyone asks for them.
	Ship::Hooks s_hooks;
} // namespace

Ship::Hooks &Ship::GetHooks()
{
	return s_hooks;
}

void Ship::Hooks::Clear()
{
	// A hook added to the struct needs its own line here, or its filler stays connected after
	// Clear.
	callMethod.Clear();
	scoopCargo.Clear();
	resetCamera.Clear();
	playerTakeoff.Clear();
	thrusterSounds.Clear();
	aiCompleted.Clear();
}

// Seams filled in by other libraries.

void ShipController::StaticUpdate(float timeStep)
{
	if (m_ship)
		m_ship->AITimeStep(timeStep);
}
Seam<ShipController *()> ShipController::playerFactory { "ShipController.playerFactory", Seams::Game };
ShipController *ShipController::MakePlayerController()
{
	// Null when nothing fills the seam; the loading constructor then falls back to a plain
	// ShipController.
	return playerFactory ? playerFactory() : nullptr;
}

Seam<std::unique_ptr<RadarContacts>(Ship *)> RadarContacts::factory { "RadarContacts.factory", Seams::None,
	"for a library that replaces the radar; no program does, and ships get the built-in one" };
std::unique_ptr<RadarContacts> RadarContacts::Make(Ship *ship)
{
	return factory ? factory(ship) : std::make_unique<RadarContacts>(ship);
}

// Construction.

void Ship::Construct()
{
	(void)kShieldsRegistered;
	// Both constructors call this before they use the components. The three pointers are plain
	// shortcuts to components held for this body, so replacing a component means refreshing its
	// pointer, as SetShipType does for the gun manager.
	m_propulsion = &BodyComponentDB::AddComponent<Propulsion>(this);
	m_shields = &BodyComponentDB::AddComponent<Shields>(this);
	m_gunManager = &BodyComponentDB::AddComponent<GunManager>(this);
}

Ship::Ship(const std::string &shipId)
{
	Construct();
	Publish(this, "flightState", std::string("FLYING"));
	Publish(this, "alertStatus", std::string("NONE"));
	// The fuel level is set before Init, because UpdateStats multiplies the tank mass by it: a
	// full level of 1.0 makes the starting fuel equal the whole tank.
	m_propulsion->SetFuel(1.0);
	m_propulsion->SetFuelReserve(0.0);
	// Everything below that reads m_type, from the model name to the thruster colours, depends on
	// this call having set it.
	SetShipId(shipId);
	m_propulsion->SetLinThrusterState(vector3d(0.0));
	m_propulsion->SetAngThrusterState(vector3d(0.0));
	SetAIMessage(0);
	SetDecelerating(false);
	SetModel(m_type->modelName.c_str());
	SetupShields();
	if (SceneGraph::Model *m = GetModel()) {
		// The colour for the whole ship goes on first, so that a colour defined for a single
		// direction replaces it there.
		if (m_type->isGlobalThrusterColorDefined)
			m->SetThrusterColor(m_type->globalThrusterColor);
		// The way each direction's exhaust points, in the order the directions are applied.
		const vector3f exhaust[kThrusterMax] = { vector3f(0, 0, -1), vector3f(0, 0, 1), vector3f(0, -1, 0),
			vector3f(0, 1, 0), vector3f(1, 0, 0), vector3f(-1, 0, 0) };
		for (int i = 0; i < kThrusterMax; i++) {
			if (m_type->isDirectionThrusterColorDefined[i])
				m->SetThrusterColor(exhaust[i], m_type->directionThrusterColor[i]);
		}
	}
	SetLabel("UNLABELED_SHIP");
	m_skin.SetRandomColors(GameContext::Get().GetRandom());
	m_skin.SetDecal(m_type->manufacturer);
	if (SceneGraph::Model *m = GetModel()) {
		m_skin.Apply(m);
		if (m->SupportsPatterns())
			SetPattern(GameContext::Get().GetRandom().Int32() % m->GetNumPatterns());
	}
	Init();
	SetController(new ShipController());
}

Ship::Ship(const Json &jsonObj, Space *space) :
	DynamicBody(jsonObj, space)
{
	using namespace WorldSave;
	const std::string what = "ship";
	// The base class has already read its own part of the same JSON; the ship's fields sit in a
	// nested "ship" object, the one SaveToJson writes.
	const Json &obj = GetObject(jsonObj, "ship", what);
	// The type comes first: nothing is worth reading for a ship of no known type, and the lookup
	// must never add an empty entry to the registry.
	const std::string typeId = GetString(obj, "ship_type_id", what);
	if (!ShipType::types.count(typeId))
		throw SavedGameCorruptException("ship: unknown \"ship_type_id\" \"" + typeId + "\"");

	Construct();
	// Reads the saved fuel level, which the line for m_fuelMassLeft below needs. The tank mass
	// comes from the type, so the order is propulsion, type, then fuel mass.
	m_propulsion->LoadFromJson(obj, space);
	SetShipId(typeId);
	m_propulsion->SetFuelTankMass(m_type->fuelTankMass);
	m_fuelMassLeft = float(m_type->fuelTankMass * m_propulsion->GetFuel());

	try {
		// JSON errors are turned into SavedGameCorruptException, so that a caller has one kind of
		// failure to handle for a bad save.
		m_skin.LoadFromJson(Member(obj, "model_skin", what));
	} catch (const Json::exception &e) {
		throw SavedGameCorruptException(std::string("ship: \"model_skin\": ") + e.what());
	}
	if (SceneGraph::Model *m = GetModel())
		m_skin.Apply(m);
	m_wheelTransition = int32_t(GetNumber(obj, "wheel_transition", what));
	if (m_wheelTransition < -1 || m_wheelTransition > 1)
		throw SavedGameCorruptException("ship: \"wheel_transition\" is not -1, 0 or 1");
	m_wheelState = float(GetNumber(obj, "wheel_state", what));
	m_gearAnimationDirty = true;
	m_launchLockTimeout = float(GetNumber(obj, "launch_lock_timeout", what));
	m_testLanded = GetBool(obj, "test_landed", what);
	// The last argument is the highest value accepted, so the cast below yields one of the enum's
	// own values. The alert state is read in the same way.
	const uint64_t flightState = GetUnsigned(obj, "flight_state", what, uint64_t(ShipFlightState::HYPERSPACE));
	m_flightState = ShipFlightState(flightState);
	m_lastAlertUpdate = 0.0;
	m_shipNear = m_shipFiring = m_missileDetected = false;
	m_alertState = ShipAlertStatus(GetUnsigned(obj, "alert_state", what, uint64_t(ShipAlertStatus::MISSILE_DETECTED)));
	m_lastFiringAlert = GetNumber(obj, "last_firing_alert", what);
	try {
		m_hyperspace.dest = SystemPath::FromJson(Member(obj, "hyperspace_destination", what));
	} catch (const Json::exception &e) {
		throw SavedGameCorruptException(std::string("ship: \"hyperspace_destination\": ") + e.what());
	}
	m_hyperspace.countdown = float(GetNumber(obj, "hyperspace_countdown", what));
	m_hyperspace.duration = 0.0;
	// A sound name that is missing or not a string loads as an empty name, unlike the fields read
	// through the WorldSave helpers, which are required.
	auto soundName = [&](const char *key) {
		return obj.contains(key) && obj[key].is_string() ? obj[key].get<std::string>() : std::string();
	};
	m_hyperspace.warmupSound = soundName("hyperspace_warmup_sound");
	m_hyperspace.abortSound = soundName("hyperspace_abort_sound");
	m_hyperspace.jumpSound = soundName("hyperspace_jump_sound");
	m_ecmRecharge = float(GetNumber(obj, "ecm_recharge", what));
	m_dockedWithPort = int(GetNumber(obj, "docked_with_port", what));
	// Kept as an index for now: the station may not have been loaded yet, and PostLoadFixup looks
	// it up later. UINT32_MAX stands for not docked.
	m_dockedWithIndex = uint32_t(GetUnsigned(obj, "index_for_body_docked_with", what, UINT32_MAX));

	Init();
	// The propulsion read its states before it knew the type's thrusts, which zeroed them; the
	// saved states (scaled when they were set) go back as they were, so a ship under thrust
	// keeps its thrust through a save and a load.
	{
		vector3d lin, ang;
		try {
			if (obj.contains("thrusters"))
				JsonUtils::JsonToVector(lin, obj["thrusters"]);
			if (obj.contains("ang_thrusters"))
				JsonUtils::JsonToVector(ang, obj["ang_thrusters"]);
		} catch (const Json::exception &) {
			// One malformed vector clears both states, and the load goes on with the thrusters at
			// rest.
			lin = ang = vector3d(0.0);
		}
		m_propulsion->RestoreThrusterStates(lin, ang);
	}

	// These follow Init on purpose: Init sets the hull to the type's full mass and the shield to
	// zero, so reading them earlier would repair a damaged hull and lose its shield on each load.
	m_hullMassLeft = float(GetNumber(obj, "hull_mass_left", what));
	m_shieldMassLeft = float(GetNumber(obj, "shield_mass_left", what));
	m_shieldCooldown = float(GetNumber(obj, "shield_cooldown", what));
	m_aiCommand.reset(AICommand::LoadFromJson(obj));
	SetAIMessage(int32_t(GetNumber(obj, "ai_message", what)));
	m_lastCargoRelease = 0.0;
	// Must come before the shields' LoadFromJson below, which can give colours back to existing
	// meshes but makes none.
	SetupShields();
	// Init published the figures of a fresh ship; publishing again brings the properties into line
	// with the saved ones.
	Publish(this, "flightState", std::string(ShipFlightStateName(m_flightState)));
	Publish(this, "alertStatus", std::string(ShipAlertStatusName(m_alertState)));
	Publish(this, "hullMassLeft", m_hullMassLeft);
	Publish(this, "hullPercent", GetPercentHull());
	Publish(this, "shieldMassLeft", m_shieldMassLeft);
	Publish(this, "fuelMassLeft", m_fuelMassLeft);

	const int64_t controllerType = int64_t(GetNumber(obj, "controller_type", what));
	// A saved player controller comes from the game's factory. Any other type, or a factory that
	// gives none, ends in a plain ShipController, so the calls below have a controller to work
	// with.
	ShipController *controller = controllerType == ShipController::PLAYER ? ShipController::MakePlayerController() : nullptr;
	SetController(controller ? controller : new ShipController());
	try {
		m_controller->LoadFromJson(obj);
		if (m_navLights)
			m_navLights->LoadFromJson(obj);
		m_shields->LoadFromJson(Member(obj, "shields", what));
	} catch (const Json::exception &e) {
		// The JSON library's exceptions do not derive from std::runtime_error, hence the two
		// handlers for one outcome.
		throw SavedGameCorruptException(std::string("ship: ") + e.what());
	} catch (const std::runtime_error &e) {
		throw SavedGameCorruptException(std::string("ship: ") + e.what());
	}
	SetShipName(GetString(obj, "name", what));
}

Ship::~Ship()
{
	// The order and the controller go first, while the rest of the ship they work on still exists.
	m_aiCommand.reset();
	m_controller.reset();
	// Cargo still waiting in the queue belongs to the ship, so it is deleted here.
	for (CargoBody *cargo : m_cargoQueue)
		delete cargo;
	m_cargoQueue.clear();
	m_relations.clear();
	m_radarContacts.reset();
	m_navLights.reset();
	m_shieldModel.reset();
}

void Ship::SetShipId(const std::string &shipId)
{
	// Looked up with find, so that an unknown id throws instead of adding an entry. m_type then
	// points into the registry, and the entry must stay in place for as long as the ship uses it.
	// On failure the ship keeps its previous type.
	auto it = ShipType::types.find(shipId);
	if (it == ShipType::types.end())
		throw std::invalid_argument("unknown ship type '" + shipId + "'");
	m_type = &it->second;
	Publish(this, "shipId", shipId);
}

// Needs m_type, the model and the components to be set. It also runs on a change of type, so what
// it makes replaces what was there: the new radar starts without contacts, the hull is full and
// the shield empty.
void Ship::Init()
{
	m_invulnerable = false;
	m_radarContacts = RadarContacts::Make(this);
	m_navLights.reset();
	if (SceneGraph::Model *m = GetModel()) {
		m_navLights = std::make_unique<NavLights>(m, 2.0f);
		m_navLights->SetEnabled(true);
	}
	SetMassDistributionFromModel();
	// Reads the equipment properties and the fuel level, giving the masses that are published
	// further down.
	UpdateStats();
	m_hullMassLeft = float(m_type->hullMass);
	m_shieldMassLeft = 0.0f;
	Publish(this, "hullMassLeft", m_hullMassLeft);
	Publish(this, "hullPercent", GetPercentHull());
	Publish(this, "shieldMassLeft", m_shieldMassLeft);
	Publish(this, "fuelMassLeft", m_fuelMassLeft);
	m_gunManager->Init(this);
	m_propulsion->Init(this, GetModel(), m_type->fuelTankMass, m_type->linearThrust, m_type->linAccelerationCap,
		m_type->effectiveExhaustVelocity, m_type->angularThrust);
	Publish(this, "shipName", m_shipName);
	m_hyperspace.now = false;
	m_hyperspaceCloud = nullptr;
	// The animation belongs to the current model, so a change of model needs this fresh lookup.
	// The dirty flag makes the next physics step pose the gear even if it does not move.
	m_gearAnimation = GetModel() ? GetModel()->FindAnimationByName("gear_down") : nullptr;
	m_gearAnimationDirty = true;
	m_landingHeight = 0.0;
	if (GetModel()) {
		// Height of the model's landing tag above its origin, negative when the tag lies below it.
		// A model without the tag keeps 0.
		if (const SceneGraph::MatrixTransform *tag = GetModel()->FindTagByName("tag_landing"))
			m_landingHeight = tag->GetTransform().GetTranslate().y;
	}
	InitMaterials();
}

void Ship::InitMaterials()
{
	SceneGraph::Model *m = GetModel();
	Graphics::Renderer *r = GameContext::Get().GetRenderer();
	// A ship can exist without a model or a renderer; the heat gradient is then left out. Render
	// later supplies the matching "heatingValue" to the same materials.
	if (!m || !r)
		return;
	Graphics::TextureLoader loader("textures/heat_gradient.dds", Graphics::LINEAR_CLAMP, true, false, false, false, false);
	Graphics::Texture *gradient = loader.GetOrCreateTexture(r, "model");
	const size_t name = Graphics::OGL::HashName("heatGradient");
	for (auto &entry : m->GetMaterials())
		entry.second->SetTexture(name, gradient);
}

void Ship::SetupShields()
{
	// A type without a shield model names none (an empty name): nothing to look up.
	SceneGraph::Model *shieldModel =
		m_type->shieldModelName.empty() ? nullptr : GameContext::Get().FindModel(m_type->shieldModelName, false);
	if (shieldModel) {
		// The ship owns this instance. Replacing it may drop the old model while m_shields still
		// lists its meshes; the counted references there keep them alive until ApplyModel or
		// ClearShields empties the list.
		m_shieldModel.reset(shieldModel->MakeInstance());
		m_shields->ApplyModel(m_shieldModel.get());
	} else {
		m_shieldModel.reset();
		m_shields->ClearShields();
	}
}

void Ship::SetController(ShipController *controller)
{
	// Takes ownership and deletes the previous controller. Null is accepted and leaves the ship
	// without one, which is why other methods test m_controller before using it.
	m_controller.reset(controller);
	if (m_controller)
		m_controller->SetShip(this);
}

void Ship::SetShipType(const std::string &shipId)
{
	// Throws on an unknown id before anything has changed. The ship comes out with a full hull and
	// an empty shield, because Init runs again; listeners are told last, when the new type is
	// completely in place.
	SetShipId(shipId);
	SetModel(m_type->modelName.c_str());
	SetupShields();
	// The weapons belong to the old hull's mounts: the gun manager goes and a fresh one comes.
	if (BodyComponentDB::GetComponent<GunManager>(this)) {
		auto *pool = BodyComponentDB::GetPool<GunManager>();
		// The mask bit and the pool entry are cleared together, so that the body does not claim a
		// component it has lost. m_gunManager points at the removed one until the AddComponent
		// below renews it.
		ComponentMask() &= ~pool->GetBit();
		pool->RemoveComponent(this);
	}
	m_gunManager = &BodyComponentDB::AddComponent<GunManager>(this);
	m_skin.SetDecal(m_type->manufacturer);
	if (SceneGraph::Model *m = GetModel())
		m_skin.Apply(m);
	Init();
	onShipTypeChangedSignal.emit();
	if (IsType(PhysicsObjectType::PLAYER) && GetHooks().resetCamera)
		GetHooks().resetCamera(this);
	if (GetHooks().callMethod)
		GetHooks().callMethod(this, "OnShipTypeChanged", 0, nullptr);
	QueueEvent("onShipTypeChanged", this);
}

// Statistics.

void Ship::UpdateStats()
{
	// Equipment reaches the ship as properties, so this has to run again after they change. The
	// masses here are in tonnes.
	m_loadedMass = float(Properties().GetNumber(kLoadedMassProperty));
	m_staticMass = float(m_type->hullMass) + m_loadedMass;
	m_usedCapacity = IntProperty(this, kUsedCapacityProperty);
	m_freeCapacity = IntProperty(this, kTotalCapacityProperty) - m_usedCapacity;
	Publish(this, "loadedMass", m_loadedMass);
	Publish(this, "staticMass", m_staticMass);
	// Each shield generator counts for 10 tonnes of shield: three give 30.
	m_shieldMass = float(IntProperty(this, kShieldGeneratorsProperty)) * 10.0f;
	Publish(this, "shieldMass", m_shieldMass);
	m_fuelMassLeft = float(m_type->fuelTankMass * m_propulsion->GetFuel());
	Publish(this, "fuelMassLeft", m_fuelMassLeft);
	// Comes after both the static and the fuel mass have been renewed, since it adds the two.
	UpdateMass();
	const int32_t upgrade = IntProperty(this, kThrusterUpgradeProperty);
	// Values 0 to 2 pick their own entry and the rest use entry 3. A negative value turns into a
	// large unsigned one, so it ends there too and the index stays within 0 to 3.
	const unsigned index = unsigned(upgrade) < 3u ? unsigned(upgrade) : 3u;
	m_propulsion->SetThrustPowerMult(m_type->thrusterUpgrades[index], m_type->linearThrust, m_type->angularThrust);
	// Zeroed because the range needs the script hook; UpdateEquipStats fills it in after calling
	// this method.
	m_hyperspaceRange = m_maxHyperspaceRange = 0.0f;
	Publish(this, "hyperspaceRange", m_hyperspaceRange);
	Publish(this, "maxHyperspaceRange", m_maxHyperspaceRange);
	m_atmoShieldLevel = IntProperty(this, kAtmoShieldProperty);
	m_radarLevel = IntProperty(this, kRadarProperty);
	m_fuelScoopLevel = IntProperty(this, kFuelScoopProperty);
	m_hullAutorepairLevel = IntProperty(this, kHullAutorepairProperty);
}

void Ship::UpdateEquipStats()
{
	UpdateStats();
	if (Properties().GetNumber(kHyperdriveProperty) != 0.0 && GetHooks().callMethod) {
		// The hook writes its two results into this array, current range first and maximum second.
		// Without a hyperdrive, a hook or a successful call, both ranges stay at the zero set by
		// UpdateStats.
		double ranges[2] = { 0.0, 0.0 };
		if (GetHooks().callMethod(this, "GetHyperspaceRange", 2, ranges)) {
			m_hyperspaceRange = float(ranges[0]);
			m_maxHyperspaceRange = float(ranges[1]);
		}
	}
	Publish(this, "hyperspaceRange", m_hyperspaceRange);
	Publish(this, "maxHyperspaceRange", m_maxHyperspaceRange);
}

void Ship::UpdateMass()
{
	// Tonnes to kilograms: 10 of fuel and 50 of static mass make 60000.
	SetMass((double(m_fuelMassLeft) + double(m_staticMass)) * 1000.0);
}

void Ship::UpdateFuelStats()
{
	m_fuelMassLeft = float(m_type->fuelTankMass * m_propulsion->GetFuel());
	Publish(this, "fuelMassLeft", m_fuelMassLeft);
	UpdateMass();
}

void Ship::UpdateFuel(float timeStep)
{
	// Fuel is burnt first, so the mass, the percentage and the event below all describe the level
	// after this step. The level is a fraction, so 0.5 is published as 50.
	m_propulsion->UpdateFuel(timeStep);
	UpdateFuelStats();
	Publish(this, "fuel", m_propulsion->GetFuel() * 100.0);
	if (m_propulsion->FuelStateChanged())
		QueueEvent("onShipFuelChanged", this, nullptr,
			std::string(Propulsion::FuelStateName(m_propulsion->GetFuelState())));
}

float Ship::GetPercentHull() const
{
	// 50 tonnes left of a 200 tonne hull is 25. A type with no hull mass counts as whole, which
	// avoids a division by zero.
	return m_type->hullMass > 0 ? m_hullMassLeft / float(m_type->hullMass) * 100.0f : 100.0f;
}

float Ship::GetPercentShields() const
{
	// A ship with no shield capacity reports 100, not 0, and the division is skipped.
	return m_shieldMass <= 0.0f ? 100.0f : m_shieldMassLeft / m_shieldMass * 100.0f;
}

void Ship::SetHullMassLeft(float tonnes)
{
	m_hullMassLeft = tonnes;
	Publish(this, "hullMassLeft", m_hullMassLeft);
	Publish(this, "hullPercent", GetPercentHull());
}

void Ship::SetPercentHull(float percent)
{
	// Clamps to 0..100 and turns it into a fraction: 150 gives 1.0, 25 gives 0.25 and -5 gives 0.
	const float f = percent > 100.0f ? 1.0f : std::max(percent, 0.0f) * 0.01f;
	SetHullMassLeft(float(m_type->hullMass) * f);
}

void Ship::SetShieldMassLeft(float tonnes)
{
	// The inner max keeps the upper limit from falling below the lower one, which std::clamp
	// requires.
	m_shieldMassLeft = std::clamp(tonnes, 0.0f, std::max(m_shieldMass, 0.0f));
	Publish(this, "shieldMassLeft", m_shieldMassLeft);
}

double Ship::GetAtmosphericPressureLimit() const
{
	// Levels 0 and 1 leave the type's limit as it is; from 2 upwards the level multiplies it, so
	// level 3 triples it.
	return m_type->atmosphericPressureLimit * (m_atmoShieldLevel >= 2 ? double(m_atmoShieldLevel) : 1.0);
}

double Ship::GetHullTemperature() const
{
	const double mass = GetMass();
	if (!(mass > 0.0))
		return 0.0;
	// The force is measured in multiples of the ship's weight and divided by a tolerance. With
	// wheel state 0 and shield level 0 the divisor is (2 + 1) * 15 = 45, so 45 g gives 1.0; with
	// wheel state 1 it is 15, and 15 g is enough. Render treats 1.0 as full heat.
	const double gear = (1.0 - m_wheelState) * 2.0 + (m_atmoShieldLevel + 1.0);
	return GetAtmosForce().Length() / (mass * 9.81) / (gear * 15.0);
}

// Looks and identity.

void Ship::SetSkin(const SceneGraph::ModelSkin &skin)
{
	m_skin = skin;
	if (SceneGraph::Model *m = GetModel())
		m_skin.Apply(m);
}

void Ship::SetPattern(unsigned index)
{
	if (SceneGraph::Model *m = GetModel())
		m->SetPattern(index);
}

void Ship::SetLabel(const std::string &label)
{
	DynamicBody::SetLabel(label);
	// The skin keeps its own copy of the label, so it is updated and applied again for the model
	// to show the new text.
	m_skin.SetLabel(label);
	if (SceneGraph::Model *m = GetModel())
		m_skin.Apply(m);
}

void Ship::SetShipName(const std::string &name)
{
	m_shipName = name;
	Publish(this, "shipName", m_shipName);
}

// Relations.

uint8_t Ship::GetRelationWith(const Body *other) const
{
	auto it = m_relations.find(other);
	// A body without an entry counts as 50, halfway between the radar's hostile 0 and allied 100.
	// Asking does not add an entry.
	return it == m_relations.end() ? uint8_t(50) : it->second;
}

void Ship::SetRelation(const Body *other, uint8_t value)
{
	// Stored before the radar is told, because the radar works out the body's class from the
	// relation.
	m_relations[other] = value;
	if (m_radarContacts)
		m_radarContacts->UpdateRelation(other);
}

void Ship::NotifyRemoved(const Body *removedBody)
{
	if (m_radarContacts)
		m_radarContacts->NotifyRemoved(removedBody);
	// A later body may be made at the removed one's address: it must not inherit the relation.
	m_relations.erase(removedBody);
	// Raw pointers to the body are forgotten here; a new member that keeps one needs the same
	// treatment.
	if (m_dockedWith == removedBody)
		m_dockedWith = nullptr;
	if (m_gunManager)
		m_gunManager->NotifyRemoved(removedBody);
	if (m_aiCommand)
		m_aiCommand->OnDeleted(removedBody);
}

void Ship::NotifyFramesDeleted()
{
	if (m_aiCommand)
		m_aiCommand->OnFramesDeleted();
}

// Aerodynamics.

vector3d Ship::CalcAtmosphericForce() const
{
	double pressure = 0.0, density = 0.0;
	GetAtmosphericState(&pressure, &density);
	if (density == 0.0)
		return vector3d(0.0);
	const vector3d v = GetVelocity();
	const matrix3x3d &o = GetOrient();
	// Speed along each of the ship's own axes, since drag coefficient and cross-section differ by
	// side, top and front. The force is built in these axes and turned back to the frame's axes at
	// the end.
	const double vx = v.Dot(o.VectorX()), vy = v.Dot(o.VectorY()), vz = v.Dot(o.VectorZ());
	const double q = density * 0.5;
	vector3d f;
	// Squaring loses the direction, so the sign is put back to push against the motion. With
	// density 1.2 and vx of 10, q is 0.6 and the force is -60 times coefficient and area.
	f.x = -SignOf(vx) * q * vx * vx * m_type->sideDragCoeff * m_type->sideCrossSec;
	f.y = -SignOf(vy) * q * vy * vy * m_type->topDragCoeff * m_type->topCrossSec;
	f.z = -SignOf(vz) * q * vz * vz * m_type->frontDragCoeff * m_type->frontCrossSec;
	const double speedSqr = v.LengthSqr();
	// The share of the speed that runs along the ship's vertical axis, from 0 in level flight to 1
	// in a straight climb or drop. At rest it is set to 0 to avoid dividing by zero.
	const double r = speedSqr < 1e-18 ? 0.0 : std::fabs(vy) / std::sqrt(speedSqr);
	// Lift peaks at a share of 0.31, where the cosine is 1, and fades to about 0.02 at 0 and 0.07
	// near 0.61. Cutting it off there keeps the cosine from going negative and reversing the lift.
	if (r < 0.61)
		f.y += -0.2 * SignOf(vy) * std::cos((r - 0.31) * 5.0) *
			CalcAtmosphericDrag(vz * vz, m_type->topCrossSec, m_type->liftCoeff);
	return o * f;
}

vector3d Ship::CalcAtmosphericTorque() const
{
	const vector3d v = GetVelocity();
	const double speedSqr = v.LengthSqr();
	// No torque at a speed of 100 or below.
	if (!(speedSqr > 100.0 * 100.0))
		return vector3d(0.0);
	const vector3d dir = speedSqr < 1e-18 ? vector3d(1.0, 0.0, 0.0) : v.Normalized();
	const double drag = CalcAtmosphericDrag(speedSqr, m_type->topCrossSec, 0.1);
	const double arm = (m_type->topCrossSec + m_type->sideCrossSec) / (m_type->frontCrossSec * 4.0);
	// A front cross-section of zero makes the division infinite or NaN; that must not get into the
	// body's torque.
	if (!std::isfinite(arm))
		return vector3d(0.0);
	// The cross product is zero when the ship's Z axis lies along its motion and grows with the
	// angle between them. The minus sign turns the -Z axis into the direction of travel.
	return -0.3 * GameContext::GetInverseTimeAccelRate(GameContext::Get().GetTimeAccel()) * m_type->aeroStability * arm * drag * GetOrient().VectorZ().Cross(dir);
}

// The physics step.

void Ship::TimeStepUpdate(const float timeStep)
{
	const vector3d &lin = m_propulsion->GetLinThrusterState();
	const vector3d thrust = m_propulsion->GetThrust(lin);
	// Each axis state is multiplied by the thrust for the direction it points in, which GetThrust
	// picks from the signs of lin. Forces and torques have to be added before the base class step,
	// which uses them to move the body.
	AddRelForce(vector3d(lin.x * thrust.x, lin.y * thrust.y, lin.z * thrust.z));
	AddRelTorque(m_propulsion->GetAngThrusterState() * double(m_propulsion->GetAngThrust()));
	AddTorque(CalcAtmosphericTorque());
	if (m_gearAnimation) {
		m_gearAnimation->SetProgress(m_wheelState);
		// Posing the model is done when something has marked the gear as changed, not on each
		// step.
		if (m_gearAnimationDirty) {
			m_gearAnimation->Interpolate();
			m_gearAnimationDirty = false;
		}
	}
	if (!m_cargoQueue.empty())
		ReleaseQueuedCargo();
	// Wheels add a quarter to the drag: 0.1 at wheel state 0 and 0.125 at 1.
	SetDragCoeff((m_wheelState * 0.25 + 1.0) * 0.1);
	DynamicBody::TimeStepUpdate(timeStep);
	UpdateFuel(timeStep);
	if (m_navLights) {
		m_navLights->SetEnabled(m_wheelState > 0.01f);
		m_navLights->Update(timeStep);
	}
	// Runs after the base step, so distances and trails use the ship's new position.
	if (m_radarContacts)
		m_radarContacts->Update(timeStep);
}

void Ship::SetFrame(FrameId f)
{
	// The base class goes first, because ResetTrails binds the trails to the new frame.
	DynamicBody::SetFrame(f);
	if (m_radarContacts)
		m_radarContacts->ResetTrails();
}

void Ship::Render(Graphics::Renderer *r, const Camera *camera, const vector3d &viewCoords,
	const matrix4x4d &viewTransform)
{
	if (IsDead())
		return;
	m_propulsion->Render();
	SceneGraph::Model *m = GetModel();
	if (m && !m->GetMaterials().empty()) {
		const float heat = float(std::clamp(GetHullTemperature(), 0.0, 1.0));
		vector3d v = GetVelocity();
		v = v.LengthSqr() < 1e-18 ? vector3d(0.0) : v.Normalized();
		// The inverse transpose takes the direction of motion into view space. It shares one push
		// constant with the heat: direction in the first three parts, heat in the fourth.
		const matrix3x3d normalMatrix = viewTransform.GetOrient().Inverse().Transpose();
		const vector3f d(normalMatrix * v);
		const size_t name = Graphics::OGL::HashName("heatingValue");
		for (auto &entry : m->GetMaterials())
			entry.second->SetPushConstant(name, Color4f(d.x, d.y, d.z, heat));
	}
	// The shield shows while its cooldown runs and more than one hundredth of it is left: with a
	// capacity of 30, more than 0.3.
	const bool visible = m_shieldCooldown > 0.01f && m_shieldMassLeft > m_shieldMass / 100.0f;
	m_shields->SetEnabled(visible);
	if (Shields::IsInitialised()) {
		const float strength = m_shieldMass <= 0.0f ? 1.0f : m_shieldMassLeft / m_shieldMass * 100.0f * 0.01f;
		// Follows SetEnabled, which it reads, and comes before the shield model is drawn, so the
		// hits and node masks are those of this frame. A shield at 15 of 30 has strength 0.5.
		m_shields->Update(m_shieldCooldown, strength);
	}
	RenderModel(r, camera, viewCoords, viewTransform);
	if (m_navLights)
		m_navLights->Render(r);
	if (visible && m_shieldModel) {
		// The shield is a separate model, so it is placed with the interpolated position and
		// orientation to stay around the hull between physics steps.
		matrix4x4d placed(GetInterpOrient());
		placed.SetTranslate(GetInterpPosition());
		const matrix4x4d t = viewTransform * placed;
		m_shieldModel->Render(matrix4x4f(t));
	}
	if (r)
		r->GetStats().AddToStatCount(Graphics::Stats::STAT_SHIPS, 1);
	if (m_ecmRecharge > 0.0f)
		RenderECMSparkle(r, viewCoords, viewTransform, GetPhysRadius(), m_ecmRecharge, GetECMRechargeTime(),
			GameContext::Get().GetRandom());
}

void Ship::RenderECMSparkle(Graphics::Renderer *r, const vector3d &viewCoords, const matrix4x4d &viewTransform,
	double radius, float recharge, float rechargeTime, Random &rng)
{
	Graphics::Material *material = SfxManager::ecmMaterial.Get();
	if (!r || !material)
		return; // no renderer, or the effects' materials are not built
	constexpr int kSparks = 100;
	Graphics::VertexList list(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::NORMAL, kSparks);
	for (int i = 0; i < kSparks; i++) {
		// Drawn in three separate statements so that the order of the random numbers is fixed. The
		// point is then pushed out to the sphere: draws of 0.9, 0.5 and 0.5 give (0.4, 0, 0) and
		// land at (radius, 0, 0). A zero vector has no direction and takes the X axis.
		const double x = rng.Double() - 0.5;
		const double y = rng.Double() - 0.5;
		const double z = rng.Double() - 0.5;
		vector3d v(x, y, z);
		v = v.LengthSqr() < 1e-18 ? vector3d(1.0, 0.0, 0.0) : v.Normalized();
		list.Add(vector3f(v * radius), vector3f(0.0f, 0.0f, 50.0f)); // atlas cell 0, 50 pixels
	}
	// A recharge time of zero or less (or none at all, a save's leftover recharge) shows full
	// strength rather than dividing by it; a recharge longer than its time is clamped.
	int alpha = 255;
	if (rechargeTime > 0.0f)
		alpha = int(std::clamp(recharge / rechargeTime, 0.0f, 1.0f) * 255.0f);
	// The material is shared between ships, so its colour is set for each draw, not once.
	material->diffuse = Color(128, 128, 255, uint8_t(alpha));
	matrix4x4d t(viewTransform.GetOrient());
	t.SetTranslate(viewCoords);
	r->SetTransform(matrix4x4f(t));
	r->DrawBuffer(&list, material);
}

// Saved games.

void Ship::SaveToJson(Json &jsonObj, Space *space)
{
	DynamicBody::SaveToJson(jsonObj, space);
	Json obj = Json::object();
	m_propulsion->SaveToJson(obj, space);
	m_skin.SaveToJson(obj["model_skin"]);
	obj["wheel_transition"] = m_wheelTransition;
	obj["wheel_state"] = m_wheelState;
	obj["launch_lock_timeout"] = m_launchLockTimeout;
	obj["test_landed"] = m_testLanded;
	obj["flight_state"] = int32_t(m_flightState);
	obj["alert_state"] = int32_t(m_alertState);
	obj["last_firing_alert"] = m_lastFiringAlert;
	m_hyperspace.dest.ToJson(obj["hyperspace_destination"]);
	obj["hyperspace_countdown"] = m_hyperspace.countdown;
	obj["hyperspace_warmup_sound"] = m_hyperspace.warmupSound;
	obj["hyperspace_abort_sound"] = m_hyperspace.abortSound;
	obj["hyperspace_jump_sound"] = m_hyperspace.jumpSound;
	obj["ecm_recharge"] = m_ecmRecharge;
	obj["ship_type_id"] = m_type->id;
	obj["docked_with_port"] = m_dockedWithPort;
	// Bodies are saved by index, as a pointer means nothing after a load. UINT32_MAX marks an
	// undocked ship, and PostLoadFixup tests for the same value.
	obj["index_for_body_docked_with"] = m_dockedWith && space ? space->GetIndexForBody(m_dockedWith) : UINT32_MAX;
	obj["hull_mass_left"] = m_hullMassLeft;
	obj["shield_mass_left"] = m_shieldMassLeft;
	obj["shield_cooldown"] = m_shieldCooldown;
	if (m_aiCommand)
		m_aiCommand->SaveToJson(obj, space);
	obj["ai_message"] = GetAIMessage();
	// A ship without a controller is saved as AI, which loads as a plain ShipController.
	obj["controller_type"] = int32_t(m_controller ? m_controller->GetType() : ShipController::AI);
	if (m_controller)
		m_controller->SaveToJson(obj, space);
	if (m_navLights)
		m_navLights->SaveToJson(obj);
	m_shields->SaveToJson(obj["shields"]);
	obj["name"] = m_shipName;
	jsonObj["ship"] = std::move(obj);
}

void Ship::PostLoadFixup(Space *space)
{
	DynamicBody::PostLoadFixup(space);
	// Has to wait until the space holds its bodies, which is why the constructor stored just the
	// index.
	m_dockedWith = m_dockedWithIndex != UINT32_MAX ? space->GetBodyInWorldByIndex(m_dockedWithIndex, PhysicsObjectType::SPACESTATION) : nullptr;
	if (m_aiCommand) {
		m_aiCommand->PostLoadFixup(space);
		// The test needs the fixup above, which gives the order its bodies back. An order for
		// another body is dropped, so this ship does not steer something else.
		if (!m_aiCommand->Flies(this)) {
			Log::LogPrintf(Log::Severity::Info, "ship \"%s\": its saved order names another body to fly: dropped",
				GetLabel().c_str());
			m_aiCommand.reset();
		}
	}
	if (m_controller)
		m_controller->PostLoadFixup(space);
	m_gunManager->PostLoadFixup(space);
}

void Ship::RegisterLoader()
{
	Body::RegisterLoader(PhysicsObjectType::SHIP, [](const Json &obj, Space *space) -> Body * {
		// The equipment's figures (masses, capacity, hyperspace range) are not saved: worked out
		// again from what the ship carries.
		auto *ship = new Ship(obj, space);
		// Init left the hyperspace range at zero, and this fills it in. The hull and shield
		// amounts restored by the constructor are not touched.
		ship->UpdateEquipStats();
		return ship;
	});
}
