#pragma once
// One of the six fixed patches of a gas giant: a face of the cube pushed out onto the unit
// sphere, edgeLen × edgeLen vertices in one static vertex buffer, drawn with the index buffer of
// its context and its gas giant's surface material (which colours it from the cube texture by
// direction). Vertex positions are stored relative to the patch's centroid so that floats keep
// their precision; the camera offset goes into the transform in double precision. Main thread.

#include "core/RefCounted.h"
#include "core/matrix4x4.h"
#include "core/vector3.h"
#include "graphics/Frustum.h"

class GasGiant;
class GasPatchContext;

namespace Graphics {
	class MeshObject;
	class Renderer;
} // namespace Graphics

// The grid-point rule shared by patch vertices and cube-texture texels: point (x, y) of a grid of
// step s over the corners c0..c3 (x runs from c0 towards c1, y from c0 towards c3), normalised.
vector3d GasGridPoint(const vector3d &c0, const vector3d &c1, const vector3d &c2, const vector3d &c3, int x, int y, double step);

class GasPatch {
public:
	// The vertex layout: position relative to the centroid, then the unit direction as normal.
	struct Vertex {
		float px, py, pz;
		float nx, ny, nz;
	};
	static_assert(sizeof(Vertex) == 24);

	// Builds the vertex buffer at once with the renderer (none: geometry without a buffer).
	GasPatch(Graphics::Renderer *renderer, const RefCountedPtr<GasPatchContext> &context, GasGiant *owner, const vector3d &v0,
		const vector3d &v1, const vector3d &v2, const vector3d &v3);
	~GasPatch();
	GasPatch(const GasPatch &) = delete;
	GasPatch &operator=(const GasPatch &) = delete;

	void UpdateVBOs();
	// Culled by the frustum around the clip sphere; else drawn and counted.
	void Render(Graphics::Renderer *renderer, const vector3d &campos, const matrix4x4d &modelView, const Graphics::Frustum &frustum);

	const vector3d &GetClipCentroid() const { return m_clipCentroid; }
	double GetClipRadius() const { return m_clipRadius; }
	Graphics::MeshObject *GetMesh() const { return m_mesh.Get(); }
	GasPatchContext *GetContext() const { return m_ctx.Get(); }
	const vector3d &GetCorner(int i) const { return i == 0 ? m_v0 : i == 1 ? m_v1
			: i == 2													   ? m_v2
																		   : m_v3; }

private:
	Graphics::Renderer *m_renderer;
	RefCountedPtr<GasPatchContext> m_ctx;
	vector3d m_v0, m_v1, m_v2, m_v3;
	RefCountedPtr<Graphics::MeshObject> m_mesh;
	GasGiant *m_gasSphere;
	vector3d m_clipCentroid;
	double m_clipRadius;
};
