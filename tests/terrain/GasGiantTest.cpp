// Gas giants without a display: the settings and their clamps, the patches and their shared
// grid, both texture roads run through synchronous queues over a recording renderer, and the
// delay before a gas giant that is not drawn makes its texture.

#include "GasGiantTestSupport.h"
#include "core/TaskGraph.h"
#include "core/TaskGraphJobQueueImpl.h"
#include "core/Lookup3.h"
#include "graphics/IndexBuffer.h"
#include "graphics/MeshObject.h"
#include "graphics/VertexBuffer.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

using namespace GasGiantTest;

namespace {
	constexpr double kC = 0.5773502691896258;

	// An ini snippet with the values the getters must return once it is applied. The full texture
	// sizes and octaves are compared at level 2 alone.
	struct SettingsCase {
		const char *ini;
		int small; // texture_size_small
		int cpu2, gpu2, octaves2; // detail level 2
		float cpuDelay, gpuDelay;
		int warnings; // lines naming a texture-size key
	};

	// Gives all five levels a complete line, so that no level outside the case can cause a
	// missing-value warning.
	std::string AllLevels(const std::string &level2)
	{
		return "texture_size_0=64,64,1\ntexture_size_1=64,64,1\ntexture_size_2=" + level2 +
			"\ntexture_size_3=64,64,1\ntexture_size_4=64,64,1\n";
	}

	vector3d Corner(int i) { return GasGiant::s_cubeCorners[i]; }

	// The default tolerance suits values computed in double; callers pass 1e-6 for vertex data
	// stored as float.
	bool Near(const vector3d &a, const vector3d &b, double eps = 1e-9) { return (a - b).Length() < eps; }
} // namespace

// Applies each row to fresh settings and compares every getter. Sizes go up to the next power of
// two and stay within limits: a small size of 20 becomes 32, 3 becomes 16 and 100 becomes 64,
// while a CPU size of 5000 ends at 4096. Octaves stay between 1 and 16, so 0 gives 1 and 20 gives
// 16.
TEST(GasGiant, SettingsAreClampedAndRoundedUpToPowersOfTwo)
{
	const SettingsCase cases[] = {
		{ "texture_size_small=20\n", 32, 64, 64, 1, 60.0f, 5.0f, 0 },
		{ "texture_size_small=3\n", 16, 64, 64, 1, 60.0f, 5.0f, 0 },
		{ "texture_size_small=100\n", 64, 64, 64, 1, 60.0f, 5.0f, 0 },
		{ "", 16, 64, 64, 1, 60.0f, 5.0f, 0 },
		{ "texture_size_2=1000,100,20\n", 16, 1024, 128, 16, 60.0f, 5.0f, 0 },
		{ "texture_size_2=5000 ,4096,0\n", 16, 4096, 4096, 1, 60.0f, 5.0f, 0 },
		{ "texture_size_2= 300abc,,,7,99\n", 16, 512, 64, 99 > 16 ? 16 : 99, 60.0f, 5.0f, 0 },
		{ "texture_size_2=99999999999999999999999,x,3\n", 16, 4096, 64, 3, 60.0f, 5.0f, 0 },
		// Short or missing: what is missing gets the smallest legal value, with a warning.
		{ "texture_size_2=,,512\n", 16, 512, 64, 1, 60.0f, 5.0f, 1 },
		{ "texture_size_2=256,512\n", 16, 256, 512, 1, 60.0f, 5.0f, 1 },
		{ "cpu_delay_time=500\ngpu_delay_time=-3\n", 16, 64, 64, 1, 120.0f, 0.0f, 0 },
		{ "cpu_delay_time=nan\ngpu_delay_time=7.5\n", 16, 64, 64, 1, 60.0f, 7.5f, 0 },
	};
	for (const SettingsCase &c : cases) {
		std::string text = c.ini;
		// The level-2 cases bring their own line; every other level is complete.
		if (text.find("texture_size_2") == std::string::npos)
			text += AllLevels("64,64,1");
		else
			text += "texture_size_0=64,64,1\ntexture_size_1=64,64,1\ntexture_size_3=64,64,1\ntexture_size_4=64,64,1\n";
		IniConfig ini;
		ini.ReadFromText(text);
		// The settings belong to the class and outlive a row, so each row starts from a reset, and
		// the one after the loop keeps these values out of later tests.
		GasGiant::ResetSettings();
		// Created after the reset and anew for each row, so only messages from this ApplySettings
		// call are counted.
		TestSupport::LogCapture log;
		GasGiant::ApplySettings(ini);
		EXPECT_EQ(GasGiant::GetTextureSizeSmall(), c.small) << c.ini;
		EXPECT_EQ(GasGiant::GetTextureSizeCPU(2), c.cpu2) << c.ini;
		EXPECT_EQ(GasGiant::GetTextureSizeGPU(2), c.gpu2) << c.ini;
		EXPECT_EQ(GasGiant::GetNoiseOctaves(2), c.octaves2) << c.ini;
		EXPECT_EQ(GasGiant::GetInitialCPUDelayTime(), c.cpuDelay) << c.ini;
		EXPECT_EQ(GasGiant::GetInitialGPUDelayTime(), c.gpuDelay) << c.ini;
		EXPECT_EQ(log.Count("\"texture_size_2\""), c.warnings) << c.ini;
	}
	GasGiant::ResetSettings();
}

// Only level 0 has a line. Every other level must fall back to 64, 64 and 1, with exactly one
// warning naming its own key.
TEST(GasGiant, AMissingLevelGetsTheSmallestLegalSizesNeverZero)
{
	IniConfig ini;
	ini.ReadFromText("texture_size_0=128,256,3\n");
	TestSupport::LogCapture log;
	GasGiant::ApplySettings(ini);
	EXPECT_EQ(GasGiant::GetTextureSizeCPU(0), 128);
	for (int level = 1; level < GasGiant::kNumDetailLevels; ++level) {
		EXPECT_EQ(GasGiant::GetTextureSizeCPU(level), 64) << level;
		EXPECT_EQ(GasGiant::GetTextureSizeGPU(level), 64) << level;
		EXPECT_EQ(GasGiant::GetNoiseOctaves(level), 1) << level;
		EXPECT_EQ(log.Count("\"texture_size_" + std::to_string(level) + "\""), 1) << level;
	}
	EXPECT_EQ(log.Count("\"texture_size_0\""), 0);
	GasGiant::ResetSettings();
}

// Checks the real file from the source tree: no logged line may mention a texture-size key, and
// sizes may stay equal but not shrink from one detail level to the next.
TEST(GasGiant, TheShippedSettingsCoverEveryLevel)
{
	IniConfig ini;
	std::FILE *f = std::fopen(KX_SOURCE_DIR "/data/configs/GasGiants.ini", "rb");
	ASSERT_NE(f, nullptr);
	std::string text;
	char buf[4096];
	for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
		text.append(buf, n);
	std::fclose(f);
	ini.ReadFromText(text);
	TestSupport::LogCapture log;
	GasGiant::ApplySettings(ini);
	EXPECT_EQ(log.Count("texture_size_"), 0);
	for (int level = 1; level < GasGiant::kNumDetailLevels; ++level) {
		EXPECT_GE(GasGiant::GetTextureSizeCPU(level), GasGiant::GetTextureSizeCPU(level - 1));
		EXPECT_GE(GasGiant::GetTextureSizeGPU(level), GasGiant::GetTextureSizeGPU(level - 1));
	}
	GasGiant::ResetSettings();
}

// Unknown, empty and null names share type 0 with GGJupiter. GGUranus2 is among them to show that
// a known name followed by more text does not count as a match.
TEST(GasGiant, TypesByColourFractalName)
{
	const struct {
		const char *name;
		int type;
	} cases[] = { { "GGJupiter", 0 }, { "GGSaturn", 1 }, { "GGSaturn2", 2 }, { "GGNeptune", 3 }, { "GGNeptune2", 4 },
		{ "GGUranus", 5 }, { "GGUranus2", 0 }, { "", 0 }, { nullptr, 0 } };
	for (const auto &c : cases)
		EXPECT_EQ(GasGiant::GasGiantTypeOf(c.name), c.type) << (c.name ? c.name : "(null)");
}

// ---- patches

TEST(GasPatchContext, GridOfTwoTrianglesPerSquareKeptByTheOptimiser)
{
	// 127 vertices a side make 126 squares a side, so there are 126 * 126 * 2 triangles, or 95256
	// indices.
	const std::vector<uint32_t> grid = GasPatchContext::MakeGridIndices(127);
	ASSERT_EQ(grid.size(), 95256u);
	// The first square has vertices 0 and 1 in the first row and 127 and 128 in the second; its
	// two triangles share the diagonal from 1 to 127.
	EXPECT_EQ(std::vector<uint32_t>(grid.begin(), grid.begin() + 6), (std::vector<uint32_t> { 0, 1, 127, 1, 128, 127 }));

	GasGiantTest::Renderer renderer;
	GasPatchContext ctx(&renderer);
	ctx.Refresh();
	EXPECT_DOUBLE_EQ(ctx.GetFrac(), 1.0 / 126.0);
	EXPECT_EQ(ctx.indices, nullptr); // freed once the buffer is filled
	Graphics::IndexBuffer *ib = ctx.GetIndexBuffer();
	ASSERT_NE(ib, nullptr);
	ASSERT_EQ(ib->GetSize(), 95256u);
	const uint32_t *optimised = ib->Map(Graphics::BufferMapMode::READ);
	// The same multiset of triangles, each kept with its winding (rotated to its smallest index).
	auto triangles = [](const uint32_t *idx, size_t count) {
		std::vector<std::array<uint32_t, 3>> t;
		for (size_t i = 0; i < count; i += 3) {
			std::array<uint32_t, 3> tri { idx[i], idx[i + 1], idx[i + 2] };
			// Rotating keeps the winding visible: (5, 2, 9) becomes (2, 9, 5), while the flipped
			// triangle (5, 9, 2) becomes (2, 5, 9) and would not compare equal.
			std::rotate(tri.begin(), std::min_element(tri.begin(), tri.end()), tri.end());
			t.push_back(tri);
		}
		std::sort(t.begin(), t.end());
		return t;
	};
	// The order has to differ; otherwise the comparison below would also hold for an optimiser
	// that did nothing.
	EXPECT_NE(std::vector<uint32_t>(optimised, optimised + grid.size()), grid); // reordered
	EXPECT_EQ(triangles(optimised, grid.size()), triangles(grid.data(), grid.size()));
	ib->Unmap();
}

TEST(GasPatch, FirstPatchGeometryAndClipSphere)
{
	GasGiantTest::Renderer renderer;
	RefCountedPtr<GasPatchContext> ctx(new GasPatchContext(&renderer));
	ctx->Refresh();
	const int *c = GasGiant::kPatchCorners[0];
	GasPatch patch(&renderer, ctx, nullptr, Corner(c[0]), Corner(c[1]), Corner(c[2]), Corner(c[3]));
	EXPECT_TRUE(Near(patch.GetClipCentroid(), vector3d(0.0, 0.0, 1.0)));
	// A corner has 0.57735 in each coordinate, so its distance from the centroid is sqrt(2/3 +
	// 0.42265^2) = 0.919. The corners are the farthest points of the patch, so a clip radius of 1
	// takes in all of it.
	EXPECT_NEAR((Corner(0) - vector3d(0.0, 0.0, 1.0)).Length(), 0.919, 5e-4);
	EXPECT_NEAR(patch.GetClipRadius(), 1.0, 1e-12);

	Graphics::VertexBuffer *vb = patch.GetMesh()->GetVertexBuffer();
	ASSERT_EQ(vb->GetSize(), 127u * 127u);
	const auto *v = vb->Map<GasPatch::Vertex>(Graphics::BufferMapMode::READ);
	auto normal = [&](int i) { return vector3d(v[i].nx, v[i].ny, v[i].nz); };
	auto position = [&](int i) { return vector3d(v[i].px, v[i].py, v[i].pz); };
	// Vertices are stored row by row, 127 to a row: index 126 ends the first row, 126 * 127 =
	// 16002 starts the last and 127 * 127 - 1 = 16128 ends it.
	EXPECT_TRUE(Near(normal(0), Corner(0), 1e-6)); // p1
	// Normals are directions from the sphere's centre, but positions are relative to the clip
	// centroid, which is therefore subtracted here.
	EXPECT_TRUE(Near(position(0), Corner(0) - vector3d(0.0, 0.0, 1.0), 1e-6));
	EXPECT_TRUE(Near(normal(126), Corner(1), 1e-6)); // p2, along x
	EXPECT_TRUE(Near(normal(126 * 127), Corner(3), 1e-6)); // p4, along y
	EXPECT_TRUE(Near(normal(127 * 127 - 1), Corner(2), 1e-6)); // p3
	// A stride of 97 shares no factor with the row length of 127, so the samples wander over the
	// columns instead of staying in a few.
	for (int i = 0; i < 127 * 127; i += 97)
		EXPECT_NEAR(normal(i).Length(), 1.0, 1e-6) << i;
	vb->Unmap();
	// The index buffer is the context's own, shared by its patches rather than copied into each
	// mesh.
	EXPECT_EQ(patch.GetMesh()->GetIndexBuffer(), ctx->GetIndexBuffer());
}

TEST(GasPatch, TheSixPatchesCoverTheCubeFacesOnce)
{
	// Centroids of the six patches point along the six axes, each once.
	std::vector<vector3d> seen;
	for (const auto &c : GasGiant::kPatchCorners) {
		const vector3d centroid = ((Corner(c[0]) + Corner(c[1]) + Corner(c[2]) + Corner(c[3])) * 0.25).Normalized();
		// A unit vector whose largest coordinate is 1 has 0 in the other two, so it points along
		// an axis. Six such vectors that all differ must be the six axis directions.
		EXPECT_NEAR(std::max({ std::abs(centroid.x), std::abs(centroid.y), std::abs(centroid.z) }), 1.0, 1e-12);
		for (const vector3d &s : seen)
			EXPECT_FALSE(Near(s, centroid));
		seen.push_back(centroid);
	}
}

TEST(GasPatch, DrawnPatchesAreCountedCulledOnesNot)
{
	Env env;
	auto body = MakeGasGiantBody(7);
	GasGiant gg(body.get(), MakeTerrain(*body));
	gg.BuildFirstPatches();
	// A box frustum over x in [1.5, 3.5]: only the +x patch (2) reaches into it.
	const Graphics::Frustum frustum(matrix4x4d::Translation(-2.5, 0.0, 0.0));
	// The two counters are globals that Render adds to, so they are zeroed for each patch; the
	// renderer's list of draws keeps growing and is compared with its earlier length instead.
	for (int i = 0; i < GasGiant::kNumPatches; ++i) {
		patchTriangleCount = 0;
		patchDrawCount = 0;
		const size_t draws = env.renderer.draws.size();
		gg.GetPatch(i)->Render(&env.renderer, vector3d(0.0, 0.0, 5.0), matrix4x4d::Identity(), frustum);
		const bool drawn = i == 2;
		// The grid's 95256 indices make 95256 / 3 = 31752 triangles.
		EXPECT_EQ(patchTriangleCount, drawn ? 31752 : 0) << i;
		EXPECT_EQ(patchDrawCount, drawn ? 1 : 0) << i;
		EXPECT_EQ(env.renderer.draws.size(), draws + (drawn ? 1 : 0)) << i;
	}
}

// ---- the worker-thread road

TEST(GasGiant, CpuRoadMakesSixFacesAndTheTextureOnlyWithTheSixth)
{
	Env env;
	auto body = MakeGasGiantBody(11);
	// The test keeps its own reference to the terrain, to compute the expected corner colours from
	// the same source as the jobs.
	RefCountedPtr<Terrain> terrain = MakeTerrain(*body);
	GasGiant gg(body.get(), terrain);
	gg.BuildFirstPatches();

	// The small texture at once, from the texel rule at edge 16.
	ASSERT_NE(gg.GetSurfaceTextureSmall(), nullptr);
	auto *small = static_cast<RecordingTexture *>(gg.GetSurfaceTextureSmall());
	EXPECT_EQ(small->uploads, 1);
	EXPECT_EQ(small->GetDescriptor().type, Graphics::TEXTURE_CUBE_MAP);
	EXPECT_EQ(small->GetDescriptor().dataSize.x, 16.0f);
	EXPECT_EQ(gg.GetSurfaceTexture(), nullptr);
	for (int f = 0; f < 6; ++f)
		EXPECT_TRUE(gg.HasJobRequest(f)) << f;

	// A second request while faces are pending changes nothing.
	const size_t textures = env.renderer.textures.size();
	gg.GenerateTexture();
	EXPECT_EQ(env.renderer.textures.size(), textures);
	// Still the six jobs of the first request, one for each face.
	EXPECT_EQ(env.background.GetNumQueued(), 6u);

	// Faces one at a time: the texture comes with the sixth.
	for (int f = 0; f < 6; ++f) {
		EXPECT_EQ(gg.GetSurfaceTexture(), nullptr) << f;
		// RunJobs computes one face and FinishJobs delivers it; the face's request stays open
		// until the delivery.
		env.background.RunJobs(1);
		env.background.FinishJobs();
		EXPECT_FALSE(gg.HasJobRequest(f)) << f;
	}
	ASSERT_NE(gg.GetSurfaceTexture(), nullptr);
	auto *full = static_cast<RecordingTexture *>(gg.GetSurfaceTexture());
	EXPECT_EQ(full->GetDescriptor().dataSize.x, 64.0f);
	EXPECT_TRUE(full->GetDescriptor().generateMipmaps);
	// One upload carries all six faces; they are not sent one by one as they arrive.
	ASSERT_EQ(full->uploads, 1);

	// Each face: edge 64, opaque, texel (0, 0) towards c0, (63, 0) towards c1, (0, 63) towards c3.
	const int n = 64;
	for (int f = 0; f < 6; ++f) {
		const std::vector<uint8_t> &face = full->cube[f];
		ASSERT_EQ(face.size(), size_t(n * n * 4));
		// Alpha is the fourth byte of each texel, so the walk starts at 3.
		for (size_t i = 3; i < face.size(); i += 4)
			ASSERT_EQ(face[i], 255) << f;
		const struct {
			int x, y, corner;
		} probes[] = { { 0, 0, 0 }, { n - 1, 0, 1 }, { n - 1, n - 1, 2 }, { 0, n - 1, 3 } };
		for (const auto &p : probes) {
			const vector3d c = GasGiantJobs::GetPatchFaces(f, p.corner);
			const vector3d colour = terrain->GetColor(c, 0.0, c);
			const uint8_t *t = Texel(face, n, p.x, p.y);
			// The expected value is truncated, not rounded: a component of 0.999 gives 254.745 and
			// is stored as 254.
			EXPECT_EQ(t[0], uint8_t(int(colour.x * 255.0))) << f << " corner " << p.corner;
			EXPECT_EQ(t[1], uint8_t(int(colour.y * 255.0))) << f << " corner " << p.corner;
			EXPECT_EQ(t[2], uint8_t(int(colour.z * 255.0))) << f << " corner " << p.corner;
		}
	}
	// No material yet: the small texture stays for the first draw to choose between.
	EXPECT_NE(gg.GetSurfaceTextureSmall(), nullptr);
}

TEST(GasGiant, TheFaceTableMatchesTheCubeCorners)
{
	// Face 5 holds p1 p2 p3 p4; every face's corners share one axis value, and faces i and i ^ 1
	// lie on opposite sides.
	for (int k = 0; k < 4; ++k)
		EXPECT_TRUE(Near(GasGiantJobs::GetPatchFaces(5, k), Corner(k)));
	for (int f = 0; f < 6; ++f) {
		// Corners 0 and 2 lie on a diagonal, so their midpoint is the centre of the face.
		const vector3d centre = ((GasGiantJobs::GetPatchFaces(f, 0) + GasGiantJobs::GetPatchFaces(f, 2)) * 0.5).Normalized();
		// f ^ 1 flips the lowest bit, which pairs 0 with 1, 2 with 3 and 4 with 5.
		const vector3d other = ((GasGiantJobs::GetPatchFaces(f ^ 1, 0) + GasGiantJobs::GetPatchFaces(f ^ 1, 2)) * 0.5).Normalized();
		EXPECT_TRUE(Near(centre, -other)) << f;
	}
}

// Starts with a draw and no call to BuildFirstPatches, so Render itself has to request the
// textures and make the material. The pump then delivers the six faces, and the material must
// change to the full texture without a second draw.
TEST(GasGiant, MaterialTakesTheFullTextureWhenItArrives)
{
	Env env;
	auto body = MakeGasGiantBody(12);
	GasGiant gg(body.get(), MakeTerrain(*body));
	gg.Render(&env.renderer, matrix4x4d::Identity(), vector3d(0.0, 0.0, 3.0), 7e7f, {});
	auto *surface = static_cast<SphereTest::RecordingMaterial *>(gg.GetSurfaceMaterial());
	ASSERT_NE(surface, nullptr);
	EXPECT_EQ(surface->shader, "gassphere_base");
	EXPECT_EQ(surface->GetDescriptor().quality, 3u);
	EXPECT_TRUE(surface->GetDescriptor().lighting);
	const uint64_t texture0 = SphereTest::Hash("texture0");
	EXPECT_EQ(surface->textures[texture0], gg.GetSurfaceTextureSmall());
	env.Pump();
	ASSERT_NE(gg.GetSurfaceTexture(), nullptr);
	EXPECT_EQ(surface->textures[texture0], gg.GetSurfaceTexture());
	EXPECT_EQ(gg.GetSurfaceTextureSmall(), nullptr); // released once the material has the full one
}

TEST(GasGiant, ResetCancelsPendingFacesSoNoOldFaceEndsUpInATexture)
{
	Env env;
	auto body = MakeGasGiantBody(13);
	GasGiant gg(body.get(), MakeTerrain(*body));
	gg.BuildFirstPatches();
	// Three faces are computed before the reset, none delivered.
	env.background.RunJobs(3);
	// The reset has to withdraw both kinds of job: the three computed ones waiting for delivery
	// and the three that have not run yet.
	gg.Reset();
	for (int f = 0; f < 6; ++f) {
		EXPECT_FALSE(gg.HasJobRequest(f));
		EXPECT_FALSE(gg.GetFaceJob(f).HasJob());
	}
	EXPECT_EQ(gg.GetPatch(0), nullptr);
	EXPECT_EQ(gg.GetSurfaceTextureSmall(), nullptr);
	// Any job that survived the reset would be delivered here.
	env.Pump();
	EXPECT_EQ(gg.GetSurfaceTexture(), nullptr);

	// The next generation completes from its own six faces only.
	gg.BuildFirstPatches();
	// Five faces must not be enough. If a face from before the reset had been counted, the texture
	// would already be complete after this loop.
	for (int f = 0; f < 5; ++f) {
		env.background.RunJobs(1);
		env.background.FinishJobs();
	}
	EXPECT_EQ(gg.GetSurfaceTexture(), nullptr);
	env.Pump();
	EXPECT_NE(gg.GetSurfaceTexture(), nullptr);
}

// OnAddTextureFaceResult returns false when nobody takes the result. Three cases are tried: no gas
// giant at all, one destroyed with its jobs outstanding, and one that belongs to another body.
TEST(GasGiant, AResultForAGasGiantThatIsGoneIsFreed)
{
	Env env;
	auto body = MakeGasGiantBody(14);
	auto result = std::make_unique<GasGiantJobs::STextureFaceResult>();
	result->face = 2;
	result->edge = 64;
	// Four bytes a texel, to agree with the edge of 64 set above.
	result->texels.reset(new uint8_t[64 * 64 * 4]);
	EXPECT_FALSE(GasGiant::OnAddTextureFaceResult(body->GetPath(), std::move(result)));

	// A gas giant destroyed with its jobs queued: they are cancelled with it, nothing arrives.
	{
		GasGiant gg(body.get(), MakeTerrain(*body));
		gg.BuildFirstPatches();
		// All six faces are computed but not delivered when the gas giant is destroyed at the end
		// of this block.
		env.background.RunJobs(6);
	}
	EXPECT_EQ(env.background.GetNumFinished(), 0u);
	EXPECT_EQ(env.background.FinishJobs(), 0u);

	// A gas giant of another body at the same moment takes nothing of it.
	auto other = MakeGasGiantBody(15, 4);
	GasGiant gg(other.get(), MakeTerrain(*other));
	auto stray = std::make_unique<GasGiantJobs::STextureFaceResult>();
	stray->face = 0;
	stray->edge = 64;
	stray->texels.reset(new uint8_t[64 * 64 * 4]);
	EXPECT_FALSE(GasGiant::OnAddTextureFaceResult(body->GetPath(), std::move(stray)));
	EXPECT_FALSE(gg.HasJobRequest(0));
}

TEST(GasGiant, ResultsGoToTheSphereOfTheBodyThatAskedForThem)
{
	// Two spheres of one body live side by side while a game replaces another; the second asks.
	for (const bool gpu : { false, true }) {
		SCOPED_TRACE(gpu ? "shader road" : "worker road");
		Env env(Env::DefaultIni(), gpu);
		auto body = MakeGasGiantBody(16);
		// Both spheres have the same body path, so the path cannot tell them apart; the result
		// must go to the one with an open request. The sphere that never asked is made first, so
		// taking the first match for the path would be noticed.
		GasGiant first(body.get(), MakeTerrain(*body));
		GasGiant second(body.get(), MakeTerrain(*body));
		second.BuildFirstPatches();
		env.Pump();
		EXPECT_EQ(first.GetSurfaceTexture(), nullptr);
		ASSERT_NE(second.GetSurfaceTexture(), nullptr);
		EXPECT_FALSE(second.HasGpuJobRequest());
		for (int f = 0; f < 6; ++f)
			EXPECT_FALSE(second.HasJobRequest(f)) << f;

		// A result nobody waits for is freed, even with spheres of its body alive.
		auto stray = std::make_unique<GasGiantJobs::STextureFaceResult>();
		stray->face = 1;
		stray->edge = 64;
		stray->texels.reset(new uint8_t[64 * 64 * 4]);
		EXPECT_FALSE(GasGiant::OnAddTextureFaceResult(body->GetPath(), std::move(stray)));
		EXPECT_FALSE(GasGiant::OnAddGPUGenResult(body->GetPath(), std::make_unique<GasGiantJobs::SGPUGenResult>()));
	}
}

TEST(GasGiant, CpuFacesAreTheSameAtOneAndAtManyWorkers)
{
	auto body = MakeGasGiantBody(21);
	RefCountedPtr<Terrain> terrain = MakeTerrain(*body);
	// Makes the texture with the given number of workers and returns one hash for each face. The
	// services are filled and cleared by hand because the job queue must come from a real
	// TaskGraph. The graph is declared first and so outlives everything that uses its queue.
	auto run = [&](int workers) {
		TaskGraph graph;
		graph.SetWorkerThreads(workers);
		std::vector<uint32_t> hashes(6, 0);
		int delivered = 0;
		// The faces are handed over to a gas giant of the body; its texture holds all six.
		GasGiantTest::Renderer renderer;
		SphereServices::Get().jobQueue.Fill("test", graph.GetJobQueue());
		GasGiant::Init(&renderer);
		IniConfig ini;
		ini.ReadFromText(Env::DefaultIni());
		GasGiant::ApplySettings(ini);
		GasGiant::timeAccelRate.Fill("GasGiant tests", [] { return 1.0f; });
		{
			// The inner block destroys the gas giant before Uninit runs and before its job queue
			// is taken away.
			GasGiant gg(body.get(), terrain);
			gg.BuildFirstPatches();
			// Finished faces are handed over by FinishJobs on this thread, so waiting has to keep
			// calling it. After a timeout the texture is still null, delivered stays 0, and the
			// check that follows the cleanup reports it.
			TestSupport::WaitUntil([&] { return gg.GetSurfaceTexture() != nullptr; }, [&] { graph.GetJobQueue()->FinishJobs(); });
			auto *tex = static_cast<RecordingTexture *>(gg.GetSurfaceTexture());
			if (tex) {
				delivered = 6;
				for (int f = 0; f < 6; ++f)
					hashes[f] = lookup3_bytes(tex->cube[f].data(), tex->cube[f].size(), 0);
			}
		}
		GasGiant::Uninit();
		GasGiant::ResetSettings();
		GasGiant::timeAccelRate.Clear();
		SphereServices::Get().jobQueue.Clear();
		EXPECT_EQ(delivered, 6) << workers;
		return hashes;
	};
	const std::vector<uint32_t> one = run(1);
	// hardware_concurrency may return 0 when the number is unknown; the minimum of 2 still gives a
	// run with more than one worker.
	const int many = std::max(2u, std::thread::hardware_concurrency());
	EXPECT_EQ(run(many), one);
	EXPECT_NE(one[0], one[1]); // the faces differ, so the hashes say something
}

// ---- the shader road

TEST(GasGiant, GpuRoadHandsTheShaderItsBlockPerFace)
{
	Env env(Env::DefaultIni(), true, 3);
	auto body = MakeGasGiantBody(31);
	RefCountedPtr<Terrain> terrain = MakeTerrain(*body);
	GasGiant gg(body.get(), terrain);
	gg.BuildFirstPatches();
	EXPECT_TRUE(gg.HasGpuJobRequest());
	for (int f = 0; f < 6; ++f)
		EXPECT_FALSE(gg.HasJobRequest(f));
	ASSERT_NE(gg.GetBuiltTexture(), nullptr);
	EXPECT_EQ(gg.GetBuiltTexture()->GetDescriptor().dataSize.x, 512.0f);
	// This road queues one job for the whole texture on the main-thread queue, not one for each
	// face.
	ASSERT_EQ(env.mainThread.GetNumQueued(), 1u);

	// The quad's material: octaves of level 3 (8) in the quality's high bits, the Uranus ramp.
	GasGiantTest::Material *quad = nullptr;
	for (GasGiantTest::Material *m : env.renderer.materials)
		if (m->shader == "gen_gas_giant_colour")
			quad = m;
	ASSERT_NE(quad, nullptr);
	// 8 octaves shifted up by 16 bits are 0x80000, which together with 0x8000 makes 0x88000.
	EXPECT_EQ(quad->GetDescriptor().quality, 0x8000u | (8u << 16));
	EXPECT_EQ(quad->GetDescriptor().textures, 3);
	EXPECT_EQ(quad->textures.size(), 3u); // perm, grad and the ramp

	// Recorded per draw: the block the job hands over before each face's draw.
	std::vector<std::vector<uint8_t>> blocks;
	// Has to be in place before the job runs. Every face writes the buffer of the same name, so
	// each block is copied as it is handed over.
	quad->onBufferData = [&](size_t name, const std::vector<uint8_t> &bytes) {
		if (name == SphereTest::Hash("GenColorData"))
			blocks.push_back(bytes);
	};
	env.mainThread.RunJobs(1);
	ASSERT_EQ(blocks.size(), 6u);
	for (int f = 0; f < 6; ++f) {
		ASSERT_EQ(blocks[f].size(), 80u);
		// The 80 bytes are 20 floats: four corners of four floats each, then four single values.
		float v[20];
		std::memcpy(v, blocks[f].data(), 80);
		for (int k = 0; k < 4; ++k) {
			const vector3d c = GasGiantJobs::GetPatchFaces(f, k);
			EXPECT_EQ(v[k * 4 + 0], float(c.x)) << f;
			EXPECT_EQ(v[k * 4 + 1], float(c.y)) << f;
			EXPECT_EQ(v[k * 4 + 2], float(c.z)) << f;
			// The fourth float of the first three corners is zero; that of the last corner, v[15],
			// carries the frequency checked below.
			if (k < 3) {
				EXPECT_EQ(v[k * 4 + 3], 0.0f);
			}
		}
		EXPECT_EQ(v[15], float(terrain->GetFractalDef(2).frequency));
		EXPECT_EQ(v[16], 0.001953125f); // 1 / 512, not 1 / 511
		EXPECT_EQ(v[17], gg.GetHueAdjust());
		EXPECT_EQ(v[18], 0.0f);
		// The last two floats carry no value and fill the block up to five groups of 16 bytes.
		EXPECT_EQ(v[19], 0.0f);
	}
	// Running the job draws the faces, but only this delivery closes the request and turns the
	// built texture into the surface texture.
	env.mainThread.FinishJobs();
	EXPECT_FALSE(gg.HasGpuJobRequest());
	ASSERT_NE(gg.GetSurfaceTexture(), nullptr);
	EXPECT_EQ(gg.GetBuiltTexture(), nullptr);
	EXPECT_EQ(static_cast<RecordingTexture *>(gg.GetSurfaceTexture())->mipmapBuilds, 1);
}

// Only counts above the cap are cut: 8 becomes 5, while 3 and 5 pass unchanged.
TEST(GasGiant, OctavesAreCappedAtFiveUnderTheMesaSetting)
{
	const struct {
		int configured;
		uint32_t received;
	} cases[] = { { 8, 5 }, { 3, 3 }, { 5, 5 } };
	for (const auto &c : cases) {
		Env env("texture_size_0=64,64," + std::to_string(c.configured) + "\n", true, 0);
		// Set before GenerateTexture, which creates the material whose quality carries the
		// octaves.
		env.config.SetInt("", "AMD_MESA_HACKS", 1);
		auto body = MakeGasGiantBody(32);
		GasGiant gg(body.get(), MakeTerrain(*body));
		gg.GenerateTexture();
		bool found = false;
		for (GasGiantTest::Material *rm : env.renderer.materials) {
			if (rm->shader == "gen_gas_giant_colour") {
				// Shifting down by 16 bits leaves just the octave count.
				EXPECT_EQ(rm->GetDescriptor().quality >> 16, c.received) << c.configured;
				found = true;
			}
		}
		// Without this check, a run that made no such material would pass with nothing compared.
		EXPECT_TRUE(found);
	}
}

// With a configured delay of 4, each body gets a fixed delay from 4 up to, but not including, 6.
// Seed 1 stands at both ends of the list, so entries 0 and 4 must be equal although they come from
// separate objects.
TEST(GasGiant, GpuDelaysLieInOneAndAHalfSpansFixedPerBody)
{
	Env env("gpu_delay_time=4\n", true);
	std::vector<float> delays;
	for (uint32_t seed : { 1u, 2u, 3u, 4u, 1u }) {
		auto body = MakeGasGiantBody(seed);
		GasGiant gg(body.get(), MakeTerrain(*body));
		EXPECT_GE(gg.GetTimeDelay(), 4.0f) << seed;
		EXPECT_LT(gg.GetTimeDelay(), 6.0f) << seed;
		delays.push_back(gg.GetTimeDelay());
	}
	EXPECT_EQ(delays[0], delays[4]); // the same body
	EXPECT_NE(delays[0], delays[1]);
	EXPECT_NE(delays[1], delays[2]);
	// Worker-thread road: the plain CPU delay.
	env.config.SetInt("", "EnableGPUJobs", 0);
	auto body = MakeGasGiantBody(1);
	// The ini text sets only the GPU delay, so the CPU delay keeps its default of 60, with no
	// spread between bodies.
	EXPECT_EQ(GasGiant(body.get(), MakeTerrain(*body)).GetTimeDelay(), 60.0f);
}

TEST(GasGiant, HueIsKeptForTheHomeSystemAndTurnedElsewhere)
{
	Env env;
	auto sol = std::make_unique<SystemBody>(SystemPath(0, 0, 0, 0, 0), nullptr);
	sol->name = "Sol";
	auto body = MakeGasGiantBody(41);
	GasGiant orphan(body.get(), MakeTerrain(*body));
	const float turned = orphan.GetHueAdjust();
	EXPECT_GE(turned, -0.9f);
	EXPECT_LT(turned, 0.9f);
	// The body's random number is stretched from 0..1 to -0.9..0.9: 0.75, for example, gives (1.5
	// - 1) * 0.9 = 0.45.
	EXPECT_FLOAT_EQ(turned, float((2.0 * orphan.GetBodyRandom() - 1.0) * 0.9));
	// The same object gives a new answer after this call, so the hue is worked out from the parent
	// at each call and not stored at construction.
	body->SetParent(sol.get());
	EXPECT_EQ(orphan.GetHueAdjust(), 0.0f);
	// Changing nothing but the parent's name brings the turned hue back, so the name is what
	// decides.
	sol->name = "Not Sol";
	EXPECT_EQ(orphan.GetHueAdjust(), turned);
}

// Unlike the worker-thread faces, a shader job is not cancelled by Reset. Its texture can
// therefore arrive at a gas giant that has no patches, and Render must build them before drawing.
TEST(GasGiant, AShaderResultAfterAResetGetsPatchesBeforeItIsDrawn)
{
	Env env(Env::DefaultIni(), true);
	auto body = MakeGasGiantBody(51);
	GasGiant gg(body.get(), MakeTerrain(*body));
	gg.BuildFirstPatches();
	gg.Reset(); // the shader job is left to deliver
	EXPECT_TRUE(gg.HasGpuJobRequest());
	gg.GenerateTexture(); // blocked while it is pending
	// Reset released the small texture, and the blocked request did not make another.
	EXPECT_EQ(gg.GetSurfaceTextureSmall(), nullptr);
	env.Pump();
	ASSERT_NE(gg.GetSurfaceTexture(), nullptr);
	EXPECT_EQ(gg.GetPatch(0), nullptr);

	patchDrawCount = 0;
	env.renderer.SetProjection(matrix4x4f::Identity());
	gg.Render(&env.renderer, matrix4x4d::Identity(), vector3d(0.0, 0.0, 0.5), 7e7f, {});
	for (int i = 0; i < GasGiant::kNumPatches; ++i)
		EXPECT_NE(gg.GetPatch(i), nullptr) << i;
	EXPECT_GT(patchDrawCount, 0);
	// It drew with the texture it had; no new generation was started.
	EXPECT_FALSE(gg.HasGpuJobRequest());
	EXPECT_EQ(env.mainThread.GetNumQueued(), 0u);
}

TEST(GasGiant, DelayRunsDownWithGameTimeOnlyAndADrawStartsAtOnce)
{
	Env env("cpu_delay_time=1\n");
	auto body = MakeGasGiantBody(61);
	GasGiant gg(body.get(), MakeTerrain(*body));
	EXPECT_EQ(gg.GetTimeDelay(), 1.0f);
	env.rate = 0.0f; // paused
	for (int i = 0; i < 600; ++i)
		GasGiant::UpdateAllGasGiants();
	EXPECT_EQ(gg.GetTimeDelay(), 1.0f);
	EXPECT_EQ(gg.GetPatch(0), nullptr);
	env.rate = 1.0f;
	// At rate 1 an update takes off 1/60 of a second, so a delay of 1 needs 60 updates and 59 must
	// not be enough. The two that follow include one to spare, in case rounding leaves a small
	// rest after the 60th.
	for (int i = 0; i < 59; ++i)
		GasGiant::UpdateAllGasGiants();
	EXPECT_EQ(gg.GetPatch(0), nullptr);
	for (int i = 0; i < 2; ++i)
		GasGiant::UpdateAllGasGiants();
	EXPECT_NE(gg.GetPatch(0), nullptr);
	EXPECT_TRUE(gg.HasJobRequest(0));

	// At ten times the rate a second gas giant needs a tenth of the frames; a drawn one none.
	env.rate = 10.0f;
	auto fast = MakeGasGiantBody(62, 5);
	GasGiant quick(fast.get(), MakeTerrain(*fast));
	// At rate 10 the same delay needs 6 updates; the seventh is again the spare one.
	for (int i = 0; i < 7; ++i)
		GasGiant::UpdateAllGasGiants();
	EXPECT_NE(quick.GetPatch(0), nullptr);
	auto drawnBody = MakeGasGiantBody(63, 6);
	GasGiant drawn(drawnBody.get(), MakeTerrain(*drawnBody));
	// No update runs for this gas giant, so its patches and small texture can only come from the
	// draw.
	drawn.Render(&env.renderer, matrix4x4d::Identity(), vector3d(0.0, 0.0, 3.0), 7e7f, {});
	EXPECT_NE(drawn.GetPatch(0), nullptr);
	EXPECT_NE(drawn.GetSurfaceTextureSmall(), nullptr);
}

TEST(GasGiant, HasNoHeight)
{
	Env env;
	auto body = MakeGasGiantBody(71);
	GasGiant gg(body.get(), MakeTerrain(*body));
	// The zero vector has no direction; it must still give 0, and a NaN would fail the comparison.
	for (const vector3d &p : { vector3d(1.0, 0.0, 0.0), vector3d(0.0, -1.0, 0.0), Corner(6), vector3d(0.0) })
		EXPECT_EQ(gg.GetHeight(p), 0.0);
	EXPECT_EQ(gg.GetMaxFeatureHeight(), 0.0);
}

TEST(GasGiant, TexelRuleTruncatesAndKeepsTheLowByte)
{
	// A colour of 1.5 is 382 → 126; -0.1 is -25 → 231; NaN gives 0.
	class Odd final : public TerrainHeightFractal<TerrainHeightFlat>, public virtual Terrain {
	public:
		// Terrain is a virtual base, so this most derived class has to construct it itself.
		explicit Odd(const SystemBody *b) :
			Terrain(b), TerrainHeightFractal<TerrainHeightFlat>(b) {}
		vector3d GetColor(const vector3d &, double, const vector3d &) const override { return vector3d(1.5, -0.1, std::nan("")); }
		const char *GetColorFractalName() const override { return "Odd"; }
	};
	auto body = MakeGasGiantBody(81);
	Odd terrain(body.get());
	uint8_t texels[2 * 2 * 4];
	// The products are 1.5 * 255 = 382.5 and -0.1 * 255 = -25.5. Both are cut towards zero, to 382
	// and -25, and the low byte is then 382 - 256 = 126 and 256 - 25 = 231.
	GasGiantJobs::FillFace(terrain, GasGiantJobs::s_patchFaces[0], 2, texels);
	for (int i = 0; i < 4; ++i) {
		EXPECT_EQ(texels[i * 4 + 0], 126);
		EXPECT_EQ(texels[i * 4 + 1], 231);
		EXPECT_EQ(texels[i * 4 + 2], 0);
		EXPECT_EQ(texels[i * 4 + 3], 255);
	}
}
