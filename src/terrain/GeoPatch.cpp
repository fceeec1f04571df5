/*
 * Grows, draws and prunes a quad tree of terrain patches. A root orders its own data with
 * RequestRootData; UpdateLOD then queues splits, whose results enter at the root and reach the
 * patch that asked through FindPatch. TakeMeshData stores the arrays, and the next Render or
 * CollectVisible turns them into a mesh through BuildMesh. While m_waitingForJob is set a patch
 * neither splits nor merges, so each path that ends a request must clear it.
 */
#include "terrain/GeoPatch.h"

#include "core/Assert.h"
#include "core/Color.h"
#include "core/JobQueue.h"
#include "core/vector2.h"
#include "graphics/Material.h"
#include "graphics/MeshObject.h"
#include "graphics/Renderer.h"
#include "graphics/Stats.h"
#include "graphics/VertexBuffer.h"
#include "graphics/VertexFormatDesc.h"
#include "graphics/shaders/Shader.h"
#include "terrain/GeoPatchContext.h"
#include "terrain/GeoPatchJobs.h"
#include "terrain/GeoSphere.h"
#include "terrain/SphereServices.h"
#include "terrain/Terrain.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

int patchDrawCount = 0;
int patchTriangleCount = 0;

namespace {
	constexpr uint64_t kPatchDetailFrequency = Graphics::OGL::HashName("PatchDetailFrequency");
	constexpr Graphics::VertexAttribSet kPatchAttribs =
		Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::NORMAL | Graphics::VertexAttrib::COLOR | Graphics::VertexAttrib::UV0;

	// One vertex of attribute set 15, as the buffer holds it.
	struct PatchVertex {
		vector3f position;
		vector3f normal;
		Color color;
		vector2f uv;
	};
	// 12 + 12 + 4 + 8 bytes; the fields must match kPatchAttribs, from which the vertex format is
	// made.
	static_assert(sizeof(PatchVertex) == 36, "patch vertices are 36 bytes");

	// Type numbers above this are asteroids and terrestrial planets; below, stars and giants.
	constexpr int kLastGiantType = 37;
} // namespace

GeoPatch::GeoPatch(const RefCountedPtr<GeoPatchContext> &context, GeoSphere *sphere, const vector3d &v0, const vector3d &v1,
	const vector3d &v2, const vector3d &v3, int depth, PatchId id) :
	m_context(context),
	m_corners { v0, v1, v2, v3 },
	m_sphere(sphere),
	m_id(id),
	m_level(depth)
{
	m_centroid = (v0 + v1 + v2 + v3).Normalized();
	m_boundRadius = 0.0;
	for (const vector3d &c : m_corners)
		m_boundRadius = std::max(m_boundRadius, (c - m_centroid).Length());

	const bool rocky = int(sphere->GetSystemBody()->type) > kLastGiantType;
	const int maxLevel = rocky ? 5 : 10;
	const double weight = double(maxLevel);
	const int level = std::clamp(depth, 1, maxLevel);
	// In planet radii. For a rocky body, 5 / level × 5 / 2^depth gives 12.5 at depth 1, 3.125 at
	// depth 2 and 0.15625 at depth 5. The clamp keeps depth 0 from dividing by zero.
	m_splitDistance = (weight / double(level)) * (5.0 / std::pow(2.0, double(depth)));

	const double samples[5][2] = { { 0.5, 0.5 }, { 0.2, 0.2 }, { 0.8, 0.8 }, { 0.8, 0.2 }, { 0.2, 0.8 } };
	for (int i = 0; i < 5; ++i) {
		// The middle and four points a fifth of the way in from the edges stand for the whole
		// patch in IsBelowHorizon. They lie on the unit sphere and do not follow the terrain
		// height.
		m_horizonSamples[i].centre = BasePatchJob::PatchPoint(m_corners, samples[i][0], samples[i][1]).Normalized();
		m_horizonSamples[i].radius = m_boundRadius * 0.1;
	}
}

GeoPatch::~GeoPatch()
{
	m_waitingForJob = false;
	for (std::unique_ptr<GeoPatch> &child : m_children)
		child.reset();
	m_mesh.Reset();
	m_heights.reset();
	m_normals.reset();
	m_colors.reset();
	m_jobHandle = JobHandle(); // cancels a job still queued or running
	m_context.Reset();
}

// ---- level of detail

void GeoPatch::UpdateLOD(const vector3d &campos, const Graphics::Frustum &frustum)
{
	if (m_waitingForJob)
		return;

	bool canSplit = true;
	double distance = DBL_MAX;
	// A root skips the depth and distance tests, so it wants children at every distance and passes
	// DBL_MAX on with its request.
	if (m_level > 0) {
		if (m_level >= std::min(m_sphere->GetMaxDepth(), kMaxDepth))
			canSplit = false;
		else {
			distance = (campos - m_centroid).Length();
			if (distance >= m_splitDistance)
				canSplit = false;
		}
	}

	if (canSplit) {
		// Existing children are visited before the visibility tests, so turning the camera away
		// keeps them; only a new split needs the patch in view.
		if (HasChildren()) {
			for (std::unique_ptr<GeoPatch> &child : m_children)
				child->UpdateLOD(campos, frustum);
			return;
		}
		if (!frustum.TestPoint(m_centroid, m_boundRadius))
			return;
		if (m_level > 0 && IsBelowHorizon(campos))
			return;
		m_waitingForJob = true;
		// The job computes only the inner grid; BuildMesh adds the outer ring itself.
		const int innerEdge = GeoPatchContext::GetEdgeLen() - 2;
		SQuadSplitRequest *request = new SQuadSplitRequest(m_corners[0], m_corners[1], m_corners[2], m_corners[3],
			m_centroid.Normalized(), GeoPatchContext::GetFrac(), m_level, m_sphere->GetSystemBody()->GetPath(), m_id, innerEdge,
			RefCountedPtr<Terrain>(m_sphere->GetTerrain()));
		m_sphere->QueueSplitRequest(distance, request, this);
	} else if (HasChildren()) {
		// All four go or none: a job pending anywhere below keeps the whole set. Afterwards this
		// patch draws its own mesh again.
		for (std::unique_ptr<GeoPatch> &child : m_children)
			if (!child->CanMerge())
				return;
		for (std::unique_ptr<GeoPatch> &child : m_children)
			child.reset();
	}
}

bool GeoPatch::CanMerge() const
{
	if (m_waitingForJob)
		return false;
	for (const std::unique_ptr<GeoPatch> &child : m_children)
		if (child && !child->CanMerge())
			return false;
	return true;
}

bool GeoPatch::IsBelowHorizon(const vector3d &campos) const
{
	const vector3d toCamera = campos - m_centroid;
	// A cosine of 0.25 is about 75.5 degrees from the patch's vertical; a camera nearer to the
	// vertical than that counts as above the horizon. The centroid is normalised again because
	// TakeMeshData scales it by height.
	if (m_centroid.Normalized().Dot(toCamera.Normalized()) >= 0.25)
		return false;
	if (toCamera.LengthSqr() <= m_boundRadius * m_boundRadius)
		return false;
	const Graphics::SphereD planet { vector3d(0.0), 1.0 };
	// One sample that passes is enough to keep the patch.
	for (const HorizonSample &sample : m_horizonSamples)
		if (Graphics::SphereHorizonTest(planet, campos, Graphics::SphereD { sample.centre, sample.radius }))
			return false;
	return true;
}

bool GeoPatch::IsVisible(const Graphics::Frustum &frustum, const vector3d &campos) const
{
	return frustum.TestPoint(m_centroid, m_boundRadius) && (m_level == 0 || !IsBelowHorizon(campos));
}

// ---- jobs and their results

void GeoPatch::RequestRootData()
{
	if (m_heights)
		return;
	JobQueue *queue = SphereServices::Get().jobQueue;
	KX_ASSERT(queue, "set SphereServices::jobQueue before spheres update");
	m_waitingForJob = true;
	const int innerEdge = GeoPatchContext::GetEdgeLen() - 2;
	SSingleSplitRequest *request = new SSingleSplitRequest(m_corners[0], m_corners[1], m_corners[2], m_corners[3],
		m_centroid.Normalized(), GeoPatchContext::GetFrac(), m_level, m_sphere->GetSystemBody()->GetPath(), m_id, innerEdge,
		RefCountedPtr<Terrain>(m_sphere->GetTerrain()));
	// A root orders its job directly, whereas a split goes through the sphere with its distance.
	// Holding the handle ties the job to this patch's lifetime.
	m_jobHandle = queue->Order(new SinglePatchJob(request));
}

// Follows the child index that the id holds for each level, starting just below this patch; null
// when the tree no longer reaches that deep.
GeoPatch *GeoPatch::FindPatch(PatchId id, int depth)
{
	GeoPatch *patch = this;
	while (patch->m_level < depth) {
		const int index = PatchId::ChildIndexAt(id, patch->m_level + 1);
		GeoPatch *child = patch->m_children[index].get();
		if (!child)
			return nullptr;
		patch = child;
	}
	return patch;
}

void GeoPatch::AcceptChildren(SQuadSplitResult *result)
{
	// data[0] carries the first child's id; stopping at the result's depth, one level higher,
	// yields the parent.
	GeoPatch *parent = FindPatch(result->data[0].id, result->GetDepth());
	// Gone, or no longer waiting for this result (the sphere started again meanwhile).
	if (!parent || !parent->m_waitingForJob) {
		result->OnCancel();
		return;
	}
	// HasChildren looks at child 0 alone, so the four must be filled together.
	for (int i = 0; i < 4; ++i) {
		const SSplitResultData &block = result->data[i];
		parent->m_children[i] = std::make_unique<GeoPatch>(parent->m_context, parent->m_sphere, block.corners[0], block.corners[1],
			block.corners[2], block.corners[3], parent->m_level + 1, block.id);
	}
	for (int i = 0; i < 4; ++i)
		parent->m_children[i]->TakeMeshData(result->data[i]);
	parent->m_waitingForJob = false;
}

void GeoPatch::AcceptOwnData(SSingleSplitResult *result)
{
	TakeMeshData(result->data);
	m_waitingForJob = false;
}

void GeoPatch::ResultDropped(PatchId id, int depth)
{
	if (GeoPatch *patch = FindPatch(id, depth))
		patch->m_waitingForJob = false;
}

void GeoPatch::SetJobHandle(JobHandle &&handle)
{
	m_jobHandle = std::move(handle);
}

void GeoPatch::TakeMeshData(SSplitResultData &block)
{
	m_heights = std::move(block.heights);
	m_normals = std::move(block.normals);
	m_colors = std::move(block.colors);
	if (m_heights) {
		const int n = GeoPatchContext::GetEdgeLen() - 2;
		const double *h = m_heights.get();
		// Lifts the centroid to the mean corner height: corners of 0.01, 0.02, 0.03 and 0.02 give
		// a factor of 1.02. It multiplies the present value, so a patch should take data only
		// once.
		m_centroid *= 1.0 + (h[0] + h[n - 1] + h[n * (n - 1)] + h[n * n - 1]) * 0.25;
	}
	m_meshDirty = m_heights != nullptr;
}

// ---- mesh and drawing

void GeoPatch::BuildMesh(Graphics::Renderer *renderer)
{
	if (!m_meshDirty)
		return;
	m_meshDirty = false;
	if (!m_heights || !m_normals || !m_colors || !renderer)
		return;

	const int e = GeoPatchContext::GetEdgeLen();
	const int n = e - 2;
	const double f = GeoPatchContext::GetFrac();
	const Graphics::VertexFormatDesc format = Graphics::VertexFormatDesc::FromAttribSet(kPatchAttribs);
	RefCountedPtr<Graphics::VertexBuffer> vb(renderer->CreateVertexBuffer(Graphics::BufferUsage::STATIC, uint32_t(e * e), sizeof(PatchVertex)));
	PatchVertex *verts = vb->Map<PatchVertex>(Graphics::BufferMapMode::WRITE);
	auto at = [&](int c, int r) -> PatchVertex & { return verts[r * e + c]; };

	double minHeight = DBL_MAX;
	for (int r = 1; r <= e - 2; ++r) {
		for (int c = 1; c <= e - 2; ++c) {
			// Vertex (1, 1) is the first computed point and f is 1 / (e - 3), so u runs from 0 to
			// 1 over the inner columns. With e = 5, vertex (2, 3) has u = 0.5, v = 1 and reads
			// height 7.
			const double u = (c - 1) * f, v = (r - 1) * f;
			const int i = (r - 1) * n + (c - 1);
			const vector3d p = BasePatchJob::PatchPoint(m_corners, u, v).Normalized() * (1.0 + m_heights[i]) - m_centroid;
			// Terrain can reach beyond the sphere around the corners, so the culling radius grows
			// with it and never shrinks.
			m_boundRadius = std::max(m_boundRadius, p.Length());
			PatchVertex &vtx = at(c, r);
			vtx.position = vector3f(p);
			vtx.normal = m_normals[i].Normalized();
			vtx.color = Color(m_colors[i * 3], m_colors[i * 3 + 1], m_colors[i * 3 + 2], 255);
			vtx.uv = vector2f(float(1.0 - u), float(v));
			minHeight = std::min(minHeight, m_heights[i]);
		}
	}

	// The skirt hangs just below the lowest point, so no crack shows between neighbours of
	// different depth; it copies shading from its inner neighbour.
	const double skirt = (minHeight + 1.0) * 0.999995;
	auto skirtVertex = [&](int c, int r, double u, double v, int fromC, int fromR) {
		PatchVertex &vtx = at(c, r);
		// Copies the whole inner vertex and then replaces its position, so the inner grid must be
		// complete first.
		vtx = at(fromC, fromR);
		vtx.position = vector3f(BasePatchJob::PatchPoint(m_corners, u, v).Normalized() * skirt - m_centroid);
	};
	for (int r = 1; r <= e - 2; ++r)
		skirtVertex(0, r, -f, (r - 1) * f, 1, r);
	for (int r = 1; r <= e - 2; ++r)
		skirtVertex(e - 1, r, 1.0 + f, (r - 1) * f, e - 2, r);
	for (int c = 1; c <= e - 2; ++c)
		skirtVertex(c, 0, (c - 1) * f, -f, c, 1);
	for (int c = 1; c <= e - 2; ++c)
		skirtVertex(c, e - 1, (c - 1) * f, 1.0 + f, c, e - 2);
	// Corners repeat a neighbouring skirt vertex, so they come last; one of the two triangles in
	// each corner square shrinks to nothing.
	at(0, 0) = at(1, 0);
	at(e - 1, 0) = at(e - 2, 0);
	at(0, e - 1) = at(0, e - 2);
	at(e - 1, e - 1) = at(e - 1, e - 2);
	vb->Unmap();

	m_mesh.Reset(renderer->CreateMeshObject(format, vb.Get(), GeoPatchContext::GetIndices()));
	// The mesh holds these now; the heights stay because they mark the patch as drawable.
	m_normals.reset();
	m_colors.reset();
}

void GeoPatch::Render(Graphics::Renderer *renderer, const vector3d &campos, const matrix4x4d &modelView, const Graphics::Frustum &frustum)
{
	// Comes before the visibility test, since building may enlarge the radius used there.
	BuildMesh(renderer);
	if (!IsVisible(frustum, campos))
		return;
	if (HasChildren()) {
		for (std::unique_ptr<GeoPatch> &child : m_children)
			child->Render(renderer, campos, modelView, frustum);
	} else if (m_heights)
		Draw(renderer, campos, modelView);
}

void GeoPatch::CollectVisible(std::vector<std::pair<double, GeoPatch *>> &list, Graphics::Renderer *renderer, const vector3d &campos, const Graphics::Frustum &frustum)
{
	BuildMesh(renderer);
	if (!IsVisible(frustum, campos))
		return;
	// The same walk as Render, but leaves are listed for a later Draw; squared distances sort like
	// distances without the square root.
	if (HasChildren()) {
		for (std::unique_ptr<GeoPatch> &child : m_children)
			child->CollectVisible(list, renderer, campos, frustum);
	} else if (m_heights)
		list.emplace_back((campos - m_centroid).LengthSqr(), this);
}

void GeoPatch::Draw(Graphics::Renderer *renderer, const vector3d &campos, const matrix4x4d &modelView)
{
	if (!m_heights || !m_mesh)
		return;
	renderer->SetTransform(matrix4x4f(modelView * matrix4x4d::Translation(m_centroid - campos)));
	patchTriangleCount += GeoPatchContext::GetNumTris();
	patchDrawCount += 1;
	Graphics::Material *material = m_sphere->GetSurfaceMaterial();
	// Halves with each level, as patches halve in width: a depth cap of 15 gives 8 at level 12.
	// Set before each draw because the patches of a sphere share the material.
	material->SetPushConstant(kPatchDetailFrequency, float(std::pow(2.0, double(m_sphere->GetMaxDepth() - m_level))));
	renderer->DrawMesh(m_mesh.Get(), material);
	renderer->GetStats().AddToStatCount(Graphics::Stats::STAT_PATCHES, 1);
}
