#pragma once
// Reference frames of the game world: an origin with axes placed relative to a parent frame. The
// frames of one star system form a tree whose root stands at the system's centre. Frames live by
// value in one process-wide table and are addressed by index (FrameId); a pointer from GetFrame
// is valid only until the next frame is created. Every frame caches its root-relative placement
// (and the interpolated one rendering uses), so any conversion between two frames costs at most
// one matrix product. Main thread only.
//
// Only CreateFrame, CreateCameraFrame and FromJson make frames; they die only through
// DeleteCameraFrame (the last frame) and DeleteFrames (all of them). Anything else is fatal, so
// the world must be torn down before the process ends.

#include "collider/CollisionContact.h"
#include "core/Json.h"
#include "core/matrix3x3.h"
#include "core/matrix4x4.h"
#include "core/vector3.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Body;
class CollisionContainer;
class CollisionObject;
class SfxManager;
class Space;
class SystemBody;

using FrameId = uint32_t;
inline constexpr FrameId kNoFrame = 0xFFFFFFFFu; // "no frame", also in saved games

class Frame {
	// Only the factories can fill one in with true.
	struct ConstructionToken {
		bool fromFactory = false;
	};

public:
	enum Flags : uint32_t {
		FLAG_DEFAULT = 0,
		FLAG_ROTATING = 2, // turns with its angular speed about its own y axis
		FLAG_HAS_ROTATING_CHILD = 4, // its first child is the rotating frame of the same body
	};

	Frame(const ConstructionToken &token, FrameId parent, const char *label, uint32_t flags, double radius,
		bool withCollisions = true);
	// The table relocates frames when it grows: the new one takes over everything.
	Frame(Frame &&other) noexcept;
	Frame &operator=(Frame &&other) noexcept;
	Frame(const Frame &) = delete;
	Frame &operator=(const Frame &) = delete;
	~Frame();

	// The table.
	static FrameId CreateFrame(FrameId parent, const char *label, uint32_t flags, double radius);
	static FrameId CreateCameraFrame(FrameId parent);
	static void DeleteCameraFrame(FrameId camera); // kNoFrame does nothing
	static void DeleteFrames();
	static Frame *GetFrame(FrameId id); // null for kNoFrame
	static size_t GetFrameCount();

	// Saved games. FromJson throws SavedGameCorruptException naming the item when the object
	// does not fit (a missing member, a "frameId" other than its slot, a bad effect); the frames
	// it made are then deleted again.
	static void ToJson(Json &out, FrameId id, Space *space);
	static FrameId FromJson(const Json &obj, Space *space, FrameId parent, double time);
	static void PostUnserializeFixup(FrameId id, Space *space);

	static void UpdateOrbitRails(double time, double timeStep);
	static void CollideFrames(CollisionCallback callback);
	// Frame a expressed in frame b: orientation block and translation column.
	static void GetFrameTransform(FrameId a, FrameId b, matrix4x4d &m);

	FrameId GetId() const { return m_id; }
	FrameId GetParent() const { return m_parent; }
	const std::vector<FrameId> &GetChildren() const { return m_children; }
	const std::string &GetLabel() const { return m_label; }
	void SetLabel(const char *label) { m_label = label ? label : ""; }
	double GetRadius() const { return m_radius; }
	void SetRadius(double radius) { m_radius = radius; }
	uint32_t GetFlags() const { return m_flags; }
	bool IsRotating() const { return m_flags & FLAG_ROTATING; }
	bool HasRotatingChild() const { return m_flags & FLAG_HAS_ROTATING_CHILD; }
	// The rotating frame of a planet's frame (its first child), else this frame.
	FrameId GetRotFrame() const { return HasRotatingChild() ? m_children.front() : m_id; }
	FrameId GetNonRotFrame() const { return IsRotating() && m_parent != kNoFrame ? m_parent : m_id; }

	SystemBody *GetSystemBody() const { return m_sbody; }
	Body *GetBody() const { return m_astroBody; }
	void SetBodies(SystemBody *sbody, Body *body)
	{
		m_sbody = sbody;
		m_astroBody = body;
	}

	const vector3d &GetPosition() const { return m_pos; }
	void SetPosition(const vector3d &pos) { m_pos = pos; }
	const matrix3x3d &GetOrient() const { return m_orient; }
	void SetOrient(const matrix3x3d &m) { m_orient = m; }
	const matrix3x3d &GetInitialOrient() const { return m_initialOrient; }
	const vector3d &GetVelocity() const { return m_vel; }
	void SetVelocity(const vector3d &vel) { m_vel = vel; }
	double GetAngSpeed() const { return m_angSpeed; }
	void SetAngSpeed(double speed) { m_angSpeed = speed; }
	const vector3d &GetInterpPosition() const { return m_interpPos; }
	const matrix3x3d &GetInterpOrient() const { return m_interpOrient; }
	const vector3d &GetRootPosition() const { return m_rootPos; }
	const vector3d &GetRootVelocity() const { return m_rootVel; }
	const matrix3x3d &GetRootOrient() const { return m_rootOrient; }
	const vector3d &GetInterpRootPosition() const { return m_rootInterpPos; }
	const matrix3x3d &GetInterpRootOrient() const { return m_rootInterpOrient; }
	double GetOldAngDisplacement() const { return m_oldAngDisplacement; }

	void AddChild(FrameId child) { m_children.push_back(child); }
	void RemoveChild(FrameId child); // the first occurrence; kNoFrame does nothing

	void UpdateRootRelativeVars();
	void ClearMovement();
	void UpdateInterpTransform(double alpha); // the subtree too

	vector3d GetPositionRelTo(FrameId target) const;
	vector3d GetInterpPositionRelTo(FrameId target) const;
	matrix3x3d GetOrientRelTo(FrameId target) const;
	matrix3x3d GetInterpOrientRelTo(FrameId target) const;
	vector3d GetVelocityRelTo(FrameId target) const;
	matrix4x4d GetTransformRelTo(FrameId target) const;
	matrix4x4d GetInterpTransformRelTo(FrameId target) const;

	void SetOrientFromInitial(const matrix3x3d &m, double time);
	void SetInitialOrient(const matrix3x3d &m, double time);

	CollisionContainer *GetCollisionContainer() const { return m_collisionSpace.get(); }
	void AddGeom(CollisionObject *obj);
	void RemoveGeom(CollisionObject *obj);
	void AddStaticGeom(CollisionObject *obj);
	void RemoveStaticGeom(CollisionObject *obj);
	void SetPlanetGeom(double radius, Body *owner);

	// The frame's visual effects; GetSfx makes the manager on first use.
	SfxManager *GetSfxIfAny() const { return m_sfx.get(); }
	SfxManager &GetSfx();
	void ResetSfx(std::unique_ptr<SfxManager> sfx);

private:
	struct Placement;
	static const Placement kCurrent;
	static const Placement kInterpolated;
	vector3d PositionRelTo(FrameId target, const Placement &placement) const;

	static Frame *FromJsonOne(const Json &obj, Space *space, FrameId parent, double time, int depth);
	void MoveFrom(Frame &other);

	std::unique_ptr<SfxManager> m_sfx;
	FrameId m_id = kNoFrame;
	FrameId m_parent = kNoFrame;
	std::vector<FrameId> m_children;
	SystemBody *m_sbody = nullptr;
	Body *m_astroBody = nullptr;
	vector3d m_pos;
	vector3d m_oldPos;
	vector3d m_interpPos;
	matrix3x3d m_initialOrient = matrix3x3d::Identity();
	matrix3x3d m_orient = matrix3x3d::Identity();
	matrix3x3d m_interpOrient = matrix3x3d::Identity();
	vector3d m_vel;
	double m_angSpeed = 0.0;
	double m_oldAngDisplacement = 0.0;
	std::string m_label;
	double m_radius = 0.0;
	uint32_t m_flags = 0;
	std::unique_ptr<CollisionContainer> m_collisionSpace;
	vector3d m_rootVel;
	vector3d m_rootPos;
	matrix3x3d m_rootOrient = matrix3x3d::Identity();
	vector3d m_rootInterpPos;
	matrix3x3d m_rootInterpOrient = matrix3x3d::Identity();
	uint32_t m_astroBodyIndex = 0;
	bool m_deletable = false;
};
