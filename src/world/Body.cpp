/*
 * Places bodies in the tree of reference frames and moves them between frames, and writes and
 * rebuilds their saved form. Relative geometry goes through the body's own frame, so those methods
 * need a valid frame. UpdateFrame decides when a border is crossed and SwitchToFrame converts the
 * state so that the motion carries on unbroken. FromJson picks a loader from a shared table by
 * type, then attaches the saved components. Events go through one shared queue.
 */
#include "world/Body.h"

#include "core/JsonForms.h"
#include "core/Log.h"
#include "core/SavedGameCorruptException.h"
#include "core/Seam.h"
#include "galaxy/SystemBody.h"
#include "world/BodyComponent.h"
#include "world/SaveHelpers.h"
#include "world/Space.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

	// The loaders, one per saved body type, registered by the classes that define them: one seam,
	// filled once every saved type has its loader.
	class LoaderTable : public SeamBase {
	public:
		using SeamBase::SeamBase;

		std::map<int32_t, Body::Loader> loaders;

		bool IsFilled() const override
		{
			// The loop ends at the highest type number, so a saved type added after
			// HYPERSPACECLOUD needs a new bound here and in FromJson.
			for (int32_t t = 0; t <= int32_t(PhysicsObjectType::HYPERSPACECLOUD); ++t)
				if (Body::IsSavedType(PhysicsObjectType(t)) && !loaders.count(t))
					return false;
			return true;
		}
		// Has to follow every change of the map: removing one loader makes the table incomplete
		// again.
		void Changed() { SetFiller(IsFilled() ? "Body::RegisterLoader" : ""); }
	};
	LoaderTable s_loaders { "Body.loaders", Seams::Game };

	std::map<int32_t, Body::Loader> &Loaders()
	{
		return s_loaders.loaders;
	}

	// The velocity a frame's spin about its y axis gives a point at p.
	vector3d SpinVelocity(double angSpeed, const vector3d &p)
	{
		// This is the cross product of (0, angSpeed, 0) and p. For angSpeed 2 and p (3, 5, 1) it
		// gives (2, 0, -6); the height along y plays no part.
		return vector3d(angSpeed * p.z, 0.0, -angSpeed * p.x);
	}

} // namespace

Body::Body()
{
	Properties().Set("label", m_label);
}

Body::Body(const Json &jsonObj, Space *space)
{
	using namespace WorldSave;
	const std::string what = "body";
	const Json &body = GetObject(jsonObj, "body", what);
	try {
		Properties().FromJson(Member(body, "properties", what));
	} catch (const nlohmann::json::exception &e) {
		throw SavedGameCorruptException(what + ": \"properties\": " + e.what());
	}
	const uint64_t frame = GetUnsigned(body, "index_for_frame", what, 0xFFFFFFFFu);
	// The frames must be loaded before the bodies. With 5 frames, index 4 passes and 5 is refused,
	// while kNoFrame is accepted as a body without a frame.
	if (frame != kNoFrame && frame >= Frame::GetFrameCount())
		throw SavedGameCorruptException(what + ": \"index_for_frame\" " + std::to_string(frame) +
			" is beyond the " + std::to_string(Frame::GetFrameCount()) + " frames");
	m_frame = FrameId(frame);
	m_label = GetString(body, "label", what);
	// The label is held both as a member and as a property; here the saved member overrides
	// whatever label the saved properties held.
	Properties().Set("label", m_label);
	m_dead = GetBool(body, "dead", what);
	JsonUtils::JsonToVector(m_pos, Member(body, "pos", what));
	JsonUtils::JsonToMatrix(m_orient, Member(body, "orient", what));
	m_physRadius = GetNumber(body, "phys_radius", what);
	m_clipRadius = GetNumber(body, "clip_radius", what);
}

Body::~Body()
{
	// Bit i of the mask says that pool i holds a component of this body. The 1 is widened to 64
	// bits first, because shifting a plain int by 32 or more is undefined.
	for (uint64_t i = 0; i < 64; ++i) {
		if (!(m_componentMask & (uint64_t(1) << i)))
			continue;
		if (BodyComponentDB::PoolBase *pool = BodyComponentDB::GetPoolById(i))
			pool->RemoveComponent(this);
	}
}

void Body::SetLabel(const std::string &label)
{
	m_label = label;
	Properties().Set("label", label);
}

void Body::UpdateInterpTransform(double alpha)
{
	// The base class jumps from step to step and ignores alpha; classes with smooth motion
	// override this and use SetInterpTransform.
	m_interpOrient = m_orient;
	m_interpPos = m_pos;
}

// ---- Geometry ----

vector3d Body::GetPositionRelTo(FrameId relTo) const
{
	const Frame *f = Frame::GetFrame(m_frame);
	// Rotate into the target frame's axes first, then add the offset of this frame's origin, which
	// is already given in those axes.
	return f->GetOrientRelTo(relTo) * m_pos + f->GetPositionRelTo(relTo);
}

vector3d Body::GetInterpPositionRelTo(FrameId relTo) const
{
	const Frame *f = Frame::GetFrame(m_frame);
	return f->GetInterpOrientRelTo(relTo) * m_interpPos + f->GetInterpPositionRelTo(relTo);
}

vector3d Body::GetPositionRelTo(const Body *other) const
{
	return GetPositionRelTo(other->m_frame) - other->m_pos;
}

vector3d Body::GetInterpPositionRelTo(const Body *other) const
{
	return GetInterpPositionRelTo(other->m_frame) - other->m_interpPos;
}

matrix3x3d Body::GetOrientRelTo(FrameId relTo) const
{
	return Frame::GetFrame(m_frame)->GetOrientRelTo(relTo) * m_orient;
}

matrix3x3d Body::GetInterpOrientRelTo(FrameId relTo) const
{
	return Frame::GetFrame(m_frame)->GetInterpOrientRelTo(relTo) * m_interpOrient;
}

vector3d Body::GetVelocityRelTo(FrameId relTo) const
{
	// More than a shortcut: inside its own frame the spin is left out, so a body at rest on a
	// rotating frame has velocity zero.
	if (relTo == m_frame)
		return GetVelocity();
	const Frame *f = Frame::GetFrame(m_frame);
	// Seen from any other frame the spin counts: at rest at z = 10 with angSpeed 0.5, the body
	// moves at 5 along x.
	const vector3d v = GetVelocity() + SpinVelocity(f->GetAngSpeed(), m_pos);
	return f->GetOrientRelTo(relTo) * v + f->GetVelocityRelTo(relTo);
}

vector3d Body::GetVelocityRelTo(const Body *other) const
{
	return GetVelocityRelTo(other->m_frame) - other->GetVelocityRelTo(other->m_frame);
}

double Body::GetAltitudeRelTo(const Body *other, AltitudeType type) const
{
	if (!other)
		return 0.0;
	const vector3d p = GetPositionRelTo(other);
	const double d = p.Length();
	if (!other->IsType(PhysicsObjectType::TERRAINBODY))
		return d;
	// At the very centre every surface is above: nothing to measure a direction from.
	if (d == 0.0)
		return 0.0;
	const TerrainSurface *terrain = dynamic_cast<const TerrainSurface *>(other);
	const vector3d dir = p / d;
	const SystemBody *sbody = other->GetSystemBody();
	const double seaLevel = sbody ? sbody->GetRadius() : 0.0;
	double r;
	switch (type) {
	case AltitudeType::DEFAULT:
		r = seaLevel;
		// Close in, the real terrain counts. With sea level 6000 and highest terrain 6010 the
		// limit is 18030: at distance 6100 over ground at 6008 the altitude is 92, at 20000 it is
		// 14000 above sea level.
		if (terrain && d <= 3.0 * terrain->GetMaxFeatureRadius())
			r = terrain->GetTerrainHeight(dir);
		break;
	case AltitudeType::SEA_LEVEL:
		r = seaLevel;
		break;
	default:
		r = terrain ? terrain->GetTerrainHeight(dir) : seaLevel;
		break;
	}
	// A body below the reference surface gets 0, not a negative altitude.
	return std::max(0.0, d - r);
}

void Body::OrientOnSurface(double radius, double a, double b)
{
	// A unit vector: a turns around the z axis and b rises from the xy plane towards z. For a = b
	// = 0, up is (1, 0, 0), right (0, -1, 0) and forward (0, 0, 1).
	const vector3d up(std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b));
	SetPosition(radius * up);
	const vector3d right = up.Cross(vector3d(0.0, 0.0, 1.0)).Normalized();
	const vector3d forward = right.Cross(up);
	SetOrient(matrix3x3d::FromVectors(right, up, forward));
}

void Body::SwitchToFrame(FrameId newFrame)
{
	// Taken before anything changes, since it depends on the old position and the old frame.
	const vector3d vel = GetVelocityRelTo(newFrame);
	const Frame *f = Frame::GetFrame(m_frame);
	const matrix3x3d r = f->GetOrientRelTo(newFrame);
	SetPosition(r * GetPosition() + f->GetPositionRelTo(newFrame));
	SetOrient(r * GetOrient());
	const Frame *nf = Frame::GetFrame(newFrame);
	// The new frame's spin is taken off at the new position, so SetPosition must have run already.
	SetVelocity(vel - SpinVelocity(nf->GetAngSpeed(), GetPosition()));
	SetFrame(newFrame);
	QueueEvent("onFrameChanged", this);
}

void Body::UpdateFrame()
{
	ChildFrames known;
	UpdateFrame(known);
}

void Body::UpdateFrame(ChildFrames &known)
{
	if (!(m_flags & FLAG_MAY_CHANGE_FRAME))
		return;
	const Frame *f = Frame::GetFrame(m_frame);
	if (!f)
		return;
	// Leaving is tested before entering, and the root frame has no parent to leave for. At radius
	// 1000 a body leaves at 1001 but stays at exactly 1000.
	if (f->GetRadius() < m_pos.Length() && f->GetParent() != kNoFrame) {
		const std::string fromLabel = f->GetLabel();
		Log::Verbose("{} leaves frame{}\n", m_label, fromLabel);
		SwitchToFrame(f->GetParent());
		return;
	}
	// The cache is keyed by the frame number alone, so it must be thrown away as soon as frames
	// move.
	if (known.m_frame != m_frame) {
		known.m_frame = m_frame;
		known.m_children.clear();
		for (FrameId child : f->GetChildren())
			known.m_children.push_back(
				{ child, f->GetOrientRelTo(child), f->GetPositionRelTo(child), Frame::GetFrame(child)->GetRadius() });
	}
	for (const ChildFrames::Child &child : known.m_children) {
		const vector3d pos = child.orient * m_pos + child.pos;
		// The first child that contains the body wins. The test is strict, so a body exactly on
		// the border does not enter.
		if (pos.Length() < child.radius) {
			SwitchToFrame(child.id);
			Log::Verbose("{} enters frame{}\n", m_label, Frame::GetFrame(child.id)->GetLabel());
			return;
		}
	}
}

// ---- Saved games ----

void Body::SaveToJson(Json &jsonObj, Space *space)
{
	// Flags and velocity are not part of this record; derived classes have to restore what they
	// need.
	Json body = Json::object();
	Properties().ToJson(body["properties"]);
	body["index_for_frame"] = uint32_t(m_frame);
	body["label"] = m_label;
	body["dead"] = m_dead;
	JsonUtils::VectorToJson(body["pos"], m_pos);
	JsonUtils::MatrixToJson(body["orient"], m_orient);
	body["phys_radius"] = m_physRadius;
	body["clip_radius"] = m_clipRadius;
	jsonObj["body"] = std::move(body);

	Json components = Json::object();
	for (uint64_t i = 0; i < 64; ++i) {
		if (!(m_componentMask & (uint64_t(1) << i)))
			continue;
		BodyComponentDB::PoolBase *pool = BodyComponentDB::GetPoolById(i);
		// Components whose pool has no serializer are left out of the save without a message.
		if (!pool || !pool->serializer)
			continue;
		Json c = Json::object();
		pool->serializer->ToJson(this, c, space);
		components[pool->name] = std::move(c);
	}
	jsonObj["components"] = std::move(components);
}

bool Body::IsSavedType(PhysicsObjectType type)
{
	switch (type) {
	case PhysicsObjectType::SHIP:
	case PhysicsObjectType::PLAYER:
	case PhysicsObjectType::SPACESTATION:
	case PhysicsObjectType::PLANET:
	case PhysicsObjectType::STAR:
	case PhysicsObjectType::CARGOBODY:
	case PhysicsObjectType::PROJECTILE:
	case PhysicsObjectType::MISSILE:
	case PhysicsObjectType::HYPERSPACECLOUD:
		return true;
	default:
		return false;
	}
}

void Body::ToJson(Json &jsonObj, Space *space)
{
	jsonObj["body_type"] = int32_t(GetType());
	// Other types leave a record with only "body_type", which FromJson refuses.
	if (IsSavedType(GetType()))
		SaveToJson(jsonObj, space);
}

void Body::RegisterLoader(PhysicsObjectType type, Loader loader)
{
	Loaders()[int32_t(type)] = std::move(loader);
	s_loaders.Changed();
}

void Body::UnregisterLoader(PhysicsObjectType type)
{
	Loaders().erase(int32_t(type));
	s_loaders.Changed();
}

Body *Body::FromJson(const Json &jsonObj, Space *space)
{
	const std::string what = "body";
	if (!jsonObj.is_object())
		throw SavedGameCorruptException(what + ": not an object");
	auto typeIt = jsonObj.find("body_type");
	if (typeIt == jsonObj.end() || !typeIt->is_number_integer())
		throw SavedGameCorruptException(what + ": \"body_type\" is missing or not an integer");
	const int64_t type = typeIt->get<int64_t>();
	auto loader = Loaders().end();
	// The range is checked at 64 bits before narrowing; otherwise 4294967299 would wrap to 3 and
	// pass as a SHIP.
	if (type >= 0 && type <= int64_t(PhysicsObjectType::HYPERSPACECLOUD) && IsSavedType(PhysicsObjectType(type)))
		loader = Loaders().find(int32_t(type));
	if (loader == Loaders().end())
		throw SavedGameCorruptException(what + ": \"body_type\" " + std::to_string(type) + " builds no body");
	const Json &components = WorldSave::GetObject(jsonObj, "components", what);

	// Held by a unique_ptr so that an exception from a component's serializer deletes the
	// half-built body; the caller owns the result after release.
	std::unique_ptr<Body> body(loader->second(jsonObj, space));
	if (!body)
		throw SavedGameCorruptException(what + ": \"body_type\" " + std::to_string(type) + " builds no body");
	try {
		for (auto it = components.begin(); it != components.end(); ++it) {
			BodyComponentDB::SerializerBase *serializer = BodyComponentDB::GetSerializer(it.key());
			if (!serializer) {
				// An unknown component costs a warning, not the whole saved game.
				Log::Warning("Cannot deserialize body component '{}'.\n", it.key());
				continue;
			}
			serializer->FromJson(body.get(), it.value(), space);
		}
	} catch (const nlohmann::json::exception &e) {
		throw SavedGameCorruptException(what + ": \"components\": " + e.what());
	}
	return body.release();
}

Seam<void(const char *, Body *, Body *, const Body::EventArg &)> Body::eventQueue { "Body.eventQueue", Seams::Game };

void Body::SetEventQueue(EventQueue queue)
{
	// An empty function must not be wrapped: the seam would count as filled and the first event
	// would throw std::bad_function_call.
	if (!queue) {
		eventQueue.Clear();
		return;
	}
	eventQueue.Fill("Body::SetEventQueue", [queue = std::move(queue)](const char *name, Body *body, Body *other, const EventArg &) {
		queue(name, body, other);
	});
}

void Body::SetEventQueue(EventQueueWithArg queue)
{
	eventQueue.Fill("Body::SetEventQueue", std::move(queue));
}

// Without this overload a plain nullptr would fit both function types and the call would be
// ambiguous.
void Body::SetEventQueue(std::nullptr_t)
{
	eventQueue.Clear();
}

void Body::QueueEvent(const char *name, Body *body, Body *other, const EventArg &arg)
{
	if (eventQueue)
		eventQueue(name, body, other, arg);
}
