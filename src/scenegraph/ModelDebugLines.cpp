/*
 * Turns the overlay flags into coloured line vertices, two per line, appended to the caller's
 * list. BuildModelDebugLines tests each flag separately, so overlays can be combined in one list.
 * Tag crosses use global tag transforms and collision data is drawn untransformed, while the
 * visitor multiplies matrices on its way down the graph to place the geometry boxes. Nothing is
 * drawn here; the caller makes a mesh from the list.
 */
#include "scenegraph/ModelDebugLines.h"

#include "collider/CollMesh.h"
#include "scenegraph/MatrixTransform.h"
#include "scenegraph/Model.h"
#include "scenegraph/StaticGeometry.h"

#include <cmath>

namespace SceneGraph {

	namespace {
		const Color kRed(255, 0, 0, 255), kGreen(0, 255, 0, 255), kBlue(0, 0, 255, 255), kWhite(255, 255, 255, 255),
			kYellow(255, 255, 0, 255), kCircle(68, 130, 181, 255);

		void Line(Graphics::VertexList &l, const vector3f &a, const vector3f &b, const Color &ca, const Color &cb)
		{
			l.Add(a, ca);
			l.Add(b, cb);
		}

		// Halves alpha as well as the colour, cutting fractions off: 255 becomes 127.
		Color Half(const Color &c) { return Color(uint8_t(c.r * 0.5f), uint8_t(c.g * 0.5f), uint8_t(c.b * 0.5f), uint8_t(c.a * 0.5f)); }

		// The twelve edges of a box, each corner transformed.
		void AddBox(Graphics::VertexList &l, const vector3d &mn, const vector3d &mx, const matrix4x4f &t, const Color &c)
		{
			// Bits 0, 1 and 2 of a corner's index choose the maximum of x, y and z, so corner 5 is
			// (max, min, max). Each edge joins two indices that differ in one bit.
			vector3f p[8];
			for (int i = 0; i < 8; ++i)
				p[i] = t * vector3f(float(i & 1 ? mx.x : mn.x), float(i & 2 ? mx.y : mn.y), float(i & 4 ? mx.z : mn.z));
			const int edges[12][2] = { { 0, 1 }, { 2, 3 }, { 4, 5 }, { 6, 7 }, { 0, 2 }, { 1, 3 }, { 4, 6 }, { 5, 7 }, { 0, 4 }, { 1, 5 }, { 2, 6 }, { 3, 7 } };
			for (const auto &e : edges) Line(l, p[e[0]], p[e[1]], c, c);
		}
	} // namespace

	void AddAxisIndicators(const std::vector<MatrixTransform *> &tags, Graphics::VertexList &lines, float axisLength)
	{
		for (MatrixTransform *tag : tags) {
			const matrix4x4f m = tag->CalcGlobalTransform();
			const vector3f p = m.GetTranslate();
			// The matrix columns are the tag's axes. Normalizing them keeps a scale in the graph
			// from changing the length of the cross.
			const vector3f axes[3] = {
				vector3f(m.At(0, 0), m.At(1, 0), m.At(2, 0)).NormalizedSafe(),
				vector3f(m.At(0, 1), m.At(1, 1), m.At(2, 1)).NormalizedSafe(),
				vector3f(m.At(0, 2), m.At(1, 2), m.At(2, 2)).NormalizedSafe(),
			};
			const Color colors[3] = { kRed, kGreen, kBlue };
			for (int i = 0; i < 3; ++i) Line(lines, p, p + axes[i] * axisLength, colors[i], Half(colors[i]));
		}
	}

	void ModelAABBVisitor::ApplyMatrixTransform(MatrixTransform &m)
	{
		// The constructor's identity matrix stays at the bottom, so back() is valid even at the
		// root. Push and pop must stay paired, or siblings would inherit this transform.
		m_stack.push_back(m_stack.back() * m.GetTransform());
		m.Traverse(*this);
		m_stack.pop_back();
	}

	void ModelAABBVisitor::ApplyStaticGeometry(StaticGeometry &g)
	{
		const auto &box = g.GetBoundingBox();
		if (box.min.x > box.max.x) return; // nothing was grown into it
		AddBox(m_lines, box.min, box.max, m_stack.back(), kYellow);
	}

	void BuildModelDebugLines(Model &model, uint32_t flags, Graphics::VertexList &lines, float axisLength)
	{
		if (flags & uint32_t(ModelDebugFlags::TAGS)) {
			Model::TagContainer tags;
			model.FindTagsByStartOfName("tag_", tags);
			AddAxisIndicators(tags, lines, axisLength);
		}
		if (flags & uint32_t(ModelDebugFlags::DOCKING)) {
			for (const char *prefix : { "entrance_", "loc_", "exit_" }) {
				Model::TagContainer tags;
				model.FindTagsByStartOfName(prefix, tags);
				AddAxisIndicators(tags, lines, axisLength);
			}
		}
		RefCountedPtr<CollMesh> coll = model.GetCollisionMesh();
		if ((flags & uint32_t(ModelDebugFlags::COLLMESH)) && coll && coll->GetGeomTree()) {
			const std::vector<vector3f> &v = coll->GetVertices();
			const uint32_t *idx = coll->GetIndices();
			const uint32_t *triFlags = coll->GetTrisFlags();
			for (uint32_t t = 0; t < coll->GetNumTriangles(); ++t) {
				const uint32_t a = idx[3 * t], b = idx[3 * t + 1], c = idx[3 * t + 2];
				if (a >= v.size() || b >= v.size() || c >= v.size()) continue; // never read outside the vertices
				// Triangles with any flag set show red, unflagged ones white.
				const Color col = triFlags[t] == 0 ? kWhite : kRed;
				Line(lines, v[a], v[b], col, col);
				Line(lines, v[b], v[c], col, col);
				Line(lines, v[c], v[a], col, col);
			}
		}
		// The circles depend on the collision mesh too, though their radius comes from the model.
		if ((flags & uint32_t(ModelDebugFlags::BBOX)) && coll) {
			AddBox(lines, coll->GetAabb().min, coll->GetAabb().max, matrix4x4f::Identity(), kGreen);
			const float r = model.GetBoundingRadius();
			// Gives about 144 segments per circle, centred on the model's origin rather than on
			// the box.
			const float step = 0.04363323f;
			for (int circle = 0; circle < 3; ++circle) {
				auto point = [&](float t) {
					const float s = std::sin(t) * r, c = std::cos(t) * r;
					return circle == 0 ? vector3f(s, c, 0.f) : circle == 1 ? vector3f(s, 0.f, c)
																		   : vector3f(0.f, s, c);
				};
				for (float t = 0.f; t < 6.2831855f; t += step) Line(lines, point(t), point(t + step), kCircle, kCircle);
			}
		}
		if (flags & uint32_t(ModelDebugFlags::GEOMBBOX)) {
			ModelAABBVisitor v(lines);
			model.GetRoot()->Accept(v);
		}
	}

} // namespace SceneGraph
