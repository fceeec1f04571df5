/*
 * Keeps one drawable instance of a model: its own node graph and animations, materials shared with
 * its copies, and state such as pattern, colours, decals and thrust. A draw goes through
 * RenderRoot, which puts the instance's textures on the shared materials and then walks the graph
 * from m_root. Tags, bounds and animations refer to nodes inside that graph, so a copy clones the
 * graph first and then finds those nodes again in the clone. Pattern, colour and decal setters
 * only change stored state, which reaches the materials at the next draw.
 */
#include "scenegraph/Model.h"

#include "core/FormatString.h"
#include "core/Log.h"
#include "core/SavedGameCorruptException.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/VertexList.h"
#include "graphics/TextureLoader.h"
#include "scenegraph/Animation.h"
#include "scenegraph/CollisionVisitor.h"
#include "scenegraph/FindNodeVisitor.h"
#include "scenegraph/LabelUpdateVisitor.h"
#include "scenegraph/ModelDebugLines.h"
#include "scenegraph/NodeCopyCache.h"
#include "scenegraph/Tag.h"
#include "scenegraph/TextureSlots.h"
#include "scenegraph/Thruster.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace SceneGraph {

	Model::Model(Graphics::Renderer *r, const std::string &name) :
		m_boundingRadius(10.0f),
		m_root(new Group(r)),
		m_renderer(r),
		m_name(name),
		m_curPatternIndex(0),
		m_curPattern(nullptr),
		m_debugFlags(0)
	{
		m_root->SetName(name);
		Graphics::Texture *transparent = Graphics::TextureLoader::GetTransparentTexture(r);
		for (Graphics::Texture *&t : m_decalTextures)
			t = transparent;
	}

	// Materials, patterns and the collision mesh are shared with the source; the graph and the
	// animations are duplicated. The active flags are not carried over, so no animation counts as
	// active in the copy until it is switched on, and cloned labels stay blank until SetLabel is
	// called.
	Model::Model(const Model &other) :
		DeleteEmitter(),
		m_boundingRadius(other.m_boundingRadius),
		m_materials(other.m_materials),
		m_patterns(other.m_patterns),
		m_collMesh(other.m_collMesh),
		m_renderer(other.m_renderer),
		m_name(other.m_name),
		m_curPatternIndex(other.m_curPatternIndex),
		m_curPattern(other.m_curPattern),
		m_debugFlags(0)
	{
		for (int i = 0; i < 4; ++i)
			m_decalMaterials[i] = other.m_decalMaterials[i];

		if (other.m_root) {
			NodeCopyCache cache;
			// Every group type clones into its own type, so the clone of a group is a group.
			m_root.Reset(static_cast<Group *>(other.m_root->Clone(&cache)));
		}

		Graphics::Texture *transparent = Graphics::TextureLoader::GetTransparentTexture(m_renderer);
		for (Graphics::Texture *&t : m_decalTextures)
			t = transparent;

		// A copy starts with red, green and blue and the first pattern, whatever the source shows
		// at the time.
		if (SupportsPatterns()) {
			SetColors({ Color(255, 0, 0, 255), Color(0, 255, 0, 255), Color(0, 0, 255, 255) });
			if (!m_patterns.empty()) {
				m_colorMap.SetSmooth(m_patterns[0].smoothColor);
				m_curPatternIndex = 0;
				m_curPattern = m_patterns[0].texture.Get();
			}
		}

		// The channels are retargeted by way of the new root, so the graph has to be cloned by
		// now.
		for (const Animation *anim : other.m_animations) {
			Animation *copy = new Animation(*anim);
			m_animations.push_back(copy);
			copy->UpdateChannelTargets(m_root.Get());
		}

		// The source's tag pointers lead into the source's graph, so each tag is looked up by name
		// in the clone. A name whose first match is not a MatrixTransform is left out.
		for (const MatrixTransform *tag : other.m_tags) {
			Node *found = m_root ? m_root->FindNode(tag->GetName()) : nullptr;
			if (MatrixTransform *mt = dynamic_cast<MatrixTransform *>(found))
				m_tags.push_back(mt);
		}

		// AddBound resolves tag names through m_tags, so this must follow the loop above. Copying
		// the list as it stands would keep pointers into the source's graph.
		for (const Bound &b : other.m_bounds)
			AddBound(b);

		UpdateTagTransforms();
	}

	Model::~Model()
	{
		for (Animation *anim : m_animations)
			delete anim;
	}

	// Per-instance textures go onto the shared materials just before each draw.
	void Model::BindMaterialTextures()
	{
		// Copies share these materials, and another instance may have bound its own textures since
		// the last draw, so the binding is repeated each time.
		if (m_curPattern) {
			for (auto &entry : m_materials) {
				Graphics::Material *m = entry.second.Get();
				if (!m->GetDescriptor().colorMap) continue;
				m->SetTexture(TextureSlots::pattern, m_curPattern);
				m->SetTexture(TextureSlots::color, m_colorMap.GetTexture());
			}
		}
		// An empty decal slot shows nothing: a draw with no texture bound would read opaque black.
		for (int i = 0; i < 4; ++i)
			if (m_decalMaterials[i])
				m_decalMaterials[i]->SetTexture(TextureSlots::diffuse,
					m_decalTextures[i] ? m_decalTextures[i] : Graphics::TextureLoader::GetTransparentTexture(m_renderer));
	}

	// Both render forms: bind the per-instance textures, then draw the root in the opaque and the
	// transparent pass, or once when the caller asks for a single pass.
	template <typename Transforms>
	void Model::RenderRoot(const matrix4x4f &trans, const Transforms &rootTrans, const RenderData *rd)
	{
		if (!m_root) return;
		BindMaterialTextures();
		// Data from the caller replaces m_renderData as a whole, including the thrust stored by
		// SetThrust. The work is done on a local copy, so the changes to radius and mask below do
		// not reach the caller.
		RenderData data = rd ? *rd : m_renderData;
		data.boundingRadius = m_boundingRadius;

		m_renderer->SetTransform(trans);
		const bool wireframe = m_debugFlags & uint32_t(ModelDebugFlags::WIREFRAME);
		if (wireframe)
			m_renderer->SetWireFrameMode(true);

		// Solid parts go first so that their depth is in place when the transparent parts are
		// blended over them. In a single pass the caller's mask goes down unchanged, and groups
		// test their children against it.
		if (!(data.nodemask & NODE_SINGLE_PASS)) {
			data.nodemask = NODE_SOLID;
			m_root->Render(rootTrans, &data);
			data.nodemask = NODE_TRANSPARENT;
			m_root->Render(rootTrans, &data);
		} else {
			m_root->Render(rootTrans, &data);
		}

		if (wireframe)
			m_renderer->SetWireFrameMode(false);
		// The debug lines belong to one placement; the instanced form draws many.
		if constexpr (std::is_same_v<Transforms, matrix4x4f>)
			DrawDebugLines(trans);
	}

	void Model::Render(const matrix4x4f &trans, const RenderData *rd) { RenderRoot(trans, trans, rd); }

	void Model::Render(const matrix4x4f &trans, const std::vector<matrix4x4f> &instances, const RenderData *rd)
	{
		RenderRoot(trans, instances, rd);
	}

	// The lines are a snapshot taken here: a tag or node that moves later does not move its lines
	// until this is called again. An empty list drops the former mesh.
	void Model::SetDebugFlags(uint32_t flags, float axisLength)
	{
		m_debugFlags = flags;
		Graphics::VertexList lines(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR, flags ? 256 : 0);
		BuildModelDebugLines(*this, flags, lines, axisLength);
		m_debugMesh.Reset(lines.IsEmpty() ? nullptr : m_renderer->CreateMeshObjectFromArray(&lines, nullptr, Graphics::BufferUsage::STATIC));
	}

	void Model::DrawDebugLines(const matrix4x4f &trans)
	{
		if (!m_debugFlags || !m_debugMesh) return;
		// The material is made on the first draw that needs it and then kept.
		if (!m_debugMaterial) {
			Graphics::RenderStateDesc rs;
			rs.depthWrite = false;
			rs.primitiveType = Graphics::PrimitiveType::LINES;
			m_debugMaterial.Reset(m_renderer->CreateMaterial("vtxColor", Graphics::MaterialDescriptor(), rs,
				Graphics::VertexFormatDesc::FromAttribSet(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR)));
		}
		m_renderer->SetTransform(trans);
		m_renderer->DrawMesh(m_debugMesh.Get(), m_debugMaterial.Get());
	}

	RefCountedPtr<Graphics::Material> Model::GetMaterialByIndex(int index) const
	{
		// An empty list must be refused first, since clamping needs a last index of at least 0.
		// With three materials, index -1 gives the first and index 7 the third.
		if (m_materials.empty())
			throw std::out_of_range("Model::GetMaterialByIndex: the model '" + m_name + "' has no materials");
		const int last = int(m_materials.size()) - 1;
		return m_materials[size_t(std::clamp(index, 0, last))].second;
	}

	std::string Model::GetNameForMaterial(Graphics::Material *m) const
	{
		for (const auto &entry : m_materials)
			if (entry.second.Get() == m)
				return entry.first;
		// Decal names count from one, so slot 0 is reported as "decal_1".
		for (unsigned int s = 0; s < 4; ++s) {
			if (m_decalMaterials[s].Get() == m) {
				const FormatArgT<unsigned int> arg(nullptr, s + 1);
				const FormatArg *args[] = { &arg };
				return FormatString("decal_%0{u}", 1, args);
			}
		}
		return "unknown";
	}

	MatrixTransform *Model::GetTagAt(unsigned int index) const
	{
		return index < m_tags.size() ? m_tags[index] : nullptr;
	}

	MatrixTransform *Model::FindTagByName(const std::string &name) const
	{
		for (MatrixTransform *tag : m_tags)
			if (tag->GetName() == name)
				return tag;
		return nullptr;
	}

	// Matches are appended and the list is not cleared first. A name shorter than the prefix does
	// not match, and an empty prefix matches every tag.
	void Model::FindTagsByStartOfName(const std::string &prefix, TagContainer &out) const
	{
		for (MatrixTransform *tag : m_tags)
			if (tag->GetName().compare(0, prefix.size(), prefix) == 0)
				out.push_back(tag);
	}

	void Model::AddTag(const std::string &name, Group *parent, MatrixTransform *node)
	{
		// The first tag of a name wins. For a repeated name the node gets no name, flag, parent or
		// reference here.
		if (FindTagByName(name)) return;
		node->SetName(name);
		node->SetNodeFlags(node->GetNodeFlags() | NODE_FLAG_TAG);
		parent->AddChild(node);
		m_tags.push_back(node);
	}

	// Entries that are not Tag objects are skipped. Call this after nodes above a tag have moved.
	void Model::UpdateTagTransforms()
	{
		for (MatrixTransform *tag : m_tags)
			if (Tag *t = dynamic_cast<Tag *>(tag))
				t->UpdateGlobalTransform();
	}

	RefCountedPtr<CollMesh> Model::CreateCollisionMesh()
	{
		CollisionVisitor v;
		if (m_root) m_root->Accept(v);
		m_collMesh = v.CreateCollisionMesh();
		// The radius measured here replaces the initial 10 and is passed to every later draw,
		// where LOD nodes use it to choose their level.
		m_boundingRadius = v.GetBoundingRadius();
		return m_collMesh;
	}

	void Model::AddBound(const Bound &bound)
	{
		Bound b = bound;
		// Tags must be added before the bounds that name them: the lookup happens once, here, and
		// an unknown name leaves a null node.
		b.startTagNode = FindTagByName(b.startTag);
		b.endTagNode = FindTagByName(b.endTag);
		m_bounds.push_back(b);
	}

	// The smallest distance among the bounds of that name, or infinity when none can be measured.
	// The tags' global transforms are used, so the point has to be in the model's space. A point
	// inside a capsule gives a negative value.
	float Model::DistanceFromPointToBound(const std::string &name, const vector3f &p) const
	{
		float result = std::numeric_limits<float>::infinity();
		for (const Bound &b : m_bounds) {
			if (b.name != name) continue;
			float d = 0.0f;
			if (b.type == 0) {
				// A capsule whose tags were not found has no axis: it cannot be measured.
				if (!b.startTagNode || !b.endTagNode) continue;
				const vector3f a = b.startTagNode->CalcGlobalTransform().GetTranslate();
				const vector3f e = b.endTagNode->CalcGlobalTransform().GetTranslate();
				const vector3f ab = e - a;
				const float len2 = ab.LengthSqr();
				// The point is projected onto the axis and held between its ends. For an axis from
				// (0,0,0) to (10,0,0), radius 1 and point (4,3,0), t is 40/100 = 0.4, the nearest
				// axis point is (4,0,0) and the distance is 3 - 1 = 2. Coinciding ends would
				// divide by zero, so t is 0 there and the capsule acts as a sphere.
				const float t = len2 > 0.0f ? std::clamp((p - a).Dot(ab) / len2, 0.0f, 1.0f) : 0.0f;
				d = (p - (a + ab * t)).Length() - float(b.radius);
			}
			result = std::min(result, d);
		}
		return result;
	}

	bool Model::SupportsPatterns() const
	{
		for (const auto &entry : m_materials)
			if (entry.second && entry.second->GetDescriptor().colorMap)
				return true;
		return false;
	}

	// An index past the end leaves the current pattern in place. The texture pointer is a plain
	// one; m_patterns keeps the texture alive.
	void Model::SetPattern(unsigned int index)
	{
		if (index >= m_patterns.size()) return;
		const Pattern &pattern = m_patterns[index];
		m_colorMap.SetSmooth(pattern.smoothColor);
		m_curPatternIndex = index;
		m_curPattern = pattern.texture.Get();
	}

	void Model::SetColors(const std::vector<Color> &colors)
	{
		// Colours beyond the third are ignored.
		if (colors.size() < 3)
			throw std::out_of_range("Model::SetColors: three colours are needed");
		m_colorMap.Generate(m_renderer, colors[0], colors[1], colors[2]);
	}

	bool Model::SupportsDecals() const
	{
		for (const auto &m : m_decalMaterials)
			if (m) return true;
		return false;
	}

	void Model::SetDecalMaterial(unsigned int index, Graphics::Material *m)
	{
		// Slots run from 0 to 3 and larger indices share the last one, so index 7 sets slot 3. The
		// other decal methods that take an index clamp it the same way.
		m_decalMaterials[std::min(index, 3u)].Reset(m);
	}

	Graphics::Material *Model::GetDecalMaterial(unsigned int index) const
	{
		return m_decalMaterials[std::min(index, 3u)].Get();
	}

	// Without a material in the slot the call has no effect, so materials have to be set first.
	// Only a plain pointer is stored, so the texture must stay alive for as long as it is set
	// here.
	void Model::SetDecalTexture(Graphics::Texture *t, unsigned int index)
	{
		const unsigned int slot = std::min(index, 3u);
		if (m_decalMaterials[slot])
			m_decalTextures[slot] = t;
	}

	Graphics::Texture *Model::GetDecalTexture(unsigned int index) const
	{
		return m_decalTextures[std::min(index, 3u)];
	}

	void Model::ClearDecal(unsigned int index)
	{
		const unsigned int slot = std::min(index, 3u);
		if (m_decalMaterials[slot])
			m_decalTextures[slot] = Graphics::TextureLoader::GetTransparentTexture(m_renderer);
	}

	void Model::ClearDecals()
	{
		Graphics::Texture *transparent = Graphics::TextureLoader::GetTransparentTexture(m_renderer);
		for (Graphics::Texture *&t : m_decalTextures)
			t = transparent;
	}

	void Model::SetLabel(const std::string &text)
	{
		if (!m_root) return;
		LabelUpdateVisitor v(text);
		m_root->Accept(v);
	}

	namespace {
		// A missing node and a first match that is not a group both give null.
		Group *FindThrusterNode(Group *root)
		{
			FindNodeVisitor v(FindNodeVisitor::Criteria::MATCH_NAME_FULL, "thrusters");
			if (root) root->Accept(v);
			return v.GetResults().empty() ? nullptr : dynamic_cast<Group *>(v.GetResults().front());
		}

		Group *FindThrusterGroup(Group *root, const std::string &modelName)
		{
			Group *group = FindThrusterNode(root);
			if (!group)
				throw std::out_of_range("the model '" + modelName + "' has no thrusters");
			return group;
		}

		// Each child of the thrusters node is a group whose first child is the thruster.
		template <typename F>
		void ForEachThruster(Group *thrusters, F f)
		{
			for (unsigned int i = 0; i < thrusters->GetNumChildren(); ++i) {
				Group *mount = dynamic_cast<Group *>(thrusters->GetChildAt(i));
				// GetChildAt throws for a missing child, so empty mounts are passed over before it
				// is asked.
				if (!mount || mount->GetNumChildren() == 0) continue;
				if (Thruster *t = dynamic_cast<Thruster *>(mount->GetChildAt(0)))
					f(*t);
			}
		}
	} // namespace

	bool Model::HasThrusters() const
	{
		return FindThrusterNode(m_root.Get()) != nullptr;
	}

	void Model::SetThrusterColor(const Color &color)
	{
		ForEachThruster(FindThrusterGroup(m_root.Get(), m_name), [&](Thruster &t) { t.SetColor(color); });
	}

	void Model::SetThrusterColor(const vector3f &dir, const Color &color)
	{
		ForEachThruster(FindThrusterGroup(m_root.Get(), m_name), [&](Thruster &t) {
			const float dot = t.GetDirection().Dot(dir);
			// For unit vectors this accepts thrusters within about 8 degrees of the direction; a
			// dir of another length shifts that limit.
			if (double(dot) > 0.99) t.SetColor(color);
		});
	}

	// The search covers the whole graph, not just the thrusters node. An unknown name throws,
	// while a node that is not a thruster is left as it is.
	void Model::SetThrusterColor(const std::string &name, const Color &color)
	{
		Node *node = m_root ? m_root->FindNode(name) : nullptr;
		if (!node)
			throw std::out_of_range("the model '" + m_name + "' has no node '" + name + "'");
		if (Thruster *t = dynamic_cast<Thruster *>(node))
			t->SetColor(color);
	}

	// The values are only stored; they take effect in draws where the caller passes no render
	// data.
	void Model::SetThrust(const vector3f &linear, const vector3f &angular)
	{
		m_renderData.linthrust = linear;
		m_renderData.angthrust = angular;
	}

	Animation *Model::FindAnimationByName(const std::string &name) const
	{
		for (Animation *anim : m_animations)
			if (anim->GetName() == name)
				return anim;
		return nullptr;
	}

	int Model::FindAnimationIndex(const Animation *anim) const
	{
		for (size_t i = 0; i < m_animations.size(); ++i)
			if (m_animations[i] == anim)
				return int(i);
		return -1;
	}

	void Model::SetAnimationActive(unsigned int index, bool active)
	{
		if (index >= m_animations.size()) return;
		// The flag list grows on first use, with new entries inactive. GetAnimationActive reads an
		// index past its end as inactive, so the list may be shorter than m_animations.
		if (m_activeAnimations.size() < m_animations.size())
			m_activeAnimations.resize(m_animations.size(), false);
		m_activeAnimations[index] = active;
	}

	bool Model::GetAnimationActive(unsigned int index) const
	{
		return index < m_animations.size() && index < m_activeAnimations.size() && m_activeAnimations[index];
	}

	// Inactive animations are posed too, so a progress value just loaded shows even in one that is
	// not running.
	void Model::InitAnimations()
	{
		for (Animation *anim : m_animations)
			anim->Interpolate();
	}

	void Model::UpdateAnimations()
	{
		bool any = false;
		for (size_t i = 0; i < m_animations.size(); ++i) {
			if (!GetAnimationActive(unsigned(i))) continue;
			m_animations[i]->Interpolate();
			any = true;
		}
		// Tags may hang below animated nodes, so they are refreshed once after all animations have
		// moved, and not at all when none is active.
		if (any)
			UpdateTagTransforms();
	}

	void Model::SaveToJson(Json &out) const
	{
		Json model = Json::object();
		Json anims = Json::array();
		Json active = Json::array();
		// The two arrays match m_animations index for index. GetAnimationActive fills in false
		// where the flag list is shorter, so both have the same length.
		for (size_t i = 0; i < m_animations.size(); ++i) {
			anims.push_back(m_animations[i]->GetProgress());
			active.push_back(GetAnimationActive(unsigned(i)));
		}
		model["animations"] = std::move(anims);
		model["activeAnimations"] = std::move(active);
		model["cur_pattern_index"] = m_curPatternIndex;
		out["model"] = std::move(model);
	}

	void Model::LoadFromJson(const Json &in)
	{
		// Everything is checked before anything changes, so a bad record leaves the model whole.
		const auto corrupt = [this](const std::string &what) {
			return SavedGameCorruptException("saved model '" + m_name + "': " + what);
		};
		// Indexing a const JSON object with an absent key is undefined, so contains is asked
		// before each access.
		if (!in.is_object() || !in.contains("model") || !in["model"].is_object())
			throw corrupt("no \"model\" object");
		const Json &model = in["model"];
		if (!model.contains("animations") || !model["animations"].is_array())
			throw corrupt("\"animations\" is missing or not an array");
		if (!model.contains("cur_pattern_index") || !model["cur_pattern_index"].is_number_unsigned())
			throw corrupt("\"cur_pattern_index\" is missing or not an unsigned number");
		const Json &anims = model["animations"];
		for (const Json &a : anims)
			if (!a.is_number())
				throw corrupt("an animation position is not a number");
		const Json *active = nullptr;
		if (model.contains("activeAnimations") && model["activeAnimations"].is_array()) {
			active = &model["activeAnimations"];
			// Surplus entries are accepted, but each animation needs its own flag, or the indexing
			// below would run past the end.
			if (active->size() < anims.size())
				throw corrupt("\"activeAnimations\" has fewer entries than \"animations\"");
			for (size_t i = 0; i < anims.size(); ++i)
				if (!(*active)[i].is_boolean())
					throw corrupt("an entry of \"activeAnimations\" is not a boolean");
		}

		// A different count is not treated as corruption: progress and flags stay as they are, and
		// the pattern is still restored.
		if (anims.size() != m_animations.size()) {
			Log::Info("Saved model '{}' has invalid animation data. The model file may have changed on disk.\n", m_name);
		} else {
			for (size_t i = 0; i < m_animations.size(); ++i) {
				m_animations[i]->SetProgress(anims[i].get<double>());
				// Without the list of active animations (older saves) every animation runs.
				SetAnimationActive(unsigned(i), active ? (*active)[i].get<bool>() : true);
			}
		}
		InitAnimations();
		const uint64_t pattern = model["cur_pattern_index"].get<uint64_t>();
		// Narrowing without this test could turn a huge number into a valid index: with a 32-bit
		// unsigned int, 4294967296 would become 0. SetPattern itself ignores indices the model
		// does not have.
		if (pattern <= std::numeric_limits<unsigned int>::max())
			SetPattern(unsigned(pattern));
	}

} // namespace SceneGraph
