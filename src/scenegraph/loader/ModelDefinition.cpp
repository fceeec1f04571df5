/*
 * Resolves paths written in model definitions and orders their detail levels.
 */
#include "scenegraph/loader/ModelDefinition.h"

#include "filesystem/Paths.h"

#include <algorithm>

namespace SceneGraph {

	std::string ResolveDefinitionPath(const std::string &dir, const std::string &path)
	{
		return FileSystem::NormalisePath(FileSystem::JoinPath(dir, path));
	}

	void SortLods(ModelDefinition &def)
	{
		// Stable, so levels with equal pixel sizes keep their relative order.
		std::stable_sort(def.lodDefs.begin(), def.lodDefs.end(),
			[](const LodDefinition &a, const LodDefinition &b) { return a.pixelSize < b.pixelSize; });
	}

} // namespace SceneGraph
