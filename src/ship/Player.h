#pragma once
// The ship the player flies: a ship with a PlayerShipController holding the navigation, combat
// and follow targets, the player's sounds (damage warnings, hull hits, landing gear, hyperspace,
// missile launch, alert changes, hull creaking, thruster loops), comms-log lines on alert
// changes, its own script events on docking, undocking and leaving the system, a hyperspace
// departure handed to the running game, a take-off at fixed speed, and the planned manoeuvre.
//
// The ship view comes from the library above: until it installs its hooks the cockpit interior
// holds still and the player is heard from outside. Main thread only.

#include "galaxy/TransferPlanner.h"
#include "ship/PlayerShipController.h"
#include "ship/Ship.h"

#include "core/Seam.h"

#include <functional>
#include <memory>

namespace Sound {
	class Event;
}
class ShipCockpit;
class ShipViewController;

class Player : public Ship {
public:
	// What the game's views fill in at the game's start-up.
	struct Hooks {
		// The ship view of the running game's world view (null: none yet), which the cockpit
		// follows (camera choice, look angles).
		Seam<const ShipViewController *()> shipView { "Player.shipView", Seams::Game };
		// Whether the running game's ship view looks from outside (thruster loops at full volume);
		// without one the ship is only ever seen from outside.
		Seam<bool()> isExteriorView { "Player.isExteriorView", Seams::Game };
		// A body has left the player's world (as the world tells every body in it): the game's
		// views that hold bodies across frames forget it.
		Seam<void(const Body *body)> bodyRemoved { "Player.bodyRemoved", Seams::Game };

		void Clear();
	};
	static Hooks &GetHooks();

	explicit Player(const std::string &shipId);
	Player(const Json &jsonObj, Space *space);
	~Player() override;

	// The body factory's loader of "body_type" 4, the ship loader's player controller, and the
	// player's side of an arrival cloud's release (its ship becomes the target).
	static void RegisterLoader();

	PhysicsObjectType GetType() const override { return PhysicsObjectType::PLAYER; }
	bool IsType(PhysicsObjectType type) const override
	{
		return type == PhysicsObjectType::PLAYER || Ship::IsType(type);
	}
	bool OnDamage(Body *attacker, float kgDamage, const CollisionContact &contactData) override;
	void NotifyRemoved(const Body *removedBody) override;
	void StaticUpdate(const float timeStep) override;
	void NotifyDocked(Body *station, int port) override;
	void NotifyUndocked(Body *station, int port) override;
	bool ApplyEnvironmentalDamage(float amount) override;
	bool SetWheelState(bool down) override;
	bool IsManuallyFlown() const override { return !GetAICommand(); }
	ShipJumpStatus InitiateHyperjumpTo(const SystemPath &dest, int warmupTime, double duration,
		const std::string &jumpSound, const std::string &warmupSound, const std::string &abortSound,
		const LuaRef &checks) override;
	void AbortHyperjump() override;
	Missile *SpawnMissile(const MissileParameters &params, Body *target) override;
	void SetShipType(const std::string &shipId) override;
	void SetAlertState(ShipAlertStatus status) override;
	void OnEnterHyperspace() override;
	void EnterHyperspace() override;
	void OnEnterSystem() override;

	// The planned manoeuvre: the velocity change still to make at the planned start and its
	// time (whole seconds, the latest a 32-bit integer holds for any later one); zero without a
	// plan, and zero velocity while the player has no frame (hyperspace).
	virtual vector3d GetManeuverVelocity() const;
	virtual int32_t GetManeuverTime() const;

	void InitCockpit();
	void OnCockpitActivated();
	bool HasCockpit() const { return m_cockpit != nullptr; }
	// The interior drawn in the internal front view; null without one.
	ShipCockpit *GetCockpit() const { return m_cockpit.get(); }

	PlayerShipController *GetPlayerController() const;
	Body *GetNavTarget() const { return GetPlayerController()->GetNavTarget(); }
	void SetNavTarget(Body *target) { GetPlayerController()->SetNavTarget(target); }
	Body *GetCombatTarget() const { return GetPlayerController()->GetCombatTarget(); }
	void SetCombatTarget(Body *target, bool setFollowTo = false) { GetPlayerController()->SetCombatTarget(target, setFollowTo); }
	Body *GetFollowTarget() const { return GetPlayerController()->GetFollowTarget(); }
	void SetFollowTarget(Body *target) { GetPlayerController()->SetFollowTarget(target); }
	void ChangeCruiseSpeed(double delta) { GetPlayerController()->ChangeCruiseSpeed(delta); }

	// Take-off at a set 2 m/s upwards; from an orbital station (not a ground station) it follows
	// the station's turn. The ship's take-off hook passes the station it is docked with.
	void DoFixspeedTakeoff(Body *station);
	// The thruster loops, from the propulsion's states.
	void UpdateThrusterSounds();

	const vector3d &GetJerk() const { return m_jerk; }
	bool IsCreaking() const;

private:
	void Construct();
	void WarningNoise();

	// Made by InitCockpit when "EnableCockpit" is on and a cockpit model exists.
	std::unique_ptr<ShipCockpit> m_cockpit;
	std::unique_ptr<Sound::Event> m_creakSound;
	vector3d m_accelPrev = vector3d(0.0);
	vector3d m_jerk = vector3d(0.0);
};

// What the manoeuvre planner reads of the player: its place and velocity relative to its frame
// (or that frame's parent when it rotates) and that frame's system body, from the game context's
// player; nothing while there is no player or it has no frame. The game installs one in its planner.
class PlayerPlannerWorld : public TransferPlanner::World {
public:
	std::optional<PlayerState> GetPlayerState() const override;
	double GetGameTime() const override;
};
