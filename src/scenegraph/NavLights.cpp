/*
 * Hangs a billboard under each light transform of a model and blinks it by switching its node
 * mask. Init fills the texture cells, texture and material shared by all instances, and should run
 * before lights are built, since the constructor reads the cells. Each frame, Update picks the lit
 * bulbs, and Render draws the vertices gathered in the instance's list and empties it. Colours and
 * masks are changed per group.
 */
#include "scenegraph/NavLights.h"

#include "core/IniConfig.h"
#include "filesystem/FileSystem.h"
#include "graphics/Material.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/TextureLoader.h"
#include "scenegraph/Billboard.h"
#include "scenegraph/FindNodeVisitor.h"
#include "scenegraph/MatrixTransform.h"
#include "scenegraph/Model.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {
	vector2f s_cells[4] = { vector2f(0.f, 0.f), vector2f(0.5f, 0.f), vector2f(0.f, 0.5f), vector2f(0.5f, 0.5f) };
	RefCountedPtr<Graphics::Texture> s_texture;
	RefCountedPtr<Graphics::Material> s_material;
} // namespace

// Reads at most two comma-separated fields: "0.5,0" gives (0.5, 0), and "0.5" alone gives the same
// because the second number stays 0. After a trailing comma start equals the size, which substr
// accepts as an empty field.
vector2f NavLights::ParseUVOffset(const std::string &text)
{
	float v[2] = { 0.f, 0.f };
	size_t start = 0;
	for (int i = 0; i < 2 && start <= text.size(); ++i) {
		const size_t comma = text.find(',', start);
		const std::string field = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
		v[i] = float(std::atof(field.c_str()));
		if (comma == std::string::npos) break;
		start = comma + 1;
	}
	return vector2f(v[0], v[1]);
}

vector2f NavLights::GetCell(LightColor c)
{
	// NAVLIGHT_OFF is 15 and has no cell, so it must not reach the array.
	return c < 4 ? s_cells[c] : vector2f(0.f, 0.f);
}

void NavLights::Init(Graphics::Renderer *r)
{
	IniConfig cfg;
	// The defaults go in before Read, so that values from the file can replace them.
	cfg.SetString("", "LeftOrOccupiedUVOffset", "0,0");
	cfg.SetString("", "RightOrFreeUVOffset", "0.5,0");
	cfg.SetString("", "StaticUVOffset", "0,0.5");
	cfg.SetString("", "DockingUVOffset", "0.5,0.5");
	cfg.Read(FileSystem::gameDataFiles, "textures/NavLights.ini");
	s_cells[0] = ParseUVOffset(cfg.String("", "LeftOrOccupiedUVOffset"));
	s_cells[1] = ParseUVOffset(cfg.String("", "RightOrFreeUVOffset"));
	s_cells[2] = ParseUVOffset(cfg.String("", "StaticUVOffset"));
	s_cells[3] = ParseUVOffset(cfg.String("", "DockingUVOffset"));

	Graphics::TextureLoader loader(cfg.String("", "NavLightsTexture"), Graphics::LINEAR_CLAMP, true, false, false, true, false);
	s_texture.Reset(loader.GetOrCreateTexture(r, "billboard"));

	Graphics::MaterialDescriptor desc;
	desc.effect = Graphics::EFFECT_SPRITE_ATLAS;
	desc.textures = 1;
	Graphics::RenderStateDesc rs;
	// Additive blending gives the same sum in any draw order, and without depth writes overlapping
	// lights do not hide one another.
	rs.blendMode = Graphics::BlendMode::ADDITIVE;
	rs.depthWrite = false;
	// One vertex per light: each is drawn as a point sprite sized by the billboard.
	rs.primitiveType = Graphics::PrimitiveType::POINTS;
	s_material.Reset(r->CreateMaterial("billboards", desc, rs, Graphics::VertexFormatDesc::FromAttribSet(3)));
	s_material->SetTexture(0x57BE0DF964D4350Cull, s_texture.Get());
	s_material->SetPushConstant(size_t(0x09DB1978601674B4ull), 0.5f);
}

void NavLights::Uninit()
{
	// The statics would otherwise hold their references until the program ends.
	s_material.Reset();
	s_texture.Reset();
}

NavLights::NavLights(SceneGraph::Model *model, float period) :
	m_period(period),
	m_billboardVerts(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::NORMAL)
{
	Graphics::Renderer *r = model->GetRenderer();
	SceneGraph::FindNodeVisitor finder(SceneGraph::FindNodeVisitor::Criteria::MATCH_NAME_STARTSWITH, "navlight_");
	model->GetRoot()->Accept(finder);
	// The search is complete before this loop adds children, so the graph does not change while it
	// is being visited.
	for (SceneGraph::Node *node : finder.GetResults()) {
		auto *trans = dynamic_cast<SceneGraph::MatrixTransform *>(node);
		if (!trans) continue; // only transforms carry lights
		// The prefix "navlight_" is nine characters long.
		const std::string rest = node->GetName().substr(9);
		LightBulb bulb;
		uint32_t group = 0;
		if (rest.compare(0, 3, "red") == 0) {
			// Bit i of a mask lights phase i. Red has phases 0 to 3 and green 4 to 7, so they
			// alternate; pads are lit in phases 3 to 7 and other lights in all eight.
			bulb.color = NAVLIGHT_RED, bulb.mask = 0x0F;
		} else if (rest.compare(0, 5, "green") == 0) {
			bulb.color = NAVLIGHT_GREEN, bulb.mask = 0xF0;
		} else if (rest.compare(0, 3, "pad") == 0) {
			bulb.color = NAVLIGHT_STATIC, bulb.mask = 0xF8;
			unsigned int n = 0;
			// A pad name without a number leaves the light in group 0, together with those that
			// are not pads.
			if (std::sscanf(node->GetName().c_str(), "navlight_pad%u", &n) == 1) group = n;
		} else {
			bulb.color = NAVLIGHT_STATIC, bulb.mask = 0xFF;
		}
		bulb.group = uint8_t(group);
		bulb.billboard = new SceneGraph::Billboard(&m_billboardVerts, r, 2.5f);
		bulb.billboard->SetColorUVoffset(GetCell(LightColor(bulb.color)));
		// The groups keep plain pointers to billboards the model's graph owns, so the model must
		// outlive later calls to Update and SetColor.
		m_groups[group].push_back(bulb);
		trans->SetNodeMask(SceneGraph::NODE_TRANSPARENT);
		trans->AddChild(bulb.billboard);
	}
}

NavLights::~NavLights() = default;

void NavLights::SaveToJson(Json &parent)
{
	// Only the clock and the switch are saved; group colours and masks are not.
	Json nav = Json::object();
	nav["time"] = m_time;
	nav["enabled"] = m_enabled;
	parent["nav_lights"] = nav;
}

void NavLights::LoadFromJson(const Json &parent)
{
	// at() refuses a missing key instead of reading a null.
	const Json &nav = parent.at("nav_lights");
	m_time = nav.at("time").get<float>();
	m_enabled = nav.at("enabled").get<bool>();
}

void NavLights::Update(float time)
{
	// The clock stands still while disabled, so the pattern later resumes at the phase where it
	// stopped.
	if (!m_enabled) {
		for (auto &group : m_groups)
			for (LightBulb &b : group.second) b.billboard->SetNodeMask(0);
		return;
	}
	m_time += time;
	// Splits the period, which must not be zero, into eight phases. With a period of 2 and a time
	// of 2.6 the remainder 0.6 gives phase 2 and bit 4, which lights mask 0x0F but not 0xF0.
	const int phase = int(std::fmod(m_time, m_period) / m_period * 8.f);
	const uint32_t bit = 1u << (phase & 31);
	for (auto &group : m_groups)
		for (LightBulb &b : group.second)
			b.billboard->SetNodeMask(b.color != NAVLIGHT_OFF && (b.mask & bit) ? uint32_t(SceneGraph::NODE_TRANSPARENT) : 0u);
}

void NavLights::Render(Graphics::Renderer *r)
{
	if (m_billboardVerts.IsEmpty()) return;
	r->SetTransform(matrix4x4f::Identity());
	r->DrawBuffer(&m_billboardVerts, s_material.Get());
	r->GetStats().AddToStatCount(Graphics::Stats::STAT_BILLBOARD, m_billboardVerts.GetNumVerts());
	// Must follow the draw and the count; without it the next frame would draw these vertices
	// again.
	m_billboardVerts.Clear();
}

void NavLights::SetColor(unsigned int group, LightColor color)
{
	auto it = m_groups.find(group);
	if (it == m_groups.end()) return;
	for (LightBulb &b : it->second) {
		if (b.color == color) continue;
		// Switching off leaves the cell alone, and Update then hides the bulb. Any later colour
		// differs from NAVLIGHT_OFF, so its cell is set again.
		if (color != NAVLIGHT_OFF) b.billboard->SetColorUVoffset(GetCell(color));
		b.color = color;
	}
}

// Takes effect at the next Update; an unknown group is ignored.
void NavLights::SetMask(unsigned int group, uint8_t mask)
{
	auto it = m_groups.find(group);
	if (it == m_groups.end()) return;
	for (LightBulb &b : it->second) b.mask = mask;
}
