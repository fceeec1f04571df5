/*
 * Computes terrain patch meshes off the main thread. A request allocates its arrays when it is
 * made; OnRun samples heights on a bordered grid, derives normals and colours from it and moves
 * the finished arrays into a result. OnFinish gives up ownership of that result to GeoSphere,
 * which queues it for the sphere's next update or frees it. Both kinds of job share the point,
 * normal and colour helpers.
 */
#include "terrain/GeoPatchJobs.h"

#include "terrain/GeoSphere.h"
#include "terrain/Terrain.h"

#include <algorithm>
#include <cstring>

SBaseSplitRequest::SBaseSplitRequest(const vector3d &v0, const vector3d &v1, const vector3d &v2, const vector3d &v3,
	const vector3d &centroid_, double frac_, int depth_, const SystemPath &path_, PatchId id_, int edgeLen_, RefCountedPtr<Terrain> terrain_) :
	corners { v0, v1, v2, v3 },
	centroid(centroid_),
	depth(depth_),
	path(path_),
	id(id_),
	edgeLen(edgeLen_),
	frac(frac_),
	terrain(std::move(terrain_))
{
}

namespace {
	std::unique_ptr<uint8_t[]> ZeroedColors(int n)
	{
		const size_t size = size_t(n) * size_t(n) * 3;
		std::unique_ptr<uint8_t[]> colors(new uint8_t[size]);
		std::memset(colors.get(), 0, size);
		return colors;
	}

	// Normal at sample k of a grid of scaled vertices with the given row stride.
	vector3d GridNormal(const vector3d *v, int k, int stride)
	{
		// Central differences need a neighbour on all four sides, so k must not lie on the grid's
		// outer ring. The order x × y points outward for corners wound as in CreateRootPatches;
		// swapping it would turn the normals inward.
		const vector3d x = v[k + 1] - v[k - 1];
		const vector3d y = v[k + stride] - v[k - stride];
		return x.Cross(y).Normalized();
	}
} // namespace

SSingleSplitRequest::SSingleSplitRequest(const vector3d &v0, const vector3d &v1, const vector3d &v2, const vector3d &v3,
	const vector3d &centroid_, double frac_, int depth_, const SystemPath &path_, PatchId id_, int edgeLen_, RefCountedPtr<Terrain> terrain_) :
	SBaseSplitRequest(v0, v1, v2, v3, centroid_, frac_, depth_, path_, id_, edgeLen_, std::move(terrain_))
{
	const size_t n = size_t(edgeLen);
	normals.reset(new vector3f[n * n]);
	colors = ZeroedColors(edgeLen);
	heights.reset(new double[n * n]);
	// The bordered arrays are scratch space and die with the request. With n = 9 they hold 11 × 11
	// = 121 samples.
	borderHeights.reset(new double[(n + 2) * (n + 2)]);
	borderVertexs.reset(new vector3d[(n + 2) * (n + 2)]);
}

SQuadSplitRequest::SQuadSplitRequest(const vector3d &v0, const vector3d &v1, const vector3d &v2, const vector3d &v3,
	const vector3d &centroid_, double frac_, int depth_, const SystemPath &path_, PatchId id_, int edgeLen_, RefCountedPtr<Terrain> terrain_) :
	SBaseSplitRequest(v0, v1, v2, v3, centroid_, frac_, depth_, path_, id_, edgeLen_, std::move(terrain_))
{
	const size_t n = size_t(edgeLen);
	for (int i = 0; i < 4; ++i) {
		normals[i].reset(new vector3f[n * n]);
		colors[i] = ZeroedColors(edgeLen);
		heights[i].reset(new double[n * n]);
	}
	// Two children of n samples share their middle line, so a row has 2n - 1 samples plus one ring
	// sample at each end: 17 + 2 = 19 for n = 9.
	borderHeights.reset(new double[(2 * n + 1) * (2 * n + 1)]);
	borderVertexs.reset(new vector3d[(2 * n + 1) * (2 * n + 1)]);
}

void SSplitResultData::Free()
{
	heights.reset();
	normals.reset();
	colors.reset();
}

// ---- shared helpers

uint8_t BasePatchJob::ColorByte(double channel)
{
	// The clamp comes before the cast, because converting a double outside the byte's range is
	// undefined. 0.5 gives 127.5 and so 127.
	return uint8_t(std::min(std::max(channel * 255.0, 0.0), 255.0));
}

vector3d BasePatchJob::PatchPoint(const vector3d *c, double u, double v)
{
	// At (0.5, 0.5) each corner weighs a quarter. u and v may leave 0..1, and the border rings
	// rely on that to reach one step past the edges. The point is not on the sphere in general, so
	// callers normalise it.
	return c[0] + u * (1.0 - v) * (c[1] - c[0]) + u * v * (c[2] - c[0]) + (1.0 - u) * v * (c[3] - c[0]);
}

void BasePatchJob::ComputeMesh(SSingleSplitRequest &request)
{
	const int n = request.edgeLen;
	const int stride = n + 2;
	const double f = request.frac;
	const vector3d *corners = request.corners;
	vector3d *vertexs = request.borderVertexs.get();
	double *border = request.borderHeights.get();

	for (int y = -1; y <= n; ++y)
		for (int x = -1; x <= n; ++x)
			vertexs[(y + 1) * stride + (x + 1)] = PatchPoint(corners, x * f, y * f).Normalized();
	request.terrain->GetHeights(vertexs, border, size_t(stride) * size_t(stride));
	// Heights are fractions of the radius, so scaling by 1 + height turns a direction into a
	// surface point. This must follow GetHeights, which is given unit directions.
	for (int k = 0; k < stride * stride; ++k)
		vertexs[k] *= 1.0 + border[k];

	const Terrain &terrain = *request.terrain;
	for (int y = 1; y <= n; ++y) {
		for (int x = 1; x <= n; ++x) {
			const int k = y * stride + x;
			const int i = (y - 1) * n + (x - 1);
			const double height = border[k];
			request.heights[i] = height;
			const vector3d normal = GridNormal(vertexs, k, stride);
			request.normals[i] = vector3f(normal);
			// The stored vertex is already scaled, so the unit direction for GetColor is computed
			// again. Bordered index (x, y) is patch vertex (x - 1, y - 1).
			const vector3d p = PatchPoint(corners, (x - 1) * f, (y - 1) * f).Normalized();
			const vector3d color = terrain.GetColor(p, height, normal);
			uint8_t *out = &request.colors[size_t(i) * 3];
			out[0] = ColorByte(color.x);
			out[1] = ColorByte(color.y);
			out[2] = ColorByte(color.z);
		}
	}
}

// ---- SinglePatchJob

SinglePatchJob::SinglePatchJob(SSingleSplitRequest *request) :
	m_request(request)
{
}

SinglePatchJob::~SinglePatchJob()
{
	// A result is still here only if OnFinish has not handed it on, as release() leaves the
	// pointer null.
	if (m_result)
		m_result->OnCancel();
}

void SinglePatchJob::OnRun()
{
	ComputeMesh(*m_request);
	SSingleSplitRequest &r = *m_request;
	m_result = std::make_unique<SSingleSplitResult>(PatchId::FaceOf(r.id), r.depth);
	SSplitResultData &data = m_result->data;
	data.heights = std::move(r.heights);
	data.normals = std::move(r.normals);
	data.colors = std::move(r.colors);
	std::copy(std::begin(r.corners), std::end(r.corners), data.corners);
	// Child index 0 sets no bits, so this equals the request's own id.
	data.id = PatchId::ChildId(r.id, r.depth + 1, 0);
}

void SinglePatchJob::OnFinish()
{
	GeoSphere::DeliverSingleResult(m_request->path, m_result.release());
}

// ---- QuadPatchJob

QuadPatchJob::QuadPatchJob(SQuadSplitRequest *request) :
	m_request(request)
{
}

QuadPatchJob::~QuadPatchJob()
{
	// Covers a job that ran but never finished; after OnFinish there is nothing left to free.
	if (m_result)
		m_result->OnCancel();
}

void QuadPatchJob::ComputeSharedBorder(SQuadSplitRequest &request)
{
	const int n = request.edgeLen;
	const int stride = 2 * n + 1;
	const double half = request.frac * 0.5;
	vector3d *vertexs = request.borderVertexs.get();
	for (int y = -1; y <= 2 * n - 1; ++y)
		for (int x = -1; x <= 2 * n - 1; ++x)
			vertexs[(y + 1) * stride + (x + 1)] = PatchPoint(request.corners, x * half, y * half).Normalized();
	request.terrain->GetHeights(vertexs, request.borderHeights.get(), size_t(stride) * size_t(stride));
	for (int k = 0; k < stride * stride; ++k)
		vertexs[k] *= 1.0 + request.borderHeights[k];
}

void QuadPatchJob::ComputeChild(SQuadSplitRequest &request, int index, const vector3d *corners, int n, int colOffset, int rowOffset, int stride)
{
	const double f = request.frac;
	const Terrain &terrain = *request.terrain;
	const vector3d *vertexs = request.borderVertexs.get();
	for (int y = 0; y < n; ++y) {
		for (int x = 0; x < n; ++x) {
			// The + 1 skips the ring. For n = 9, child 0's last column (x = 8) and child 1's first
			// (offset 8, x = 0) both give k = 28 in row 0, so the seam has one height and one
			// normal.
			const int k = (rowOffset + y + 1) * stride + (colOffset + x + 1);
			const int i = y * n + x;
			const double height = request.borderHeights[k];
			request.heights[index][i] = height;
			const vector3d normal = GridNormal(vertexs, k, stride);
			request.normals[index][i] = vector3f(normal);
			const vector3d p = PatchPoint(corners, x * f, y * f).Normalized();
			const vector3d color = terrain.GetColor(p, height, normal);
			uint8_t *out = &request.colors[index][size_t(i) * 3];
			out[0] = ColorByte(color.x);
			out[1] = ColorByte(color.y);
			out[2] = ColorByte(color.z);
		}
	}
}

void QuadPatchJob::OnRun()
{
	SQuadSplitRequest &r = *m_request;
	const int n = r.edgeLen;
	ComputeSharedBorder(r);

	const vector3d *c = r.corners;
	const vector3d m01 = (c[0] + c[1]).Normalized();
	const vector3d m12 = (c[1] + c[2]).Normalized();
	const vector3d m23 = (c[2] + c[3]).Normalized();
	const vector3d m30 = (c[3] + c[0]).Normalized();
	const vector3d centre = r.centroid.Normalized();
	// Child i keeps the parent's corner i at its own place i. The offsets below and the child bits
	// of the ids depend on this order.
	const vector3d children[4][4] = {
		{ c[0], m01, centre, m30 },
		{ m01, c[1], m12, centre },
		{ centre, m12, c[2], m23 },
		{ m30, centre, m23, c[3] },
	};
	const int offsets[4][2] = { { 0, 0 }, { n - 1, 0 }, { n - 1, n - 1 }, { 0, n - 1 } };
	for (int i = 0; i < 4; ++i)
		ComputeChild(r, i, children[i], n, offsets[i][0], offsets[i][1], 2 * n + 1);

	m_result = std::make_unique<SQuadSplitResult>(PatchId::FaceOf(r.id), r.depth);
	for (int i = 0; i < 4; ++i) {
		SSplitResultData &data = m_result->data[i];
		data.heights = std::move(r.heights[i]);
		data.normals = std::move(r.normals[i]);
		data.colors = std::move(r.colors[i]);
		std::copy(std::begin(children[i]), std::end(children[i]), data.corners);
		// Child 3 of a root, at depth 1, sets bits 2 and 3, which adds 12 to the id.
		data.id = PatchId::ChildId(r.id, r.depth + 1, i);
	}
}

void QuadPatchJob::OnFinish()
{
	GeoSphere::DeliverQuadResult(m_request->path, m_result.release());
}
