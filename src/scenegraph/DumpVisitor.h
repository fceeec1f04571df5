#pragma once
// Logs a model's tree, one indented line per node, and counts nodes, geometry and triangles per
// LOD level for the model viewer's statistics.

#include "scenegraph/NodeVisitor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace SceneGraph {

	class Model;

	class DumpVisitor : public NodeVisitor {
	public:
		struct LodStatistics {
			uint32_t nodes = 0;
			uint32_t opaqueGeoms = 0;
			uint32_t transparentGeoms = 0;
			uint32_t triangles = 0;
		};

		// The material count comes from the model; the collision triangles are given by the
		// caller, who knows the model's collision mesh (0 without one).
		explicit DumpVisitor(const Model *model, uint32_t collisionTriangles = 0);

		void ApplyNode(Node &n) override;
		void ApplyGroup(Group &g) override;
		void ApplyStaticGeometry(StaticGeometry &g) override;
		void ApplyLOD(LOD &l) override;

		std::string GetModelStatistics();

	private:
		void PutIndented(const Node &n);

		int m_level = 0;
		uint32_t m_materialCount = 0;
		uint32_t m_collTriCount = 0;
		LodStatistics m_stats;
		std::vector<LodStatistics> m_lodStats;
	};

} // namespace SceneGraph
