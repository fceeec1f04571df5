#pragma once
// Builds models from their definitions: finds "<name>.model" (or a compiled model, when allowed)
// below a search folder, imports each LOD's mesh files through Assimp over the game data and
// converts the imported scenes into nodes, tags, thrusters, navigation-light positions, labels,
// decals, collision geometry and animations.

#include "core/matrix4x4.h"
#include "scenegraph/Group.h"
#include "scenegraph/StaticGeometry.h"
#include "scenegraph/loader/BaseLoader.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct aiMesh;
struct aiNode;
struct aiScene;

namespace SceneGraph {

	class Animation;
	class CollisionGeometry;
	class StaticGeometry;

	class Loader : public BaseLoader {
	public:
		Loader(Graphics::Renderer *r, bool logWarnings = false, bool loadSGMs = true);
		~Loader() override;

		// The model (the caller owns it), or null when the definition cannot be read or defines no
		// materials or LODs. LoadingError when there is no such model or a mesh fails.
		Model *LoadModel(const std::string &name);
		Model *LoadModel(const std::string &name, const std::string &basePath);
		// Builds the model of a definition already read.
		Model *CreateModel(ModelDefinition &def);

		const std::vector<std::string> &GetLogs() const { return m_logMessages; }

	private:
		RefCountedPtr<Group> LoadMesh(const std::string &filename, const std::vector<AnimDefinition> &animDefs);
		void LoadCollision(const std::string &filename);
		void ConvertNodes(const aiScene *scene, const aiNode *node, Group *parent, const matrix4x4f &accum);
		RefCountedPtr<StaticGeometry> ConvertMesh(const aiMesh *mesh, const aiScene *scene, const std::string &nodeName);
		CollisionGeometry *CreateCollisionGeometry(const aiMesh *mesh, uint32_t triFlag);
		void CreateLabel(const std::string &name, Group *parent, const matrix4x4f &m);
		void CreateThruster(const std::string &name, const matrix4x4f &m);
		void CreateNavlight(const std::string &name, const matrix4x4f &m);
		void ConvertAnimations(const aiScene *scene, const std::vector<AnimDefinition> &animDefs, Node *meshRoot);
		void AddLog(const std::string &msg);
		// One warning a file (shown as file) for the lines and points dropped from its meshes; a
		// file already warned about while building this model (a mesh file that is also its
		// collision shape) is not warned about again.
		void WarnDropped(const std::string &path, const std::string &file, const std::vector<std::string> &meshes,
			unsigned int count);

		bool m_doLog;
		bool m_loadSGMs;
		bool m_mostDetailedLod = false;
		std::vector<std::string> m_logMessages;
		std::string m_curMeshDef;
		// Of the mesh file being converted: the meshes with lines or points dropped, and how many.
		std::vector<std::string> m_curMeshDropped;
		unsigned int m_curMeshDroppedCount = 0;
		// The files warned about while building the current model.
		std::set<std::string> m_droppedWarned;
		uint8_t m_meshKind = 0;
		RefCountedPtr<Group> m_thrustersRoot;
		RefCountedPtr<Group> m_navlightsRoot;
	};

} // namespace SceneGraph
