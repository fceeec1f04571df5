/*
 * Shows a ship's shield: collects the mesh nodes of a shield model, gives them clones of one
 * shared material, and feeds a queue of timed hits to the shader. Init makes the shared material
 * and has to come before ApplyModel if the meshes are to receive it. ApplyModel fills the shield
 * list and a cache of clones keyed by vertex layout. AddHit queues hits; Update drops the old
 * ones, writes the rest into the cached clones and sets the node masks that show or hide the
 * meshes. Saving covers the enabled flag, mesh names and colours, not the hits.
 */
#include "ship/Shields.h"

#include "core/JsonForms.h"
#include "core/Log.h"
#include "graphics/MaterialDescriptor.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/UniformBuffer.h"
#include "graphics/VertexFormatDesc.h"
#include "graphics/shaders/Shader.h"
#include "scenegraph/Group.h"
#include "scenegraph/Model.h"
#include "scenegraph/NodeVisitor.h"

#include <SDL_timer.h>
#include <nlohmann/json.hpp>

#include <algorithm>

const uint64_t Shields::HIT_BUFFER_NAME = Graphics::OGL::HashName("ShieldData");
const uint64_t Shields::HIT_COUNT_NAME = Graphics::OGL::HashName("numHits");

namespace {

	// The vertex layout of the shield material's template: position, normal, uv0 and tangent.
	constexpr Graphics::VertexAttribSet kShieldAttribs = Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::NORMAL |
		Graphics::VertexAttrib::UV0 | Graphics::VertexAttrib::TANGENT;
	// Hits are lit for this long.
	constexpr uint32_t kHitDurationMs = 1000;

	struct Shared {
		Graphics::Renderer *renderer = nullptr;
		RefCountedPtr<Graphics::Material> material;
		RefCountedPtr<Graphics::UniformBuffer> hitBuffer;
		bool initialised = false;
	};
	Shared &GetShared()
	{
		static Shared *shared = new Shared(); // lives to the end of the program with the hit buffer
		return *shared;
	}

	// AddHit stamps hits and Update ages them through this one function, so a filled clock governs
	// both ends of a hit's life.
	uint32_t Now()
	{
		return Shields::clock ? Shields::clock() : SDL_GetTicks();
	}

	// Every static-geometry node of a model, in visit order.
	class ShieldNodeAccumulator : public SceneGraph::NodeVisitor {
	public:
		void ApplyStaticGeometry(SceneGraph::StaticGeometry &g) override
		{
			nodes.push_back(&g);
			ApplyNode(g);
		}
		std::vector<SceneGraph::StaticGeometry *> nodes;
	};

} // namespace

void Shields::Init(Graphics::Renderer *renderer)
{
	Log::Info("Shields::Init\n");
	Shared &s = GetShared();
	s.renderer = renderer;

	s.hitBuffer.Reset(renderer->CreateUniformBuffer(sizeof(HitBlock), Graphics::BufferUsage::STATIC));
	// The material is bound to this buffer below, so zeroes go in first and it has defined data
	// before any Update.
	const HitBlock zero;
	s.hitBuffer->BufferData(sizeof(zero), &zero);

	Graphics::MaterialDescriptor desc;
	desc.lighting = true;
	desc.alphaTest = false;
	desc.textures = 0;
	Graphics::RenderStateDesc rsd;
	rsd.blendMode = Graphics::BlendMode::ALPHA;
	rsd.cullMode = Graphics::CullMode::NONE;
	rsd.primitiveType = Graphics::PrimitiveType::TRIANGLES;
	// Depth is tested but not written: nearer things hide the translucent shield, yet it does not
	// block what is drawn after it. With culling off, the inside of its far half shows too.
	rsd.depthTest = true;
	rsd.depthWrite = false;
	rsd.scissorTest = false;
	s.material.Reset(renderer->CreateMaterial("shield", desc, rsd, Graphics::VertexFormatDesc::FromAttribSet(kShieldAttribs)));
	s.material->diffuse = Color(1, 1, 1, 1);
	s.material->SetPushConstant(size_t(HIT_COUNT_NAME), 0);
	s.material->SetBuffer(size_t(HIT_BUFFER_NAME), s.hitBuffer.Get(), Graphics::BufferRange { 0, uint32_t(sizeof(HitBlock)) });

	s.initialised = true;
}

void Shields::Uninit()
{
	Shared &s = GetShared();
	s.material.Reset();
	// With the flag down, ApplyModel leaves mesh materials alone and Ship::Render skips Update.
	// Clones already cached by a Shields object hold their own references and outlive this call.
	s.initialised = false;
}

bool Shields::IsInitialised() { return GetShared().initialised; }

Seam<uint32_t()> Shields::clock { "Shields.clock", Seams::None, "tests fill it to time hits; empty, SDL's clock" };

Shields::~Shields() = default;

Graphics::Material *Shields::GetMaterialForFormat(const Graphics::VertexFormatDesc &format)
{
	// Meshes of one layout share a clone, so five meshes in two layouts need two materials. Equal
	// hashes are taken as equal layouts. The cloning below needs Init to have run; ApplyModel
	// checks that before it calls.
	const uint64_t key = format.GetHash();
	for (const auto &entry : m_materialCache)
		if (entry.first == key) return entry.second.Get();

	Shared &s = GetShared();
	Graphics::Material *m = s.renderer->CloneMaterial(s.material.Get(), s.material->GetDescriptor(),
		s.renderer->GetMaterialRenderState(s.material.Get()), format);
	m_materialCache.emplace_back(key, RefCountedPtr<Graphics::Material>(m));
	return m;
}

void Shields::ApplyModel(SceneGraph::Model *model)
{
	ShieldNodeAccumulator accumulator;
	if (model && model->GetRoot()) model->GetRoot()->Accept(accumulator);

	// Releases the references to the previous model's meshes. Queued hits and cached clones stay.
	m_shields.clear();
	// Without the shared material (Init not run) the meshes keep their own materials rather than
	// being given none.
	const bool haveMaterial = GetShared().initialised && GetShared().material;
	if (!haveMaterial && !accumulator.nodes.empty())
		Log::Warning("Shields: the shield material is not set up; shield meshes of '{}' keep their own materials\n", model->GetName());

	for (SceneGraph::StaticGeometry *node : accumulator.nodes) {
		node->SetNodeMask(SceneGraph::NODE_TRANSPARENT);
		if (haveMaterial) {
			for (unsigned int i = 0; i < node->GetNumMeshes(); ++i) {
				SceneGraph::StaticGeometry::Mesh &mesh = node->GetMeshAt(i);
				mesh.material.Reset(GetMaterialForFormat(Graphics::VertexFormatDesc::FromAttribSet(mesh.vertexAttribs)));
			}
		}
		Shield shield;
		shield.transform = node->GetParent() ? node->GetParent()->CalcGlobalTransform() : matrix4x4f::Identity();
		// The counted reference keeps the node alive when its model instance goes first, as
		// happens in Ship::SetupShields.
		shield.mesh.Reset(node);
		m_shields.push_back(std::move(shield));
	}
}

void Shields::ClearShields()
{
	m_shields.clear();
	m_materialCache.clear();
}

void Shields::AddHit(const vector3d &pos)
{
	const uint32_t start = Now();
	m_hits.push_back(Hit { pos, start, start + kHitDurationMs });
}

void Shields::Update(float cooldown, float strength)
{
	// Read once so that dropping and ageing agree: a hit from 5000 to 6000 is still kept at 6000,
	// with age 1.0, and dropped at 6001. This comes before the enabled check, so hits also run out
	// while the shield is switched off.
	const uint32_t now = Now();
	// A hit stays while its end time has not passed.
	std::erase_if(m_hits, [now](const Hit &h) { return h.end < now; });

	if (!m_enabled) {
		for (Shield &s : m_shields)
			if (s.mesh) s.mesh->SetNodeMask(0);
		return;
	}

	if (strength > 0.0f && !m_materialCache.empty()) {
		// The queue is in order of arrival, so with ten live hits the oldest eight are sent and n
		// is 8. Slots from n upwards stay zero.
		const int n = int(std::min<size_t>(m_hits.size(), kMaxHits));
		HitBlock block;
		for (int i = 0; i < n; ++i) {
			const Hit &h = m_hits[size_t(i)];
			block.hits[i][0] = float(h.pos.x);
			block.hits[i][1] = float(h.pos.y);
			block.hits[i][2] = float(h.pos.z);
			// 250 ms into a 1000 ms hit gives 0.25. The divisor is the duration AddHit added, so
			// it is not zero.
			block.hits[i][3] = float(now - h.start) / float(h.end - h.start);
		}
		block.strength = strength;
		block.cooldown = cooldown;
		for (auto &entry : m_materialCache) {
			entry.second->SetBufferData(size_t(HIT_BUFFER_NAME), &block, sizeof(block));
			entry.second->SetPushConstant(size_t(HIT_COUNT_NAME), n);
		}
	}

	const uint32_t mask = strength > 0.0f ? uint32_t(SceneGraph::NODE_TRANSPARENT) : 0u;
	for (Shield &s : m_shields)
		if (s.mesh) s.mesh->SetNodeMask(mask);
}

void Shields::SetColor(const Color3ub &colour)
{
	// Reaches the shields present now; those made by a later ApplyModel start white again.
	for (Shield &s : m_shields)
		s.colour = colour;
}

SceneGraph::StaticGeometry *Shields::GetFirstShieldMesh()
{
	for (Shield &s : m_shields)
		if (s.mesh) return s.mesh.Get();
	return nullptr;
}

void Shields::SaveToJson(Json &obj)
{
	obj["enabled"] = m_enabled;
	obj["num_shields"] = unsigned(m_shields.size());
	Json array = Json::array();
	for (const Shield &s : m_shields) {
		Json entry = Json::object();
		JsonUtils::ColorToJson(entry["color"], s.colour);
		entry["mesh_name"] = s.mesh ? s.mesh->GetName() : std::string();
		array.push_back(std::move(entry));
	}
	obj["shield_array"] = std::move(array);
}

void Shields::LoadFromJson(const Json &obj)
{
	// The colours go onto shields that already exist, so ApplyModel must run first, as it does in
	// the loading Ship constructor. Entries are matched by mesh name, not by position; an entry
	// whose name no mesh bears is passed over, and "num_shields" is not read.
	m_enabled = obj.at("enabled").get<bool>();
	for (const Json &entry : obj.at("shield_array")) {
		const std::string name = entry.at("mesh_name").get<std::string>();
		for (Shield &s : m_shields)
			if (s.mesh && s.mesh->GetName() == name) {
				JsonUtils::JsonToColor(s.colour, entry.at("color"));
				break;
			}
	}
}
