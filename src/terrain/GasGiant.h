#pragma once
// A gas giant: six fixed patches (GasPatch) over the unit sphere, coloured entirely by one cube
// texture made from the body's colour fractal. A small texture is computed at once so the planet
// can be drawn straight away; the full-size one follows from six worker-thread face jobs or from
// one job on the main-thread queue that renders the faces with a shader ("EnableGPUJobs" = 1).
// A gas giant that is drawn starts at its first draw; one that is not waits out a delay of game
// time first. Job results find their gas giant again by body path in the list of live gas
// giants. Class settings come from "configs/GasGiants.ini". Main thread only.

#include "core/JobHandle.h"
#include "core/Seam.h"
#include "galaxy/SystemPath.h"
#include "terrain/BaseSphere.h"
#include "terrain/GasGiantCorners.h"
#include "terrain/Terrain.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class GasPatch;
class GasPatchContext;
class IniConfig;

namespace Graphics {
	class RenderTarget;
	class Texture;
} // namespace Graphics

namespace GasGiantJobs {
	struct STextureFaceResult;
	struct SGPUGenResult;
} // namespace GasGiantJobs

class GasGiant : public BaseSphere {
public:
	static constexpr int kNumPatches = 6;
	static constexpr int kNumDetailLevels = 5;
	// The smallest legal values a detail level falls back to when its settings are missing.
	static constexpr int kMinTextureSize = 64;
	static constexpr int kMaxTextureSize = 4096;
	static constexpr int kMinOctaves = 1;
	static constexpr int kMaxOctaves = 16;
	static constexpr int kMaxOctavesMesaHack = 5;

	// p1 .. p8.
	static constexpr const vector3d *s_cubeCorners = kCubeCorners;
	// The six patches as indices into s_cubeCorners, in the order BuildFirstPatches makes them.
	static constexpr int kPatchCorners[kNumPatches][4] = {
		{ 0, 1, 2, 3 }, // p1 p2 p3 p4
		{ 3, 2, 6, 7 }, // p4 p3 p7 p8
		{ 0, 3, 7, 4 }, // p1 p4 p8 p5
		{ 1, 0, 4, 5 }, // p2 p1 p5 p6
		{ 2, 1, 5, 6 }, // p3 p2 p6 p7
		{ 7, 6, 5, 4 }, // p8 p7 p6 p5
	};

	// The ramp kinds of the shader road, by colour fractal name.
	enum GasGiantType : int32_t {
		Jupiter = 0,
		Saturn = 1,
		Saturn2 = 2,
		Neptune = 3,
		Neptune2 = 4,
		Uranus = 5,
	};

	explicit GasGiant(const SystemBody *body, RefCountedPtr<Terrain> terrain = RefCountedPtr<Terrain>());
	~GasGiant() override;

	void Update() override;
	void Render(Graphics::Renderer *renderer, const matrix4x4d &modelView, vector3d campos, float radius, const std::vector<CameraShadow> &shadows) override;
	double GetHeight(const vector3d &p) const override { return 0.0; }
	double GetMaxFeatureHeight() const override { return 0.0; }
	// Throws away the patches, textures and materials; pending face jobs are cancelled, so no
	// texture is ever made from an earlier generation's faces. A pending shader job is left to
	// deliver (and blocks new generation until it has).
	void Reset() override;
	void SetUpMaterials(Graphics::Renderer *renderer) override;

	void BuildFirstPatches();
	void GenerateTexture();
	void AddTextureFaceResult(std::unique_ptr<GasGiantJobs::STextureFaceResult> result);
	void AddGPUGenResult(std::unique_ptr<GasGiantJobs::SGPUGenResult> result);

	// ---- class-wide

	// Reads "configs/GasGiants.ini" from the game data, makes the shared patch grid and the
	// render target of the shader road. The renderer is kept for every gas giant's buffers.
	static void Init(Graphics::Renderer *renderer);
	// Releases the patch grid and the render target: call it before the renderer goes.
	static void Uninit();
	static void UpdateAllGasGiants();
	// A new patch grid; every gas giant starts again from no texture with a new terrain.
	static void OnChangeDetailLevel();
	static void CreateRenderTarget(uint16_t width, uint16_t height);
	static void SetRenderTargetCubemap(int face, Graphics::Texture *texture);
	static Graphics::RenderTarget *GetRenderTarget() { return s_renderTarget; }

	// Hand-over from the finished jobs: the first live gas giant of that body path waiting for
	// the result takes it (true); with none the result is freed (false).
	static bool OnAddTextureFaceResult(const SystemPath &path, std::unique_ptr<GasGiantJobs::STextureFaceResult> result);
	static bool OnAddGPUGenResult(const SystemPath &path, std::unique_ptr<GasGiantJobs::SGPUGenResult> result);

	// Applies the settings of a "GasGiants.ini" (keys at top level) with their clamps; a detail
	// level whose "texture_size_N" is missing or short gets the smallest legal values for what
	// it lacks, and a warning naming the key.
	static void ApplySettings(const IniConfig &ini);
	// Back to the values before any settings were read.
	static void ResetSettings();

	// The running game's time-acceleration rate (0 paused, 1, 10, ... 100000 in hyperspace), which
	// runs down the delay of gas giants not drawn yet. The game fills the seam at start-up; empty,
	// time runs at rate 1.
	static Seam<float()> timeAccelRate;
	static float GetTimeAccelRate() { return timeAccelRate.Or(1.0f); }

	// The planet detail level used to index the tables, within 0 .. 4.
	static int GetDetailLevel();
	// The GasGiantType of a colour fractal name.
	static int GasGiantTypeOf(const char *colorFractalName);

	static int GetTextureSizeSmall() { return s_textureSizeSmall; }
	static int GetTextureSizeCPU(int level) { return s_textureSizeCPU[level]; }
	static int GetTextureSizeGPU(int level) { return s_textureSizeGPU[level]; }
	static int GetNoiseOctaves(int level) { return s_noiseOctaves[level]; }
	static float GetInitialCPUDelayTime() { return s_initialCPUDelayTime; }
	static float GetInitialGPUDelayTime() { return s_initialGPUDelayTime; }
	static const std::vector<GasGiant *> &GetAllGasGiants() { return s_allGasGiants; }
	static const RefCountedPtr<GasPatchContext> &GetPatchContext() { return s_patchContext; }

	// ---- state, for inspection

	GasPatch *GetPatch(int i) const { return m_patches[i].get(); }
	Graphics::Texture *GetSurfaceTextureSmall() const { return m_surfaceTextureSmall.Get(); }
	Graphics::Texture *GetSurfaceTexture() const { return m_surfaceTexture.Get(); }
	Graphics::Texture *GetBuiltTexture() const { return m_builtTexture.Get(); }
	bool HasJobRequest(int face) const { return m_hasJobRequest[face]; }
	bool HasGpuJobRequest() const { return m_hasGpuJobRequest; }
	const JobHandle &GetFaceJob(int face) const { return m_job[face]; }
	float GetTimeDelay() const { return m_timeDelay; }
	// The random value of the body that spreads its delay and turns its ramp's hue, in [0, 1).
	double GetBodyRandom() const;
	float GetHueAdjust() const;

private:
	void MakeFirstPatches();
	static Graphics::Texture *CreateCubeTexture(int edge, bool mipmaps);

	std::array<std::unique_ptr<GasPatch>, kNumPatches> m_patches;
	RefCountedPtr<Graphics::Texture> m_surfaceTextureSmall;
	RefCountedPtr<Graphics::Texture> m_surfaceTexture;
	RefCountedPtr<Graphics::Texture> m_builtTexture;
	std::array<std::unique_ptr<uint8_t[]>, kNumPatches> m_jobColorBuffers;
	std::array<JobHandle, kNumPatches> m_job;
	bool m_hasJobRequest[kNumPatches] = { false, false, false, false, false, false };
	JobHandle m_gpuJob;
	bool m_hasGpuJobRequest = false;
	float m_timeDelay;

	static std::vector<GasGiant *> s_allGasGiants;
	static RefCountedPtr<GasPatchContext> s_patchContext;
	static Graphics::RenderTarget *s_renderTarget;
	static Graphics::Renderer *s_renderer;
	static int s_textureSizeSmall;
	static int s_textureSizeCPU[kNumDetailLevels];
	static int s_textureSizeGPU[kNumDetailLevels];
	static int s_noiseOctaves[kNumDetailLevels];
	static float s_initialCPUDelayTime;
	static float s_initialGPUDelayTime;
};
