#pragma once
// The concrete AI commands, one source file each (named beside each class), and the path checks
// they (and the script module's route placement) use (ShipAICmdPathChecks.cpp). What the command
// files share is in ShipAICmdSupport.h.

#include "ship/AICommand.h"
#include "core/vector3.h"
#include "world/Frame.h"

// The radius a ship keeps from a body, metres: 0 without a body; for a terrain body the larger of
// its radius and the distance at which its gravity equals the ship's upward acceleration; for a
// station its parking distance + 1000 m; for anything else its radius + 1000 m.
double AIGetEffectiveRadius(const Body *body, const Propulsion *prop);

// Whether a straight path of the ship (unit direction, length) runs into the body of its frame:
// 0 clear, 1 the ship is inside the body, 2 below the effective radius and climbing too shallowly,
// 3 the target (targetDist from the frame centre) lies below the effective radius and the path
// crosses the body, 4 the path crosses the effective radius.
int AICheckCollision(const DynamicBody *ship, const vector3d &pathDir, double pathLen, double targetDist,
	double effRad);

// Fly-to (ShipAICmdFlyTo.cpp): an intercept of a body, stopping m_dist short of it, or a flight to
// a point of a frame, reached at an end speed. It makes a fly-around child its detour round the
// body of its frame while that lies in the way.
class AICmdFlyTo : public AICommand {
public:
	// The states of a flight, as saved. A detour is the negated path check's answer (-2 to -4).
	static constexpr int32_t kStateNew = -6; // the path is still to be checked
	static constexpr int32_t kStateMatching = -5; // closing too fast: matching the aim's velocity
	static constexpr int32_t kStateClimbOut = -1; // inside the frame's body, climbing out
	static constexpr int32_t kStateFacingAim = 0; // facing the aim, braking with the reverse thrusters
	static constexpr int32_t kStateMayTurnRound = 1; // turning round to brake with the main engine
	static constexpr int32_t kStateArrived = 3; // there; an intercept turns to face its target

	// An intercept of target (a surface station becomes a point above it).
	AICmdFlyTo(DynamicBody *ship, Body *target);
	// A position in a frame, reached with endVel (0 stops); tangent marks a detour leg.
	AICmdFlyTo(DynamicBody *ship, FrameId targetFrame, const vector3d &posOff, double endVel, bool tangent);
	AICmdFlyTo(const Json &aiObj, int depth);

	bool TimeStepUpdate() override;
	std::string GetStatusText() const override;
	void PostLoadFixup(Space *space) override;
	void OnDeleted(const Body *removedBody) override;
	// A flight to a point of a frame of the world left behind ends at its next step.
	void OnFramesDeleted() override;

	Body *GetTarget() const { return m_target; }
	FrameId GetTargetFrame() const { return m_targframe; }
	const vector3d &GetPosOffset() const { return m_posoff; }
	double GetDist() const { return m_dist; }
	int32_t GetState() const { return m_state; }

private:
	void SaveMembersToJson(Json &aiObj, Space *space) override;
	bool SavesChild() const override { return false; } // a detour, rebuilt after loading
	struct Situation;
	enum class PathStep {
		Clear, // nothing in the way: on with the approach
		Steering, // climbing out or flying round this step
		Ended, // a detour leg whose path has cleared
	};

	// The steps of TimeStepUpdate, in their order.
	bool ReadShip(Situation &s) const; // false without a frame
	bool ReadAimPoint(Situation &s) const; // false when the target frame is gone
	void AimShortOfBodiesBetween(Situation &s) const;
	void ReadFrameBody(Situation &s) const;
	bool IsDivingIntoTheGround(const Situation &s);
	void SteerOutOfDive(const Situation &s);
	bool EnterFrame(const Situation &s); // true when a detour leg has left its frame
	PathStep FollowPathCheck(const Situation &s);
	void ClimbOutOfBody(const Situation &s);
	void FlyRoundBody(const Situation &s, int collision);
	void ReadBraking(Situation &s) const;
	void ReadClosing(Situation &s) const;
	bool IsClosingTooFast(const Situation &s) const;
	double ThrustTowardsAim(const Situation &s); // the speed change wanted along the line of sight
	bool Approach(const Situation &s, double need);
	vector3d Heading(const Situation &s, double need);
	bool FinishArrival(const Situation &s);

	Body *m_target = nullptr;
	double m_dist = 0.0; // a frame-position flight does not use it and saves 0
	FrameId m_targframe = kNoFrame;
	vector3d m_posoff;
	double m_endvel = 0.0;
	bool m_tangent = false;
	int32_t m_state = kStateNew;
	vector3d m_reldir; // the direction to the aim when the ship entered its frame
	FrameId m_frame = kNoFrame; // the ship's frame at the last step
	bool m_suicideRecovery = false; // pulling out of a dive into the ground
	uint32_t m_targetIndex = 0; // between loading and the fix-up
};

// Fly-around (ShipAICmdFlyAround.cpp): mode 0 a detour to the aim point SetTargPos gives, mode 1
// going round for ever, modes 2 and 3 an ordered orbit that ends once it needs hardly any thrust.
// Off the orbit sphere it makes a fly-to child its tangent leg onto it.
class AICmdFlyAround : public AICommand {
public:
	// altFactor times the obstructor's radius (scripts' orbits, mode 2).
	AICmdFlyAround(DynamicBody *ship, Body *obstructor, double altFactor, int32_t mode);
	AICmdFlyAround(DynamicBody *ship, Body *obstructor, double alt, double vel, int32_t mode);
	AICmdFlyAround(const Json &aiObj, int depth);

	bool TimeStepUpdate() override;
	std::string GetStatusText() const override;
	// Only a star, planet or station of the world is taken for the obstructor: the bodies that
	// own frames, which the orbit is flown in.
	void PostLoadFixup(Space *space) override;
	// An obstructor that leaves (or whose world is deleted) is forgotten; the order then ends.
	void OnDeleted(const Body *removedBody) override;

	void SetTargPos(const vector3d &pos) { m_targpos = pos; }
	void SetTargMode(int32_t mode) { m_targmode = mode; }
	double GetAlt() const { return m_alt; }
	double GetVel() const { return m_vel; }
	int32_t GetTargMode() const { return m_targmode; }
	Body *GetObstructor() const { return m_obstructor; }

private:
	void SaveMembersToJson(Json &aiObj, Space *space) override;
	bool SavesChild() const override { return false; } // a detour, rebuilt after loading
	void Configure(Body *obstructor, double alt, double vel, int32_t mode);
	double LimitSpeed(double dist, double targRadius) const;
	// The steps of TimeStepUpdate.
	vector3d AimPoint(const vector3d &ppos, const vector3d &pvel) const;
	void FlyTangentLeg(const vector3d &targpos, const vector3d &rel, double od);
	void ClimbOut(const vector3d &obsdir);
	bool GoRound(const vector3d &obspos, const vector3d &rel, const vector3d &targpos); // true when ended

	Body *m_obstructor = nullptr;
	double m_alt = 0.0;
	double m_vel = 0.0;
	int32_t m_targmode = 0;
	vector3d m_targpos;
	uint32_t m_obstructorIndex = 0;
};

// Hold position (ShipAICmdHoldPosition.cpp): keeps still in the ship's frame; it never ends.
class AICmdHoldPosition : public AICommand {
public:
	explicit AICmdHoldPosition(DynamicBody *ship);
	AICmdHoldPosition(const Json &aiObj, int depth);

	bool TimeStepUpdate() override;
	void PostLoadFixup(Space *space) override;
};

// Formation (ShipAICmdFormation.cpp): beyond kCatchUpRange a fly-to child intercepts the leader;
// inside, the ship keeps its place and faces the leader's way. It ends when the leader goes.
class AICmdFormation : public AICommand {
public:
	static constexpr double kCatchUpRange = 30000.0; // m

	// Keeps station at offset in the leader's own axes.
	AICmdFormation(DynamicBody *ship, DynamicBody *leader, const vector3d &offset);
	AICmdFormation(const Json &aiObj, int depth);

	bool TimeStepUpdate() override;
	std::string GetStatusText() const override;
	void PostLoadFixup(Space *space) override;
	void OnDeleted(const Body *removedBody) override;

	DynamicBody *GetLeader() const { return m_target; }
	const vector3d &GetOffset() const { return m_posOff; }

private:
	void SaveMembersToJson(Json &aiObj, Space *space) override;
	bool SavesChild() const override { return false; } // a detour, rebuilt after loading
	void KeepPlace();
	vector3d LeaderAcceleration() const; // in the ship's frame

	DynamicBody *m_target = nullptr;
	vector3d m_posOff;
	uint32_t m_targetIndex = 0;
};

class SpaceStation;

// Docking (ShipAICmdDock.cpp): takes a ship into a bay of a station: a fly-to child brings it within 16 km, it asks for
// clearance, flies to the bay's first approach point, lines up with the port with its gear down
// and steers to the second approach point, where the station's docking stages take it over. It
// ends when the station holds the ship docked, or at once (with the ship's AI message) when the
// station's gravity or air is too much for the ship, or the station refuses it.
class AICmdDock : public AICommand {
public:
	// The states of the approach, as saved.
	static constexpr int32_t kReadFirstPoint = 0; // clearance held; the first point is still to be read
	static constexpr int32_t kFlyToFirstPoint = 1; // a fly-to child runs to it
	static constexpr int32_t kAtFirstPoint = 2; // the port's directions are read
	static constexpr int32_t kLineUp = 3; // turning to the port, gear going down
	static constexpr int32_t kReadSecondPoint = 4;
	static constexpr int32_t kSteerIn = 5; // steering to the second point until the station takes the ship
	static constexpr double kFlyToRange = 16000.0; // farther away a fly-to child takes over, m

	AICmdDock(DynamicBody *ship, SpaceStation *target);
	AICmdDock(const Json &aiObj, int depth);

	bool TimeStepUpdate() override;
	std::string GetStatusText() const override;
	// Unlike the other commands this keeps its child: a running approach flight resumes.
	void PostLoadFixup(Space *space) override;
	void OnDeleted(const Body *removedBody) override;

	SpaceStation *GetTarget() const { return m_target; }
	int32_t GetState() const { return m_state; }
	const vector3d &GetDockPos() const { return m_dockPos; }
	const vector3d &GetDockDir() const { return m_dockDir; }
	const vector3d &GetDockUpDir() const { return m_dockUpDir; }

private:
	void SaveMembersToJson(Json &aiObj, Space *space) override;
	// The steps of TimeStepUpdate.
	int HoldClearance(Ship *ship); // the ship's port, asking for one if need be; -1 refused
	bool ReadApproachPoint(Ship *ship, int port); // false for a bay without approach points
	void SteerToPort(Ship *ship); // lining up, then steering in

	SpaceStation *m_target = nullptr;
	vector3d m_dockPos; // model coordinates when read, the station's frame once moved there
	vector3d m_dockDir;
	vector3d m_dockUpDir;
	int32_t m_state = kReadFirstPoint;
	uint32_t m_targetIndex = 0; // between loading and the fix-up
};

class GunManager;

// Kill (ShipAICmdKill.cpp): beyond kDogfightRange a fly-to child intercepts the target; inside,
// the ship aims, fires, dodges and keeps its distance. It ends when the target dies or goes.
class AICmdKill : public AICommand {
public:
	static constexpr double kDogfightRange = 16000.0; // m

	AICmdKill(DynamicBody *ship, Ship *target);
	AICmdKill(const Json &aiObj, int depth);
	// The attacker's guns fall silent with the command.
	~AICmdKill() override;

	bool TimeStepUpdate() override;
	void PostLoadFixup(Space *space) override;
	void OnDeleted(const Body *removedBody) override;
	const Body *GetAttackTarget() const override;

	Ship *GetTarget() const { return m_target; }

private:
	void SaveMembersToJson(Json &aiObj, Space *space) override;
	struct Engagement;

	void LookUpComponents();
	// The steps of TimeStepUpdate; the plans (aim, dodge, range) each hold for a random while.
	void ReadTarget(Engagement &e);
	void AimAndFire(const Engagement &e);
	void PlanAim(const Engagement &e);
	void Manoeuvre(const Engagement &e);
	vector3d PlanDodge(const Engagement &e, double skill); // the x and y thrust
	double PlanRange(const Engagement &e, double skill); // the z thrust

	Ship *m_target = nullptr;
	GunManager *m_guns = nullptr;
	// When the aim, dodge and range plans end (game time, s).
	double m_leadTime = 0.0;
	double m_evadeTime = 0.0;
	double m_closeTime = 0.0;
	vector3d m_leadOffset; // the aim's offset from the lead direction, and its drift per second
	vector3d m_leadDrift;
	vector3d m_lastVel; // the target's velocity a step ago
	uint32_t m_targetIndex = 0;
};

// Kamikaze (ShipAICmdKamikaze.cpp): runs into the target; it ends when the target dies or goes.
class AICmdKamikaze : public AICommand {
public:
	AICmdKamikaze(DynamicBody *body, Body *target);
	AICmdKamikaze(const Json &aiObj, int depth);

	bool TimeStepUpdate() override;
	void PostLoadFixup(Space *space) override;
	void OnDeleted(const Body *removedBody) override;
	const Body *GetAttackTarget() const override { return m_target; }

	Body *GetTarget() const { return m_target; }

private:
	void SaveMembersToJson(Json &aiObj, Space *space) override;
	Body *m_target = nullptr;
	uint32_t m_targetIndex = 0;
};
