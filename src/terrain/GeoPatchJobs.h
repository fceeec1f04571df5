#pragma once
// Background jobs that compute the heights, normals and colours of terrain patches: a
// SinglePatchJob for a root patch, a QuadPatchJob for the four children of a patch at once. A
// request copies everything the job needs when it is made (corners, grid size, the body's path and
// a reference to its terrain), so no job touches a patch or a sphere. Each job samples its terrain
// once, on a grid with an extra ring of samples around it, so normals along the patch border are
// as smooth as inside. On the main thread the result goes to the sphere of the body's path, which
// frees it when it has nowhere to go.

#include "core/Job.h"
#include "core/RefCounted.h"
#include "core/vector3.h"
#include "galaxy/SystemPath.h"
#include "terrain/GeoPatchID.h"

#include <cstdint>
#include <memory>

class Terrain;

// The parts shared by both requests; n = edgeLen inner vertices per patch row.
struct SBaseSplitRequest {
	SBaseSplitRequest(const vector3d &v0, const vector3d &v1, const vector3d &v2, const vector3d &v3, const vector3d &centroid,
		double frac, int depth, const SystemPath &path, PatchId id, int edgeLen, RefCountedPtr<Terrain> terrain);
	virtual ~SBaseSplitRequest() = default;

	vector3d corners[4];
	vector3d centroid;
	int depth;
	SystemPath path;
	PatchId id;
	int edgeLen;
	double frac; // 1 / (edgeLen - 1)
	RefCountedPtr<Terrain> terrain;
};

struct SSingleSplitRequest : SBaseSplitRequest {
	SSingleSplitRequest(const vector3d &v0, const vector3d &v1, const vector3d &v2, const vector3d &v3, const vector3d &centroid,
		double frac, int depth, const SystemPath &path, PatchId id, int edgeLen, RefCountedPtr<Terrain> terrain);

	std::unique_ptr<vector3f[]> normals; // n × n
	std::unique_ptr<uint8_t[]> colors; // n × n × 3, zeroed
	std::unique_ptr<double[]> heights; // n × n
	std::unique_ptr<double[]> borderHeights; // (n + 2)²
	std::unique_ptr<vector3d[]> borderVertexs; // (n + 2)²
};

struct SQuadSplitRequest : SBaseSplitRequest {
	SQuadSplitRequest(const vector3d &v0, const vector3d &v1, const vector3d &v2, const vector3d &v3, const vector3d &centroid,
		double frac, int depth, const SystemPath &path, PatchId id, int edgeLen, RefCountedPtr<Terrain> terrain);

	std::unique_ptr<vector3f[]> normals[4];
	std::unique_ptr<uint8_t[]> colors[4];
	std::unique_ptr<double[]> heights[4];
	std::unique_ptr<double[]> borderHeights; // (2n + 1)², shared by the four children
	std::unique_ptr<vector3d[]> borderVertexs;
};

// One patch's share of a result.
struct SSplitResultData {
	std::unique_ptr<double[]> heights;
	std::unique_ptr<vector3f[]> normals;
	std::unique_ptr<uint8_t[]> colors;
	vector3d corners[4];
	PatchId id;

	void Free();
};

class SBaseSplitResult {
public:
	SBaseSplitResult(int face, int depth) :
		m_face(face), m_depth(depth) {}
	virtual ~SBaseSplitResult() = default;
	SBaseSplitResult(const SBaseSplitResult &) = delete;
	SBaseSplitResult &operator=(const SBaseSplitResult &) = delete;

	// Frees the arrays of every block it holds.
	virtual void OnCancel() {}

	int GetFace() const { return m_face; }
	int GetDepth() const { return m_depth; } // of the patch that asked

private:
	int m_face;
	int m_depth;
};

class SSingleSplitResult : public SBaseSplitResult {
public:
	SSingleSplitResult(int face, int depth) :
		SBaseSplitResult(face, depth) {}
	void OnCancel() override { data.Free(); }
	SSplitResultData data;
};

class SQuadSplitResult : public SBaseSplitResult {
public:
	SQuadSplitResult(int face, int depth) :
		SBaseSplitResult(face, depth) {}
	void OnCancel() override
	{
		for (SSplitResultData &d : data)
			d.Free();
	}
	SSplitResultData data[4];
};

class BasePatchJob : public Job {
public:
	// Colour bytes of a terrain colour channel: scaled by 255, clamped to 0..255, truncated.
	static uint8_t ColorByte(double channel);
	// The bilinear patch point of the corners at (u, v), u toward corner 1, v toward corner 3.
	static vector3d PatchPoint(const vector3d *corners, double u, double v);

protected:
	static void ComputeMesh(SSingleSplitRequest &request);
};

class SinglePatchJob : public BasePatchJob {
public:
	explicit SinglePatchJob(SSingleSplitRequest *request); // takes ownership
	~SinglePatchJob() override;

	void OnRun() override;
	void OnFinish() override; // hands the result to the sphere of the request's path

	// What OnRun made: for callers that run the job themselves.
	SSingleSplitResult *GetResult() const { return m_result.get(); }
	const SSingleSplitRequest &GetRequest() const { return *m_request; }

private:
	std::unique_ptr<SSingleSplitRequest> m_request;
	std::unique_ptr<SSingleSplitResult> m_result;
};

class QuadPatchJob : public BasePatchJob {
public:
	explicit QuadPatchJob(SQuadSplitRequest *request); // takes ownership
	~QuadPatchJob() override;

	void OnRun() override;
	void OnFinish() override;

	SQuadSplitResult *GetResult() const { return m_result.get(); }
	const SQuadSplitRequest &GetRequest() const { return *m_request; }

private:
	static void ComputeSharedBorder(SQuadSplitRequest &request);
	static void ComputeChild(SQuadSplitRequest &request, int index, const vector3d *corners, int n, int colOffset, int rowOffset, int stride);

	std::unique_ptr<SQuadSplitRequest> m_request;
	std::unique_ptr<SQuadSplitResult> m_result;
};
