/*
 * Runs one laser pulse from firing to removal. StaticUpdate traces a ray along the beam and
 * damages the first body met, after which the beam is inactive; TimeStepUpdate carries it along
 * with the base velocity and has the space remove it once it is too old. The firer is a raw
 * pointer, saved as a body index and looked up again in PostLoadFixup, after the loading
 * constructor.
 */
#include "world/Beam.h"

#include "collider/CollisionContact.h"
#include "collider/CollisionContainer.h"
#include "core/JsonForms.h"
#include "core/SavedGameCorruptException.h"
#include "world/Frame.h"
#include "world/GameContext.h"
#include "world/ModelBody.h"
#include "world/SaveHelpers.h"
#include "world/Space.h"

#include <nlohmann/json.hpp>

#include <cmath>

void Beam::SpawnBeam(Body *parent, const ProjectileData &data, const vector3d &pos, const vector3d &baseVel,
	const vector3d &dir)
{
	auto *b = new Beam(parent, data, pos, baseVel, dir);
	if (Space *space = GameContext::Get().GetSpace())
		space->AddBody(b);
	else
		delete b;
}

Beam::Beam(Body *parent, const ProjectileData &data, const vector3d &pos, const vector3d &baseVel, const vector3d &dir) :
	m_parent(parent),
	m_baseVel(baseVel),
	m_dir(dir),
	m_color(data.color),
	m_baseDam(data.damage),
	m_length(data.length),
	m_mining(data.mining)
{
	SetFlag(FLAG_SHOT_MARKER, true);
	if (parent) {
		SetFrame(parent->GetFrame());
		SetOrient(parent->GetOrient());
	}
	SetPosition(pos);
	// The root of the square is the absolute value, so a length of -5 still gives radii of 5. A
	// loaded beam takes its radii from the saved body record instead.
	const double r = std::sqrt(m_length * m_length);
	SetClipRadius(double(float(r)));
	SetPhysRadius(double(float(r)));
}

Beam::Beam(const Json &jsonObj, Space *space) :
	Body(jsonObj, space)
{
	using namespace WorldSave;
	// Body saves no flags, so the marker has to be set again on loading.
	SetFlag(FLAG_SHOT_MARKER, true);
	const std::string what = "beam";
	const Json &obj = GetObject(jsonObj, "projectile", what);
	try {
		JsonUtils::JsonToVector(m_dir, Member(obj, "dir", what));
		if (obj.contains("color"))
			JsonUtils::JsonToColor(m_color, obj["color"]);
	} catch (const Json::exception &e) {
		throw SavedGameCorruptException(std::string("beam: ") + e.what());
	}
	m_baseDam = float(GetNumber(obj, "base_dam", what));
	m_length = float(GetNumber(obj, "length", what));
	m_mining = GetBool(obj, "mining", what);
	m_age = float(GetNumber(obj, "age", what));
	m_parentIndex = uint32_t(GetUnsigned(obj, "index_for_body", what, UINT32_MAX));
}

void Beam::SaveToJson(Json &jsonObj, Space *space)
{
	Body::SaveToJson(jsonObj, space);
	Json obj = Json::object();
	JsonUtils::VectorToJson(obj["dir"], m_dir);
	obj["base_dam"] = m_baseDam;
	obj["length"] = m_length;
	obj["mining"] = m_mining;
	JsonUtils::ColorToJson(obj["color"], m_color);
	obj["age"] = m_age;
	// Index 0 stands for no firer; PostLoadFixup reads it the same way.
	obj["index_for_body"] = m_parent && space ? space->GetIndexForBody(m_parent) : 0u;
	// The direction is written even when it is zero, so that the record is always a beam's.
	if (obj["dir"].is_null())
		JsonUtils::VectorToJson(obj["dir"], vector3d(0.0, 0.0, -1.0));
	jsonObj["projectile"] = std::move(obj);
}

void Beam::PostLoadFixup(Space *space)
{
	// Shots are fired by ships' guns: a firer of another kind is none.
	m_parent = m_parentIndex && m_parentIndex < space->GetBodyIndexSize() ? space->GetBodyInWorldByIndex(m_parentIndex, PhysicsObjectType::SHIP) : nullptr;
}

void Beam::NotifyRemoved(const Body *removedBody)
{
	// Forgetting the firer keeps the pointer from dangling; a later hit then reports a null
	// attacker.
	if (m_parent == removedBody)
		m_parent = nullptr;
}

void Beam::StaticUpdate(const float)
{
	if (!m_active || IsDead())
		return;
	const Frame *f = Frame::GetFrame(GetFrame());
	const double length = std::fabs(double(m_length));
	// A zero direction cannot be normalized and a zero length reaches nothing, so neither is
	// traced.
	if (f && f->GetCollisionContainer() && length > 0.0 && m_dir.LengthSqr() > 0.0) {
		CollisionContact c;
		// The firer's own geometry is left out of the trace, since the beam would otherwise stop
		// at the ship it starts from. The type tests must come before the cast, because only a
		// ModelBody has GetGeom.
		const CollisionObject *ignore = nullptr;
		if (m_parent && (m_parent->IsType(PhysicsObjectType::MODELBODY) || m_parent->IsType(PhysicsObjectType::SHIP)))
			ignore = static_cast<const ModelBody *>(m_parent)->GetGeom();
		f->GetCollisionContainer()->TraceRay(GetPosition(), m_dir.Normalized(), c, ignore, length);
		auto *hit = static_cast<Body *>(c.userData1);
		if (hit && hit != m_parent) {
			hit->OnDamage(m_parent, m_baseDam, c);
			m_active = false;
			if (hit->IsType(PhysicsObjectType::SHIP))
				QueueEvent("onShipHit", hit, m_parent);
		}
	}
	// A mining beam digs where it ends in the step it hits too: the hit stops it hitting again,
	// not mining.
	if (m_mining && ShotDetail::MineIfUnderground(this))
		m_active = false;
}

void Beam::TimeStepUpdate(const float timeStep)
{
	m_age += timeStep;
	// With steps of 0.04 s the age runs 0.04, 0.08, 0.12, so the third step removes the beam. The
	// position is still written after KillBody, which must therefore not delete the beam at once.
	if (m_age > kLifetime) {
		if (Space *space = GameContext::Get().GetSpace())
			space->KillBody(this);
	}
	SetPosition(GetPosition() + m_baseVel * double(timeStep));
}

void Beam::UpdateInterpTransform(double alpha)
{
	const double step = GameContext::Get().GetTimeStep();
	// Alpha 1 gives the current position and alpha 0 the one a step earlier: at speed 100, step
	// 0.1 and alpha 0.25 the beam is drawn 7.5 back.
	SetInterpTransform(GetPosition() - (1.0 - alpha) * m_baseVel * step, GetOrient());
}

void Beam::Render(Graphics::Renderer *r, const Camera *, const vector3d &viewCoords, const matrix4x4d &viewTransform)
{
	if (!r)
		return;
	const vector3d from = viewTransform * GetInterpPosition();
	// The second point lies one m_dir behind the first, against the direction of fire.
	const vector3d to = viewTransform * (GetInterpPosition() - m_dir);
	ShotDetail::DrawStreak(r, true, from, to, viewCoords, m_length, 1.0f, 1.0f, m_color);
}
