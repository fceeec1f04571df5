/*
 * Keeps the tree of reference frames in one table, moves it each step and converts placements
 * between frames. A frame's id is its slot and parents stand before their children, so
 * UpdateOrbitRails, going in table order, finds the parent's root-relative values already fresh.
 * UpdateInterpTransform then blends the placements before and after the step down the tree, and
 * the RelTo methods read either set. Loading takes two passes: FromJson rebuilds the frames from
 * nested objects, then PostUnserializeFixup links them to their bodies. Creating a frame can
 * relocate the table, so references must not be held across it.
 */
#include "world/Frame.h"

#include "collider/CollisionContainer.h"
#include "core/JsonForms.h"
#include "core/Log.h"
#include "core/SavedGameCorruptException.h"
#include "world/SaveHelpers.h"
#include "world/Sfx.h"
#include "world/Space.h"

#include "galaxy/SystemBody.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <numbers>

namespace {

	// Never destroyed: a process may end (a fatal error, a quit from the main menu) with a world
	// still standing, and that is no misuse of the table. Its frames are simply not torn down;
	// the deletion guard is for code that destroys a frame while the game runs.
	std::vector<Frame> &Frames()
	{
		static std::vector<Frame> *frames = new std::vector<Frame>();
		return *frames;
	}

	// Real frame trees are a handful of levels deep; a saved game nesting deeper is damaged or
	// hostile and must not exhaust the stack.
	constexpr int kMaxFrameDepth = 256;

	// m times the rotation about y by a (rows (cos, 0, sin), (0, 1, 0), (-sin, 0, cos)).
	matrix3x3d SpunBy(const matrix3x3d &m, double a)
	{
		// Multiplying on the right turns m about its own y axis, not its parent's. The negative
		// angle undoes the turn, which UpdateInterpTransform and SetInitialOrient rely on.
		return m * matrix3x3d::RotateY(a);
	}

	matrix4x4d MakeTransform(const matrix3x3d &r, const vector3d &t)
	{
		matrix4x4d m(r);
		m.SetTranslate(t);
		return m;
	}

} // namespace

Frame::Frame(const ConstructionToken &token, FrameId parent, const char *label, uint32_t flags, double radius,
	bool withCollisions) :
	m_parent(parent),
	m_radius(radius),
	m_flags(flags)
{
	if (!token.fromFactory)
		Log::FatalPrintf("Frame ctor called directly!\n");
	// The table does not count this element yet, so its size is the slot being filled: with three
	// frames present the new one gets id 3.
	m_id = FrameId(Frames().size());
	if (withCollisions)
		m_collisionSpace = std::make_unique<CollisionContainer>();
	if (label)
		m_label = label;
}

Frame::Frame(Frame &&other) noexcept
{
	MoveFrom(other);
}

Frame &Frame::operator=(Frame &&other) noexcept
{
	if (this != &other)
		MoveFrom(other);
	return *this;
}

// Every member has to be carried over here, or its value is lost when the table grows. The flags
// at the end arm the deletion guard for the new owner and lift it for the emptied frame, whose
// destructor the table runs next.
void Frame::MoveFrom(Frame &other)
{
	m_sfx = std::move(other.m_sfx);
	m_id = other.m_id;
	m_parent = other.m_parent;
	m_children = std::move(other.m_children);
	m_sbody = other.m_sbody;
	m_astroBody = other.m_astroBody;
	m_pos = other.m_pos;
	m_oldPos = other.m_oldPos;
	m_interpPos = other.m_interpPos;
	m_initialOrient = other.m_initialOrient;
	m_orient = other.m_orient;
	m_interpOrient = other.m_interpOrient;
	m_vel = other.m_vel;
	m_angSpeed = other.m_angSpeed;
	m_oldAngDisplacement = other.m_oldAngDisplacement;
	m_label = std::move(other.m_label);
	m_radius = other.m_radius;
	m_flags = other.m_flags;
	m_collisionSpace = std::move(other.m_collisionSpace);
	m_rootVel = other.m_rootVel;
	m_rootPos = other.m_rootPos;
	m_rootOrient = other.m_rootOrient;
	m_rootInterpPos = other.m_rootInterpPos;
	m_rootInterpOrient = other.m_rootInterpOrient;
	m_astroBodyIndex = other.m_astroBodyIndex;
	m_deletable = false;
	other.m_deletable = true;
}

Frame::~Frame()
{
	if (!m_deletable)
		Log::FatalPrintf("Frame instance deletion outside 'DeleteFrame' [%zu]\n", size_t(m_id));
}

// ---- The table ----

FrameId Frame::CreateFrame(FrameId parent, const char *label, uint32_t flags, double radius)
{
	ConstructionToken token;
	token.fromFactory = true;
	Frames().emplace_back(token, parent, nullptr, flags, radius, true);
	Frame &f = Frames().back();
	// The position is still zero here, so the cached root placement equals the parent's. After the
	// caller places the frame it stays stale until UpdateRootRelativeVars runs again.
	f.ClearMovement();
	const FrameId id = f.m_id;
	if (parent != kNoFrame)
		GetFrame(parent)->AddChild(id);
	if (label)
		Frames()[id].m_label = label;
	return id;
}

FrameId Frame::CreateCameraFrame(FrameId parent)
{
	ConstructionToken token;
	token.fromFactory = true;
	Frames().emplace_back(token, parent, "camera", FLAG_ROTATING, 0.0, false);
	Frame &f = Frames().back();
	f.ClearMovement();
	const FrameId id = f.m_id;
	if (parent != kNoFrame)
		GetFrame(parent)->AddChild(id);
	return id;
}

// The camera must be the newest frame: pop_back takes the last slot, and ids are indices that must
// not shift. The parent's link goes first, or its child list would keep an id that the next frame
// created takes over.
void Frame::DeleteCameraFrame(FrameId camera)
{
	if (camera == kNoFrame)
		return;
	if (camera >= Frames().size())
		Log::FatalPrintf("Frame::DeleteCameraFrame: no frame %zu\n", size_t(camera));
	Frame &f = Frames()[camera];
	if (f.m_parent != kNoFrame)
		GetFrame(f.m_parent)->RemoveChild(camera);
	Frames().back().m_deletable = true;
	Frames().pop_back();
}

void Frame::DeleteFrames()
{
	// The guard is lifted before anything is popped, since the destructor treats an unmarked frame
	// as a fatal error. Popping from the back removes children before their parents.
	for (Frame &f : Frames())
		f.m_deletable = true;
	while (!Frames().empty())
		Frames().pop_back();
	Frames().shrink_to_fit();
}

Frame *Frame::GetFrame(FrameId id)
{
	if (id == kNoFrame)
		return nullptr;
	if (id >= Frames().size())
		Log::FatalPrintf("Frame::GetFrame: no frame %zu\n", size_t(id));
	return &Frames()[id];
}

size_t Frame::GetFrameCount()
{
	return Frames().size();
}

// ---- One frame ----

void Frame::RemoveChild(FrameId child)
{
	if (child == kNoFrame)
		return;
	for (auto it = m_children.begin(); it != m_children.end(); ++it) {
		if (*it == child) {
			m_children.erase(it);
			return;
		}
	}
}

// Composes the parent's cached root placement with this frame's own, so the parent must be up to
// date first. A frame without a parent is the origin itself, whatever its own position and
// orientation hold.
void Frame::UpdateRootRelativeVars()
{
	if (m_parent == kNoFrame) {
		m_rootPos = vector3d();
		m_rootVel = vector3d();
		m_rootOrient = matrix3x3d::Identity();
		return;
	}
	const Frame *p = GetFrame(m_parent);
	m_rootPos = p->m_rootPos + p->m_rootOrient * m_pos;
	m_rootVel = p->m_rootVel + p->m_rootOrient * m_vel;
	m_rootOrient = p->m_rootOrient * m_orient;
}

// Makes the old and interpolated placements equal the current one, so a jump is not drawn as
// motion. The root-relative values are refreshed first because they are copied right after.
void Frame::ClearMovement()
{
	UpdateRootRelativeVars();
	m_rootInterpPos = m_rootPos;
	m_rootInterpOrient = m_rootOrient;
	m_oldPos = m_interpPos = m_pos;
	m_interpOrient = m_orient;
	m_oldAngDisplacement = 0.0;
}

// Alpha 0 gives the placement before the step, 1 the current one. With alpha 0.25 a move from 0 to
// 8 gives 2, and a turn of 0.4 rad is taken back by 0.75 * 0.4 = 0.3 rad. Each frame is finished
// before its children, which build on its interpolated root placement.
void Frame::UpdateInterpTransform(double alpha)
{
	if (m_parent == kNoFrame) {
		ClearMovement();
	} else {
		m_interpPos = (1.0 - alpha) * m_oldPos + alpha * m_pos;
		const double a = (1.0 - alpha) * m_oldAngDisplacement;
		m_interpOrient = a != 0.0 ? SpunBy(m_orient, -a) : m_orient;
		const Frame *p = GetFrame(m_parent);
		m_rootInterpPos = p->m_rootInterpPos + p->m_rootInterpOrient * m_interpPos;
		m_rootInterpOrient = p->m_rootInterpOrient * m_interpOrient;
	}
	// By id: a child's recursion cannot grow the table, but keep no reference across it anyway.
	const FrameId self = m_id;
	for (size_t i = 0; i < Frames()[self].m_children.size(); ++i)
		GetFrame(Frames()[self].m_children[i])->UpdateInterpTransform(alpha);
}

// The current and the interpolated placements answer the same question from different members.
struct Frame::Placement {
	vector3d Frame::*pos;
	matrix3x3d Frame::*orient;
	vector3d Frame::*rootPos;
	matrix3x3d Frame::*rootOrient;
};

const Frame::Placement Frame::kCurrent = { &Frame::m_pos, &Frame::m_orient, &Frame::m_rootPos, &Frame::m_rootOrient };
const Frame::Placement Frame::kInterpolated = { &Frame::m_interpPos, &Frame::m_interpOrient, &Frame::m_rootInterpPos,
	&Frame::m_rootInterpOrient };

// Gives this frame's origin as seen from the target. Parent, child and sibling are answered from
// local positions, which avoids subtracting two large root positions: at 1e12 m from the root a
// double resolves only about 0.1 mm.
vector3d Frame::PositionRelTo(FrameId target, const Placement &p) const
{
	if (target == m_id)
		return vector3d();
	if (target == m_parent)
		return this->*p.pos;
	const Frame *t = GetFrame(target);
	// The child's position is in this frame's axes, so its negative points back here. A vector on
	// the left of a matrix is multiplied by the transpose, the inverse of a rotation, which brings
	// it into the target's axes. A target that does not rotate counts as having its parent's axes,
	// so no turn is made.
	if (t->m_parent == m_id)
		return t->IsRotating() ? -(t->*p.pos * (t->*p.orient)) : -(t->*p.pos);
	if (t->m_parent == m_parent) {
		const vector3d d = this->*p.pos - t->*p.pos;
		return t->IsRotating() ? d * (t->*p.orient) : d;
	}
	const vector3d d = this->*p.rootPos - t->*p.rootPos;
	return t->IsRotating() ? d * (t->*p.rootOrient) : d;
}

vector3d Frame::GetPositionRelTo(FrameId target) const
{
	return PositionRelTo(target, kCurrent);
}

vector3d Frame::GetInterpPositionRelTo(FrameId target) const
{
	return PositionRelTo(target, kInterpolated);
}

matrix3x3d Frame::GetOrientRelTo(FrameId target) const
{
	if (target == m_id)
		return matrix3x3d::Identity();
	return GetFrame(target)->m_rootOrient.Transpose() * m_rootOrient;
}

matrix3x3d Frame::GetInterpOrientRelTo(FrameId target) const
{
	if (target == m_id)
		return matrix3x3d::Identity();
	return GetFrame(target)->m_rootInterpOrient.Transpose() * m_rootInterpOrient;
}

// This is the difference of the two origins' velocities, only expressed in the target's axes. The
// target's own spin adds no term that grows with distance.
vector3d Frame::GetVelocityRelTo(FrameId target) const
{
	if (target == m_id)
		return vector3d();
	const Frame *t = GetFrame(target);
	const vector3d d = m_rootVel - t->m_rootVel;
	return t->IsRotating() ? d * t->m_rootOrient : d;
}

matrix4x4d Frame::GetTransformRelTo(FrameId target) const
{
	return MakeTransform(GetOrientRelTo(target), GetPositionRelTo(target));
}

matrix4x4d Frame::GetInterpTransformRelTo(FrameId target) const
{
	return MakeTransform(GetInterpOrientRelTo(target), GetInterpPositionRelTo(target));
}

void Frame::GetFrameTransform(FrameId a, FrameId b, matrix4x4d &m)
{
	if (a == kNoFrame)
		Log::FatalPrintf("Frame::GetFrameTransform: no first frame\n");
	m = GetFrame(a)->GetTransformRelTo(b);
}

// Takes m as the orientation at time 0 and derives the current one. The angular speed must be set
// before: with 0.5 rad/s at time 16 the angle is 8 rad, which fmod reduces to about 1.717.
void Frame::SetOrientFromInitial(const matrix3x3d &m, double time)
{
	m_initialOrient = m;
	const double theta = std::fmod(time * m_angSpeed, 2.0 * std::numbers::pi);
	m_orient = theta == 0.0 ? m : SpunBy(m, theta);
}

// The reverse of SetOrientFromInitial: m is the orientation at the given time and is turned back
// to time 0, so that UpdateOrbitRails arrives at m again for that time.
void Frame::SetInitialOrient(const matrix3x3d &m, double time)
{
	m_orient = m;
	const double theta = std::fmod(time * m_angSpeed, 2.0 * std::numbers::pi);
	m_initialOrient = theta == 0.0 ? m : SpunBy(m, -theta);
}

// This and the other geometry methods need a collision container, which camera frames are made
// without.
void Frame::AddGeom(CollisionObject *obj)
{
	m_collisionSpace->AddObject(obj);
}

void Frame::RemoveGeom(CollisionObject *obj)
{
	m_collisionSpace->RemoveObject(obj);
}

void Frame::AddStaticGeom(CollisionObject *obj)
{
	m_collisionSpace->AddStaticObject(obj);
}

void Frame::RemoveStaticGeom(CollisionObject *obj)
{
	m_collisionSpace->RemoveStaticObject(obj);
}

void Frame::SetPlanetGeom(double radius, Body *owner)
{
	m_collisionSpace->SetPlanet(vector3d(), radius, owner);
}

SfxManager &Frame::GetSfx()
{
	if (!m_sfx)
		m_sfx = std::make_unique<SfxManager>();
	return *m_sfx;
}

void Frame::ResetSfx(std::unique_ptr<SfxManager> sfx)
{
	m_sfx = std::move(sfx);
}

// ---- Stepping ----

void Frame::UpdateOrbitRails(double time, double timeStep)
{
	for (Frame &f : Frames()) {
		f.m_oldPos = f.m_pos;
		f.m_oldAngDisplacement = f.m_angSpeed * timeStep;
		// Roots, rotating frames and frames without a system body move in a straight line by their
		// velocity. The others are put on their orbit by absolute time, so no error builds up over
		// the steps.
		if (f.m_parent == kNoFrame || !f.m_sbody || f.IsRotating()) {
			f.m_pos += f.m_vel * timeStep;
		} else {
			const KeplerOrbit &orbit = f.m_sbody->GetOrbit();
			f.m_pos = orbit.OrbitalPosAtTime(time);
			// A paused step has no interval to measure the speed over: the last one stays.
			if (timeStep != 0.0)
				f.m_vel = (orbit.OrbitalPosAtTime(time + timeStep) - f.m_pos) * (1.0 / timeStep);
		}
		// The angle also comes from absolute time and the initial orientation rather than from the
		// last step. At angle zero, as with no spin, the orientation stays as it was set.
		const double theta = std::fmod(f.m_angSpeed * time, 2.0 * std::numbers::pi);
		if (theta != 0.0)
			f.m_orient = SpunBy(f.m_initialOrient, theta);
		f.UpdateRootRelativeVars();
	}
}

// Objects are tested only against those in the same frame's container. The callback must not
// create or delete frames, which would invalidate this loop.
void Frame::CollideFrames(CollisionCallback callback)
{
	for (Frame &f : Frames()) {
		if (f.m_collisionSpace)
			f.m_collisionSpace->Collide(callback);
	}
}

// ---- Saved games ----

void Frame::ToJson(Json &out, FrameId id, Space *space)
{
	const Frame *f = GetFrame(id);
	// Velocity and current orientation are not written: loading derives the orientation from the
	// initial one, the angular speed and the time.
	out["frameId"] = f->m_id;
	out["flags"] = f->m_flags;
	out["radius"] = f->m_radius;
	out["label"] = f->m_label;
	JsonUtils::VectorToJson(out["pos"], f->m_pos);
	out["ang_speed"] = f->m_angSpeed;
	JsonUtils::MatrixToJson(out["init_orient"], f->m_initialOrient);
	out["index_for_system_body"] = space->GetIndexForSystemBody(f->m_sbody);
	out["index_for_astro_body"] = space->GetIndexForBody(f->m_astroBody);
	if (!f->m_children.empty()) {
		Json children = Json::array();
		const std::vector<FrameId> ids = f->m_children;
		for (FrameId child : ids) {
			Json c = Json::object();
			ToJson(c, child, space);
			children.push_back(std::move(c));
		}
		out["child_frames"] = std::move(children);
	}
	SfxManager::ToJson(out, id);
}

FrameId Frame::FromJson(const Json &obj, Space *space, FrameId parent, double time)
{
	// Remembers the table's size so that a failure at any depth can be undone by popping back to
	// it.
	const size_t before = Frames().size();
	try {
		return FromJsonOne(obj, space, parent, time, 0)->m_id;
	} catch (...) {
		// Nothing of a failed load stays in the table.
		while (Frames().size() > before) {
			Frames().back().m_deletable = true;
			Frames().pop_back();
		}
		throw;
	}
}

Frame *Frame::FromJsonOne(const Json &obj, Space *space, FrameId parent, double time, int depth)
{
	using namespace WorldSave;
	if (depth > kMaxFrameDepth)
		throw SavedGameCorruptException("frame: frames nested deeper than " + std::to_string(kMaxFrameDepth));
	ConstructionToken token;
	token.fromFactory = true;
	const FrameId slot = FrameId(Frames().size());
	const std::string what = "frame " + std::to_string(slot);
	if (!obj.is_object())
		throw SavedGameCorruptException(what + ": not an object");
	Frames().emplace_back(token, kNoFrame, nullptr, 0, 0.0, true);
	{
		// The reference ends with this block because loading the children can relocate the table;
		// from there on the frame is reached by its slot.
		Frame &f = Frames().back();
		f.m_parent = parent;
		const uint64_t savedId = GetUnsigned(obj, "frameId", what);
		// Slots are given out depth first: a root gets 0, its first child 1, that child's child 2
		// and the root's second child 3. Saved ids must follow this order, since the child lists
		// and other references use them as indices.
		if (savedId != slot)
			throw SavedGameCorruptException(what + ": \"frameId\" " + std::to_string(savedId) + " is not its slot " +
				std::to_string(slot));
		f.m_flags = uint32_t(GetUnsigned(obj, "flags", what, 0xFFFFFFFFu));
		f.m_radius = GetNumber(obj, "radius", what);
		f.m_label = GetString(obj, "label", what);
		JsonUtils::JsonToVector(f.m_pos, Member(obj, "pos", what));
		f.m_angSpeed = GetNumber(obj, "ang_speed", what);
		JsonUtils::JsonToMatrix(f.m_initialOrient, Member(obj, "init_orient", what));
		const double theta = std::fmod(f.m_angSpeed * time, 2.0 * std::numbers::pi);
		f.m_orient = theta != 0.0 ? SpunBy(f.m_initialOrient, theta) : f.m_initialOrient;
		const uint64_t sbodyIndex = GetUnsigned(obj, "index_for_system_body", what, 0xFFFFFFFFu);
		if (sbodyIndex >= space->GetSystemBodyIndexSize())
			throw SavedGameCorruptException(what + ": \"index_for_system_body\" " + std::to_string(sbodyIndex) +
				" is beyond the system's " + std::to_string(space->GetSystemBodyIndexSize()) + " entries");
		f.m_sbody = space->GetSystemBodyByIndex(uint32_t(sbodyIndex));
		// Only the number is kept; PostUnserializeFixup checks it and looks up the body.
		f.m_astroBodyIndex = uint32_t(GetUnsigned(obj, "index_for_astro_body", what, 0xFFFFFFFFu));
		f.m_vel = vector3d();
	}
	auto children = obj.find("child_frames");
	if (children != obj.end() && children->is_array()) {
		Frames()[slot].m_children.reserve(children->size());
		for (const Json &child : *children) {
			Frame *c = FromJsonOne(child, space, slot, time, depth + 1);
			const FrameId childId = c->m_id;
			Frames()[slot].m_children.push_back(childId);
		}
	}
	SfxManager::FromJson(obj, slot);
	Frame &f = Frames()[slot];
	// The children ran this step before their parent had its root values, so theirs are
	// provisional. PostUnserializeFixup computes them again from the top down.
	f.UpdateRootRelativeVars();
	f.m_rootInterpPos = f.m_rootPos;
	f.m_rootInterpOrient = f.m_rootOrient;
	f.m_interpPos = f.m_oldPos = f.m_pos;
	f.m_interpOrient = f.m_orient;
	f.m_oldAngDisplacement = 0.0;
	return &Frames()[slot];
}

// Call it on the top frame once the world's body index is filled. The root values are set before
// the recursion because the children compose them.
void Frame::PostUnserializeFixup(FrameId id, Space *space)
{
	Frame *f = GetFrame(id);
	f->UpdateRootRelativeVars();
	if (f->m_astroBodyIndex >= space->GetBodyIndexSize())
		throw SavedGameCorruptException("frame " + std::to_string(id) + ": \"index_for_astro_body\" " +
			std::to_string(f->m_astroBodyIndex) + " is beyond the world's " +
			std::to_string(space->GetBodyIndexSize()) + " bodies");
	// A frame is built round a star, planet or station, which stay in the world while it does;
	// any other body could leave and the frame would never hear.
	Body *astro = space->GetBodyInWorldByIndex(f->m_astroBodyIndex);
	if (astro && !astro->IsType(PhysicsObjectType::TERRAINBODY) && !astro->IsType(PhysicsObjectType::SPACESTATION)) {
		Log::LogPrintf(Log::Severity::Info, "frame %d: \"index_for_astro_body\" %u names no star, planet or station: none taken",
			int(id), f->m_astroBodyIndex);
		astro = nullptr;
	}
	f->m_astroBody = astro;
	if (f->m_collisionSpace)
		f->m_collisionSpace->RebuildObjectTrees();
	const std::vector<FrameId> children = f->m_children;
	for (FrameId c : children)
		PostUnserializeFixup(c, space);
}
