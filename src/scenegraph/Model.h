#pragma once
// One loaded 3D model: the root of its node graph, the materials its meshes draw with, pattern
// textures and colours, decal slots, tags, capsule bounds, animations and the collision mesh.
// Instances made with MakeInstance share the heavy data (materials, collision mesh, patterns)
// and carry their own per-instance state. Not reference-counted: its creator owns it. Main
// thread only.

#include "collider/CollMesh.h"
#include "core/Color.h"
#include "core/DeleteEmitter.h"
#include "core/Json.h"
#include "core/RefCounted.h"
#include "core/matrix4x4.h"
#include "core/vector3.h"
#include "graphics/Material.h"
#include "scenegraph/Group.h"
#include "scenegraph/MatrixTransform.h"
#include "scenegraph/Node.h"
#include "scenegraph/Pattern.h"
#include "scenegraph/PatternColorMap.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Graphics {
	class MeshObject;
	class Renderer;
	class Texture;
} // namespace Graphics

namespace SceneGraph {

	class Animation;

	// Bits of the model's debug views.
	enum class ModelDebugFlags : uint32_t {
		NONE = 0,
		BBOX = 1,
		COLLMESH = 2,
		WIREFRAME = 4, // applied by Render
		TAGS = 8,
		DOCKING = 16,
		GEOMBBOX = 32,
	};

	class Model : public DeleteEmitter {
	public:
		using MaterialContainer = std::vector<std::pair<std::string, RefCountedPtr<Graphics::Material>>>;
		using TagContainer = std::vector<MatrixTransform *>;
		using PatternContainer = std::vector<Pattern>;

		// A capsule between two tags.
		struct Bound {
			uint32_t type = 0; // 0: capsule, the only kind
			std::string startTag;
			std::string endTag;
			double radius = 0.0;
			std::string name; // several bounds may share one
			MatrixTransform *startTagNode = nullptr; // resolved among the tags; null when missing
			MatrixTransform *endTagNode = nullptr;
		};

		Model(Graphics::Renderer *r, const std::string &name);
		Model(const Model &other);
		Model &operator=(const Model &) = delete;
		~Model() override;

		Model *MakeInstance() const { return new Model(*this); }

		const std::string &GetName() const { return m_name; }
		Group *GetRoot() const { return m_root.Get(); }
		Graphics::Renderer *GetRenderer() const { return m_renderer; }

		void Render(const matrix4x4f &trans, const RenderData *rd = nullptr);
		void Render(const matrix4x4f &trans, const std::vector<matrix4x4f> &instances, const RenderData *rd = nullptr);

		float GetBoundingRadius() const { return m_boundingRadius; }
		void SetBoundingRadius(float r) { m_boundingRadius = r; }

		// Materials, in creation order; loaders append.
		MaterialContainer &GetMaterials() { return m_materials; }
		unsigned int GetNumMaterials() const { return unsigned(m_materials.size()); }
		// Clamped into the list; throws std::out_of_range for an empty list.
		RefCountedPtr<Graphics::Material> GetMaterialByIndex(int index) const;
		std::string GetNameForMaterial(Graphics::Material *m) const;

		// Tags.
		unsigned int GetNumTags() const { return unsigned(m_tags.size()); }
		MatrixTransform *GetTagAt(unsigned int index) const;
		MatrixTransform *FindTagByName(const std::string &name) const;
		void FindTagsByStartOfName(const std::string &prefix, TagContainer &out) const;
		// Ignored when the name is taken; else names the node, flags it, adds it under parent.
		void AddTag(const std::string &name, Group *parent, MatrixTransform *node);
		void UpdateTagTransforms();

		// Bounds.
		// Resolves the two tag names among the tags registered so far.
		void AddBound(const Bound &bound);
		const std::vector<Bound> &GetBounds() const { return m_bounds; }
		// From the point to the nearest bound of that name; +infinity when there is none.
		float DistanceFromPointToBound(const std::string &name, const vector3f &p) const;

		// Patterns and colours.
		PatternContainer &GetPatterns() { return m_patterns; }
		unsigned int GetNumPatterns() const { return unsigned(m_patterns.size()); }
		bool SupportsPatterns() const;
		void SetPattern(unsigned int index);
		unsigned int GetPattern() const { return m_curPatternIndex; }
		// Uses elements 0, 1 and 2; throws std::out_of_range for fewer.
		void SetColors(const std::vector<Color> &colors);
		Graphics::Texture *GetColorMapTexture() const { return m_colorMap.GetTexture(); }

		// Decals, four slots; an index above 3 names slot 3.
		bool SupportsDecals() const;
		void SetDecalMaterial(unsigned int index, Graphics::Material *m);
		Graphics::Material *GetDecalMaterial(unsigned int index) const;
		void SetDecalTexture(Graphics::Texture *t, unsigned int index = 0);
		Graphics::Texture *GetDecalTexture(unsigned int index) const;
		void ClearDecal(unsigned int index = 0);
		void ClearDecals();

		void SetLabel(const std::string &text);

		// Thrusters: the children of the node "thrusters" are groups whose first child is a
		// thruster. Throws std::out_of_range when the node is missing.
		void SetThrusterColor(const Color &color);
		void SetThrusterColor(const vector3f &dir, const Color &color);
		void SetThrusterColor(const std::string &name, const Color &color);
		// True when the node "thrusters" is there, so that the colour setters do not throw.
		bool HasThrusters() const;
		void SetThrust(const vector3f &linear, const vector3f &angular);

		// Animations, owned.
		std::vector<Animation *> &GetAnimations() { return m_animations; }
		Animation *FindAnimationByName(const std::string &name) const;
		int FindAnimationIndex(const Animation *anim) const;
		void SetAnimationActive(unsigned int index, bool active);
		bool GetAnimationActive(unsigned int index) const;
		void InitAnimations();
		void UpdateAnimations();

		// The collision mesh is shared by instances; null until created or loaded.
		RefCountedPtr<CollMesh> GetCollisionMesh() const { return m_collMesh; }
		void SetCollisionMesh(const RefCountedPtr<CollMesh> &mesh) { m_collMesh = mesh; }
		bool HasCollisionMesh() const { return m_collMesh.Valid(); }
		// Gathers the mesh from the node graph, keeps it and takes its bounding radius.
		RefCountedPtr<CollMesh> CreateCollisionMesh();

		uint32_t GetDebugFlags() const { return m_debugFlags; }
		// Stores the flags and rebuilds the overlay lines drawn after the model.
		// axisLength: of the tag crosses (see AddAxisIndicators).
		void SetDebugFlags(uint32_t flags, float axisLength = 1.0f);
		Graphics::MeshObject *GetDebugMesh() const { return m_debugMesh.Get(); }

		RenderData &GetRenderData() { return m_renderData; }

		// Saved games: the object "model" of out / of in. Load throws SavedGameCorruptException
		// when a key is missing or has the wrong kind; nothing is changed then.
		void SaveToJson(Json &out) const;
		void LoadFromJson(const Json &in);

	private:
		void BindMaterialTextures();
		template <typename Transforms>
		void RenderRoot(const matrix4x4f &trans, const Transforms &rootTrans, const RenderData *rd);
		void DrawDebugLines(const matrix4x4f &trans);

		PatternColorMap m_colorMap;
		float m_boundingRadius;
		MaterialContainer m_materials;
		PatternContainer m_patterns;
		RefCountedPtr<CollMesh> m_collMesh;
		RefCountedPtr<Graphics::Material> m_decalMaterials[4];
		RefCountedPtr<Group> m_root;
		Graphics::Renderer *m_renderer;
		std::string m_name;
		std::vector<Animation *> m_animations;
		// Bit i: animation i is active. Wide enough for every animation a model may have.
		std::vector<bool> m_activeAnimations;
		TagContainer m_tags;
		RenderData m_renderData;
		unsigned int m_curPatternIndex;
		Graphics::Texture *m_curPattern;
		Graphics::Texture *m_decalTextures[4];
		uint32_t m_debugFlags;
		RefCountedPtr<Graphics::MeshObject> m_debugMesh; // null without overlay lines
		RefCountedPtr<Graphics::Material> m_debugMaterial; // made by the first draw of the lines
		std::vector<Bound> m_bounds;
	};

} // namespace SceneGraph
