#pragma once
// The concrete AI commands and the path checks they (and the script module's route placement)
// use.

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

class AICmdFlyTo : public AICommand {
public:
	// An intercept of target (a surface station becomes a point above it).
	AICmdFlyTo(DynamicBody *ship, Body *target);
	// A position in a frame, reached with endVel (0 stops); tangent marks a detour leg.
	AICmdFlyTo(DynamicBody *ship, FrameId targetFrame, const vector3d &posOff, double endVel, bool tangent);
	AICmdFlyTo(const Json &aiObj, int depth);

	bool TimeStepUpdate() override;
	std::string GetStatusText() const override;
	void SaveToJson(Json &obj, Space *space) override;
	void PostLoadFixup(Space *space) override;
	void OnDeleted(const Body *removedBody) override;

	Body *GetTarget() const { return m_target; }
	FrameId GetTargetFrame() const { return m_targframe; }
	const vector3d &GetPosOffset() const { return m_posoff; }
	double GetDist() const { return m_dist; }
	int32_t GetState() const { return m_state; }

private:
	Body *m_target = nullptr;
	double m_dist = 0.0; // a frame-position flight does not use it and saves 0
	FrameId m_targframe = kNoFrame;
	vector3d m_posoff;
	double m_endvel = 0.0;
	bool m_tangent = false;
	int32_t m_state = -6;
	vector3d m_reldir;
	FrameId m_frame = kNoFrame;
	bool m_suicideRecovery = false;
	uint32_t m_targetIndex = 0;
};

class AICmdFlyAround : public AICommand {
public:
	// altFactor times the obstructor's radius (scripts' orbits, mode 2).
	AICmdFlyAround(DynamicBody *ship, Body *obstructor, double altFactor, int32_t mode);
	AICmdFlyAround(DynamicBody *ship, Body *obstructor, double alt, double vel, int32_t mode);
	AICmdFlyAround(const Json &aiObj, int depth);

	bool TimeStepUpdate() override;
	std::string GetStatusText() const override;
	void SaveToJson(Json &obj, Space *space) override;
	void PostLoadFixup(Space *space) override;

	void SetTargPos(const vector3d &pos) { m_targpos = pos; }
	void SetTargMode(int32_t mode) { m_targmode = mode; }
	double GetAlt() const { return m_alt; }
	double GetVel() const { return m_vel; }
	int32_t GetTargMode() const { return m_targmode; }
	Body *GetObstructor() const { return m_obstructor; }

private:
	void Configure(Body *obstructor, double alt, double vel, int32_t mode);
	double LimitSpeed(double dist, double targRadius) const;

	Body *m_obstructor = nullptr;
	double m_alt = 0.0;
	double m_vel = 0.0;
	int32_t m_targmode = 0;
	vector3d m_targpos;
	uint32_t m_obstructorIndex = 0;
};

class AICmdHoldPosition : public AICommand {
public:
	explicit AICmdHoldPosition(DynamicBody *ship);
	AICmdHoldPosition(const Json &aiObj, int depth);

	bool TimeStepUpdate() override;
	void SaveToJson(Json &obj, Space *space) override;
	void PostLoadFixup(Space *space) override;
};

class AICmdFormation : public AICommand {
public:
	// Keeps station at offset in the leader's own axes.
	AICmdFormation(DynamicBody *ship, DynamicBody *leader, const vector3d &offset);
	AICmdFormation(const Json &aiObj, int depth);

	bool TimeStepUpdate() override;
	std::string GetStatusText() const override;
	void SaveToJson(Json &obj, Space *space) override;
	void PostLoadFixup(Space *space) override;
	void OnDeleted(const Body *removedBody) override;

	DynamicBody *GetLeader() const { return m_target; }
	const vector3d &GetOffset() const { return m_posOff; }

private:
	DynamicBody *m_target = nullptr;
	vector3d m_posOff;
	uint32_t m_targetIndex = 0;
};

class SpaceStation;

// Takes a ship into a bay of a station: a fly-to child brings it within 16 km, it asks for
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
	void SaveToJson(Json &obj, Space *space) override;
	void PostLoadFixup(Space *space) override;
	void OnDeleted(const Body *removedBody) override;

	SpaceStation *GetTarget() const { return m_target; }
	int32_t GetState() const { return m_state; }
	const vector3d &GetDockPos() const { return m_dockPos; }
	const vector3d &GetDockDir() const { return m_dockDir; }
	const vector3d &GetDockUpDir() const { return m_dockUpDir; }

private:
	SpaceStation *m_target = nullptr;
	vector3d m_dockPos; // model coordinates when read, the station's frame once moved there
	vector3d m_dockDir;
	vector3d m_dockUpDir;
	int32_t m_state = kReadFirstPoint;
	uint32_t m_targetIndex = 0; // between loading and the fix-up
};

class GunManager;

class AICmdKill : public AICommand {
public:
	AICmdKill(DynamicBody *ship, Ship *target);
	AICmdKill(const Json &aiObj, int depth);
	// The attacker's guns fall silent with the command.
	~AICmdKill() override;

	bool TimeStepUpdate() override;
	void SaveToJson(Json &obj, Space *space) override;
	void PostLoadFixup(Space *space) override;
	void OnDeleted(const Body *removedBody) override;
	const Body *GetAttackTarget() const override;

	Ship *GetTarget() const { return m_target; }

private:
	void LookUpComponents();

	Ship *m_target = nullptr;
	GunManager *m_guns = nullptr;
	double m_leadTime = 0.0;
	double m_evadeTime = 0.0;
	double m_closeTime = 0.0;
	vector3d m_leadOffset;
	vector3d m_leadDrift;
	vector3d m_lastVel;
	uint32_t m_targetIndex = 0;
};

class AICmdKamikaze : public AICommand {
public:
	AICmdKamikaze(DynamicBody *body, Body *target);
	AICmdKamikaze(const Json &aiObj, int depth);

	bool TimeStepUpdate() override;
	void SaveToJson(Json &obj, Space *space) override;
	void PostLoadFixup(Space *space) override;
	void OnDeleted(const Body *removedBody) override;
	const Body *GetAttackTarget() const override { return m_target; }

	Body *GetTarget() const { return m_target; }

private:
	Body *m_target = nullptr;
	uint32_t m_targetIndex = 0;
};
