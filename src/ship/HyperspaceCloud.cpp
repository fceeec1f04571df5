/*
 * Moves, draws, saves and loads jump clouds, and hands an arriving ship back to the world. The
 * constructors fill the ship, the velocity and the two dates; TimeStepUpdate then drifts the
 * cloud, releases the ship when it is due and ends the cloud at its age limit. The label depends
 * on whether a ship is aboard, so code that takes the ship out also sets the label. The two disc
 * meshes and their material are shared by the clouds, built when one is first drawn and dropped by
 * FreeGraphics.
 */
#include "ship/HyperspaceCloud.h"

#include "core/JsonForms.h"
#include "core/SavedGameCorruptException.h"
#include "core/SimplexNoise.h"
#include "graphics/Material.h"
#include "graphics/MeshObject.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/VertexList.h"
#include "lang/Lang.h"
#include "ship/Ship.h"
#include "world/GameContext.h"
#include "world/SaveHelpers.h"
#include "world/Space.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

	// The renderer pointer is not owned: it is kept to tell which renderer the material and meshes
	// were made with.
	struct CloudGraphics {
		Graphics::Renderer *renderer = nullptr;
		RefCountedPtr<Graphics::Material> material;
		std::unique_ptr<Graphics::MeshObject> arrival;
		std::unique_ptr<Graphics::MeshObject> departure;
	};
	CloudGraphics g_graphics;

	// Builds a triangle fan: a white centre, then 63 rim points 0.1 rad apart (0 to 6.2). With a
	// rim alpha of 0 the disc fades out towards its edge. The 1000 must stay equal to kRadius.
	Graphics::MeshObject *MakeDisc(Graphics::Renderer *r, const Color &rim)
	{
		Graphics::VertexList va(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR);
		va.Add(vector3f(0.f, 0.f, 0.f), Color(255, 255, 255, 255));
		for (float a = 0.0f; a < 6.2831855f; a += 0.1f)
			va.Add(vector3f(1000.0f * std::sin(a), 1000.0f * std::cos(a), 0.0f), rim);
		// The loop stops short of a full turn, so the first rim point is repeated to close the
		// last wedge.
		va.Add(vector3f(0.f, 1000.f, 0.f), rim);
		return r->CreateMeshObjectFromArray(&va, nullptr, Graphics::BufferUsage::STATIC);
	}

	void BuildGraphics(Graphics::Renderer *r)
	{
		// Render calls this at each draw, so a set already made for this renderer is kept; another
		// renderer gets a new one.
		if (g_graphics.renderer == r && g_graphics.material)
			return;
		g_graphics = CloudGraphics();
		g_graphics.renderer = r;
		Graphics::MaterialDescriptor desc;
		desc.vertexColors = true;
		Graphics::RenderStateDesc state;
		state.blendMode = Graphics::BlendMode::ALPHA_ONE;
		state.cullMode = Graphics::CullMode::BACK;
		state.primitiveType = Graphics::PrimitiveType::TRIANGLE_FAN;
		state.depthTest = true;
		// Nearer bodies hide the translucent disc, but it leaves no depth behind that would hide
		// things drawn after it.
		state.depthWrite = false;
		g_graphics.material.Reset(r->CreateMaterial("unlit", desc, state,
			Graphics::VertexFormatDesc::FromAttribSet(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR)));
		g_graphics.arrival.reset(MakeDisc(r, Color(0, 0, 255, 0)));
		g_graphics.departure.reset(MakeDisc(r, Color(255, 0, 0, 0)));
	}

} // namespace

// Either hook may be unset, so TimeStepUpdate tests it before the call.
Seam<void(HyperspaceCloud *, Ship *)> HyperspaceCloud::release { "HyperspaceCloud.release", Seams::Game };
Seam<void(HyperspaceCloud *)> HyperspaceCloud::expiry { "HyperspaceCloud.expiry", Seams::Game };

HyperspaceCloud::HyperspaceCloud(Ship *ship, double dueDate, bool isArrival) :
	m_ship(ship)
{
	SetFlag(FLAG_MAY_CHANGE_FRAME, true);
	SetFlag(FLAG_CLOUD_MARKER, true);
	// Covers the disc at its largest: noise 1 gives a scale of 1.2, and 1.2 * 1000 m = 1200 m.
	SetClipRadius(1200.0);
	SetPhysRadius(0.0);
	m_vel = ship ? ship->GetVelocity() : vector3d(0.0);
	m_birthDate = GameContext::Get().GetTime();
	m_due = dueDate;
	// Comes after m_ship is set, because the label is chosen from it.
	SetIsArrival(isArrival);
}

HyperspaceCloud::HyperspaceCloud(const Json &jsonObj, Space *space) :
	Body(jsonObj, space)
{
	using namespace WorldSave;
	SetFlag(FLAG_MAY_CHANGE_FRAME, true);
	SetFlag(FLAG_CLOUD_MARKER, true);
	const std::string what = "hyperspace cloud";
	const Json &obj = GetObject(jsonObj, "hyperspace_cloud", what);
	try {
		if (obj.contains("vel"))
			JsonUtils::JsonToVector(m_vel, obj["vel"]);
	} catch (const Json::exception &e) {
		throw SavedGameCorruptException(std::string("hyperspace cloud: ") + e.what());
	}
	m_birthDate = GetNumber(obj, "birth_date", what);
	m_due = GetNumber(obj, "due", what);
	// Held back until the ship is loaded, so that SetIsArrival at the end sees whether the cloud
	// is empty.
	const bool isArrival = GetBool(obj, "is_arrival", what);
	auto shipIt = obj.find("ship");
	// A record without a ship is valid: it is a departure mark or a remnant.
	if (shipIt != obj.end() && shipIt->is_object()) {
		// Only a ship may ride in a cloud: anything else (a cloud in a cloud, say) would be a body
		// outside Space that nothing steps, and a cloud nested in itself without end.
		auto type = shipIt->find("body_type");
		if (type == shipIt->end() || !type->is_number_integer() ||
			(type->get<int64_t>() != int64_t(PhysicsObjectType::SHIP) && type->get<int64_t>() != int64_t(PhysicsObjectType::PLAYER)))
			throw SavedGameCorruptException("hyperspace cloud: \"ship\" is not a ship's record");
		Body *body = Body::FromJson(*shipIt, space);
		// Checks the built object as well as the record. Nothing owns the raw pointer yet, so it
		// is deleted before the throw.
		if (!body || !body->IsType(PhysicsObjectType::SHIP)) {
			delete body;
			throw SavedGameCorruptException("hyperspace cloud: \"ship\" is not a ship's record");
		}
		m_ship.reset(static_cast<Ship *>(body));
	}
	SetIsArrival(isArrival);
}

// Defined here because deleting the ship needs the full Ship type, which the header only declares.
HyperspaceCloud::~HyperspaceCloud()
{
	m_ship.reset();
}

void HyperspaceCloud::SetIsArrival(bool isArrival)
{
	m_isArrival = isArrival;
	if (!m_ship)
		SetLabel(Lang::HYPERSPACE_ARRIVAL_CLOUD_REMNANT);
	else
		SetLabel(isArrival ? Lang::HYPERSPACE_ARRIVAL_CLOUD : Lang::HYPERSPACE_DEPARTURE_CLOUD);
}

Body *HyperspaceCloud::GetCarriedBody() const
{
	return m_ship.get();
}

// Returns null for an empty cloud. Unlike the release in TimeStepUpdate, it neither places the
// ship nor adds it to Space; that is left to the caller.
Ship *HyperspaceCloud::EvictShip()
{
	Ship *ship = m_ship.release();
	SetLabel(Lang::HYPERSPACE_ARRIVAL_CLOUD_REMNANT);
	return ship;
}

// The ship was loaded through this cloud's constructor, so its fix-up goes through the cloud too.
void HyperspaceCloud::PostLoadFixup(Space *space)
{
	if (m_ship)
		m_ship->PostLoadFixup(space);
}

void HyperspaceCloud::NotifyRemoved(const Body *removedBody)
{
	if (m_ship && removedBody != m_ship.get())
		m_ship->NotifyRemoved(removedBody);
}

void HyperspaceCloud::NotifyFramesDeleted()
{
	if (m_ship)
		m_ship->NotifyFramesDeleted();
}

void HyperspaceCloud::TimeStepUpdate(const float timeStep)
{
	// The cloud can still be stepped after its end; without this test the expiry hook would run
	// again.
	if (m_isBeingKilled)
		return;
	SetPosition(GetPosition() + m_vel * double(timeStep));
	const double now = GameContext::Get().GetTime();
	Space *space = GameContext::Get().GetSpace();
	// The drift comes first, so the ship appears at the cloud's new position. Without a Space the
	// ship stays aboard and the release is tried again at the next step.
	if (m_isArrival && m_ship && now > m_due && space) {
		// Ownership is given up before AddBody, or the cloud would later delete a ship that is in
		// the world. Position, velocity and frame are set before the ship joins Space, and the
		// hook runs once it is there.
		Ship *ship = m_ship.release();
		ship->SetPosition(GetPosition());
		ship->SetVelocity(m_vel);
		ship->SetOrient(matrix3x3d::Identity());
		ship->SetFrame(GetFrame());
		space->AddBody(ship);
		if (release)
			release(this, ship);
		ship->EnterSystem();
		SetLabel(Lang::HYPERSPACE_ARRIVAL_CLOUD_REMNANT);
	}
	// Tested after the release, so a ship due in this same step gets out first. A cloud born at
	// 1000 s ends at 173800 s.
	if (now >= m_birthDate + kLifetime) {
		if (expiry)
			expiry(this);
		if (space)
			space->KillBody(this);
		m_isBeingKilled = true;
	}
}

void HyperspaceCloud::UpdateInterpTransform(double alpha)
{
	const double step = GameContext::Get().GetTimeStep();
	// Steps back from the current position by the undrawn part of the step: at 100 m/s, a 0.1 s
	// step and alpha 0.25, that is 0.75 * 10 = 7.5 m.
	SetInterpTransform(GetPosition() - (1.0 - alpha) * m_vel * step, matrix3x3d::Identity());
}

void HyperspaceCloud::Render(Graphics::Renderer *r, const Camera *, const vector3d &viewCoords, const matrix4x4d &)
{
	if (m_isBeingKilled || !r)
		return;
	BuildGraphics(r);
	// The flicker follows the game time as drawn: between two steps, that far past the last.
	const GameContext &game = GameContext::Get();
	const double t = game.GetTime() + double(game.GetGameTickAlpha()) * double(game.GetTimeStep());
	const float scale = FlickerScale(SimplexNoise(10.0 * t, 0.0, 0.0));
	// A direction cannot be taken from a distance of about zero. The fallback is the x axis, since
	// the y axis would make the cross product below zero.
	const vector3d z = viewCoords.LengthSqr() < 1e-18 ? vector3d(1.0, 0.0, 0.0) : viewCoords.Normalized();
	const vector3d x = vector3d(0.0, 1.0, 0.0).Cross(z).Normalized();
	const vector3d y = z.Cross(x);
	// The axes turn the disc's plane across the line of sight, so it faces the viewer; scaling
	// them by the flicker scales the disc.
	matrix4x4d m = matrix4x4d::Identity();
	m.SetOrient(matrix3x3d::FromVectors(x * double(scale), y * double(scale), z * double(scale)));
	m.SetTranslate(viewCoords);
	r->SetTransform(matrix4x4f(m));
	r->DrawMesh(m_isArrival ? g_graphics.arrival.get() : g_graphics.departure.get(), g_graphics.material.Get());
}

void HyperspaceCloud::SaveToJson(Json &jsonObj, Space *space)
{
	Body::SaveToJson(jsonObj, space);
	Json obj = Json::object();
	JsonUtils::VectorToJson(obj["vel"], m_vel);
	obj["birth_date"] = m_birthDate;
	obj["due"] = m_due;
	obj["is_arrival"] = m_isArrival;
	// An empty cloud writes no "ship" member, which the loading constructor reads as no ship
	// aboard.
	if (m_ship)
		m_ship->ToJson(obj["ship"], space);
	jsonObj["hyperspace_cloud"] = std::move(obj);
}

void HyperspaceCloud::FreeGraphics()
{
	// Also forgets the renderer, so a later Render builds a new set.
	g_graphics = CloudGraphics();
}

void HyperspaceCloud::RegisterLoader()
{
	Body::RegisterLoader(PhysicsObjectType::HYPERSPACECLOUD,
		[](const Json &obj, Space *space) -> Body * { return new HyperspaceCloud(obj, space); });
}
