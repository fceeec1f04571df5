#pragma once
// A spaceship in the world: a dynamic body with a ship type (masses, thrusts and aerodynamics),
// its equipment as body components (Propulsion, GunManager, Shields), hull and shield mass as
// damage capacity, statistics scripts drive through the property map, a skin, a flight state with
// landing, docking and the hyperjump, an alert status, navigation lights, a controller and an AI
// command, and its own saved object "ship". Owned by Space; main thread only.
//
// What later libraries fill in reaches the ship through the slots declared here and in
// AICommand.h, ShipController.h and RadarContacts.h (the AI, the player, the radar, the cameras).

#include "core/Json.h"
#include "core/Seam.h"
#include "galaxy/SystemPath.h"
#include "lua/LuaRef.h"
#include "scenegraph/ModelSkin.h"
#include "ship/ShipType.h"
#include "sound/Event.h"
#include "world/DynamicBody.h"

#include <sigc++/signal.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class AICommand;
class CargoBody;
class GunManager;
class HyperspaceCloud;
class NavLights;
class Propulsion;
class RadarContacts;
class Random;
class Shields;
class ShipController;
class SpaceStation;

namespace SceneGraph {
	class Animation;
	class Model;
} // namespace SceneGraph

// enum-table: ShipFlightState
enum class ShipFlightState : int32_t {
	FLYING = 0,
	DOCKING = 1,
	UNDOCKING = 2,
	DOCKED = 3,
	LANDED = 4,
	JUMPING = 5,
	HYPERSPACE = 6,
};

// enum-table: ShipAlertStatus
enum class ShipAlertStatus : int32_t {
	NONE = 0,
	SHIP_NEARBY = 1,
	SHIP_FIRING = 2,
	MISSILE_DETECTED = 3,
};

// enum-table: ShipJumpStatus
enum class ShipJumpStatus : int32_t {
	OK = 0,
	CURRENT_SYSTEM = 1,
	NO_DRIVE = 2,
	INITIATED = 3,
	DRIVE_ACTIVE = 4,
	OUT_OF_RANGE = 5,
	INSUFFICIENT_FUEL = 6,
	SAFETY_LOCKOUT = 7,
};

const char *ShipFlightStateName(ShipFlightState state);
const char *ShipAlertStatusName(ShipAlertStatus status);

struct MissileParameters;
class Missile;

class Ship : public DynamicBody {
public:
	// Keys of the script-set properties the ship reads (numbers; anything else counts as 0).
	static constexpr const char *kLoadedMassProperty = "mass_loaded";
	static constexpr const char *kUsedCapacityProperty = "capacity_used";
	static constexpr const char *kTotalCapacityProperty = "capacity_total";
	static constexpr const char *kShieldGeneratorsProperty = "shield_generators";
	static constexpr const char *kThrusterUpgradeProperty = "thruster_upgrade";
	static constexpr const char *kAtmoShieldProperty = "atmo_shield_level";
	static constexpr const char *kRadarProperty = "radar_level";
	static constexpr const char *kFuelScoopProperty = "fuel_scoop_level";
	static constexpr const char *kHullAutorepairProperty = "hull_autorepair_level";
	static constexpr const char *kHyperdriveProperty = "hyperdrive";
	static constexpr const char *kECMPowerProperty = "ecm_power";
	static constexpr const char *kECMRechargeProperty = "ecm_recharge_time";
	static constexpr const char *kShieldRechargeProperty = "shield_recharge";
	static constexpr const char *kCargoScoopProperty = "cargoScoop"; // as CargoBody reads it

	// The seams the libraries above this one fill at the game's start-up; each may be empty (a
	// tool, a test), and the ship then does without.
	struct Hooks {
		// Calls the ship's script method with no arguments and up to nresults number results
		// (written to out); false when the ship has no such method. Filled by the Lua bindings.
		Seam<bool(Ship *ship, const char *method, int nresults, double *out)> callMethod { "Ship.callMethod", Seams::Game };
		// The cargo scoop's question to the ship's script ("OnScoopCargo"): true takes the cargo.
		Seam<bool(Ship *ship, CargoBody *cargo)> scoopCargo { "Ship.scoopCargo", Seams::Game };
		// The player's ship changed its type: the active camera controller is reset.
		Seam<void(Ship *ship)> resetCamera { "Ship.resetCamera", Seams::Game };
		// The player's ship takes off by itself (no station).
		Seam<void(Ship *ship)> playerTakeoff { "Ship.playerTakeoff", Seams::Game };
		// The player's thruster sounds, each step.
		Seam<void(Ship *ship)> thrusterSounds { "Ship.thrusterSounds", Seams::Game };
		// "onAICompleted" for the ship with the name of its AI message ("NONE" for a normal end).
		Seam<void(Ship *ship, const char *message)> aiCompleted { "Ship.aiCompleted", Seams::Game };

		void Clear();
	};
	static Hooks &GetHooks();

	// A new ship of a registered type (callers check the id against ShipType::types).
	explicit Ship(const std::string &shipId);
	// The body factory's loader. Throws SavedGameCorruptException for a member that is missing,
	// of the wrong kind, or names no registered ship type.
	Ship(const Json &jsonObj, Space *space);
	~Ship() override;

	PhysicsObjectType GetType() const override { return PhysicsObjectType::SHIP; }
	bool IsType(PhysicsObjectType type) const override
	{
		return type == PhysicsObjectType::SHIP || type == GetType() || DynamicBody::IsType(type);
	}
	void PostLoadFixup(Space *space) override;
	bool OnCollision(Body *other, uint32_t flags, double relVel) override;
	bool OnDamage(Body *attacker, float kgDamage, const CollisionContact &contactData) override;
	void NotifyRemoved(const Body *removedBody) override;
	void NotifyFramesDeleted() override;
	void StaticUpdate(const float timeStep) override;
	void TimeStepUpdate(const float timeStep) override;
	void Render(Graphics::Renderer *r, const Camera *camera, const vector3d &viewCoords,
		const matrix4x4d &viewTransform) override;
	void SetFrame(FrameId f) override;
	void SetLabel(const std::string &label) override;
	bool IsInSpace() const override { return m_flightState != ShipFlightState::HYPERSPACE; }
	void SaveToJson(Json &jsonObj, Space *space) override;
	vector3d CalcAtmosphericForce() const override;

	// Docking and landing.
	virtual void SetDockedWith(Body *station, int port);
	virtual void NotifyDocked(Body *station, int port);
	virtual void NotifyUndocked(Body *station, int port);
	virtual void NotifyLanded(Body *planet);
	virtual void NotifyTakeOff(Body *planet);
	virtual void SetLandedOn(Body *planet, float latitude, float longitude);
	virtual bool ApplyEnvironmentalDamage(float amount);
	virtual bool SetWheelState(bool down);
	virtual bool IsManuallyFlown() const { return false; }
	virtual ShipJumpStatus InitiateHyperjumpTo(const SystemPath &dest, int warmupTime, double duration,
		const std::string &jumpSound, const std::string &warmupSound, const std::string &abortSound,
		const LuaRef &checks);
	virtual void AbortHyperjump();
	virtual Missile *SpawnMissile(const MissileParameters &params, Body *target);
	virtual void SetShipType(const std::string &shipId);
	virtual void SetAlertState(ShipAlertStatus status);
	virtual void OnEnterHyperspace();
	virtual void EnterHyperspace();
	virtual void OnEnterSystem();

	bool Undock();
	void BlastOff();
	void SetFlightState(ShipFlightState state);
	ShipFlightState GetFlightState() const { return m_flightState; }
	void SetGunState(int group, bool firing);
	int UseECM(); // 0 no ECM, 1 fired, 2 still recharging
	float GetECMRechargeTime() const;
	// The ECM's glitter while it recharges: 100 sprites at random points of the sphere of the given
	// radius about viewCoords, in the effects' ECM material tinted blue and fading out with the
	// recharge left. Render draws it for a recharging ship; the points are drawn from rng.
	static void RenderECMSparkle(Graphics::Renderer *r, const vector3d &viewCoords, const matrix4x4d &viewTransform,
		double radius, float recharge, float rechargeTime, Random &rng);
	bool SpawnCargo(CargoBody *cargo);
	ShipJumpStatus CheckHyperjumpCapability() const;
	ShipFlightState DoHyperjump();
	void EnterSystem();
	void TimeAccelAdjust(float timeStep);
	void Explode();
	void UpdateAlertState();

	// The AI slot. Every entry point deletes the current command first (which clears the
	// decelerating flag); the fly-to, kill, dock and orbit orders set the fuel reserve.
	void SetAICommand(AICommand *command); // takes ownership, deletes the previous one
	AICommand *GetAICommand() const { return m_aiCommand.get(); }
	void CancelAI();
	// A formation 1000 m to the left of and behind a ship target; a fly-to for anything else.
	void AIFlyTo(Body *target);
	// An orbit at altFactor times the body's radius, ended once settled.
	void AIOrbit(Body *body, double altFactor);
	void AIHoldPosition();
	void AIKill(Ship *target);
	// Sets the fuel reserve; docks with the station (AICmdDock).
	void AIDockWith(SpaceStation *station);
	// Rams the target at the highest closing speed; the fuel reserve is left as it is.
	void AIKamikaze(Body *target);
	// The fuel the AI leaves untouched: half the fuel below half a tank, else a quarter tank.
	void AISetFuelReserve();
	std::string AIGetStatusText() const; // "AI inactive" without a command
	bool AIIsAttacking() const;
	bool AIIsAttacking(const Body *target) const;
	// The AI step: runs the command and, once it has ended, drops it and reports
	// "onAICompleted" with the AI message; without a command a non-player ship coasts with its
	// guns silent. Nothing happens while the launch lock holds. false when there is no command.
	bool AITimeStep(float timeStep);

	void SetController(ShipController *controller); // takes ownership
	ShipController *GetController() const { return m_controller.get(); }

	void Init();
	void UpdateStats();
	void UpdateEquipStats();
	void UpdateMass();
	void UpdateFuelStats();
	void UpdateFuel(float timeStep);

	void SetSkin(const SceneGraph::ModelSkin &skin);
	const SceneGraph::ModelSkin &GetSkin() const { return m_skin; }
	void SetPattern(unsigned index);
	void SetShipName(const std::string &name);
	const std::string &GetShipName() const { return m_shipName; }

	float GetPercentHull() const;
	float GetPercentShields() const;
	void SetPercentHull(float percent);
	float GetHullMassLeft() const { return m_hullMassLeft; }
	float GetShieldMass() const { return m_shieldMass; }
	float GetShieldMassLeft() const { return m_shieldMassLeft; }
	void SetShieldMassLeft(float tonnes);
	float GetShieldCooldown() const { return m_shieldCooldown; }
	float GetFuelMassLeft() const { return m_fuelMassLeft; }
	float GetLoadedMass() const { return m_loadedMass; }
	float GetStaticMass() const { return m_staticMass; }
	int32_t GetFreeCapacity() const { return m_freeCapacity; }
	float GetHyperspaceRange() const { return m_hyperspaceRange; }
	float GetMaxHyperspaceRange() const { return m_maxHyperspaceRange; }
	double GetAtmosphericPressureLimit() const;
	double GetHullTemperature() const;
	vector3d CalcAtmosphericTorque() const;
	void SetInvulnerable(bool on) { m_invulnerable = on; }
	bool IsInvulnerable() const { return m_invulnerable; }

	uint8_t GetRelationWith(const Body *other) const;
	void SetRelation(const Body *other, uint8_t value);
	size_t GetRelationCount() const { return m_relations.size(); }

	const ShipType *GetShipType() const { return m_type; }
	Propulsion *GetPropulsion() const { return m_propulsion; }
	GunManager *GetGunManager() const { return m_gunManager; }
	Shields *GetShields() const { return m_shields; }
	RadarContacts *GetRadarContacts() const { return m_radarContacts.get(); }
	NavLights *GetNavLights() const { return m_navLights.get(); }
	SceneGraph::Model *GetShieldModel() const { return m_shieldModel.get(); }
	Body *GetDockedWith() const { return m_dockedWith; }
	int GetDockingPort() const { return m_dockedWithPort; }
	float GetWheelState() const { return m_wheelState; }
	int GetWheelTransition() const { return m_wheelTransition; }
	double GetLandingHeight() const { return m_landingHeight; }
	SceneGraph::Animation *GetGearAnimation() const { return m_gearAnimation; }
	float GetLaunchLockTimeout() const { return m_launchLockTimeout; }
	// The player's first thrust cancels the launch lock.
	void SetLaunchLockTimeout(float seconds) { m_launchLockTimeout = seconds; }
	int32_t GetRadarLevel() const { return m_radarLevel; }
	ShipAlertStatus GetAlertState() const { return m_alertState; }
	bool IsTestLanded() const { return m_testLanded; }
	const SystemPath &GetHyperspaceDest() const { return m_hyperspace.dest; }
	// A ship made to arrive from hyperspace carries its path without a jump of its own.
	void SetHyperspaceDest(const SystemPath &dest) { m_hyperspace.dest = dest; }
	float GetHyperspaceCountdown() const { return m_hyperspace.countdown; }
	double GetHyperspaceDuration() const { return m_hyperspace.duration; }
	bool IsHyperspaceActive() const { return m_hyperspace.countdown > 0.0f; }
	// The sounds of the last jump begun (saved with its countdown).
	const std::string &GetHyperspaceJumpSound() const { return m_hyperspace.jumpSound; }
	const std::string &GetHyperspaceAbortSound() const { return m_hyperspace.abortSound; }
	HyperspaceCloud *GetHyperspaceCloud() const { return m_hyperspaceCloud; }
	void SetHyperspaceCloud(HyperspaceCloud *cloud) { m_hyperspaceCloud = cloud; }
	float GetECMRecharge() const { return m_ecmRecharge; }
	size_t GetCargoQueueSize() const { return m_cargoQueue.size(); }

	sigc::signal<void> onDock;
	sigc::signal<void> onUndock;
	sigc::signal<void> onLanded;
	sigc::signal<void> onShipTypeChangedSignal;

	// Registers the saved-game loader of ships (once, at start-up).
	static void RegisterLoader();

protected:
	void SetShipId(const std::string &shipId);
	void SetupShields();
	void InitMaterials();
	// Takes shield first, then hull, as weapons and the environment both do; the part left for
	// the hull is returned.
	float AbsorbByShields(float tonnes);
	void SetHullMassLeft(float tonnes);
	void Destroy();
	void TestLanded();
	void ReleaseQueuedCargo();
	// The collision box's lowest y, 0 without a collision mesh.
	double GetCollisionMinY() const;
	void PlaceOnGround(Body *planet, const vector3d &up, double height);

private:
	void Construct();

	struct HyperspaceRecord {
		SystemPath dest;
		float countdown = 0.0f;
		bool now = false;
		double duration = 0.0;
		LuaRef checks;
		std::string jumpSound;
		std::string warmupSound;
		std::string abortSound;
	};

	Body *m_dockedWith = nullptr; // a space station
	int m_dockedWithPort = 0;
	uint32_t m_dockedWithIndex = 0; // between load and fix-up
	float m_ecmRecharge = 0.0f;
	// A held beam loops its sound on one of two events, shared by the even and the odd weapons.
	Sound::Event m_beamSounds[2];
	std::unique_ptr<ShipController> m_controller;
	HyperspaceRecord m_hyperspace;
	Propulsion *m_propulsion = nullptr;
	GunManager *m_gunManager = nullptr;
	Shields *m_shields = nullptr;
	bool m_invulnerable = false;
	float m_shieldCooldown = 0.0f;
	float m_loadedMass = 0.0f;
	float m_staticMass = 0.0f;
	int32_t m_freeCapacity = 0;
	int32_t m_usedCapacity = 0;
	float m_hullMassLeft = 0.0f;
	float m_hyperspaceRange = 0.0f;
	float m_maxHyperspaceRange = 0.0f;
	float m_shieldMass = 0.0f;
	float m_shieldMassLeft = 0.0f;
	float m_fuelMassLeft = 0.0f;
	int32_t m_atmoShieldLevel = 0;
	int32_t m_radarLevel = 0;
	int32_t m_fuelScoopLevel = 0;
	int32_t m_hullAutorepairLevel = 0;
	const ShipType *m_type = nullptr;
	SceneGraph::ModelSkin m_skin;
	std::unique_ptr<SceneGraph::Model> m_shieldModel;
	ShipFlightState m_flightState = ShipFlightState::FLYING;
	bool m_testLanded = false;
	bool m_gearAnimationDirty = false;
	float m_launchLockTimeout = 0.0f;
	float m_wheelState = 0.0f;
	int32_t m_wheelTransition = 0;
	ShipAlertStatus m_alertState = ShipAlertStatus::NONE;
	double m_lastAlertUpdate = 0.0;
	double m_lastFiringAlert = 0.0;
	bool m_shipNear = false;
	bool m_shipFiring = false;
	bool m_missileDetected = false;
	HyperspaceCloud *m_hyperspaceCloud = nullptr;
	std::unique_ptr<AICommand> m_aiCommand;
	double m_landingHeight = 0.0;
	SceneGraph::Animation *m_gearAnimation = nullptr;
	std::unique_ptr<NavLights> m_navLights;
	std::unique_ptr<RadarContacts> m_radarContacts;
	std::unordered_map<const Body *, uint8_t> m_relations;
	std::string m_shipName;
	double m_fuelScoopAccumulator = 0.0;
	double m_lastCargoRelease = 0.0;
	std::deque<CargoBody *> m_cargoQueue;
};
