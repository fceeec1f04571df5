#pragma once
// The records a model definition file is read into: detail levels with their mesh files,
// materials, collision meshes, animation frame ranges and capsule bounds. Plain values; paths
// are already resolved against the definition file's folder.

#include "core/Color.h"
#include "graphics/RenderStateDesc.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace SceneGraph {

	struct LodDefinition {
		explicit LodDefinition(float size = 0.f) :
			pixelSize(size) {}
		float pixelSize; // projected size in pixels from which this level is used
		std::vector<std::string> meshNames;
	};

	struct MaterialDefinition {
		explicit MaterialDefinition(const std::string &n = std::string()) :
			name(n) {}
		std::string name;
		std::string shader = "multi";
		std::vector<std::pair<std::string, std::string>> textures; // (slot, path)
		Color diffuse = Color(255, 255, 255, 255);
		Color specular = Color(255, 255, 255, 255);
		Color ambient = Color(0, 0, 0, 0);
		Color emissive = Color(0, 0, 0, 0);
		float shininess = 100.f;
		float opacity = 100.f; // percent
		Graphics::RenderStateDesc renderState;
		bool unlit = false;
		bool usePatterns = false;
		bool alphaTest = false;
	};

	struct AnimDefinition {
		std::string name;
		double start = 0.0;
		double end = 0.0;
		bool loop = false;
	};

	struct BoundDefinition {
		int32_t type = 0; // 0: capsule, the only kind
		std::string startTag;
		std::string endTag;
		double radius = 0.0;
		std::string name;
	};

	struct ModelDefinition {
		std::string name;
		std::vector<LodDefinition> lodDefs;
		std::vector<MaterialDefinition> matDefs;
		std::vector<std::string> collisionDefs;
		std::vector<AnimDefinition> animDefs;
		std::vector<BoundDefinition> boundDefs;
	};

	// A path written in a definition, joined to the definition's folder and normalised.
	// Throws std::invalid_argument when it climbs above the root.
	std::string ResolveDefinitionPath(const std::string &dir, const std::string &path);

	// Sorts the detail levels by ascending pixel size.
	void SortLods(ModelDefinition &def);

} // namespace SceneGraph
