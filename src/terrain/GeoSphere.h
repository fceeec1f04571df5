#pragma once
// A rocky planet or a star drawn as a cube of six quad trees of terrain patches, projected onto
// the unit sphere and refined near the camera. The sphere collects the split requests its patches
// raise during the level-of-detail update, turns them into background jobs (nearest first),
// takes their results back on the main thread and hands them to the patches. Finished jobs find
// their sphere by the body's path in the list of live spheres, never by pointer, so a sphere may
// go while its jobs still run. Main thread only.

#include "core/RefCounted.h"
#include "graphics/Frustum.h"
#include "terrain/BaseSphere.h"

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class GeoPatch;
class GeoPatchContext;
class SQuadSplitResult;
class SSingleSplitResult;
struct SQuadSplitRequest;

namespace Graphics {
	class Texture;
}

class GeoSphere : public BaseSphere {
public:
	enum class InitStage {
		BuildRootPatches = 0,
		AwaitRootPatches = 1,
		RootPatchesReceived = 2,
		Running = 3,
	};

	// Bits of the debug flags.
	enum DebugFlags : int {
		DEBUG_NONE = 0,
		DEBUG_SORT_PATCHES = 1, // leaves drawn nearest first
		DEBUG_WIREFRAME = 2,
	};

	static constexpr size_t kMaxSplitResults = 128; // per result queue
	static constexpr int kMaxDepth = 15;

	explicit GeoSphere(const SystemBody *body, RefCountedPtr<Terrain> terrain = RefCountedPtr<Terrain>());
	~GeoSphere() override;

	void Update() override;
	void Render(Graphics::Renderer *renderer, const matrix4x4d &modelView, vector3d campos, float radius, const std::vector<CameraShadow> &shadows) override;
	double GetHeight(const vector3d &p) const override;
	double GetMaxFeatureHeight() const override;
	void Reset() override;
	void SetUpMaterials(Graphics::Renderer *renderer) override;

	// The inner patch edge for a planet detail level (above 4 counts as 4, below 0 as 0).
	static int InnerEdgeForDetail(int detail);
	static void Init(Graphics::Renderer *renderer);
	static void Uninit();
	static void UpdateAll();
	static void OnChangeDetailLevel(Graphics::Renderer *renderer);
	static void SetDebugFlags(int flags) { s_debugFlags = flags; }
	static int GetDebugFlags() { return s_debugFlags; }
	static const std::vector<GeoSphere *> &GetAllGeospheres() { return s_allGeospheres; }
	static const RefCountedPtr<GeoPatchContext> &GetPatchContext() { return s_patchContext; }

	// Called by finished jobs on the main thread; take ownership of the result. True when a sphere
	// of that path took it.
	static bool DeliverQuadResult(const SystemPath &path, SQuadSplitResult *result);
	static bool DeliverSingleResult(const SystemPath &path, SSingleSplitResult *result);

	// Called by the patches during the level-of-detail update; takes ownership of the request.
	void QueueSplitRequest(double distance, SQuadSplitRequest *request, GeoPatch *patch);

	InitStage GetInitStage() const { return m_initStage; }
	int GetMaxDepth() const { return m_maxDepth; }
	GeoPatch *GetRoot(int face) const { return m_patches[face].get(); }
	size_t GetNumWaitingResults() const { return m_quadResults.size() + m_singleResults.size(); }
	// Whether the patches are as deep as the last drawn camera asks: the level-of-detail update
	// has seen that camera, and no split is queued, pending or waiting to be taken. Until then a
	// new camera sees the depths another camera left, coarse beside fine.
	bool IsDetailComplete() const;

private:
	struct SplitRequestEntry {
		double distance;
		std::unique_ptr<SQuadSplitRequest> request;
		GeoPatch *patch;
	};

	void ComputeMaxDepth();
	void CreateRootPatches();
	void ApplyJobResults();
	void IssueSplitJobs();
	void CancelResults();
	bool PushQuadResult(SQuadSplitResult *result);
	bool PushSingleResult(SSingleSplitResult *result);
	void CreateSkyMaterial(Graphics::Renderer *renderer);
	static void LogTerrainInfo(const SystemBody *body, const Terrain *terrain);

	std::unique_ptr<GeoPatch> m_patches[6];
	std::vector<std::pair<double, GeoPatch *>> m_visiblePatches;
	std::deque<SplitRequestEntry> m_splitRequests;
	std::deque<SQuadSplitResult *> m_quadResults;
	std::deque<SSingleSplitResult *> m_singleResults;
	bool m_hasCampos = false;
	vector3d m_campos;
	Graphics::Frustum m_frustum;
	// The camera (position, projection and view) of the last draw, and the one the last
	// level-of-detail update used.
	matrix4x4d m_viewProjection;
	vector3d m_lodCampos;
	matrix4x4d m_lodViewProjection;
	bool m_lodDone = false;
	RefCountedPtr<Graphics::Texture> m_texHi;
	RefCountedPtr<Graphics::Texture> m_texLo;
	InitStage m_initStage = InitStage::BuildRootPatches;
	int m_maxDepth = 0;

	static std::vector<GeoSphere *> s_allGeospheres;
	static RefCountedPtr<GeoPatchContext> s_patchContext;
	static int s_debugFlags;
};
