/*
 * Flies the shots of guns and draws them as glowing streaks. StaticUpdate traces the stretch ahead
 * for a hit and deals the damage, while TimeStepUpdate moves the shot, ages it and ends it once
 * its lifespan is over. Age weakens damage and brightness by the same square-root curve. A mining
 * shot found below a planet's terrain is removed, and on an asteroid SpawnMinedCargo throws out a
 * piece of cargo. Materials and meshes are built at the first draw and kept until FreeMaterials.
 */
#include "world/Projectile.h"

#include "collider/CollisionContact.h"
#include "collider/CollisionContainer.h"
#include "core/JsonForms.h"
#include "core/Random.h"
#include "core/SavedGameCorruptException.h"
#include "galaxy/Galaxy.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "graphics/Material.h"
#include "graphics/MeshObject.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/TextureLoader.h"
#include "graphics/VertexList.h"
#include "graphics/shaders/Shader.h"
#include "world/Beam.h"
#include "world/CargoBody.h"
#include "world/Frame.h"
#include "world/GameContext.h"
#include "world/SaveHelpers.h"
#include "world/Sfx.h"
#include "world/Space.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>

namespace {

	constexpr uint64_t kTexture0 = Graphics::OGL::HashName("texture0");

	// One shared set of materials and meshes per kind of shot.
	struct StreakGraphics {
		RefCountedPtr<Graphics::Material> sideMat;
		RefCountedPtr<Graphics::Material> glowMat;
		std::unique_ptr<Graphics::MeshObject> sideMesh;
		std::unique_ptr<Graphics::MeshObject> glowMesh;
		Graphics::Renderer *renderer = nullptr;
	};
	StreakGraphics g_projectile;
	StreakGraphics g_beam;

	void AddQuad(Graphics::VertexList &va, const vector3f c[4])
	{
		const vector2f uv[4] = { vector2f(0.f, 1.f), vector2f(1.f, 1.f), vector2f(1.f, 0.f), vector2f(0.f, 0.f) };
		const int order[6] = { 0, 1, 2, 2, 3, 0 };
		for (int i : order)
			va.Add(c[i], uv[i]);
	}

	void BuildGraphics(StreakGraphics &g, Graphics::Renderer *r, bool beam)
	{
		// A set is good only for the renderer that created it; a different renderer gets the whole
		// set built again.
		if (g.renderer == r && g.sideMat)
			return;
		g = StreakGraphics();
		g.renderer = r;
		Graphics::VertexList side(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::UV0);
		vector3f c[4] = { vector3f(0.f, -0.5f, 0.f), vector3f(0.f, 0.5f, 0.f), vector3f(0.f, 0.5f, -1.f),
			vector3f(0.f, -0.5f, -1.f) };
		const matrix3x3f turn = matrix3x3f::RotateZ(float(M_PI) * 0.25f);
		// Four planes through the z axis, at 0, 45, 90 and 135 degrees, each from z = 0 to z = -1.
		// One more turn would fall on the first plane again.
		for (int q = 0; q < 4; q++) {
			AddQuad(side, c);
			for (vector3f &v : c)
				v = turn * v;
		}
		Graphics::VertexList glow(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::UV0);
		auto square = [&](float h, float z) {
			const vector3f s[4] = { vector3f(-h, -h, z), vector3f(-h, h, z), vector3f(h, h, z), vector3f(h, -h, z) };
			AddQuad(glow, s);
		};
		// A beam gets 40 equal squares from z = -0.1 to about -0.88, a projectile four that shrink
		// towards z = -1.
		if (beam) {
			float z = -0.1f;
			for (int i = 0; i < 40; i++, z -= 0.02f)
				square(0.5f, z);
		} else {
			const float sizes[4][2] = { { 0.5f, -0.1f }, { 0.4f, -0.3f }, { 0.3f, -0.5f }, { 0.2f, -0.7f } };
			for (const auto &s : sizes)
				square(s[0], s[1]);
		}
		Graphics::RenderStateDesc state;
		state.blendMode = Graphics::BlendMode::ALPHA_ONE;
		state.cullMode = Graphics::CullMode::NONE;
		state.primitiveType = Graphics::PrimitiveType::TRIANGLES;
		state.depthTest = true;
		// The quads overlap. If they wrote depth, a nearer one would hide the glow of those drawn
		// after it.
		state.depthWrite = false;
		Graphics::MaterialDescriptor desc;
		desc.textures = 1;
		const auto format = Graphics::VertexFormatDesc::FromAttribSet(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::UV0);
		auto material = [&](const char *texture) {
			RefCountedPtr<Graphics::Material> m(r->CreateMaterial("unlit", desc, state, format));
			Graphics::TextureLoader loader(texture, Graphics::LINEAR_CLAMP, true, false, false, true, false);
			m->SetTexture(kTexture0, loader.GetOrCreateTexture(r, "billboard"));
			return m;
		};
		g.sideMat = material(beam ? "textures/beam_l.dds" : "textures/projectile_l.dds");
		g.glowMat = material("textures/projectile_w.dds");
		g.sideMesh.reset(r->CreateMeshObjectFromArray(&side, nullptr, Graphics::BufferUsage::STATIC));
		g.glowMesh.reset(r->CreateMeshObjectFromArray(&glow, nullptr, Graphics::BufferUsage::STATIC));
	}

	// The low byte of the truncated alpha, as the colour carries it.
	uint8_t AlphaByte(float a) { return uint8_t(uint32_t(int32_t(a))); }

} // namespace

Seam<LuaRef(const SystemBody *)> ShotHooks::miningContainer { "ShotHooks.miningContainer", Seams::Game };

// Shared by projectiles and beams.

void ShotDetail::DrawStreak(Graphics::Renderer *r, bool beam, const vector3d &from, const vector3d &to,
	const vector3d &viewCoords, float length, float width, float fade, const Color &color)
{
	StreakGraphics &g = beam ? g_beam : g_projectile;
	BuildGraphics(g, r, beam);
	vector3f d(to - from);
	if (d.LengthSqr() <= 0.0f)
		return;
	d = d.Normalized();
	// c is at right angles to d, as the terms of their dot product cancel, and it needs no
	// reference axis: d = (0, 0, 1) gives c = (1, 0, 0). It is zero where d's three components are
	// equal, hence the test before normalising.
	const vector3f c(d.z * d.z - d.x * d.y, d.x * d.x - d.y * d.z, d.y * d.y - d.x * d.z);
	const vector3f side = c.LengthSqr() > 0.0f ? c.Normalized() : vector3f(1.0f, 0.0f, 0.0f);
	const vector3f up = side.Cross(d);
	// The view looks along -z, so e grows with the distance ahead: 1000 away it adds 2 to both
	// length and width, which keeps far shots from shrinking to nothing.
	const float e = float(-viewCoords.z) / 500.0f;
	const float L = length + e, W = width + e;
	matrix4x4f m = matrix4x4f::Identity();
	m.SetOrient(matrix3x3f::FromVectors(up * W, side * W, d * L));
	m.SetTranslate(vector3f(from));
	r->SetTransform(m);
	const vector3f view = viewCoords.LengthSqr() > 0.0 ? vector3f(viewCoords.Normalized()) : vector3f(0.f, 0.f, -1.f);
	// cosA is 1 when the streak is seen end on and 0 from the side. The sides fade out towards 1
	// and the glow squares take over. With cosA = 0.5, L = 3, W = 2 and fade = 1, the sides get
	// alpha 223 and the glow 63.
	const float cosA = std::fabs(view.Dot(d));
	const uint8_t sideAlpha = AlphaByte((1.0f - std::pow(cosA, L)) * fade * 255.0f);
	if (sideAlpha >= 4) {
		// The material is shared, so each shot must set its own colour just before its draw.
		g.sideMat->diffuse = Color(color.r, color.g, color.b, sideAlpha);
		r->DrawMesh(g.sideMesh.get(), g.sideMat.Get());
	}
	const uint8_t glowAlpha = AlphaByte(std::pow(cosA, W) * fade * 255.0f);
	if (glowAlpha >= 4) {
		g.glowMat->diffuse = Color(color.r, color.g, color.b, glowAlpha);
		r->DrawMesh(g.glowMesh.get(), g.glowMat.Get());
	}
}

bool ShotDetail::MineIfUnderground(Body *shot)
{
	const Frame *f = Frame::GetFrame(shot->GetFrame());
	Body *planet = f ? f->GetBody() : nullptr;
	if (!planet || !planet->IsType(PhysicsObjectType::PLANET))
		return false;
	const auto *terrain = dynamic_cast<const TerrainSurface *>(planet);
	const vector3d p = shot->GetPosition();
	const double dist = p.Length();
	if (!terrain || !(dist > 0.0))
		return false;
	const double height = terrain->GetTerrainHeight(p / dist);
	// Both are distances from the planet's centre. A height of 1000 with the shot at 998 counts as
	// underground, and cargo would start at 1005, just above the ground.
	if (!(height > dist))
		return false;
	const SystemBody *sbody = planet->GetSystemBody();
	// Only asteroids yield cargo. On other planets the result is still true, so StaticUpdate
	// removes the shot there too.
	if (sbody && sbody->type == SystemBodyType::TYPE_PLANET_ASTEROID) {
		SpawnMinedCargo(planet->GetFrame(), sbody, (p / dist) * (height + 5.0));
		SfxManager::Add(shot, SfxType::EXPLOSION);
	}
	return true;
}

void SpawnMinedCargo(FrameId frame, const SystemBody *sbody, const vector3d &pos)
{
	Space *space = GameContext::Get().GetSpace();
	if (!space || !sbody || !ShotHooks::miningContainer)
		return;
	// The system body as the cache holds it now, looked up again by its path.
	const SystemBody *current = sbody;
	if (RefCountedPtr<Galaxy> galaxy = GameContext::Get().GetGalaxy()) {
		if (RefCountedPtr<StarSystem> system = galaxy->GetStarSystemCache()->GetIfCached(sbody->GetPath())) {
			if (const SystemBody *found = system->GetBodyByPath(sbody->GetPath()))
				current = found;
		}
	}
	const LuaRef item = ShotHooks::miningContainer(current);
	if (!item.IsValid())
		return;
	auto *cargo = new CargoBody(item, 1, 86400.0f);
	cargo->SetFrame(frame);
	cargo->SetPosition(pos);
	Random &rng = GameContext::Get().GetRandom();
	const double u0 = rng.Double(), u1 = rng.Double(), u2 = rng.Double();
	const vector3d u = pos.LengthSqr() > 0.0 ? pos.Normalized() : vector3d(0.0, 1.0, 0.0);
	// The components add up to 1, so k cannot have zero length: u0 = 0.5 gives (0.5, 0.5, 0),
	// scaled to about (0.707, 0.707, 0).
	vector3d k(u0, 1.0 - u0, 0.0);
	k = k / double(float(k.Length()));
	// Centres the tilt on zero: u1 = 0.9 turns the outward direction by 0.4 radians, u1 = 0.1 as
	// far the other way. The turn keeps its length at 1, so the speed is 100 + 100 * u2.
	const double theta = u1 - 0.5;
	// Rodrigues' rotation of u by theta about k.
	const vector3d rotated = u * std::cos(theta) + k.Cross(u) * std::sin(theta) + k * (k.Dot(u) * (1.0 - std::cos(theta)));
	cargo->SetVelocity(rotated * (100.0 + 100.0 * u2));
	space->AddBody(cargo);
}

// Projectiles.

void Projectile::SpawnProjectile(Body *parent, const ProjectileData &data, const vector3d &pos, const vector3d &baseVel,
	const vector3d &dirVel)
{
	// The space takes the shot over. Without one nothing would hold it, so it is deleted at once.
	auto *p = new Projectile(parent, data, pos, baseVel, dirVel);
	if (Space *space = GameContext::Get().GetSpace())
		space->AddBody(p);
	else
		delete p;
}

Projectile::Projectile(Body *parent, const ProjectileData &data, const vector3d &pos, const vector3d &baseVel,
	const vector3d &dirVel) :
	m_parent(parent),
	m_baseVel(baseVel),
	m_dirVel(dirVel),
	m_lifespan(data.lifespan),
	m_baseDam(data.damage),
	m_length(data.length),
	m_width(data.width),
	m_mining(data.mining),
	m_color(data.color)
{
	SetFlag(FLAG_SHOT_MARKER, true);
	if (parent) {
		SetFrame(parent->GetFrame());
		SetOrient(parent->GetOrient());
	}
	SetPosition(pos);
	// The diagonal of length and width: 40 and 30 give a radius of 50.
	const double r = std::sqrt(m_length * m_length + m_width * m_width);
	SetClipRadius(double(float(r)));
	SetPhysRadius(double(float(r)));
}

Projectile::Projectile(const Json &jsonObj, Space *space) :
	Body(jsonObj, space)
{
	using namespace WorldSave;
	SetFlag(FLAG_SHOT_MARKER, true);
	const std::string what = "projectile";
	const Json &obj = GetObject(jsonObj, "projectile", what);
	try {
		// These three fields are optional and keep their defaults when absent. The check has to
		// come first, because reading a missing key of a const Json object with [] is undefined
		// behaviour.
		if (obj.contains("base_vel"))
			JsonUtils::JsonToVector(m_baseVel, obj["base_vel"]);
		if (obj.contains("dir_vel"))
			JsonUtils::JsonToVector(m_dirVel, obj["dir_vel"]);
		if (obj.contains("color"))
			JsonUtils::JsonToColor(m_color, obj["color"]);
	} catch (const Json::exception &e) {
		throw SavedGameCorruptException(std::string("projectile: ") + e.what());
	}
	m_age = float(GetNumber(obj, "age", what));
	m_lifespan = float(GetNumber(obj, "life_span", what));
	m_baseDam = float(GetNumber(obj, "base_dam", what));
	m_length = float(GetNumber(obj, "length", what));
	m_width = float(GetNumber(obj, "width", what));
	m_mining = GetBool(obj, "mining", what);
	// Other bodies may not be loaded yet, so only the index is kept; PostLoadFixup turns it into
	// m_parent.
	m_parentIndex = uint32_t(GetUnsigned(obj, "index_for_body", what, UINT32_MAX));
}

void Projectile::SaveToJson(Json &jsonObj, Space *space)
{
	Body::SaveToJson(jsonObj, space);
	Json obj = Json::object();
	JsonUtils::VectorToJson(obj["base_vel"], m_baseVel);
	JsonUtils::VectorToJson(obj["dir_vel"], m_dirVel);
	obj["age"] = m_age;
	obj["life_span"] = m_lifespan;
	obj["base_dam"] = m_baseDam;
	obj["length"] = m_length;
	obj["width"] = m_width;
	obj["mining"] = m_mining;
	JsonUtils::ColorToJson(obj["color"], m_color);
	// 0 stands for no firer, and PostLoadFixup reads it back that way.
	obj["index_for_body"] = m_parent && space ? space->GetIndexForBody(m_parent) : 0u;
	jsonObj["projectile"] = std::move(obj);
}

void Projectile::PostLoadFixup(Space *space)
{
	// Shots are fired by ships' guns: a firer of another kind is none.
	m_parent = m_parentIndex && m_parentIndex < space->GetBodyIndexSize() ? space->GetBodyInWorldByIndex(m_parentIndex, PhysicsObjectType::SHIP) : nullptr;
}

void Projectile::NotifyRemoved(const Body *removedBody)
{
	// The firer can be removed while the shot is in flight. Clearing the pointer keeps
	// StaticUpdate from passing on a body that is gone.
	if (m_parent == removedBody)
		m_parent = nullptr;
}

float Projectile::GetDamage() const
{
	if (!(m_lifespan > 0.0f))
		return m_baseDam;
	// A shot with base damage 100, aged 3 of a lifespan of 4, has a quarter left and does 50. The
	// max covers an age past the lifespan, where the root would not be a number.
	const float left = (m_lifespan - m_age) / m_lifespan;
	return std::sqrt(std::max(left, 0.0f)) * m_baseDam;
}

void Projectile::StaticUpdate(const float timeStep)
{
	if (IsDead())
		return;
	Space *space = GameContext::Get().GetSpace();
	const Frame *f = Frame::GetFrame(GetFrame());
	// The ray runs from the current position along m_dirVel. Its length is tested before the
	// division, since a zero step or speed leaves no direction.
	const vector3d ray = m_dirVel * double(timeStep);
	const double length = ray.Length();
	if (f && f->GetCollisionContainer() && length > 0.0) {
		CollisionContact c;
		f->GetCollisionContainer()->TraceRay(GetPosition(), ray / length, c, nullptr, length);
		auto *hit = static_cast<Body *>(c.userData1);
		if (hit && hit != m_parent) {
			hit->OnDamage(m_parent, GetDamage(), c);
			if (space)
				space->KillBody(this);
			if (hit->IsType(PhysicsObjectType::SHIP))
				QueueEvent("onShipHit", hit, m_parent);
		}
	}
	if (m_mining && ShotDetail::MineIfUnderground(this) && space && !IsDead())
		space->KillBody(this);
}

void Projectile::TimeStepUpdate(const float timeStep)
{
	m_age += timeStep;
	SetPosition(GetPosition() + (m_baseVel + m_dirVel) * double(timeStep));
	if (m_age > m_lifespan) {
		if (Space *space = GameContext::Get().GetSpace())
			space->KillBody(this);
	}
}

void Projectile::UpdateInterpTransform(double alpha)
{
	const double step = GameContext::Get().GetTimeStep();
	// Steps back along the straight path from the present position: alpha 1 is now, alpha 0 one
	// step ago. At speed 1000 with a step of 0.1, alpha 0.25 places the shot 75 back.
	SetInterpTransform(GetPosition() - (1.0 - alpha) * (m_baseVel + m_dirVel) * step, GetOrient());
}

void Projectile::Render(Graphics::Renderer *r, const Camera *, const vector3d &viewCoords, const matrix4x4d &viewTransform)
{
	if (!r)
		return;
	const vector3d from = viewTransform * GetInterpPosition();
	// DrawStreak uses this second point only for the direction, so the size of m_dirVel does not
	// affect the streak's length.
	const vector3d to = viewTransform * (GetInterpPosition() + m_dirVel);
	const float fade = m_lifespan > 0.0f ? std::sqrt(std::max(0.0f, 1.0f - m_age / m_lifespan)) : 1.0f;
	ShotDetail::DrawStreak(r, false, from, to, viewCoords, m_length, m_width, fade, m_color);
}

void Projectile::FreeMaterials()
{
	// The sets are static and would otherwise last until the program ends. The next draw builds
	// them again.
	g_projectile = StreakGraphics();
	g_beam = StreakGraphics();
}

void Projectile::RegisterLoader()
{
	// A beam's record carries "dir" and no "dir_vel"; everything else is a projectile.
	Body::RegisterLoader(PhysicsObjectType::PROJECTILE, [](const Json &obj, Space *space) -> Body * {
		auto it = obj.find("projectile");
		if (it != obj.end() && it->is_object() && it->contains("dir") && !it->contains("dir_vel"))
			return new Beam(obj, space);
		return new Projectile(obj, space);
	});
}
