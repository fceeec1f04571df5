#pragma once
// Base of every physical object that lives in Space: a position and orientation inside one
// reference frame, their interpolated copies for rendering between physics steps, a label, a
// property map scripts can read, attached components and two radii. The frame-relative geometry
// (positions, orientations, velocities and altitudes relative to frames and other bodies), the
// automatic change of frame as a body moves through the frame tree, and the saved-game form with
// the factory that rebuilds any body from it live here.
//
// Space owns every body; others hold raw pointers and drop them on onDelete or NotifyRemoved.
// Main thread only.

#include "core/DeleteEmitter.h"
#include "core/Json.h"
#include "core/PropertyMap.h"
#include "core/Seam.h"
#include "core/matrix3x3.h"
#include "core/matrix4x4.h"
#include "core/vector3.h"
#include "world/Frame.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

class Camera;
class Space;
class SystemBody;
struct CollisionContact;

namespace Graphics {
	class Renderer;
}

// Body classes; saved as "body_type". Scripts know BODY, MODELBODY, SHIP, PLAYER, SPACESTATION,
// PLANET, STAR, CARGOBODY and MISSILE by name.
enum class PhysicsObjectType : int32_t {
	BODY = 0,
	MODELBODY = 1,
	DYNAMICBODY = 2,
	SHIP = 3,
	PLAYER = 4,
	SPACESTATION = 5,
	TERRAINBODY = 6,
	PLANET = 7,
	STAR = 8,
	CARGOBODY = 9,
	PROJECTILE = 10,
	MISSILE = 11,
	HYPERSPACECLOUD = 12,
};

// The reference surface of Body::GetAltitudeRelTo.
enum class AltitudeType : int32_t {
	DEFAULT = 0, // sea level far out, the terrain close in
	SEA_LEVEL = 1,
	ABOVE_TERRAIN = 2,
};

// What the altitude needs of a planet or star; the terrain body implements it.
class TerrainSurface {
public:
	virtual ~TerrainSurface() = default;
	// Distance from the centre to the terrain surface along a unit direction, metres.
	virtual double GetTerrainHeight(const vector3d &unitDir) const = 0;
	// Radius of the highest terrain, metres.
	virtual double GetMaxFeatureRadius() const = 0;
};

class Body : public DeleteEmitter, public PropertiedObject {
public:
	enum Flags : uint32_t {
		FLAG_MAY_CHANGE_FRAME = 1, // UpdateFrame moves the body between frames
		FLAG_CLOUD_MARKER = 2,
		FLAG_SHOT_MARKER = 4,
		FLAG_HIDDEN_FROM_CAMERA = 8,
	};

	Body();
	// Reads the saved "body" object; throws SavedGameCorruptException naming the member that is
	// missing or does not fit (a frame index beyond the frame table).
	Body(const Json &jsonObj, Space *space);
	~Body() override;
	Body(const Body &) = delete;
	Body &operator=(const Body &) = delete;

	virtual PhysicsObjectType GetType() const { return PhysicsObjectType::BODY; }
	virtual bool IsType(PhysicsObjectType type) const { return type == GetType(); }
	virtual void PostLoadFixup(Space *space) {}
	virtual void SetPosition(const vector3d &p) { m_pos = p; }
	virtual void SetOrient(const matrix3x3d &r) { m_orient = r; }
	virtual void SetVelocity(const vector3d &v) {}
	virtual vector3d GetVelocity() const { return vector3d(); }
	virtual void SetAngVelocity(const vector3d &v) {}
	virtual vector3d GetAngVelocity() const { return vector3d(); }
	virtual double GetMass() const { return 0.0; }
	virtual bool OnCollision(Body *other, uint32_t flags, double relVel) { return false; }
	virtual bool OnDamage(Body *attacker, float kgDamage, const CollisionContact &contactData) { return false; }
	virtual void NotifyRemoved(const Body *removedBody) {}
	// The body lives on while the frames of its world are deleted (the player's jump takes it,
	// or the cloud carrying it, to the next world): whatever it keeps by frame number forgets it.
	virtual void NotifyFramesDeleted() {}
	virtual void StaticUpdate(const float timeStep) {}
	virtual void TimeStepUpdate(const float timeStep) {}
	virtual void Render(Graphics::Renderer *r, const Camera *camera, const vector3d &viewCoords,
		const matrix4x4d &viewTransform) = 0;
	virtual void SetFrame(FrameId f) { m_frame = f; }
	virtual SystemBody *GetSystemBody() const { return nullptr; }
	virtual void SetLabel(const std::string &label);
	virtual bool IsInSpace() const { return true; }
	virtual void UpdateInterpTransform(double alpha);
	virtual vector3d GetTargetIndicatorPosition() const { return vector3d(); }
	virtual void SaveToJson(Json &jsonObj, Space *space);

	// Plain accessors.
	const std::string &GetLabel() const { return m_label; }
	FrameId GetFrame() const { return m_frame; }
	const vector3d &GetPosition() const { return m_pos; }
	const matrix3x3d &GetOrient() const { return m_orient; }
	const vector3d &GetInterpPosition() const { return m_interpPos; }
	const matrix3x3d &GetInterpOrient() const { return m_interpOrient; }
	double GetPhysRadius() const { return m_physRadius; }
	void SetPhysRadius(double r) { m_physRadius = r; }
	double GetClipRadius() const { return m_clipRadius; }
	void SetClipRadius(double r) { m_clipRadius = r; }
	bool IsDead() const { return m_dead; }
	void SetDead(bool dead) { m_dead = dead; }
	uint32_t GetFlags() const { return m_flags; }
	void SetFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
	uint64_t GetComponentMask() const { return m_componentMask; }
	uint64_t &ComponentMask() { return m_componentMask; } // for BodyComponentDB

	// Geometry relative to frames and bodies.
	vector3d GetPositionRelTo(FrameId relTo) const;
	vector3d GetInterpPositionRelTo(FrameId relTo) const;
	vector3d GetPositionRelTo(const Body *other) const; // in the axes of other's frame
	vector3d GetInterpPositionRelTo(const Body *other) const;
	matrix3x3d GetOrientRelTo(FrameId relTo) const;
	matrix3x3d GetInterpOrientRelTo(FrameId relTo) const;
	vector3d GetVelocityRelTo(FrameId relTo) const;
	vector3d GetVelocityRelTo(const Body *other) const;
	// max(0, distance - reference radius) above a terrain body; the centre distance for any other.
	double GetAltitudeRelTo(const Body *other, AltitudeType type = AltitudeType::DEFAULT) const;
	void OrientOnSurface(double radius, double a, double b);
	void SwitchToFrame(FrameId newFrame);
	// Leaves the frame for its parent, or enters a child, as the position requires; at most one
	// change per call and only with FLAG_MAY_CHANGE_FRAME.
	void UpdateFrame();
	// The children of a frame placed in it, as UpdateFrame tests a body against them: the same
	// for every body of the frame while no frame moves, so a pass over many bodies (which moves
	// no frame) places them once per run of bodies in one frame instead of once per body.
	class ChildFrames {
		friend class Body;
		struct Child {
			FrameId id;
			matrix3x3d orient;
			vector3d pos;
			double radius;
		};
		FrameId m_frame = kNoFrame;
		std::vector<Child> m_children;
	};
	// The same, with the children's placements taken from (and kept in) known.
	void UpdateFrame(ChildFrames &known);

	// Saved games: "body_type", then the body's own members for the saved types.
	void ToJson(Json &jsonObj, Space *space);
	// Builds one body. Throws SavedGameCorruptException for a "body_type" that is no integer or
	// builds no body, and for anything its class's loader refuses.
	static Body *FromJson(const Json &jsonObj, Space *space);

	// Loaders of the saved body types, registered by the classes that define them.
	using Loader = std::function<Body *(const Json &jsonObj, Space *space)>;
	static void RegisterLoader(PhysicsObjectType type, Loader loader);
	static void UnregisterLoader(PhysicsObjectType type);
	static bool IsSavedType(PhysicsObjectType type);

	// Script events ("onFrameChanged" and the others bodies queue); the Lua bindings install the
	// queue, without one the events go nowhere.
	// other is the event's second body argument (an attacker, say), null when there is none.
	// Some events close with one more argument, a name or a number (a fuel state's name, a bay);
	// EventArg holds it, empty (monostate) when the event has none.
	using EventArg = std::variant<std::monostate, std::string, double>;
	using EventQueue = std::function<void(const char *name, Body *body, Body *other)>;
	using EventQueueWithArg = std::function<void(const char *name, Body *body, Body *other, const EventArg &arg)>;
	// Filled by the Lua bindings (LuaWorldBindings::InstallHooks).
	static Seam<void(const char *name, Body *body, Body *other, const EventArg &arg)> eventQueue;
	// Fills it with a queue of the caller's (a tool's, a test's); a queue that takes no closing
	// argument drops it.
	static void SetEventQueue(EventQueue queue);
	static void SetEventQueue(EventQueueWithArg queue);
	static void SetEventQueue(std::nullptr_t);
	static void QueueEvent(const char *name, Body *body, Body *other = nullptr, const EventArg &arg = {});

protected:
	// For bodies that interpolate their own motion (UpdateInterpTransform overrides).
	void SetInterpTransform(const vector3d &pos, const matrix3x3d &orient)
	{
		m_interpPos = pos;
		m_interpOrient = orient;
	}

private:
	// What the world's passes over every body read (where it is, in which frame, whether it may
	// change frames) lies together, in one or two cache lines; the rest follows.
	vector3d m_pos;
	FrameId m_frame = kNoFrame;
	uint32_t m_flags = 0;
	bool m_dead = false;
	matrix3x3d m_orient = matrix3x3d::Identity();
	std::string m_label;
	uint64_t m_componentMask = 0;
	vector3d m_interpPos;
	matrix3x3d m_interpOrient = matrix3x3d::Identity();
	double m_clipRadius = 0.0;
	double m_physRadius = 0.0;
};
