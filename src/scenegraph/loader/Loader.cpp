/*
 * Finds a model by name and builds its scene graph from a definition and the mesh files it lists.
 * LoadModel picks a compiled model or a definition, and CreateModel assembles the LOD levels,
 * bounds, thrusters, lights and collision geometry. LoadMesh imports each mesh file through
 * Assimp, ConvertNodes mirrors its node tree and ConvertAnimations attaches the animation
 * channels. The model and definition being worked on are held in members during CreateModel, so
 * the helpers it calls depend on them. Failures mostly travel as LoadingError, with the mesh path
 * added on the way up.
 */
#include "scenegraph/loader/Loader.h"

#include "core/Log.h"
#include "filesystem/FileEnumerator.h"
#include "filesystem/FileSystem.h"
#include "graphics/IndexBuffer.h"
#include "graphics/Renderer.h"
#include "graphics/VertexBuffer.h"
#include "scenegraph/Animation.h"
#include "scenegraph/CollisionGeometry.h"
#include "scenegraph/FindNodeVisitor.h"
#include "scenegraph/LOD.h"
#include "scenegraph/Label3D.h"
#include "scenegraph/MatrixTransform.h"
#include "scenegraph/Model.h"
#include "scenegraph/NodeVisitor.h"
#include "scenegraph/StaticGeometry.h"
#include "scenegraph/Tag.h"
#include "scenegraph/Thruster.h"
#include "scenegraph/loader/AssimpFileSystem.h"
#include "scenegraph/loader/BinaryConverter.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/version.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <map>

namespace SceneGraph {

	namespace {
		// Correct for strings shorter than the prefix as well: compare then sees fewer characters
		// and reports a difference.
		bool StartsWith(const std::string &s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

		bool EndsWithNoCase(const std::string &s, std::string_view suffix)
		{
			if (s.size() < suffix.size()) return false;
			// tolower is defined only for unsigned char values and EOF, hence the casts to
			// uint8_t.
			for (size_t i = 0; i < suffix.size(); ++i)
				if (std::tolower(uint8_t(s[s.size() - suffix.size() + i])) != std::tolower(uint8_t(suffix[i]))) return false;
			return true;
		}

		matrix4x4f ToMatrix(const aiMatrix4x4 &m)
		{
			matrix4x4f out;
			// Assimp is row-major: a1..a4 is the first row.
			const float *src = &m.a1;
			// Copying by row and column leaves the storage order to matrix4x4f.
			for (int r = 0; r < 4; ++r)
				for (int c = 0; c < 4; ++c) out.At(r, c) = src[4 * r + c];
			return out;
		}

		// Special nodes are markers read by name and not drawn: leaves without meshes. In glTF
		// files a leaf named "label_..." counts as one even when it carries a mesh, which is then
		// not converted.
		bool IsSpecialNode(const aiNode *node, uint8_t meshKind)
		{
			if (node->mNumChildren != 0) return false;
			if (node->mNumMeshes == 0) return true;
			return meshKind == 1 && StartsWith(node->mName.C_Str(), "label_");
		}

		// The import triangulates polygons, so a mesh is triangles unless it holds lines or
		// points (which come without normals and with faces of one or two indices).
		bool IsTriangleMesh(const aiMesh *mesh)
		{
			return (mesh->mPrimitiveTypes & (aiPrimitiveType_POINT | aiPrimitiveType_LINE)) == 0;
		}

		// Not the opposite of IsTriangleMesh: a mesh mixing triangles and lines has triangles but
		// is not a pure triangle mesh.
		bool HasTriangles(const aiMesh *mesh) { return (mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) != 0; }

		// Faces of fewer than three corners: lines and points.
		unsigned int CountLinesAndPoints(const aiMesh *mesh)
		{
			unsigned int n = 0;
			for (unsigned int f = 0; f < mesh->mNumFaces; ++f)
				n += mesh->mFaces[f].mNumIndices < 3 ? 1 : 0;
			return n;
		}

		std::string LinesOrPointsMessage(const aiMesh *mesh, const std::string &node = std::string())
		{
			const std::string what = node.empty() ? std::string(mesh->mName.C_Str()) : node;
			return fmt::format("mesh {} is made of lines or points; a model is made of triangles", what.empty() ? "(unnamed)" : what);
		}

	} // namespace

	Loader::Loader(Graphics::Renderer *r, bool logWarnings, bool loadSGMs) :
		BaseLoader(r),
		m_doLog(logWarnings),
		m_loadSGMs(loadSGMs)
	{
	}

	Loader::~Loader() = default;

	void Loader::AddLog(const std::string &msg)
	{
		// Messages are kept only when logging was asked for, and LoadModel empties the list at the
		// start of each load.
		if (m_doLog) m_logMessages.push_back(msg);
	}

	Model *Loader::LoadModel(const std::string &name)
	{
		return LoadModel(name, "models");
	}

	// Searches basePath and its subdirectories for files whose name without the last extension
	// equals name. A usable compiled model wins over a definition. Callers must be ready for both
	// a LoadingError and a null result.
	Model *Loader::LoadModel(const std::string &name, const std::string &basePath)
	{
		m_logMessages.clear();
		std::vector<std::string> defs;
		bool haveSgm = false;
		for (FileSystem::FileEnumerator files(FileSystem::gameDataFiles, basePath, FileSystem::FileEnumerator::Recurse);
			 !files.Finished(); files.Next()) {
			const FileSystem::FileInfo &info = files.Current();
			if (!info.IsFile()) continue;
			const std::string fileName = info.GetName();
			const size_t dot = fileName.rfind('.');
			// Only the last extension is cut, so "ship.v2.model" answers to "ship.v2".
			if ((dot == std::string::npos ? fileName : fileName.substr(0, dot)) != name) continue;
			if (EndsWithNoCase(info.GetPath(), ".model"))
				defs.push_back(info.GetPath());
			else if (m_loadSGMs && EndsWithNoCase(info.GetPath(), ".sgm"))
				haveSgm = true;
		}
		if (haveSgm) {
			// A damaged compiled model must not hide a good definition beside it.
			try {
				BinaryConverter bc(m_renderer);
				// A null result falls through to the definition just as an exception does.
				if (Model *m = bc.Load(name)) return m;
			} catch (const std::exception &e) {
				// With no definition to fall back on, the compiled model's error is the one to
				// report.
				if (defs.empty()) throw LoadingError(e.what());
				Log::Warning("{}; loading the definition {} instead\n", e.what(), defs.front());
			}
		}
		if (defs.empty()) throw LoadingError("File not found");

		// A path that climbs out of the data tree or a mesh file without an extension is bad
		// input like any other: the caller gets a LoadingError naming the definition. So is a
		// mesh too big for memory: callers catch LoadingError alone.
		try {
			// If several definitions share the name, the first one enumerated is used.
			std::unique_ptr<ModelDefinition> def = LoadModelDefinition(defs.front());
			if (!def) {
				Log::Warning("LoadModel: {} could not read file.", defs.front());
				return nullptr;
			}
			// CreateModel works on def by reference. The definition is freed when this block ends,
			// so the loader must not keep its pointer to it.
			return CreateModel(*def);
		} catch (const std::invalid_argument &e) {
			throw LoadingError(fmt::format("{}: bad path: {}", defs.front(), e.what()));
		} catch (const std::out_of_range &e) {
			throw LoadingError(fmt::format("{}: {}", defs.front(), e.what()));
		} catch (const std::bad_alloc &) {
			throw LoadingError(fmt::format("{}: out of memory while building the model", defs.front()));
		}
	}

	// Builds the whole model and hands ownership to the caller. It returns null when there are no
	// materials or no levels, and throws LoadingError when a mesh, bound or collision file is bad.
	Model *Loader::CreateModel(ModelDefinition &def)
	{
		if (def.matDefs.empty()) {
			Log::Warning("Model {} has no material definitions, cannot render any meshes!", def.name);
			return nullptr;
		}
		if (def.lodDefs.empty()) {
			Log::Warning("Model {} has no LOD definitions, no meshes are defined!", def.name);
			return nullptr;
		}
		std::unique_ptr<Model> model(new Model(m_renderer, def.name));
		m_model = model.get();
		m_definition = &def;
		// Clears the per-model state on every way out, exceptions included, so no member is left
		// pointing at the definition or a discarded model. It is declared after model and
		// therefore runs before the model is destroyed.
		struct Reset {
			Loader *l;
			~Reset()
			{
				l->m_model = nullptr;
				l->m_definition = nullptr;
				l->m_materialCache.clear();
				l->m_droppedWarned.clear();
			}
		} reset { this };

		const bool patterns = std::any_of(def.matDefs.begin(), def.matDefs.end(), [](const MaterialDefinition &m) { return m.usePatterns; });
		// Thrusters and navlights from all meshes gather under these two groups, which join the
		// model only if something was added.
		m_thrustersRoot.Reset(new Group(m_renderer));
		m_navlightsRoot.Reset(new Group(m_renderer));

		// A mesh file named by several levels is imported once and its group shared between them.
		std::map<std::string, RefCountedPtr<Group>> meshCache;
		try {
			RefCountedPtr<LOD> lodNode;
			// A single level needs no LOD node; its meshes hang directly from the root.
			if (def.lodDefs.size() > 1) {
				lodNode.Reset(new LOD(m_renderer));
				model->GetRoot()->AddChild(lodNode.Get());
			}
			for (size_t i = 0; i < def.lodDefs.size(); ++i) {
				const LodDefinition &lod = def.lodDefs[i];
				// The last level is taken as the most detailed, which relies on the levels running
				// from small to large pixel sizes. Thrusters and navlights are taken from that
				// level alone.
				m_mostDetailedLod = i + 1 == def.lodDefs.size();
				RefCountedPtr<Group> levelGroup;
				// Several meshes need a group to form one level. A lone mesh serves as the level
				// itself further down.
				if (lodNode && lod.meshNames.size() > 1) {
					levelGroup.Reset(new Group(m_renderer));
					lodNode->AddLevel(levelGroup.Get(), lod.pixelSize);
				}
				for (const std::string &path : lod.meshNames) {
					RefCountedPtr<Group> mesh;
					auto it = meshCache.find(path);
					if (it != meshCache.end()) {
						mesh = it->second;
					} else {
						try {
							mesh = LoadMesh(path, def.animDefs);
						} catch (const LoadingError &err) {
							throw LoadingError(fmt::format("{}:\n{}", path, err.what()));
						}
						meshCache[path] = mesh;
					}
					if (levelGroup) levelGroup->AddChild(mesh.Get());
					else if (lodNode) lodNode->AddLevel(mesh.Get(), lod.pixelSize);
					else model->GetRoot()->AddChild(mesh.Get());
				}
			}
		} catch (const LoadingError &err) {
			Log::Info("{}\n", err.what());
			throw;
		}

		// Bounds are added once the meshes have made the tags they run between.
		for (const BoundDefinition &bd : def.boundDefs) {
			// Both ends must exist by now: a bound naming an unknown tag fails the model here, not
			// later when the bound is used.
			for (const std::string *tag : { &bd.startTag, &bd.endTag })
				if (!model->FindTagByName(*tag))
					throw LoadingError(fmt::format("{}: bound {} names the tag {}, which no mesh of the model has", def.name, bd.name, *tag));
			Model::Bound b;
			b.type = uint32_t(bd.type);
			b.startTag = bd.startTag;
			b.endTag = bd.endTag;
			b.radius = bd.radius;
			b.name = bd.name;
			model->AddBound(b);
		}
		if (m_thrustersRoot->GetNumChildren()) {
			m_thrustersRoot->SetName("thrusters");
			m_thrustersRoot->SetNodeMask(NODE_TRANSPARENT);
			model->GetRoot()->AddChild(m_thrustersRoot.Get());
		}
		if (m_navlightsRoot->GetNumChildren()) {
			m_navlightsRoot->SetName("navlights");
			m_navlightsRoot->SetNodeMask(NODE_TRANSPARENT);
			model->GetRoot()->AddChild(m_navlightsRoot.Get());
		}
		// Collision files add nodes to the root, so they must be loaded before the collision mesh
		// is built from the graph below.
		for (const std::string &path : def.collisionDefs) {
			try {
				LoadCollision(path);
			} catch (const LoadingError &err) {
				throw LoadingError(fmt::format("{}:\n{}", path, err.what()));
			}
		}
		Log::Info("CreateCollisionMesh for : ({})\n", def.name);
		model->CreateCollisionMesh();
		model->InitAnimations();
		if (patterns) SetUpPatterns();
		model->UpdateTagTransforms();
		// Until this point the unique_ptr owned the model, so any exception above frees it.
		return model.release();
	}

	// Imports one mesh file and returns its converted tree, with no parent yet. Tags, thrusters,
	// navlights and animations met on the way go to the model being built, so m_model must be set.
	RefCountedPtr<Group> Loader::LoadMesh(const std::string &filename, const std::vector<AnimDefinition> &animDefs)
	{
		Log::Verbose("Loading mesh '{}'", filename);
		const size_t slash = filename.rfind('/');
		m_curMeshDef = slash == std::string::npos ? filename : filename.substr(slash + 1);
		const size_t dot = filename.rfind('.');
		// LoadModel turns this exception into a LoadingError naming the definition.
		if (dot == std::string::npos) throw std::out_of_range("mesh file without an extension: " + filename);
		const std::string ext = filename.substr(dot);
		// The kind matters in two places: glTF (1) changes how labels are recognised and turned,
		// and OBJ (3) changes the material lookup by index. The comparison is case-sensitive.
		m_meshKind = ext == ".gltf" ? 1 : ext == ".dae" ? 2
			: ext == ".obj"								? 3
														: 0;

		Assimp::Importer importer;
		// The importer takes ownership of the handler, so it is not deleted here. The handler and
		// the properties must be in place before ReadFile, which uses them.
		importer.SetIOHandler(new AssimpFileSystem());
		importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, aiComponent_COLORS);
		importer.SetPropertyInteger(AI_CONFIG_PP_SLM_VERTEX_LIMIT, 1000000);
		// The scene belongs to the importer and dies with it at the end of this function, so
		// everything kept from it has to be copied.
		const aiScene *scene = importer.ReadFile(filename, 8882779u);
		if (!scene)
			throw LoadingError(fmt::format("Assimp {}.{} importer error: {}\n", aiGetVersionMajor(), aiGetVersionMinor(), importer.GetErrorString()));
		if (scene->mNumMeshes == 0) throw LoadingError("No geometry found");

		RefCountedPtr<Group> meshRoot(new Group(m_renderer));
		// ConvertNodes adds to these two during its recursion. Resetting them per file gives one
		// warning per file instead of one per node.
		m_curMeshDropped.clear();
		m_curMeshDroppedCount = 0;
		ConvertNodes(scene, scene->mRootNode, meshRoot.Get(), matrix4x4f::Identity());
		if (m_curMeshDroppedCount > 0) WarnDropped(filename, m_curMeshDef, m_curMeshDropped, m_curMeshDroppedCount);
		// Channels find their targets by name in meshRoot, so the nodes must have been converted
		// first.
		ConvertAnimations(scene, animDefs, meshRoot.Get());
		return meshRoot;
	}

	// Merges all meshes of a file into a single collision node under the model's root, with
	// triangle flag 0. Vertices are used as the import delivers them; no node transform is applied
	// here.
	void Loader::LoadCollision(const std::string &filename)
	{
		Assimp::Importer importer;
		importer.SetIOHandler(new AssimpFileSystem());
		importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, 2074);
		const aiScene *scene = importer.ReadFile(filename, 280u);
		if (!scene) throw LoadingError("Could not load file");
		if (scene->mNumMeshes == 0) throw LoadingError("No geometry found");
		// A mesh with triangles keeps them and loses its lines and points (a triangle collapsed by an
		// exporter); one without triangles has nothing to collide with.
		std::vector<std::string> droppedFrom;
		unsigned int dropped = 0;
		for (unsigned int m = 0; m < scene->mNumMeshes; ++m) {
			const aiMesh *mesh = scene->mMeshes[m];
			// All meshes are checked before anything is built, and a single one without triangles
			// fails the whole file.
			if (!HasTriangles(mesh)) throw LoadingError(LinesOrPointsMessage(mesh));
			if (IsTriangleMesh(mesh)) continue;
			droppedFrom.push_back(mesh->mName.C_Str());
			dropped += CountLinesAndPoints(mesh);
		}
		if (dropped > 0) WarnDropped(filename, filename, droppedFrom, dropped);
		std::vector<vector3f> vertices;
		std::vector<uint32_t> indices;
		for (unsigned int m = 0; m < scene->mNumMeshes; ++m) {
			const aiMesh *mesh = scene->mMeshes[m];
			// Indices count from 0 in each mesh. If the first mesh has 100 vertices, index 5 of
			// the second becomes 105.
			const uint32_t base = uint32_t(vertices.size());
			for (unsigned int f = 0; f < mesh->mNumFaces; ++f)
				if (mesh->mFaces[f].mNumIndices == 3)
					for (unsigned int k = 0; k < 3; ++k) indices.push_back(base + mesh->mFaces[f].mIndices[k]);
			for (unsigned int v = 0; v < mesh->mNumVertices; ++v)
				vertices.emplace_back(mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z);
		}
		m_model->GetRoot()->AddChild(new CollisionGeometry(m_renderer, vertices, indices, 0));
	}

	void Loader::WarnDropped(const std::string &path, const std::string &file, const std::vector<std::string> &meshes,
		unsigned int count)
	{
		// Warns once per path for each model; the set is emptied when CreateModel ends. A file
		// used both as mesh and as collision is therefore reported once.
		if (!m_droppedWarned.insert(path).second)
			return;
		std::string names;
		for (const std::string &mesh : meshes)
			names += (names.empty() ? "" : ", ") + (mesh.empty() ? std::string("(unnamed)") : mesh);
		Log::Warning("{}: {} {}: {} {} of fewer than three corners dropped beside {} triangles", file,
			meshes.size() == 1 ? "mesh" : "meshes", names, count, count == 1 ? "primitive" : "primitives",
			meshes.size() == 1 ? "its" : "their");
	}

	// Converts a node and its subtree below parent. accum is the product of the transforms above
	// the node within the mesh file. Tags, labels and geometry sit below parent and need only the
	// local transform, while thrusters and navlights move to groups at the model's root and need
	// the full product.
	void Loader::ConvertNodes(const aiScene *scene, const aiNode *node, Group *parent, const matrix4x4f &accum)
	{
		const std::string name = node->mName.C_Str();
		const matrix4x4f local = ToMatrix(node->mTransformation);

		// Special nodes are leaves, so returning early skips no children. One whose name matches
		// none of the prefixes leaves nothing in the graph.
		if (IsSpecialNode(node, m_meshKind)) {
			const matrix4x4f global = accum * local;
			if (StartsWith(name, "navlight_") && name.size() >= 9) {
				CreateNavlight(name, global);
			} else if (StartsWith(name, "thruster_")) {
				CreateThruster(name, global);
			} else if (StartsWith(name, "tag_") || StartsWith(name, "entrance_") || StartsWith(name, "loc_") || StartsWith(name, "exit_")) {
				m_model->AddTag(name, parent, new Tag(m_renderer, local));
			} else if (StartsWith(name, "label_")) {
				matrix4x4f m = local;
				// glTF labels get a quarter turn about their X axis: the new Y axis is the old
				// negative Z, and the new Z axis the old Y. The columns are read from local and
				// written to m, so the second assignment does not see the result of the first. The
				// sine is 1 in size and shows up only as the signs.
				if (m_meshKind == 1) {
					const float c = std::cos(float(M_PI) / 2.f);
					for (int r = 0; r < 4; ++r) {
						const float col1 = local.At(r, 1), col2 = local.At(r, 2);
						m.At(r, 1) = c * col1 - col2;
						m.At(r, 2) = c * col2 + col1;
					}
				}
				CreateLabel(name, parent, m);
			}
			return;
		}

		// The transform carries the node's name, which is how animation channels find it later.
		RefCountedPtr<MatrixTransform> trans(new MatrixTransform(m_renderer, local));
		parent->AddChild(trans.Get());
		trans->SetName(name);

		// Lines and points have no faces to draw or collide with (nor normals to read). The import
		// turns a collapsed triangle into a line or a point and sorts those into meshes of their
		// own beside the node's triangles: beside triangles they are dropped with a warning; a
		// node of lines or points alone fails its model.
		std::vector<const aiMesh *> meshes;
		unsigned int dropped = 0;
		for (unsigned int i = 0; i < node->mNumMeshes; ++i) {
			const aiMesh *mesh = scene->mMeshes[node->mMeshes[i]];
			if (HasTriangles(mesh)) meshes.push_back(mesh);
			dropped += CountLinesAndPoints(mesh);
		}
		// A node without any mesh is fine; one that has meshes but no triangles is an error.
		if (node->mNumMeshes > 0 && meshes.empty()) throw LoadingError(LinesOrPointsMessage(scene->mMeshes[node->mMeshes[0]], name));
		if (dropped > 0) {
			m_curMeshDropped.push_back(name);
			m_curMeshDroppedCount += dropped;
		}

		// A collision node is recognised only when exactly one triangle mesh remains. It yields
		// collision geometry instead of visible geometry, and its children are not converted.
		if (meshes.size() == 1 && StartsWith(name, "collision_")) {
			// "collision_" is 10 characters, so the kind begins at index 10: "collision_pad1"
			// gives 1, "collision_port2" gives 2 and other names keep 0.
			uint32_t flag = 0;
			// Numbered pads and ports ("collision_pad1", "collision_port2") are pads and ports.
			if (name.size() >= 13 && name.compare(10, 3, "pad") == 0)
				flag = 1;
			else if (name.size() > 13 && name.compare(10, 4, "port") == 0)
				flag = 2;
			CollisionGeometry *cgeom = CreateCollisionGeometry(meshes[0], flag);
			cgeom->SetName(name + "_cgeom");
			// Any name going on with a "d", such as "collision_door", is dynamic and later gets a
			// collision tree of its own.
			cgeom->SetDynamic(name.size() > 10 && StartsWith(name, "collision_d"));
			trans->AddChild(cgeom);
			return;
		}

		if (!meshes.empty()) {
			unsigned int decal = 0;
			// The digit is taken from index 7, the second character after "decal_": "decal_01"
			// gives 1 and "decal_05" is refused. A result of 0 means an ordinary mesh.
			if (StartsWith(name, "decal_") && name.size() > 7 && std::isdigit(uint8_t(name[7]))) {
				decal = unsigned(name[7] - '0');
				if (decal > 4) throw LoadingError("More than 4 different decals");
			}
			for (const aiMesh *mesh : meshes) {
				if (decal && !(mesh->HasTangentsAndBitangents() && mesh->HasPositions()))
					throw LoadingError("Decal meshes must include tangent data!");
				RefCountedPtr<StaticGeometry> geom = ConvertMesh(mesh, scene, name);
				if (decal) {
					geom->SetNodeMask(NODE_TRANSPARENT);
					// The decal material replaces the one ConvertMesh chose from the definition.
					geom->GetMeshAt(0).material = GetDecalMaterial(decal);
					geom->SetNodeFlags(geom->GetNodeFlags() | NODE_FLAG_DECAL);
				}
				trans->AddChild(geom.Get());
			}
		}
		for (unsigned int i = 0; i < node->mNumChildren; ++i)
			ConvertNodes(scene, node->mChildren[i], trans.Get(), accum * local);
	}

	// Copies one imported mesh into GPU buffers and pairs it with a material of the definition.
	// Missing UVs, tangents or indices are only logged, and the vertex data is filled in or laid
	// out to suit.
	RefCountedPtr<StaticGeometry> Loader::ConvertMesh(const aiMesh *mesh, const aiScene *scene, const std::string &nodeName)
	{
		RefCountedPtr<StaticGeometry> geom(new StaticGeometry(m_renderer));
		geom->SetName(nodeName);
		const bool hasUVs = mesh->HasTextureCoords(0) && mesh->HasPositions();
		if (!hasUVs) AddLog(fmt::format("{}: mesh {} missing UV coordinates", m_curMeshDef, nodeName));
		const bool hasTangents = mesh->HasPositions() && mesh->HasTangentsAndBitangents();
		if (!hasTangents) AddLog(fmt::format("{}: mesh {} missing Tangents and Bitangents coordinates", m_curMeshDef, nodeName));

		std::vector<uint32_t> indices;
		if (mesh->HasFaces()) {
			for (unsigned int f = 0; f < mesh->mNumFaces; ++f)
				if (mesh->mFaces[f].mNumIndices == 3)
					for (unsigned int k = 0; k < 3; ++k) indices.push_back(mesh->mFaces[f].mIndices[k]);
		} else {
			AddLog(fmt::format("{}: mesh {} has no indices", m_curMeshDef, nodeName));
			// Without faces the vertices are taken in order, three to a triangle.
			for (unsigned int v = 0; v < mesh->mNumVertices; ++v) indices.push_back(v);
		}
		RefCountedPtr<Graphics::IndexBuffer> ib(m_renderer->CreateIndexBuffer(uint32_t(indices.size()), Graphics::BufferUsage::STATIC, Graphics::INDEX_BUFFER_32BIT));
		if (uint32_t *dst = ib->Map(Graphics::BufferMapMode::WRITE)) {
			std::copy(indices.begin(), indices.end(), dst);
			ib->Unmap();
		}

		// The set, the stride and the write loop below must agree. Position, normal and UV are 8
		// floats, or 32 bytes; a tangent adds 3 floats and makes 44. A new attribute has to be
		// added in all three places.
		const Graphics::VertexAttribSet attribs = hasTangents ? 0x2b : 0x0b;
		const Graphics::VertexFormatDesc format = Graphics::VertexFormatDesc::FromAttribSet(attribs);
		const uint32_t stride = hasTangents ? 44 : 32;
		RefCountedPtr<Graphics::VertexBuffer> vb(m_renderer->CreateVertexBuffer(Graphics::BufferUsage::STATIC, mesh->mNumVertices, stride));
		Aabb box = geom->GetBoundingBox();
		if (float *dst = vb->Map<float>(Graphics::BufferMapMode::WRITE)) {
			for (unsigned int v = 0; v < mesh->mNumVertices; ++v) {
				const aiVector3D &p = mesh->mVertices[v];
				// A mesh without normals gets one along Z for each vertex.
				const aiVector3D n = mesh->mNormals ? mesh->mNormals[v] : aiVector3D(0.f, 0.f, 1.f);
				*dst++ = p.x, *dst++ = p.y, *dst++ = p.z;
				*dst++ = n.x, *dst++ = n.y, *dst++ = n.z;
				if (hasUVs) *dst++ = mesh->mTextureCoords[0][v].x, *dst++ = mesh->mTextureCoords[0][v].y;
				else *dst++ = 0.f, *dst++ = 0.f;
				if (hasTangents) *dst++ = mesh->mTangents[v].x, *dst++ = mesh->mTangents[v].y, *dst++ = mesh->mTangents[v].z;
				box.Update(vector3d(p.x, p.y, p.z));
			}
			vb->Unmap();
		}
		geom->SetBoundingBox(box);

		aiString matName;
		// The material's name in the mesh file is matched against the names in the definition, and
		// position counts only when no name matches.
		scene->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_NAME, matName);
		const std::string wanted = matName.C_Str();
		RefCountedPtr<Graphics::Material> mat;
		for (const MaterialDefinition &md : m_definition->matDefs)
			if (md.name == wanted) {
				mat = GetMaterial(wanted, format);
				break;
			}
		if (!mat) {
			// For an OBJ file with more materials than meshes the index is moved down by one, so
			// material 2 picks definition 1. Material 0 wraps to a huge unsigned value, which the
			// range check below sends to the last definition.
			const uint32_t shift = (m_meshKind == 3 && scene->mNumMaterials > scene->mNumMeshes) ? 1u : 0u;
			uint32_t index = uint32_t(mesh->mMaterialIndex) - shift;
			AddLog(fmt::format("{}: no material {}, using material at index {} instead", m_curMeshDef, wanted, index));
			if (index >= m_definition->matDefs.size()) {
				// The subtraction cannot wrap, because CreateModel refuses a definition without
				// materials.
				const uint32_t last = uint32_t(m_definition->matDefs.size() - 1);
				AddLog(fmt::format("{}: no material defined at index {}, falling back to material {}", m_curMeshDef, index, last));
				index = last;
			}
			mat = GetMaterial(m_definition->matDefs[index].name, format);
		}
		// Any alpha below full puts the geometry in the transparent pass.
		if (mat->diffuse.a != 255) geom->SetNodeMask(NODE_TRANSPARENT);
		geom->AddMesh(attribs, vb.Get(), ib.Get(), mat.Get());
		return geom;
	}

	// Copies the triangles out of the scene in the node's own space; the transform above applies
	// to them later. The caller attaches the new node to the graph.
	CollisionGeometry *Loader::CreateCollisionGeometry(const aiMesh *mesh, uint32_t triFlag)
	{
		std::vector<vector3f> vertices;
		std::vector<uint32_t> indices;
		for (unsigned int v = 0; v < mesh->mNumVertices; ++v)
			vertices.emplace_back(mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z);
		for (unsigned int f = 0; f < mesh->mNumFaces; ++f)
			if (mesh->mFaces[f].mNumIndices == 3)
				for (unsigned int k = 0; k < 3; ++k) indices.push_back(mesh->mFaces[f].mIndices[k]);
		return new CollisionGeometry(m_renderer, vertices, indices, triFlag);
	}

	void Loader::CreateLabel(const std::string &name, Group *parent, const matrix4x4f &m)
	{
		// The transform places the label below its parent, while the node's name goes on the label
		// itself.
		MatrixTransform *trans = new MatrixTransform(m_renderer, m);
		Label3D *label = new Label3D(m_renderer, m_labelFont);
		label->SetText("Bananas");
		label->SetName(name);
		trans->AddChild(label);
		parent->AddChild(trans);
	}

	void Loader::CreateThruster(const std::string &name, const matrix4x4f &m)
	{
		// All levels share one thruster group, so taking them from every level would give the
		// model duplicates.
		if (!m_mostDetailedLod) {
			AddLog("Thruster outside highest LOD, ignored");
			return;
		}
		const bool linear = name.size() >= 15 && StartsWith(name, "thruster_linear");
		MatrixTransform *trans = new MatrixTransform(m_renderer, m);
		const vector3f pos = m.GetTranslate();
		// The third column is the node's Z axis in mesh space. It is normalised because a scale in
		// the transforms above would stretch it.
		const vector3f dir = vector3f(m.At(0, 2), m.At(1, 2), m.At(2, 2)).Normalized();
		Thruster *thruster = new Thruster(m_renderer, linear, pos, dir);
		thruster->SetName(name);
		trans->AddChild(thruster);
		m_thrustersRoot->AddChild(trans);
	}

	void Loader::CreateNavlight(const std::string &name, const matrix4x4f &m)
	{
		if (!m_mostDetailedLod) {
			AddLog("Navlight outside highest LOD, ignored");
			return;
		}
		matrix4x4f t = matrix4x4f::Identity();
		// Only the position is kept; rotation and scale of the node are dropped.
		t.SetTranslate(m.GetTranslate());
		MatrixTransform *trans = new MatrixTransform(m_renderer, t);
		trans->SetName(name);
		trans->SetNodeMask(0);
		m_navlightsRoot->AddChild(trans);
	}

	// Cuts the file's keys into the animations named by the definition and binds them to nodes
	// below meshRoot. All animations in the file are treated as one timeline, measured with the
	// tick rate of the first.
	void Loader::ConvertAnimations(const aiScene *scene, const std::vector<AnimDefinition> &animDefs, Node *meshRoot)
	{
		if (animDefs.empty() || scene->mNumAnimations == 0) return;
		if (scene->mNumAnimations > 1) Log::Info("File has {} animations, treating as one animation\n", scene->mNumAnimations);
		// A file that gives no tick rate is read at 24 ticks per second.
		const double tps = scene->mAnimations[0]->mTicksPerSecond > 0.0 ? scene->mAnimations[0]->mTicksPerSecond : 24.0;

		for (const AnimDefinition &def : animDefs) {
			Log::Verbose("\tLoading animation definition {}\n", def.name);
			// Definitions count frames at 24 per second, so at 30 ticks per second frame 48 is
			// tick 60. The margin of 0.001 at both ends keeps keys that rounding moved just
			// outside the range.
			const double rangeStart = def.start * tps / 24.0 - 0.001;
			const double rangeEnd = def.end * tps / 24.0;
			auto inside = [&](double t) { return rangeStart <= t && t - 0.001 <= rangeEnd; };

			// An animation of this name may exist already from another mesh, for instance another
			// LOD level. Its channels are then added to instead of making a second animation.
			Animation *animation = m_model->FindAnimationByName(def.name);
			const bool isNew = animation == nullptr;
			std::unique_ptr<Animation> created;
			if (isNew) {
				created = std::make_unique<Animation>(def.name, 0.0);
				animation = created.get();
			}
			// Marks where this mesh's channels begin, so that channels from earlier meshes are not
			// shifted in time again.
			const size_t firstChannel = animation->GetChannels().size();
			double minTime = DBL_MAX, maxTime = -DBL_MAX;

			for (unsigned int i = 0; i < scene->mNumAnimations; ++i) {
				const aiAnimation *aianim = scene->mAnimations[i];
				Log::Verbose("\tProcessing model animation [{}] '{}' ({} channels)\n", i, aianim->mName.C_Str(), aianim->mNumChannels);
				for (unsigned int c = 0; c < aianim->mNumChannels; ++c) {
					const aiNodeAnim *ch = aianim->mChannels[c];
					// A channel without a key in the range is skipped, so it does not claim its
					// node for this animation.
					bool any = false;
					for (unsigned int k = 0; k < ch->mNumPositionKeys && !any; ++k) any = inside(ch->mPositionKeys[k].mTime);
					for (unsigned int k = 0; k < ch->mNumRotationKeys && !any; ++k) any = inside(ch->mRotationKeys[k].mTime);
					for (unsigned int k = 0; k < ch->mNumScalingKeys && !any; ++k) any = inside(ch->mScalingKeys[k].mTime);
					if (!any) continue;
					FindNodeVisitor finder(FindNodeVisitor::Criteria::MATCH_NAME_FULL, ch->mNodeName.C_Str());
					meshRoot->Accept(finder);
					// The definition's animations are applied to each mesh file, so a channel
					// whose node is missing from this tree is passed over without an error.
					if (finder.GetResults().empty()) continue;
					MatrixTransform *target = dynamic_cast<MatrixTransform *>(finder.GetResults().front());
					if (!target) continue;
					AnimationChannel out;
					out.node = target;
					// Tracks the earliest and latest key over all new channels, in seconds. They
					// are shifted by one common amount, which keeps the channels in step with each
					// other.
					auto seen = [&](double t) {
						minTime = std::min(minTime, t);
						maxTime = std::max(maxTime, t);
					};
					for (unsigned int k = 0; k < ch->mNumPositionKeys; ++k) {
						const aiVectorKey &key = ch->mPositionKeys[k];
						if (!inside(key.mTime)) continue;
						const double t = key.mTime / tps;
						seen(t);
						out.positionKeys.push_back({ t, vector3f(key.mValue.x, key.mValue.y, key.mValue.z) });
					}
					if (ch->mNumRotationKeys >= 2) {
						for (unsigned int k = 0; k < ch->mNumRotationKeys; ++k) {
							const aiQuatKey &key = ch->mRotationKeys[k];
							if (!inside(key.mTime)) continue;
							const double t = key.mTime / tps;
							seen(t);
							out.rotationKeys.push_back({ t, Quaternionf(key.mValue.w, key.mValue.x, key.mValue.y, key.mValue.z) });
						}
						for (unsigned int k = 0; k < ch->mNumScalingKeys; ++k) {
							const aiVectorKey &key = ch->mScalingKeys[k];
							if (!inside(key.mTime)) continue;
							const double t = key.mTime / tps;
							seen(t);
							out.scaleKeys.push_back({ t, vector3f(key.mValue.x, key.mValue.y, key.mValue.z) });
						}
					}
					animation->GetChannels().push_back(std::move(out));
				}
			}

			std::vector<AnimationChannel> &channels = animation->GetChannels();
			if (channels.size() > firstChannel) {
				for (size_t c = firstChannel; c < channels.size(); ++c) {
					// Moves the range to begin at zero: keys from 2.0 to 3.5 seconds become 0 to
					// 1.5, and the duration is 1.5.
					for (auto &k : channels[c].positionKeys) k.time -= minTime;
					for (auto &k : channels[c].rotationKeys) k.time -= minTime;
					for (auto &k : channels[c].scaleKeys) k.time -= minTime;
				}
				double duration = maxTime - minTime;
				// An animation extended by a further mesh keeps the longer of the two durations.
				if (!isNew) duration = std::max(duration, animation->GetDuration());
				animation->SetDuration(duration);
			}

			// Two animations may not drive the same node. A new animation is still held by created
			// at this point, so the exception frees it.
			for (Animation *other : m_model->GetAnimations()) {
				if (other == animation) continue;
				for (const AnimationChannel &a : animation->GetChannels())
					for (const AnimationChannel &b : other->GetChannels())
						if (a.node && a.node == b.node) {
							const std::string msg = fmt::format("Animations {} and {} both control node: {}", animation->GetName(), other->GetName(), a.node->GetName());
							Log::Warning("\tError processing animation conflicts for animation definition {}: {}", def.name, msg);
							throw LoadingError(msg);
						}
			}
			// An animation that found no channels is dropped; otherwise ownership passes to the
			// model's list.
			if (isNew && !animation->GetChannels().empty()) m_model->GetAnimations().push_back(created.release());
		}
	}

} // namespace SceneGraph
