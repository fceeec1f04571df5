#pragma once
// Compiled models (".sgm"): a model already built from its definition and meshes, stored as one
// LZ4 frame (older files: raw deflate) so that it loads without parsing or importing. Saves a
// built model and reads one back by name.

#include "scenegraph/loader/BaseLoader.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace Serializer {
	class Reader;
	class Writer;
} // namespace Serializer

namespace SceneGraph {

	class Group;
	class Node;

	constexpr uint32_t SGM_STRING_ID = 0x096D6773;
	constexpr uint32_t SGM_VERSION = 9;
	constexpr const char *SGM_EXTENSION = ".sgm";
	constexpr const char *SGM_SAVE_DIR = "binarymodels";

	// The most bytes a compiled model file of fileSize bytes may decompress to; more fails the
	// load with a LoadingError naming the file.
	size_t MaxModelBodySize(size_t fileSize);

	struct CouldNotOpenFileException {};
	struct CouldNotWriteToFileException {};

	// What a node record's reader gets: the stream, the model under construction and the loader.
	struct NodeDatabase {
		Serializer::Writer *writer = nullptr;
		Serializer::Reader *reader = nullptr;
		Model *model = nullptr;
		BaseLoader *loader = nullptr;
	};

	class BinaryConverter : public BaseLoader {
	public:
		using NodeLoader = std::function<Node *(NodeDatabase &)>;

		explicit BinaryConverter(Graphics::Renderer *r);

		void RegisterLoader(const std::string &typeName, NodeLoader loader);

		// Writes savePath + ".sgm": below the data folder when inPlace, else below the user
		// folder's "binarymodels". The file is written atomically.
		void Save(const std::string &name, const std::string &savePath, Model *model, bool inPlace);
		void Save(const std::string &name, Model *model);

		// The compiled model of that name below basePath ("models"); null when the file is not a
		// compiled model of this version. LoadingError "File not found" when there is none, and
		// a LoadingError naming the file when it is truncated or corrupt.
		Model *Load(const std::string &name);
		Model *Load(const std::string &name, const std::string &basePath);
		Model *LoadFromData(const std::string &fileName, std::string_view bytes);

		// The body without compression, for the given model (its definition must be findable).
		std::string SaveToBytes(Model *model);

		// The host path of the file the last Save wrote (or tried to write).
		const std::string &GetLastSavedPath() const { return m_lastSavedPath; }

		// The directory that in-place saves go below; the data folder unless set.
		void SetDataDir(const std::string &dir) { m_dataDir = dir; }

	private:
		void WriteMaterials(Serializer::Writer &w, Model *model);
		void WriteNode(Serializer::Writer &w, Node *node, Model *model);
		void WriteAnimations(Serializer::Writer &w, Model *model);
		Model *ReadModel(const std::string &fileName, Serializer::Reader &r);
		void ReadMaterials(Serializer::Reader &r);
		Node *ReadNode(Serializer::Reader &r, Group *parent, unsigned depth);
		void ReadChildren(Serializer::Reader &r, Group *group, unsigned depth);
		void ReadAnimations(Serializer::Reader &r);
		std::string FindModelDefinition(const std::string &name);

		bool m_patternsUsed = false;
		std::map<std::string, NodeLoader> m_loaders;
		std::unique_ptr<ModelDefinition> m_ownDefinition;
		std::string m_dataDir;
		std::string m_lastSavedPath;
	};

} // namespace SceneGraph
