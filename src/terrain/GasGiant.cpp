#include "terrain/GasGiant.h"

#include "core/DetailSettings.h"
#include "core/IniConfig.h"
#include "core/JobQueue.h"
#include "core/Log.h"
#include "core/Random.h"
#include "filesystem/FileSystem.h"
#include "graphics/Frustum.h"
#include "graphics/Material.h"
#include "graphics/MaterialDescriptor.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/RenderTarget.h"
#include "graphics/Renderer.h"
#include "graphics/Stats.h"
#include "graphics/Texture.h"
#include "graphics/VertexFormatDesc.h"
#include "graphics/drawables/Sphere3D.h"
#include "graphics/shaders/Shader.h"
#include "terrain/GasGiantJobs.h"
#include "terrain/GasPatch.h"
#include "terrain/GasPatchContext.h"
#include "terrain/SphereServices.h"
#include "terrain/Terrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// ---- index
//   settings        GasGiants.ini and its clamps
//   class hooks     Init, Uninit, per-frame update, detail change, render target, hand-over
//   one gas giant   construction, update, patches, texture generation, results, drawing

std::vector<GasGiant *> GasGiant::s_allGasGiants;
RefCountedPtr<GasPatchContext> GasGiant::s_patchContext;
Graphics::RenderTarget *GasGiant::s_renderTarget = nullptr;
Graphics::Renderer *GasGiant::s_renderer = nullptr;
int GasGiant::s_textureSizeSmall = 16;
int GasGiant::s_textureSizeCPU[kNumDetailLevels] = {};
int GasGiant::s_textureSizeGPU[kNumDetailLevels] = {};
int GasGiant::s_noiseOctaves[kNumDetailLevels] = {};
float GasGiant::s_initialCPUDelayTime = 60.0f;
float GasGiant::s_initialGPUDelayTime = 5.0f;
Seam<float()> GasGiant::timeAccelRate { "GasGiant.timeAccelRate", Seams::Game };

namespace {
	constexpr uint64_t kTexture0Name = Graphics::OGL::HashName("texture0");
	constexpr uint32_t kSeedOffset = 4609837;

	int ConfigInt(const char *key)
	{
		const IniConfig *config = SphereServices::Get().config;
		return config ? config->Int("", key, 0) : 0;
	}

	bool UseGPUJobs()
	{
		return ConfigInt("EnableGPUJobs") == 1;
	}

	int CeilPowerOfTwo(int v)
	{
		int p = 1;
		while (p < v)
			p <<= 1;
		return p;
	}

	// A decimal number at the start of a token: leading white space skipped, reading stops at the
	// first character that is no digit, no digits give 0. Saturates instead of overflowing.
	int LeadingNumber(const std::string &token)
	{
		size_t i = 0;
		while (i < token.size() && (token[i] == ' ' || token[i] == '\t' || token[i] == '\r' || token[i] == '\n' || token[i] == '\v' || token[i] == '\f'))
			++i;
		long long v = 0;
		for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
			v = std::min<long long>(v * 10 + (token[i] - '0'), 1LL << 40);
		return int(std::min<long long>(v, 1LL << 30));
	}

	// Comma-separated tokens; runs of commas are one separator, leading and trailing ones skipped.
	std::vector<std::string> SplitCommas(const std::string &value)
	{
		std::vector<std::string> tokens;
		size_t start = 0;
		while (start < value.size()) {
			while (start < value.size() && value[start] == ',')
				++start;
			if (start >= value.size())
				break;
			size_t end = value.find(',', start);
			if (end == std::string::npos)
				end = value.size();
			tokens.push_back(value.substr(start, end - start));
			start = end;
		}
		return tokens;
	}

	float ClampedDelay(const IniConfig &ini, const char *key, float defValue)
	{
		const float v = ini.Float("", key, defValue);
		if (std::isnan(v)) {
			Log::Warning("configs/GasGiants.ini: \"{}\" is not a number; using {}", key, defValue);
			return defValue;
		}
		return std::clamp(v, 0.0f, 120.0f);
	}
} // namespace

// ---- settings

void GasGiant::ResetSettings()
{
	s_textureSizeSmall = 16;
	std::fill(std::begin(s_textureSizeCPU), std::end(s_textureSizeCPU), 0);
	std::fill(std::begin(s_textureSizeGPU), std::end(s_textureSizeGPU), 0);
	std::fill(std::begin(s_noiseOctaves), std::end(s_noiseOctaves), 0);
	s_initialCPUDelayTime = 60.0f;
	s_initialGPUDelayTime = 5.0f;
}

void GasGiant::ApplySettings(const IniConfig &ini)
{
	s_textureSizeSmall = CeilPowerOfTwo(std::clamp(ini.Int("", "texture_size_small", 16), 16, 64));

	for (int level = 0; level < kNumDetailLevels; ++level) {
		const std::string key = "texture_size_" + std::to_string(level);
		const std::vector<std::string> tokens = SplitCommas(ini.String("", key, ""));
		// A level without its sizes would make textures and a render target of no texels: what
		// is missing gets the smallest legal value.
		if (tokens.size() < 3)
			Log::Warning("configs/GasGiants.ini: \"{}\" needs three values (cpu,gpu,octaves), has {}; the missing ones are {}, {} and {}",
				key, tokens.size(), kMinTextureSize, kMinTextureSize, kMinOctaves);
		auto edge = [&](size_t i) {
			return i < tokens.size() ? CeilPowerOfTwo(std::clamp(LeadingNumber(tokens[i]), kMinTextureSize, kMaxTextureSize)) : kMinTextureSize;
		};
		s_textureSizeCPU[level] = edge(0);
		s_textureSizeGPU[level] = edge(1);
		s_noiseOctaves[level] = tokens.size() > 2 ? std::clamp(LeadingNumber(tokens[2]), kMinOctaves, kMaxOctaves) : kMinOctaves;
	}

	s_initialCPUDelayTime = ClampedDelay(ini, "cpu_delay_time", 60.0f);
	s_initialGPUDelayTime = ClampedDelay(ini, "gpu_delay_time", 5.0f);
}

int GasGiant::GetDetailLevel()
{
	return std::clamp(int(DetailSettings::Process().planets), 0, kNumDetailLevels - 1);
}

int GasGiant::GasGiantTypeOf(const char *name)
{
	if (!name)
		return Jupiter;
	static const char *const kNames[] = { "GGSaturn", "GGSaturn2", "GGNeptune", "GGNeptune2", "GGUranus" };
	for (int i = 0; i < 5; ++i)
		if (std::strcmp(name, kNames[i]) == 0)
			return i + 1;
	return Jupiter;
}

// ---- class hooks

void GasGiant::Init(Graphics::Renderer *renderer)
{
	s_renderer = renderer;
	IniConfig ini;
	ini.Read(FileSystem::gameDataFiles, "configs/GasGiants.ini");
	ApplySettings(ini);

	if (!s_patchContext) {
		s_patchContext.Reset(new GasPatchContext(s_renderer, GasPatchContext::kEdgeLen));
		s_patchContext->Refresh();
	}
	const int e = s_textureSizeGPU[GetDetailLevel()];
	CreateRenderTarget(uint16_t(e), uint16_t(e));
}

void GasGiant::Uninit()
{
	s_patchContext.Reset();
	// The target holds the last cube texture drawn into; it goes while its renderer still lives.
	delete s_renderTarget;
	s_renderTarget = nullptr;
	s_renderer = nullptr;
}

void GasGiant::UpdateAllGasGiants()
{
	// Index loop: an update may not add or remove gas giants, but stays safe if one does.
	for (size_t i = 0; i < s_allGasGiants.size(); ++i)
		s_allGasGiants[i]->Update();
}

void GasGiant::OnChangeDetailLevel()
{
	s_patchContext.Reset(new GasPatchContext(s_renderer, GasPatchContext::kEdgeLen));
	s_patchContext->Refresh();
	for (GasGiant *gg : s_allGasGiants) {
		gg->Reset();
		gg->m_terrain.Reset(Terrain::InstanceTerrain(gg->m_sbody));
	}
}

void GasGiant::CreateRenderTarget(uint16_t width, uint16_t height)
{
	if (!s_renderer)
		return;
	const Graphics::RenderTargetDesc desc(width, height, 0, 0, false, 0);
	// The shader job takes the target when it runs, on this thread: the old one is no one's now.
	delete s_renderTarget;
	s_renderTarget = s_renderer->CreateRenderTarget(desc);
}

void GasGiant::SetRenderTargetCubemap(int face, Graphics::Texture *texture)
{
	if (s_renderTarget)
		s_renderTarget->SetCubeFaceTexture(uint32_t(face), texture);
}

// A result goes to the gas giant of that body that is waiting for it: two spheres of one body
// (an old game's and a new one's) must not take each other's faces, or the one that asked would
// stay pending and never generate again.
bool GasGiant::OnAddTextureFaceResult(const SystemPath &path, std::unique_ptr<GasGiantJobs::STextureFaceResult> result)
{
	const int face = result ? result->face : -1;
	if (face < 0 || face >= kNumPatches)
		return false;
	for (GasGiant *gg : s_allGasGiants) {
		if (gg->m_hasJobRequest[face] && gg->m_sbody->GetPath() == path) {
			gg->AddTextureFaceResult(std::move(result));
			return true;
		}
	}
	return false; // the result (texels and record) goes with the unique pointer
}

bool GasGiant::OnAddGPUGenResult(const SystemPath &path, std::unique_ptr<GasGiantJobs::SGPUGenResult> result)
{
	for (GasGiant *gg : s_allGasGiants) {
		if (gg->m_hasGpuJobRequest && gg->m_sbody->GetPath() == path) {
			gg->AddGPUGenResult(std::move(result));
			return true;
		}
	}
	return false;
}

// ---- one gas giant

GasGiant::GasGiant(const SystemBody *body, RefCountedPtr<Terrain> terrain) :
	BaseSphere(body, std::move(terrain)),
	m_timeDelay(s_initialCPUDelayTime)
{
	s_allGasGiants.push_back(this);
	if (UseGPUJobs()) {
		const double g = s_initialGPUDelayTime;
		m_timeDelay = float(g + 0.5 * g * GetBodyRandom());
	}
}

GasGiant::~GasGiant()
{
	auto it = std::find(s_allGasGiants.begin(), s_allGasGiants.end(), this);
	if (it != s_allGasGiants.end())
		s_allGasGiants.erase(it);
	m_gpuJob = JobHandle();
	for (JobHandle &job : m_job)
		job = JobHandle();
	for (auto &buffer : m_jobColorBuffers)
		buffer.reset();
	m_surfaceTextureSmall.Reset();
	m_surfaceTexture.Reset();
	m_builtTexture.Reset();
	for (auto &patch : m_patches)
		patch.reset();
}

double GasGiant::GetBodyRandom() const
{
	Random rand(uint32_t(m_sbody->seed + kSeedOffset));
	return rand.Double();
}

float GasGiant::GetHueAdjust() const
{
	const SystemBody *parent = m_sbody->GetParent();
	if (parent && parent->name == "Sol")
		return 0.0f;
	return float((2.0 * GetBodyRandom() - 1.0) * 0.9);
}

void GasGiant::Update()
{
	if (m_timeDelay <= 0.0f)
		return;
	const float step = float(double(GetTimeAccelRate()) * (-1.0 / 60.0));
	m_timeDelay += step;
	if (m_timeDelay <= 0.0001f && !m_surfaceTexture && !m_patches[0])
		BuildFirstPatches();
}

void GasGiant::MakeFirstPatches()
{
	if (!s_patchContext) {
		s_patchContext.Reset(new GasPatchContext(s_renderer, GasPatchContext::kEdgeLen));
		s_patchContext->Refresh();
	}
	for (int i = 0; i < kNumPatches; ++i) {
		const int *c = kPatchCorners[i];
		m_patches[i] = std::make_unique<GasPatch>(s_renderer, s_patchContext, this, s_cubeCorners[c[0]], s_cubeCorners[c[1]],
			s_cubeCorners[c[2]], s_cubeCorners[c[3]]);
	}
}

void GasGiant::BuildFirstPatches()
{
	MakeFirstPatches();
	GenerateTexture();
}

Graphics::Texture *GasGiant::CreateCubeTexture(int edge, bool mipmaps)
{
	const Graphics::TextureDescriptor desc(Graphics::RGBA_8888, vector3f(float(edge), float(edge), 0.0f), vector2f(1.0f, 1.0f),
		Graphics::LINEAR_CLAMP, mipmaps, false, false, 0, Graphics::TEXTURE_CUBE_MAP);
	return s_renderer->CreateTexture(desc);
}

void GasGiant::GenerateTexture()
{
	if (m_hasGpuJobRequest)
		return;
	for (bool pending : m_hasJobRequest)
		if (pending)
			return;
	if (!s_renderer)
		return;

	const bool useGPU = UseGPUJobs();
	const int level = GetDetailLevel();

	// The small texture, at once, so the planet can be drawn straight away.
	{
		const int n = s_textureSizeSmall;
		m_surfaceTextureSmall.Reset(CreateCubeTexture(n, false));
		std::unique_ptr<uint8_t[]> faces[kNumPatches];
		for (int i = 0; i < kNumPatches; ++i) {
			faces[i].reset(new uint8_t[size_t(n) * size_t(n) * 4]);
			GasGiantJobs::FillFace(*m_terrain, GasGiantJobs::s_patchFaces[i], n, faces[i].get());
		}
		const Graphics::TextureCubeData data { faces[0].get(), faces[1].get(), faces[2].get(), faces[3].get(), faces[4].get(), faces[5].get() };
		m_surfaceTextureSmall->Update(data, vector2f(float(n), float(n)), Graphics::RGBA_8888, 0);
	}

	if (!useGPU) {
		JobQueue *queue = SphereServices::Get().jobQueue;
		if (!queue)
			return; // no background queue: the small texture is all there is
		const int edge = s_textureSizeCPU[level];
		for (int i = 0; i < kNumPatches; ++i) {
			m_hasJobRequest[i] = true;
			auto request = std::make_unique<GasGiantJobs::STextureFaceRequest>(GasGiantJobs::s_patchFaces[i], m_sbody->GetPath(), i, edge, m_terrain);
			m_job[i] = queue->Order(new GasGiantJobs::SingleTextureFaceJob(std::move(request)));
		}
		return;
	}

	JobQueue *syncQueue = SphereServices::Get().syncJobQueue;
	if (!syncQueue)
		return;
	const int e = s_textureSizeGPU[level];
	m_builtTexture.Reset(CreateCubeTexture(e, true));

	const char *name = m_terrain->GetColorFractalName();
	Log::LogPrintf(Log::Severity::Info, "Color Fractal name: %s\n", name ? name : "");
	const int type = GasGiantTypeOf(name);
	int octaves = s_noiseOctaves[level];
	if (ConfigInt("AMD_MESA_HACKS") != 0)
		octaves = std::min(octaves, kMaxOctavesMesaHack);

	auto quad = std::make_unique<GasGiantJobs::GenFaceQuad>(s_renderer, vector2f(float(e), float(e)), int32_t(type | (octaves << 16)));
	auto request = std::make_unique<GasGiantJobs::SGPUGenRequest>(m_sbody->GetPath(), e, m_terrain, GetHueAdjust(), std::move(quad), m_builtTexture);
	m_gpuJob = syncQueue->Order(new GasGiantJobs::SingleGPUGenJob(std::move(request)));
	m_hasGpuJobRequest = true;
}

void GasGiant::AddTextureFaceResult(std::unique_ptr<GasGiantJobs::STextureFaceResult> result)
{
	const int face = result->face;
	const int n = result->edge;
	m_jobColorBuffers[face] = std::move(result->texels);
	m_hasJobRequest[face] = false;
	result.reset();

	for (bool pending : m_hasJobRequest)
		if (pending)
			return;
	// A face missing here was not asked for in this generation: no texture from part of one.
	for (const auto &buffer : m_jobColorBuffers)
		if (!buffer)
			return;

	m_surfaceTexture.Reset(CreateCubeTexture(n, true));
	const Graphics::TextureCubeData data { m_jobColorBuffers[0].get(), m_jobColorBuffers[1].get(), m_jobColorBuffers[2].get(),
		m_jobColorBuffers[3].get(), m_jobColorBuffers[4].get(), m_jobColorBuffers[5].get() };
	m_surfaceTexture->Update(data, vector2f(float(n), float(n)), Graphics::RGBA_8888, 0);
	for (auto &buffer : m_jobColorBuffers)
		buffer.reset();

	if (m_surfaceMaterial) {
		m_surfaceMaterial->SetTexture(kTexture0Name, m_surfaceTexture.Get());
		m_surfaceTextureSmall.Reset();
	}
}

void GasGiant::AddGPUGenResult(std::unique_ptr<GasGiantJobs::SGPUGenResult> result)
{
	m_hasGpuJobRequest = false;
	result.reset();
	if (!m_builtTexture)
		return;
	m_surfaceTexture = m_builtTexture;
	m_builtTexture.Reset();
	m_surfaceTexture->BuildMipmaps(1);
	if (m_surfaceMaterial) {
		m_surfaceMaterial->SetTexture(kTexture0Name, m_surfaceTexture.Get());
		m_surfaceTextureSmall.Reset();
	}
}

void GasGiant::Reset()
{
	for (int i = 0; i < kNumPatches; ++i) {
		// Cancelled through the handle: the job's result never arrives, so no texture is made
		// from this generation's faces once the next one has started.
		if (m_hasJobRequest[i])
			m_job[i].Cancel();
		m_hasJobRequest[i] = false;
		m_jobColorBuffers[i].reset();
	}
	for (auto &patch : m_patches)
		patch.reset();
	m_surfaceTextureSmall.Reset();
	m_surfaceTexture.Reset();
	m_surfaceMaterial.Reset();
}

void GasGiant::Render(Graphics::Renderer *renderer, const matrix4x4d &modelView, vector3d campos, float radius, const std::vector<CameraShadow> &shadows)
{
	// Drawn before the class was started with a renderer: this one serves for the buffers.
	if (!s_renderer)
		s_renderer = renderer;
	// Also builds patches that are missing while a texture is there (a shader result that came
	// after a Reset): absent patches are never drawn.
	if (!m_patches[0]) {
		if (!m_surfaceTexture)
			BuildFirstPatches();
		else
			MakeFirstPatches();
	}

	const matrix4x4d trans = modelView * matrix4x4d::Translation(-campos);
	renderer->SetTransform(matrix4x4f(trans));
	const matrix4x4d mv(renderer->GetTransform());
	const matrix4x4d proj(renderer->GetProjection());
	const Graphics::Frustum frustum(proj * mv);

	if (!m_surfaceMaterial)
		SetUpMaterials(renderer);

	UpdateMaterialParameters(trans, shadows, m_atmosphereParameters, radius);

	if (m_atmosphereMaterial && m_atmosphereParameters.atmosDensity > 0.0f)
		DrawAtmosphere(renderer, trans, campos, m_atmosphereParameters.atmosRadius * 1.01, m_atmosphereMaterial.Get());

	const Color oldAmbient = renderer->GetAmbientColor();
	const double grey = 0.1 / campos.LengthSqr() * 255.0;
	// Truncated, low eight bits; a camera at the centre (or a value no integer holds) gives 0.
	const uint8_t g = (grey >= 0.0 && grey < 2147483648.0) ? uint8_t(uint32_t(int32_t(grey)) & 0xFF) : 0;
	renderer->SetAmbientColor(Color(g, g, g, 255));

	renderer->SetTransform(matrix4x4f(modelView));
	for (auto &patch : m_patches)
		patch->Render(renderer, campos, modelView, frustum);

	renderer->SetAmbientColor(oldAmbient);
	renderer->GetStats().AddToStatCount(Graphics::Stats::STAT_GASGIANTS, 1);
}

void GasGiant::SetUpMaterials(Graphics::Renderer *renderer)
{
	m_atmosphereParameters = m_sbody->CalcAtmosphereParams();

	Graphics::MaterialDescriptor surfaceDesc;
	surfaceDesc.lighting = true;
	surfaceDesc.textures = 1;
	surfaceDesc.quality = Graphics::HAS_ATMOSPHERE | Graphics::HAS_ECLIPSES;
	Graphics::RenderStateDesc surfaceState;
	surfaceState.blendMode = Graphics::BlendMode::SOLID;
	surfaceState.cullMode = Graphics::CullMode::BACK;
	surfaceState.primitiveType = Graphics::PrimitiveType::TRIANGLES;
	surfaceState.depthTest = true;
	surfaceState.depthWrite = true;
	surfaceState.scissorTest = false;
	const Graphics::VertexFormatDesc patchFormat = Graphics::VertexFormatDesc::FromAttribSet(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::NORMAL);
	m_surfaceMaterial.Reset(renderer->CreateMaterial("gassphere_base", surfaceDesc, surfaceState, patchFormat));
	m_surfaceMaterial->SetTexture(kTexture0Name, m_surfaceTexture ? m_surfaceTexture.Get() : m_surfaceTextureSmall.Get());

	// The sky is drawn on the shared atmosphere mesh: without it (no start-up with a renderer)
	// there is no sky.
	if (!s_atmosphereMesh)
		return;
	const int scattering = ConfigInt("RealisticScattering");
	const char *shader = scattering == 1 ? "rayleigh_fast" : scattering == 2 ? "rayleigh_accurate"
																			 : "geosphere_sky";
	Graphics::MaterialDescriptor skyDesc;
	skyDesc.lighting = true;
	skyDesc.quality = Graphics::HAS_ECLIPSES;
	Graphics::RenderStateDesc skyState;
	skyState.blendMode = Graphics::BlendMode::ALPHA_ONE;
	skyState.cullMode = Graphics::CullMode::NONE;
	skyState.primitiveType = Graphics::PrimitiveType::TRIANGLES;
	skyState.depthTest = true;
	skyState.depthWrite = false;
	skyState.scissorTest = false;
	m_atmosphereMaterial.Reset(renderer->CreateMaterial(shader, skyDesc, skyState, s_atmosphereMesh->GetVertexFormatDesc()));
}
