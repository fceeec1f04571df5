#pragma once
// One node of the quad tree that covers one cube face of a GeoSphere. Its four corners are unit
// vectors; its surface is the bilinear patch between them pushed out to the unit sphere and then
// by the terrain height. Once a job has computed its heights, normals and colours it builds its
// own vertex buffer (positions relative to its centroid, so floats stay small) and draws with the
// index buffer that every patch shares. Each update decides from the camera distance, the depth
// cap, the frustum and a horizon test whether a leaf asks for four children or four children
// are thrown away again. Children always arrive together, from one job.

#include "core/JobHandle.h"
#include "core/RefCounted.h"
#include "core/matrix4x4.h"
#include "core/vector3.h"
#include "graphics/Frustum.h"
#include "terrain/GeoPatchID.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class GeoPatchContext;
class GeoSphere;
class SQuadSplitResult;
class SSingleSplitResult;
struct SSplitResultData;

namespace Graphics {
	class MeshObject;
	class Renderer;
} // namespace Graphics

// Frame counters of drawn terrain patches and their triangles; the game loop resets them.
extern int patchDrawCount;
extern int patchTriangleCount;

class GeoPatch {
public:
	static constexpr int kMaxDepth = 15;

	GeoPatch(const RefCountedPtr<GeoPatchContext> &context, GeoSphere *sphere, const vector3d &v0, const vector3d &v1,
		const vector3d &v2, const vector3d &v3, int depth, PatchId id);
	~GeoPatch();
	GeoPatch(const GeoPatch &) = delete;
	GeoPatch &operator=(const GeoPatch &) = delete;

	void UpdateLOD(const vector3d &campos, const Graphics::Frustum &frustum);
	void Render(Graphics::Renderer *renderer, const vector3d &campos, const matrix4x4d &modelView, const Graphics::Frustum &frustum);
	void CollectVisible(std::vector<std::pair<double, GeoPatch *>> &list, Graphics::Renderer *renderer, const vector3d &campos, const Graphics::Frustum &frustum);
	void Draw(Graphics::Renderer *renderer, const vector3d &campos, const matrix4x4d &modelView);

	void RequestRootData();
	// Walks from this root to the patch the result names and gives it its children; a result
	// whose patch is gone is cancelled.
	void AcceptChildren(SQuadSplitResult *result);
	void AcceptOwnData(SSingleSplitResult *result);
	// A result for the patch of this id was thrown away: it may ask again.
	void ResultDropped(PatchId id, int depth);
	void SetJobHandle(JobHandle &&handle);

	bool HasHeights() const { return m_heights != nullptr; }
	bool HasChildren() const { return m_children[0] != nullptr; }
	bool IsWaitingForJob() const { return m_waitingForJob; }
	void SetNeedsMeshUpdate(bool dirty) { m_meshDirty = dirty; }
	GeoPatch *GetChild(int i) const { return m_children[i].get(); }
	int GetDepth() const { return m_level; }
	PatchId GetId() const { return m_id; }
	const vector3d &GetCentroid() const { return m_centroid; }
	double GetSplitDistance() const { return m_splitDistance; }
	double GetBoundRadius() const { return m_boundRadius; }
	const vector3d &GetCorner(int i) const { return m_corners[i]; }
	const double *GetHeights() const { return m_heights.get(); }
	Graphics::MeshObject *GetMesh() const { return m_mesh.Get(); }

	bool IsBelowHorizon(const vector3d &campos) const;
	bool IsVisible(const Graphics::Frustum &frustum, const vector3d &campos) const;
	bool CanMerge() const;
	void BuildMesh(Graphics::Renderer *renderer);

private:
	struct HorizonSample {
		vector3d centre;
		double radius;
	};

	void TakeMeshData(SSplitResultData &block);
	GeoPatch *FindPatch(PatchId id, int depth);

	RefCountedPtr<GeoPatchContext> m_context;
	vector3d m_corners[4];
	std::unique_ptr<double[]> m_heights;
	std::unique_ptr<vector3f[]> m_normals;
	std::unique_ptr<uint8_t[]> m_colors;
	RefCountedPtr<Graphics::MeshObject> m_mesh;
	std::unique_ptr<GeoPatch> m_children[4];
	vector3d m_centroid;
	HorizonSample m_horizonSamples[5];
	GeoSphere *m_sphere;
	double m_splitDistance;
	double m_boundRadius;
	PatchId m_id;
	JobHandle m_jobHandle;
	int m_level;
	bool m_meshDirty = false;
	bool m_waitingForJob = false;
};
