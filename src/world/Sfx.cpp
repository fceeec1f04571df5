/*
 * Keeps the effects in per-frame queues, ages and moves them, draws each queue as one list of
 * point sprites and writes them to and from saved games. The add functions fill in an Sfx and push
 * it to the manager of the body's frame; TimeStepAll and RenderAll then walk the frame tree
 * recursively. The type value doubles as the index of the queue and of the packing. Materials and
 * packings are shared by the managers and come from Init, which has to run before anything can be
 * drawn.
 */
#include "world/Sfx.h"

#include "core/IniConfig.h"
#include "core/JsonForms.h"
#include "core/Log.h"
#include "core/Random.h"
#include "core/SavedGameCorruptException.h"
#include "collider/CollMesh.h"
#include "filesystem/FileSystem.h"
#include "graphics/Graphics.h"
#include "graphics/Material.h"
#include "graphics/MaterialDescriptor.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/TextureLoader.h"
#include "graphics/VertexFormatDesc.h"
#include "graphics/VertexList.h"
#include "graphics/shaders/Shader.h"
#include "world/Body.h"
#include "world/GameContext.h"
#include "world/ModelBody.h"
#include "world/SaveHelpers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

RefCountedPtr<Graphics::Material> SfxManager::ecmMaterial;

namespace {

	// Indexed by SfxType value; the four slots cover NONE to SMOKE, so DEAD must not be used as an
	// index.
	std::array<SfxPacking, 4> s_packing;
	RefCountedPtr<Graphics::Material> s_damageMaterial;
	RefCountedPtr<Graphics::Material> s_smokeMaterial;
	RefCountedPtr<Graphics::Material> s_explosionMaterial;

	constexpr uint64_t kTexture0 = Graphics::OGL::HashName("texture0");
	constexpr uint64_t kCoordDownScale = Graphics::OGL::HashName("coordDownScale");

	// Types that are stepped, drawn and saved, in their saved order.
	constexpr SfxType kLiveTypes[] = { SfxType::EXPLOSION, SfxType::DAMAGE, SfxType::SMOKE };

	// Lifetime in seconds. Types without one give 0, which TextureOffset tests for before
	// dividing.
	float LifeOf(SfxType type)
	{
		switch (type) {
		case SfxType::EXPLOSION: return SfxManager::kExplosionLife;
		case SfxType::DAMAGE: return SfxManager::kDamageLife;
		case SfxType::SMOKE: return SfxManager::kSmokeLife;
		default: return 0.f;
		}
	}

	// GetSfx makes the frame's manager if it has none yet, so adding an effect may create one,
	// whereas stepping, drawing and saving use GetSfxIfAny and leave a frame without effects
	// alone.
	SfxManager &ManagerOf(const Body *body)
	{
		return Frame::GetFrame(body->GetFrame())->GetSfx();
	}

	std::string Trim(std::string_view s)
	{
		while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
			s.remove_prefix(1);
		while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
			s.remove_suffix(1);
		return std::string(s);
	}

	// The vertex format named here has to match the lists RenderAll builds: a position, plus a
	// normal that carries sprite data instead of a direction.
	RefCountedPtr<Graphics::Material> MakeMaterial(Graphics::Renderer *r, int32_t effect,
		const Graphics::RenderStateDesc &state, const std::string &texture)
	{
		Graphics::MaterialDescriptor desc;
		desc.effect = effect;
		desc.textures = 1;
		RefCountedPtr<Graphics::Material> m(r->CreateMaterial("billboards", desc, state,
			Graphics::VertexFormatDesc::FromAttribSet(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::NORMAL)));
		Graphics::TextureLoader loader(texture, Graphics::LINEAR_CLAMP, true, false, false, true, false);
		m->SetTexture(kTexture0, loader.GetOrCreateTexture(r, "billboard"));
		return m;
	}

} // namespace

// ---- Adding ----

void SfxManager::Add(const Body *body, SfxType type)
{
	Random &rng = GameContext::Get().GetRandom();
	Sfx sfx;
	sfx.pos = body->GetPosition();
	// Drawn into named values one by one because C++ leaves the evaluation order of function
	// arguments open; this way the same random sequence gives the same x, y and z. A draw of 0.75
	// adds 200 * 0.25 = 50 m/s on its axis.
	const double u1 = rng.Double();
	const double u2 = rng.Double();
	const double u3 = rng.Double();
	sfx.vel = body->GetVelocity() + 200.0 * vector3d(u1 - 0.5, u2 - 0.5, u3 - 0.5);
	sfx.age = 0.f;
	sfx.size = 200.f;
	sfx.type = type;
	ManagerOf(body).AddInstance(sfx);
}

void SfxManager::AddExplosion(const Body *body)
{
	if (!body)
		return;
	Sfx sfx;
	sfx.pos = body->GetPosition();
	sfx.vel = body->GetVelocity();
	sfx.age = 0.f;
	sfx.size = 200.f;
	// A ship with a collision radius of 25 m gets 8 * 25 = 200, the same as the default; a ship
	// without a collision mesh keeps the default.
	if (body->IsType(PhysicsObjectType::SHIP)) {
		if (const ModelBody *mb = dynamic_cast<const ModelBody *>(body); mb && mb->GetCollMesh())
			sfx.size = float(8.0 * mb->GetCollMesh()->GetRadius());
	}
	sfx.type = SfxType::EXPLOSION;
	ManagerOf(body).AddInstance(sfx);
}

void SfxManager::AddThrustSmoke(const Body *body, const vector3d &offset, float size)
{
	Sfx sfx;
	sfx.pos = body->GetPosition() + offset;
	// Zero velocity leaves the puff where it was emitted in the frame while the body flies on. The
	// offset is added to the position as it is, so it must be given along the frame's axes.
	sfx.vel = vector3d();
	sfx.age = 0.f;
	sfx.size = size;
	sfx.type = SfxType::SMOKE;
	ManagerOf(body).AddInstance(sfx);
}

// ---- Stepping and drawing ----

void SfxManager::TimeStepAll(FrameId frame, float step)
{
	Frame *f = Frame::GetFrame(frame);
	if (SfxManager *sfx = f->GetSfxIfAny()) {
		for (SfxType type : kLiveTypes) {
			for (Sfx &s : sfx->m_instances[size_t(type)]) {
				s.age += step;
				s.pos += s.vel * double(step);
				// An expired effect is only marked here and stays in its queue until the second
				// pass, so nothing is erased while the queue is being iterated. An age exactly
				// equal to the lifetime still lives.
				if (s.age > LifeOf(s.type))
					s.type = SfxType::DEAD;
			}
		}
		for (SfxType type : kLiveTypes) {
			std::deque<Sfx> &q = sfx->m_instances[size_t(type)];
			// Runs from the back so that erasing an entry does not shift those still to be
			// checked.
			for (size_t i = q.size(); i-- > 0;) {
				if (q[i].type == SfxType::DEAD)
					q.erase(q.begin() + ptrdiff_t(i));
			}
		}
	}
	const std::vector<FrameId> children = Frame::GetFrame(frame)->GetChildren();
	for (FrameId c : children)
		TimeStepAll(c, step);
}

// Picks the atlas cell by the share of life used up, counting cells row by row. With 6 columns and
// 32 frames, an explosion aged 1.6 s of 3.2 s has 0.5 remaining, so g = 32 - 16 = 16, which is
// column 4, row 2 and offset (4/6, 2/6). A plain billboard uses the whole texture from (0, 0).
vector2f SfxManager::TextureOffset(const Sfx &sfx, const SfxPacking &packing)
{
	if (packing.effect != kAtlas || packing.columns <= 0)
		return vector2f(0.f, 0.f);
	float remaining = 0.f;
	const float life = LifeOf(sfx.type);
	if (life > 0.f)
		remaining = (life - sfx.age) / life;
	const float count = float(packing.frames);
	const int32_t g = int32_t(count - remaining * count);
	const int32_t columns = packing.columns;
	return vector2f(float(g % columns), float(g / columns)) / float(columns);
}

// Scales with viewport height over distance, held between 0.1 and 50, so beyond ten times the
// height a sprite shrinks no further. With height 1000, distance 4000 and a field-of-view factor
// of 1, k is 0.25: an explosion of size 200 gives 50, a damage flash 5 whatever its stored size.
// Smoke grows with its age from the 0.1 minimum up to 50.
float SfxManager::SpriteSize(const Sfx &sfx, float height, float fovFactor, float distance)
{
	const float k = std::clamp(height / distance, 0.1f, 50.f);
	float size = 0.f;
	switch (sfx.type) {
	case SfxType::EXPLOSION: size = sfx.size * fovFactor * k; break;
	case SfxType::DAMAGE: size = 20.f * fovFactor * k; break;
	case SfxType::SMOKE: size = std::clamp(sfx.size * sfx.age * fovFactor * k, 0.1f, 50.f); break;
	default: break;
	}
	return std::max(size, 0.1f);
}

void SfxManager::RenderAll(Graphics::Renderer *r, FrameId frame, FrameId camFrame)
{
	const Frame *f = Frame::GetFrame(frame);
	if (SfxManager *sfx = f->GetSfxIfAny()) {
		matrix4x4d m;
		Frame::GetFrameTransform(frame, camFrame, m);
		const float height = float(r->GetWindowHeight());
		const float fov = Graphics::GetFovFactor();
		for (SfxType type : kLiveTypes) {
			const std::deque<Sfx> &q = sfx->m_instances[size_t(type)];
			if (q.empty())
				continue;
			Graphics::Material *material = type == SfxType::EXPLOSION ? s_explosionMaterial.Get() : type == SfxType::DAMAGE ? s_damageMaterial.Get()
																															: s_smokeMaterial.Get();
			if (!material)
				continue; // Init has not run: nothing to draw with
			Graphics::VertexList list(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::NORMAL, int(q.size()));
			for (const Sfx &s : q) {
				// Moves the position from the effect's frame into the camera frame, so the length
				// of p is the distance from the eye.
				const vector3f p(m * s.pos);
				const vector2f offset = TextureOffset(s, s_packing[size_t(type)]);
				const float size = SpriteSize(s, height, fov, p.Length());
				// The normal carries the atlas offset in x and y and the sprite size in z.
				list.Add(p, vector3f(offset.x, offset.y, size));
			}
			// The points are already in camera coordinates; any transform left over from earlier
			// drawing would move them a second time.
			r->SetTransform(matrix4x4f::Identity());
			r->DrawBuffer(&list, material);
		}
	}
	const std::vector<FrameId> children = Frame::GetFrame(frame)->GetChildren();
	for (FrameId c : children)
		RenderAll(r, c, camFrame);
}

// ---- Saved games ----

void SfxManager::ToJson(Json &frameObj, FrameId frame)
{
	Json array = Json::array();
	if (const SfxManager *sfx = Frame::GetFrame(frame)->GetSfxIfAny()) {
		for (SfxType type : kLiveTypes) {
			for (const Sfx &s : sfx->m_instances[size_t(type)]) {
				// FromJson refuses the DEAD value, so an entry carrying it must not reach the
				// save.
				if (s.type == SfxType::DEAD)
					continue;
				Json obj = Json::object();
				JsonUtils::VectorToJson(obj["pos"], s.pos);
				JsonUtils::VectorToJson(obj["vel"], s.vel);
				obj["age"] = s.age;
				obj["type"] = uint32_t(s.type);
				Json entry = Json::object();
				entry["sfx"] = std::move(obj);
				array.push_back(std::move(entry));
			}
		}
	}
	// Written even when empty, because FromJson treats a missing "sfx_array" as a corrupt save.
	frameObj["sfx_array"] = std::move(array);
}

void SfxManager::FromJson(const Json &frameObj, FrameId frame)
{
	using namespace WorldSave;
	const std::string what = "frame " + std::to_string(frame);
	const Json &array = Member(frameObj, "sfx_array", what);
	if (!array.is_array())
		throw SavedGameCorruptException(what + ": \"sfx_array\" is not an array");
	// Returns before a manager is made, so a frame saved without effects does not get an empty
	// one.
	if (array.empty())
		return;
	// Filled apart from the frame and handed over only after the last entry has been read; an
	// exception on the way leaves the frame's present effects untouched.
	auto sfx = std::make_unique<SfxManager>();
	size_t n = 0;
	for (const Json &entry : array) {
		const std::string item = what + " effect " + std::to_string(n++);
		const Json &obj = GetObject(entry, "sfx", item);
		Sfx s;
		JsonUtils::JsonToVector(s.pos, Member(obj, "pos", item));
		JsonUtils::JsonToVector(s.vel, Member(obj, "vel", item));
		s.age = float(GetNumber(obj, "age", item));
		const uint64_t type = GetUnsigned(obj, "type", item);
		// Must come before AddInstance, which uses the type as an array index without checking it.
		if (type < 1 || type > 3)
			throw SavedGameCorruptException(item + ": \"type\" " + std::to_string(type) + " is not 1, 2 or 3");
		s.type = SfxType(type);
		// The size is not saved: what the add operations use for each type.
		s.size = 200.f;
		sfx->AddInstance(s);
	}
	Frame::GetFrame(frame)->ResetSfx(std::move(sfx));
}

// ---- Start-up ----

const SfxPacking &SfxManager::GetPacking(SfxType type)
{
	// The mask keeps the index inside the four slots: DEAD (4) lands on slot 0, which Init leaves
	// at the plain billboard defaults.
	return s_packing[size_t(type) & 3];
}

bool SfxManager::ParsePacking(const std::string &text, SfxPacking &packing)
{
	// Works on a copy, so a failure halfway leaves the caller's packing as it was, and values the
	// text leaves out keep what the caller passed in.
	SfxPacking result = packing;
	std::vector<std::string> tokens;
	size_t start = 0;
	// The <= lets a text ending in a comma yield a final empty token: "atlas," gives "atlas" and
	// "", and the empty column count then fails to parse.
	while (start <= text.size()) {
		const size_t comma = text.find(',', start);
		const size_t end = comma == std::string::npos ? text.size() : comma;
		tokens.push_back(Trim(std::string_view(text).substr(start, end - start)));
		if (comma == std::string::npos)
			break;
		start = comma + 1;
	}
	auto readInt = [](const std::string &t, int32_t &out) {
		int32_t v = 0;
		auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
		// The whole token has to be a number, so "6x" is refused. A minus sign does parse;
		// negative columns are caught by the checks below.
		if (ec != std::errc() || ptr != t.data() + t.size())
			return false;
		out = v;
		return true;
	};
	// Any word other than "billboard" selects the atlas; an empty first token keeps the effect
	// passed in.
	if (!tokens.empty() && !tokens[0].empty())
		result.effect = tokens[0] == "billboard" ? kBillboard : kAtlas;
	if (tokens.size() > 1 && !readInt(tokens[1], result.columns))
		return false;
	if (tokens.size() > 2 && !readInt(tokens[2], result.frames))
		return false;
	if (result.effect == kAtlas && (result.columns <= 0 || result.frames <= 0))
		return false;
	// Applies to a billboard too, since the cell size is a division by the column count.
	if (result.columns <= 0)
		return false;
	result.cellSize = 1.f / float(result.columns);
	packing = result;
	return true;
}

void SfxManager::Init(Graphics::Renderer *r)
{
	IniConfig cfg;
	// Defaults go in before the file is read, so that its values can replace them.
	cfg.SetString("", "damageFile", "textures/smoke.png");
	cfg.SetString("", "smokeFile", "textures/smoke.png");
	cfg.SetString("", "explosionFile", "textures/explosions/explosions.png");
	cfg.SetString("", "damagePacking", "billboard,1,1");
	cfg.SetString("", "smokePacking", "billboard,1,1");
	cfg.SetString("", "explosionPacking", "atlas,6,32");
	cfg.Read(FileSystem::gameDataFiles, "textures/Sfx.ini");

	Graphics::RenderStateDesc alphaOne;
	alphaOne.blendMode = Graphics::BlendMode::ALPHA_ONE;
	alphaOne.cullMode = Graphics::CullMode::BACK;
	alphaOne.primitiveType = Graphics::PrimitiveType::POINTS;
	alphaOne.depthTest = true;
	// Sprites are tested against the scene's depth but do not write their own, so an overlapping
	// sprite drawn later is not cut off by an earlier one.
	alphaOne.depthWrite = false;
	Graphics::RenderStateDesc alpha = alphaOne;
	alpha.blendMode = Graphics::BlendMode::ALPHA;

	ecmMaterial = MakeMaterial(r, kBillboard, alphaOne, "textures/ecm.png");

	s_packing.fill(SfxPacking());
	const struct {
		SfxType type;
		const char *key;
	} packings[] = { { SfxType::EXPLOSION, "explosionPacking" }, { SfxType::DAMAGE, "damagePacking" },
		{ SfxType::SMOKE, "smokePacking" } };
	// Must run before the materials are built, as build takes the effect and the cell size from
	// s_packing.
	for (const auto &p : packings) {
		const std::string text = cfg.String("", p.key);
		if (!ParsePacking(text, s_packing[size_t(p.type)]))
			Log::Error("textures/Sfx.ini: {} \"{}\" cannot be drawn (an atlas needs at least one column and one "
					   "frame); using a plain billboard\n",
				p.key, text);
	}

	auto build = [&](SfxType type, const Graphics::RenderStateDesc &state, const char *fileKey) {
		const SfxPacking &packing = s_packing[size_t(type)];
		RefCountedPtr<Graphics::Material> m = MakeMaterial(r, packing.effect, state, cfg.String("", fileKey));
		// Only the atlas effect is given the cell size; with 6 columns it is 1/6.
		if (packing.effect == kAtlas)
			m->SetPushConstant(size_t(kCoordDownScale), packing.cellSize);
		return m;
	};
	s_damageMaterial = build(SfxType::DAMAGE, alphaOne, "damageFile");
	s_smokeMaterial = build(SfxType::SMOKE, alpha, "smokeFile");
	s_explosionMaterial = build(SfxType::EXPLOSION, alpha, "explosionFile");
}

// Drops the static references, which would otherwise hold the materials until the program exits.
// RenderAll skips a type whose material is null.
void SfxManager::Uninit()
{
	s_damageMaterial.Reset();
	s_smokeMaterial.Reset();
	s_explosionMaterial.Reset();
	ecmMaterial.Reset();
	s_packing.fill(SfxPacking());
}
