/*
 * Prints a node tree to the log while adding up its statistics, which GetModelStatistics turns
 * into text after the visit. Counts run into one current record; an LOD node closes that record
 * after each child, so every detail level gets its own.
 */
#include "scenegraph/DumpVisitor.h"

#include "core/Log.h"
#include "scenegraph/LOD.h"
#include "scenegraph/Model.h"
#include "scenegraph/StaticGeometry.h"

#include <fmt/format.h>

namespace SceneGraph {

	DumpVisitor::DumpVisitor(const Model *model, uint32_t collisionTriangles) :
		m_materialCount(model ? model->GetNumMaterials() : 0),
		m_collTriCount(collisionTriangles)
	{
	}

	void DumpVisitor::PutIndented(const Node &n)
	{
		const int width = 2 * m_level;
		// A single space is padded to the width: one space at level 0, still the minimum, two at
		// level 1 and four at level 2.
		if (n.GetName().empty())
			Log::Info("{0:{1}}{2}", " ", width, n.GetTypeName());
		else
			Log::Info("{0:{1}}{2} - {3}", " ", width, n.GetTypeName(), n.GetName());
	}

	void DumpVisitor::ApplyNode(Node &n)
	{
		PutIndented(n);
		m_stats.nodes++;
	}

	void DumpVisitor::ApplyGroup(Group &g)
	{
		PutIndented(g);
		m_level++;
		g.Traverse(*this);
		m_level--;
		m_stats.nodes++;
	}

	void DumpVisitor::ApplyStaticGeometry(StaticGeometry &g)
	{
		if (g.GetNodeMask() & NODE_TRANSPARENT)
			m_stats.transparentGeoms++;
		else
			m_stats.opaqueGeoms++;
		for (unsigned int i = 0; i < g.GetNumMeshes(); ++i) {
			const Graphics::IndexBuffer *ib = g.GetMeshAt(i).indexBuffer.Get();
			// Meshes without an index buffer add no triangles.
			if (ib) m_stats.triangles += ib->GetIndexCount() / 3;
		}
		ApplyNode(g);
	}

	void DumpVisitor::ApplyLOD(LOD &l)
	{
		ApplyNode(l);
		const int level = m_level;
		m_level++;
		for (unsigned int i = 0; i < l.GetNumChildren(); ++i) {
			l.GetChildAt(i)->Accept(*this);
			// What was counted before the LOD node, and the node itself, goes into the first
			// level's record.
			m_lodStats.push_back(m_stats);
			m_stats = LodStatistics();
		}
		m_level = level;
	}

	std::string DumpVisitor::GetModelStatistics()
	{
		// Without an LOD node no record was closed, so the running counts become the only level.
		if (m_lodStats.empty())
			m_lodStats.push_back(m_stats);
		std::string out;
		unsigned int i = 1;
		for (const LodStatistics &s : m_lodStats) {
			out += fmt::format("\nLOD {}\n", i++);
			out += fmt::format("Nodes: {}\n", s.nodes);
			out += fmt::format("Geoms: {} opaque, {} transparent\n", s.opaqueGeoms, s.transparentGeoms);
			out += fmt::format("Triangles: {}\n", s.triangles);
		}
		out += "\n";
		out += fmt::format("Materials: {}\n", m_materialCount);
		out += fmt::format("Collision triangles: {}\n", m_collTriCount);
		return out;
	}

} // namespace SceneGraph
