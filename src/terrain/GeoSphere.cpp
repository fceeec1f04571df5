/*
 * Draws a planet as six trees of terrain patches, one per cube face, refined by the camera's view.
 * UpdateAll steps each sphere through its start-up stages; once running, an update applies
 * finished job results, updates the level of detail and orders new jobs, nearest first. Render
 * supplies the camera and frustum for the next update, so nothing is refined before a first
 * Render. Job results arrive through the class-wide list of spheres, matched by body path, and
 * wait in queues until an update. Init must precede the first sphere, whose depth limit depends on
 * the shared grid.
 */
#include "terrain/GeoSphere.h"

#include "core/Assert.h"
#include "core/DetailSettings.h"
#include "core/IniConfig.h"
#include "core/JobQueue.h"
#include "core/Log.h"
#include "graphics/Material.h"
#include "graphics/MaterialDescriptor.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/Stats.h"
#include "graphics/Texture.h"
#include "graphics/TextureLoader.h"
#include "graphics/VertexFormatDesc.h"
#include "graphics/drawables/Sphere3D.h"
#include "graphics/shaders/Shader.h"
#include "terrain/GeoPatch.h"
#include "terrain/GeoPatchContext.h"
#include "terrain/GeoPatchJobs.h"
#include "terrain/SphereServices.h"
#include "terrain/Terrain.h"

#include <algorithm>
#include <cmath>

std::vector<GeoSphere *> GeoSphere::s_allGeospheres;
RefCountedPtr<GeoPatchContext> GeoSphere::s_patchContext;
int GeoSphere::s_debugFlags = GeoSphere::DEBUG_NONE;

namespace {
	constexpr size_t kVisibleReserve = 1024;
	// One entry per planet detail level, so kMaxPlanets may not exceed 4. Levels 1 and 2 share an
	// edge length, as do 3 and 4.
	constexpr int kInnerEdges[] = { 9, 17, 17, 33, 33 };
	constexpr uint64_t kTexture0 = Graphics::OGL::HashName("texture0");
	constexpr uint64_t kTexture1 = Graphics::OGL::HashName("texture1");

	int ConfigInt(const char *key)
	{
		const IniConfig *config = SphereServices::Get().config;
		return config ? config->Int("", key, 0) : 0;
	}

	// The projection that serves the level-of-detail update until the first full draw: 0.5
	// radians vertically, 4:3, near 1, far 1000, reversed depth.
	matrix4x4d StartProjection()
	{
		// The tangent takes half the angle. With the depth terms below, z = -1 gives (-1 + 1000) /
		// 999 = 1 and z = -1000 gives 0.
		const double f = 1.0 / std::tan(0.25);
		matrix4x4d m;
		m[0] = f / double(1.3333334f);
		m[5] = f;
		m[10] = 1.0 / 999.0;
		m[11] = -1.0;
		m[14] = 1000.0 / 999.0;
		return m;
	}

	Graphics::Texture *LoadDetailTexture(Graphics::Renderer *renderer, const char *name)
	{
		Graphics::TextureLoader loader(name, Graphics::LINEAR_REPEAT, true, false, false, true, true, Graphics::TEXTURE_2D, 1);
		return loader.GetOrCreateTexture(renderer, "model");
	}
} // namespace

// ---- class-wide hooks

int GeoSphere::InnerEdgeForDetail(int detail)
{
	return kInnerEdges[std::clamp(detail, 0, DetailSettings::kMaxPlanets)];
}

void GeoSphere::Init(Graphics::Renderer *renderer)
{
	s_patchContext.Reset(new GeoPatchContext(renderer, InnerEdgeForDetail(DetailSettings::Process().planets)));
}

void GeoSphere::Uninit()
{
	s_patchContext.Reset();
	// The index buffer is a static of GeoPatchContext, so dropping the context does not free it.
	GeoPatchContext::ReleaseIndices();
}

void GeoSphere::UpdateAll()
{
	// Update must not create or destroy a sphere, as that would change the list under this loop.
	for (GeoSphere *sphere : s_allGeospheres)
		sphere->Update();
}

void GeoSphere::OnChangeDetailLevel(Graphics::Renderer *renderer)
{
	// The new grid comes first, because Reset works out the depth limit from its edge length.
	Init(renderer);
	for (GeoSphere *sphere : s_allGeospheres) {
		sphere->Reset();
		sphere->m_terrain = RefCountedPtr<Terrain>(Terrain::InstanceTerrain(sphere->m_sbody));
		LogTerrainInfo(sphere->m_sbody, sphere->m_terrain.Get());
		if (sphere->m_atmosphereMaterial)
			sphere->CreateSkyMaterial(renderer);
	}
}

bool GeoSphere::DeliverQuadResult(const SystemPath &path, SQuadSplitResult *result)
{
	if (!result)
		return false;
	// The body's path finds the sphere, not a pointer, since the sphere may be gone by the time
	// the job ends. Ownership of the result passes here in each case; true means a sphere was
	// found, even if its full queue then dropped the result.
	for (GeoSphere *sphere : s_allGeospheres) {
		if (sphere->m_sbody->GetPath() == path) {
			sphere->PushQuadResult(result);
			return true;
		}
	}
	result->OnCancel();
	delete result;
	return false;
}

bool GeoSphere::DeliverSingleResult(const SystemPath &path, SSingleSplitResult *result)
{
	if (!result)
		return false;
	for (GeoSphere *sphere : s_allGeospheres) {
		if (sphere->m_sbody->GetPath() == path) {
			sphere->PushSingleResult(result);
			return true;
		}
	}
	result->OnCancel();
	delete result;
	return false;
}

// ---- construction

GeoSphere::GeoSphere(const SystemBody *body, RefCountedPtr<Terrain> terrain) :
	BaseSphere(body, std::move(terrain)),
	m_frustum(StartProjection())
{
	KX_ASSERT(s_patchContext, "call BaseSphere::Init (with the renderer) before making a GeoSphere");
	LogTerrainInfo(body, m_terrain.Get());
	s_allGeospheres.push_back(this);
	ComputeMaxDepth();
	m_visiblePatches.reserve(kVisibleReserve);
	// The flag is class-wide, so each new sphere sets it for all of them.
	if (ConfigInt("SortGeoPatches") != 0)
		s_debugFlags |= DEBUG_SORT_PATCHES;
	else
		s_debugFlags &= ~DEBUG_SORT_PATCHES;
}

GeoSphere::~GeoSphere()
{
	// Leaving the list first keeps results from being delivered to a dying sphere. The constructor
	// put the pointer there, so find succeeds.
	s_allGeospheres.erase(std::find(s_allGeospheres.begin(), s_allGeospheres.end(), this));
	m_texLo.Reset();
	m_texHi.Reset();
	CancelResults();
	for (std::unique_ptr<GeoPatch> &root : m_patches)
		root.reset();
}

void GeoSphere::LogTerrainInfo(const SystemBody *body, const Terrain *terrain)
{
	Log::Verbose("Geosphere Init for {}:\n\theight fractal: {}\n\tcolour fractal: {}\n\tseed: {}\n", body->name,
		terrain->GetHeightFractalName(), terrain->GetColorFractalName(), body->seed);
}

void GeoSphere::ComputeMaxDepth()
{
	// From level 0 each time: counting on from the last cap would raise it by the levels the loop
	// counts again on every rebuild, up to the deepest level for any body.
	m_maxDepth = 0;
	const double radius = m_sbody->GetRadius();
	// Starts at the circumference over 8 edge lengths and halves it per level until it is 100 or
	// less. Radius 1,000,000 and edge length 19 give 6,283,185 / 152 = 41,337; nine halvings bring
	// that to 80.7, so the depth is 9, if kMaxDepth allows.
	double step = 2.0 * M_PI * radius / (8.0 * GeoPatchContext::GetEdgeLen());
	while (step > 100.0 && m_maxDepth < kMaxDepth) {
		++m_maxDepth;
		step *= 0.5;
	}
}

void GeoSphere::CancelResults()
{
	for (SSingleSplitResult *result : m_singleResults) {
		result->OnCancel();
		delete result;
	}
	m_singleResults.clear();
	for (SQuadSplitResult *result : m_quadResults) {
		result->OnCancel();
		delete result;
	}
	m_quadResults.clear();
}

void GeoSphere::Reset()
{
	CancelResults();
	// CreateRootPatches does nothing while the first root exists, so the roots must go before the
	// stage is set back.
	for (std::unique_ptr<GeoPatch> &root : m_patches)
		root.reset();
	ComputeMaxDepth();
	m_visiblePatches.reserve(kVisibleReserve);
	m_initStage = InitStage::BuildRootPatches;
	// The camera is kept, so refinement resumes without another Render, but IsDetailComplete must
	// say no until an update has used it on the new trees.
	m_lodDone = false;
}

double GeoSphere::GetHeight(const vector3d &p) const
{
	double height = 0.0;
	// The height is a fraction of the radius. The jobs ask with unit directions, and p should be
	// one too.
	m_terrain->GetHeights(&p, &height, 1);
	return height;
}

double GeoSphere::GetMaxFeatureHeight() const
{
	return m_terrain->GetMaxHeight();
}

// ---- update

void GeoSphere::Update()
{
	// Each call handles one stage, so start-up takes several updates however fast the jobs finish.
	switch (m_initStage) {
	case InitStage::BuildRootPatches:
		CreateRootPatches();
		return;
	case InitStage::AwaitRootPatches: {
		ApplyJobResults();
		bool all = true;
		for (std::unique_ptr<GeoPatch> &root : m_patches) {
			if (root->HasHeights())
				continue;
			all = false;
			// Its result was thrown away at a full queue: ask again.
			if (!root->IsWaitingForJob())
				root->RequestRootData();
		}
		if (all)
			m_initStage = InitStage::RootPatchesReceived;
		return;
	}
	case InitStage::RootPatchesReceived:
		for (std::unique_ptr<GeoPatch> &root : m_patches)
			root->SetNeedsMeshUpdate(root->HasHeights());
		m_initStage = InitStage::Running;
		return;
	case InitStage::Running:
		if (!m_hasCampos)
			return;
		// Finished results go to the trees first, so UpdateLOD works on their newest state. Split
		// requests go out in the same call, while the patches they point to still exist.
		ApplyJobResults();
		for (std::unique_ptr<GeoPatch> &root : m_patches)
			root->UpdateLOD(m_campos, m_frustum);
		IssueSplitJobs();
		m_lodCampos = m_campos;
		m_lodViewProjection = m_viewProjection;
		m_lodDone = true;
		return;
	}
}

bool GeoSphere::IsDetailComplete() const
{
	if (m_initStage != InitStage::Running || !m_lodDone || !m_splitRequests.empty() || !m_quadResults.empty())
		return false;
	// Compared exactly: if Render has brought any change of view since the last pass, another
	// update is needed.
	if (m_lodCampos.x != m_campos.x || m_lodCampos.y != m_campos.y || m_lodCampos.z != m_campos.z)
		return false;
	for (int i = 0; i < 16; ++i)
		if (m_lodViewProjection[i] != m_viewProjection[i])
			return false;
	for (const std::unique_ptr<GeoPatch> &root : m_patches)
		if (!root || !root->CanMerge()) // a patch of its tree waits for a job
			return false;
	return true;
}

void GeoSphere::CreateRootPatches()
{
	if (m_patches[0])
		return;
	ComputeMaxDepth();
	// 1 / √3, which puts the cube's corners on the unit sphere.
	const double k = 0.5773502691896258;
	const vector3d p1(k, k, k), p2(-k, k, k), p3(-k, -k, k), p4(k, -k, k);
	const vector3d p5(k, k, -k), p6(-k, k, -k), p7(-k, -k, -k), p8(k, -k, -k);
	// The row number is the face number in patch ids and results. In each row (c1 - c0) × (c3 -
	// c0) points outward: row 0 gives +z, row 1 gives -y. Another winding would flip the normals
	// the jobs compute.
	const vector3d faces[6][4] = {
		{ p1, p2, p3, p4 },
		{ p4, p3, p7, p8 },
		{ p1, p4, p8, p5 },
		{ p2, p1, p5, p6 },
		{ p3, p2, p6, p7 },
		{ p8, p7, p6, p5 },
	};
	for (int face = 0; face < 6; ++face) {
		const vector3d *c = faces[face];
		m_patches[face] = std::make_unique<GeoPatch>(s_patchContext, this, c[0], c[1], c[2], c[3], 0, PatchId::Root(face));
	}
	for (std::unique_ptr<GeoPatch> &root : m_patches)
		root->RequestRootData();
	m_initStage = InitStage::AwaitRootPatches;
}

void GeoSphere::ApplyJobResults()
{
	while (!m_singleResults.empty()) {
		SSingleSplitResult *result = m_singleResults.front();
		// The result is deleted at the end of this pass, so the root must not keep the pointer.
		m_singleResults.pop_front();
		GeoPatch *root = m_patches[result->GetFace()].get();
		if (root)
			root->AcceptOwnData(result);
		else
			result->OnCancel();
		delete result;
	}
	while (!m_quadResults.empty()) {
		SQuadSplitResult *result = m_quadResults.front();
		m_quadResults.pop_front();
		GeoPatch *root = m_patches[result->GetFace()].get();
		if (root)
			root->AcceptChildren(result);
		else
			result->OnCancel();
		delete result;
	}
}

void GeoSphere::QueueSplitRequest(double distance, SQuadSplitRequest *request, GeoPatch *patch)
{
	// Takes ownership of the request. The patch is a plain pointer and must stay alive until
	// IssueSplitJobs has run.
	m_splitRequests.push_back(SplitRequestEntry { distance, std::unique_ptr<SQuadSplitRequest>(request), patch });
}

void GeoSphere::IssueSplitJobs()
{
	if (m_splitRequests.empty())
		return;
	JobQueue *queue = SphereServices::Get().jobQueue;
	KX_ASSERT(queue, "set SphereServices::jobQueue before spheres update");
	// Nearest patches are ordered first; equal distances keep the order they were queued in.
	std::stable_sort(m_splitRequests.begin(), m_splitRequests.end(),
		[](const SplitRequestEntry &a, const SplitRequestEntry &b) { return a.distance < b.distance; });
	// release() hands the request to the job, so clearing the list below frees no request.
	for (SplitRequestEntry &entry : m_splitRequests)
		entry.patch->SetJobHandle(queue->Order(new QuadPatchJob(entry.request.release())));
	m_splitRequests.clear();
}

bool GeoSphere::PushQuadResult(SQuadSplitResult *result)
{
	// Child index 0 adds no bits, so data[0].id equals the id of the patch that asked, and
	// GetDepth gives its depth. Both are read before the result is deleted.
	if (m_quadResults.size() >= kMaxSplitResults) {
		// The patch that asked would wait for ever, and keep its ancestors from merging.
		if (GeoPatch *root = m_patches[result->GetFace()].get())
			root->ResultDropped(result->data[0].id, result->GetDepth());
		result->OnCancel();
		delete result;
		return false;
	}
	m_quadResults.push_back(result);
	return true;
}

bool GeoSphere::PushSingleResult(SSingleSplitResult *result)
{
	if (m_singleResults.size() >= kMaxSplitResults) {
		// The root asks again in the next update.
		if (GeoPatch *root = m_patches[result->GetFace()].get())
			root->ResultDropped(result->data.id, result->GetDepth());
		result->OnCancel();
		delete result;
		return false;
	}
	m_singleResults.push_back(result);
	return true;
}

// ---- drawing

void GeoSphere::Render(Graphics::Renderer *renderer, const matrix4x4d &modelView, vector3d campos, float radius, const std::vector<CameraShadow> &shadows)
{
	// Stored even during start-up, so the first running update already has a camera.
	m_campos = campos;
	m_hasCampos = true;
	if (m_initStage != InitStage::Running)
		return;

	const matrix4x4d trans = modelView * matrix4x4d::Translation(-campos);
	renderer->SetTransform(matrix4x4f(trans));
	// Reading the matrices back builds the frustum from what the renderer holds, after rounding to
	// float. The next update uses this frustum too.
	const matrix4x4d mv(renderer->GetTransform());
	const matrix4x4d proj(renderer->GetProjection());
	m_viewProjection = proj * mv;
	m_frustum.InitFromMatrix(m_viewProjection);

	if (!m_surfaceMaterial)
		SetUpMaterials(renderer);

	UpdateMaterialParameters(trans, shadows, m_atmosphereParameters, radius);

	// The sky comes before the surface and writes no depth, so the terrain can cover it. The
	// factor 1.02 makes the shell slightly larger than the atmosphere.
	if (m_atmosphereMaterial && m_atmosphereParameters.atmosDensity > 0.0f)
		DrawAtmosphere(renderer, trans, campos, m_atmosphereParameters.atmosRadius * 1.02, m_atmosphereMaterial.Get());

	const Color oldAmbient = renderer->GetAmbientColor();
	const SystemBody::BodySuperType superType = m_sbody->GetSuperType();
	if (superType == SystemBody::SUPERTYPE_STAR || m_sbody->type == SystemBody::TYPE_BROWN_DWARF) {
		renderer->SetAmbientColor(Color(51, 51, 51, 255));
		m_surfaceMaterial->emissive = Color(m_sbody->tempColor.r, m_sbody->tempColor.g, m_sbody->tempColor.b, 255);
	} else {
		// Ambient light falls with the square of the distance in sphere radii: 25.5 at 1, cut to
		// 25, and 6.375 at 2, cut to 6. The limit of 255 keeps the cast in range near the centre.
		const double grey = std::min(0.1 / campos.LengthSqr() * 255.0, 255.0);
		const uint8_t g = uint8_t(grey);
		renderer->SetAmbientColor(Color(g, g, g, 255));
	}
	// Back to the matrix without the camera offset, since the patches receive campos and modelView
	// themselves.
	renderer->SetTransform(matrix4x4f(modelView));

	if (s_debugFlags & DEBUG_WIREFRAME)
		renderer->SetWireFrameMode(true);

	if (s_debugFlags & DEBUG_SORT_PATCHES) {
		// The list is filled, sorted and emptied within one draw, so no patch pointer outlives an
		// update that may delete the patch.
		for (std::unique_ptr<GeoPatch> &root : m_patches)
			root->CollectVisible(m_visiblePatches, renderer, campos, m_frustum);
		std::sort(m_visiblePatches.begin(), m_visiblePatches.end(),
			[](const std::pair<double, GeoPatch *> &a, const std::pair<double, GeoPatch *> &b) { return a.first < b.first; });
		for (const std::pair<double, GeoPatch *> &entry : m_visiblePatches)
			entry.second->Draw(renderer, campos, modelView);
		m_visiblePatches.clear();
	} else {
		for (std::unique_ptr<GeoPatch> &root : m_patches)
			root->Render(renderer, campos, modelView, m_frustum);
	}

	if (s_debugFlags & DEBUG_WIREFRAME)
		renderer->SetWireFrameMode(false);

	renderer->SetAmbientColor(oldAmbient);
	renderer->GetStats().AddToStatCount(Graphics::Stats::STAT_PLANETS, 1);
}

void GeoSphere::SetUpMaterials(Graphics::Renderer *renderer)
{
	const Graphics::VertexFormatDesc format = Graphics::VertexFormatDesc::FromAttribSet(
		Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::NORMAL | Graphics::VertexAttrib::COLOR | Graphics::VertexAttrib::UV0);
	// Set at the first full draw, before UpdateMaterialParameters and the quality flag below need
	// it.
	m_atmosphereParameters = m_sbody->CalcAtmosphereParams();

	Graphics::RenderStateDesc rsd;
	rsd.blendMode = Graphics::BlendMode::SOLID;
	rsd.cullMode = Graphics::CullMode::BACK;
	rsd.primitiveType = Graphics::PrimitiveType::TRIANGLES;
	rsd.depthTest = true;
	rsd.depthWrite = true;
	rsd.scissorTest = false;

	if (m_sbody->GetSuperType() == SystemBody::SUPERTYPE_STAR) {
		Graphics::MaterialDescriptor desc;
		m_surfaceMaterial.Reset(renderer->CreateMaterial("geosphere_star", desc, rsd, format));
	} else {
		Graphics::MaterialDescriptor desc;
		const int32_t effects = m_terrain->GetSurfaceEffectFlags();
		// A terrain with both flags gets the lava effect.
		if (effects & Terrain::Lava)
			desc.effect = Graphics::EFFECT_TERRAIN_WITH_LAVA;
		else if (effects & Terrain::Water)
			desc.effect = Graphics::EFFECT_TERRAIN_WITH_WATER;
		else
			desc.effect = Graphics::EFFECT_TERRAIN;
		desc.lighting = true;
		desc.quality = Graphics::HAS_ECLIPSES;
		if (m_atmosphereParameters.atmosDensity > 0.0f)
			desc.quality |= Graphics::HAS_ATMOSPHERE;
		m_surfaceMaterial.Reset(renderer->CreateMaterial("geosphere_terrain", desc, rsd, format));
		m_texHi.Reset(LoadDetailTexture(renderer, "textures/high.dds"));
		m_texLo.Reset(LoadDetailTexture(renderer, "textures/low.dds"));
		m_surfaceMaterial->SetTexture(kTexture0, m_texHi.Get());
		m_surfaceMaterial->SetTexture(kTexture1, m_texLo.Get());
	}
	CreateSkyMaterial(renderer);
}

void GeoSphere::CreateSkyMaterial(Graphics::Renderer *renderer)
{
	// Without the mesh no sky material is made, and Render then skips the atmosphere.
	if (!s_atmosphereMesh)
		return;
	Graphics::MaterialDescriptor desc;
	desc.effect = Graphics::EFFECT_GEOSPHERE_SKY;
	desc.lighting = true;
	desc.quality = Graphics::HAS_ECLIPSES;

	Graphics::RenderStateDesc rsd;
	rsd.blendMode = Graphics::BlendMode::ALPHA_ONE;
	// Culling front faces leaves the far side of the shell, so the sky also shows from inside it.
	rsd.cullMode = Graphics::CullMode::FRONT;
	rsd.primitiveType = Graphics::PrimitiveType::TRIANGLES;
	rsd.depthTest = true;
	rsd.depthWrite = false;
	rsd.scissorTest = false;

	// Values other than 1 and 2, or no configuration at all, select geosphere_sky.
	const int scattering = ConfigInt("RealisticScattering");
	const char *shader = scattering == 1 ? "rayleigh_fast" : scattering == 2 ? "rayleigh_accurate"
																			 : "geosphere_sky";
	m_atmosphereMaterial.Reset(renderer->CreateMaterial(shader, desc, rsd, s_atmosphereMesh->GetVertexFormatDesc()));
}
