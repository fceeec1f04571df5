#pragma once
// The lines of a model's inspection overlays: tag and docking axis crosses, collision-mesh
// triangle edges, the collision box with three bounding circles, and the boxes of the mesh
// nodes. Model::SetDebugFlags builds its overlay mesh from these.

#include "core/matrix4x4.h"
#include "graphics/VertexList.h"
#include "scenegraph/NodeVisitor.h"

#include <cstdint>
#include <vector>

namespace SceneGraph {

	class MatrixTransform;
	class Model;

	// Three lines per tag from its origin along its axes, each axisLength long (1 unit unless a
	// viewer of large models asks for more): red X, green Y, blue Z, each end at half colour.
	void AddAxisIndicators(const std::vector<MatrixTransform *> &tags, Graphics::VertexList &lines, float axisLength = 1.0f);

	// Every overlay line of the flags (position and colour vertices, two per line).
	void BuildModelDebugLines(Model &model, uint32_t flags, Graphics::VertexList &lines, float axisLength = 1.0f);

	// The bounding boxes of the static geometry below a node, in yellow, in model space.
	class ModelAABBVisitor : public NodeVisitor {
	public:
		explicit ModelAABBVisitor(Graphics::VertexList &lines) :
			m_lines(lines) { m_stack.push_back(matrix4x4f::Identity()); }
		void ApplyStaticGeometry(StaticGeometry &g) override;
		void ApplyMatrixTransform(MatrixTransform &m) override;

	private:
		Graphics::VertexList &m_lines;
		std::vector<matrix4x4f> m_stack;
	};

} // namespace SceneGraph
