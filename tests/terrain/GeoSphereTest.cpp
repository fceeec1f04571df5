#include "terrain/GeoSphere.h"

#include "GeoSphereTestSupport.h"
#include "core/IniConfig.h"
#include "core/SyncJobQueue.h"
#include "graphics/MeshObject.h"
#include "graphics/VertexBuffer.h"
#include "graphics/drawables/Sphere3D.h"
#include "terrain/GeoPatch.h"
#include "terrain/GeoPatchContext.h"
#include "terrain/GeoPatchJobs.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace SphereTest;

namespace {
	using Flat = TerrainTest::TestTerrain<TerrainHeightFlat>;
	using Rivers = TerrainTest::TestTerrain<TerrainHeightMountainsRivers>;

	std::unique_ptr<SystemBody> MakeAirlessPlanet()
	{
		auto body = TerrainTest::MakePlanet(0xabcdu);
		body->atmosDensity = fixed();
		return body;
	}

	std::unique_ptr<SystemBody> MakeAirPlanet()
	{
		auto body = TerrainTest::MakePlanet(0xabcdu);
		body->atmosDensity = fixed(1225, 1000);
		body->atmosColor = Color(100, 150, 255, 255);
		body->averageTemp = 288;
		return body;
	}

	std::unique_ptr<SystemBody> MakeStar()
	{
		auto body = std::make_unique<SystemBody>(SystemPath(1, -2, 3, 4, 0), nullptr);
		body->name = "Test Star";
		body->type = SystemBodyType::TYPE_STAR_G;
		body->seed = 42;
		body->radius = fixed(1, 1);
		body->mass = fixed(1, 1);
		body->averageTemp = 5800;
		body->tempColor = Color(255, 240, 200, 255);
		return body;
	}

	template <typename T>
	RefCountedPtr<Terrain> TerrainOf(const SystemBody &body)
	{
		return RefCountedPtr<Terrain>(new T(&body));
	}

	int DeepestLevel(const GeoPatch *patch)
	{
		if (!patch->HasChildren())
			return patch->GetDepth();
		int deepest = 0;
		for (int i = 0; i < 4; ++i)
			deepest = std::max(deepest, DeepestLevel(patch->GetChild(i)));
		return deepest;
	}

	int DeepestOfSphere(const GeoSphere &sphere)
	{
		int deepest = 0;
		for (int face = 0; face < 6; ++face)
			deepest = std::max(deepest, DeepestLevel(sphere.GetRoot(face)));
		return deepest;
	}

	bool AnyWaiting(const GeoPatch *patch)
	{
		if (patch->IsWaitingForJob())
			return true;
		for (int i = 0; i < 4; ++i)
			if (patch->GetChild(i) && AnyWaiting(patch->GetChild(i)))
				return true;
		return false;
	}

	// A projection like the game's: 60 degrees, square, reversed depth, near plane close in.
	matrix4x4f Projection()
	{
		const float f = 1.0f / std::tan(0.5236f);
		const float n = 1e-6f, far_ = 100.0f;
		matrix4x4f m;
		m[0] = f;
		m[5] = f;
		m[10] = n / (far_ - n);
		m[11] = -1.0f;
		m[14] = n * far_ / (far_ - n);
		return m;
	}

	const std::vector<CameraShadow> kNoShadows;

	// Heights rising along x, so a patch's lowest point is not its first.
	class SlopeTerrain final : public TerrainHeightFractal<TerrainHeightFlat>, public TerrainTest::TestColorHalf {
	public:
		explicit SlopeTerrain(const SystemBody *body) :
			Terrain(body), TerrainHeightFractal<TerrainHeightFlat>(body), TerrainTest::TestColorHalf(body) {}
		void GetHeights(const vector3d *positions, double *heightsOut, size_t count) const override
		{
			for (size_t i = 0; i < count; ++i)
				heightsOut[i] = 0.02 + 0.01 * positions[i].Normalized().x;
		}
	};

	int CountWaiting(const GeoPatch *patch)
	{
		int n = patch->IsWaitingForJob() ? 1 : 0;
		for (int i = 0; i < 4; ++i)
			if (patch->GetChild(i))
				n += CountWaiting(patch->GetChild(i));
		return n;
	}

	int CountWaitingOfSphere(const GeoSphere &sphere)
	{
		int n = 0;
		for (int face = 0; face < 6; ++face)
			n += CountWaiting(sphere.GetRoot(face));
		return n;
	}
} // namespace

// The block of shader data: layout, the first three shadows, the count of all of them; the sky
// gets it only while the body has air.
TEST(BaseSphere, MaterialParametersWithShadowsAndWithoutAir)
{
	Env env(0);
	const auto air = MakeAirPlanet();
	GeoSphere sphere(air.get(), TerrainOf<Flat>(*air));
	sphere.SetUpMaterials(&env.renderer);
	auto *surface = static_cast<RecordingMaterial *>(sphere.GetSurfaceMaterial());
	auto *sky = static_cast<RecordingMaterial *>(sphere.GetAtmosphereMaterial());
	ASSERT_TRUE(surface && sky);
	const AtmosphereRenderParams atm = sphere.GetAtmosphereParameters();
	ASSERT_GT(atm.atmosDensity, 0.0f);

	std::vector<CameraShadow> shadows;
	for (int i = 0; i < 4; ++i)
		shadows.push_back(CameraShadow { vector3d(1.0 + i, 2.0 + i, 3.0 + i), 0.5f + i, 2.0f + i });
	const matrix4x4d modelView = matrix4x4d::Translation(10.0, -20.0, -400.0);
	const float radius = 100.0f;

	for (size_t count : { size_t(0), size_t(2), size_t(4) }) {
		SCOPED_TRACE(count);
		const std::vector<CameraShadow> list(shadows.begin(), shadows.begin() + long(count));
		sphere.UpdateMaterialParameters(modelView, list, atm, radius);
		for (RecordingMaterial *m : { surface, sky }) {
			ASSERT_EQ(m->buffers.at(Hash("BaseSphereData")).size(), 192u);
			EXPECT_EQ(m->ints.at(Hash("NumShadows")), int(count));
			EXPECT_FLOAT_EQ(m->BlockFloat("BaseSphereData", 0), 0.1f);
			EXPECT_FLOAT_EQ(m->BlockFloat("BaseSphereData", 4), -0.2f);
			EXPECT_FLOAT_EQ(m->BlockFloat("BaseSphereData", 8), -4.0f);
			EXPECT_FLOAT_EQ(m->BlockFloat("BaseSphereData", 12), atm.planetRadius);
			EXPECT_FLOAT_EQ(m->BlockFloat("BaseSphereData", 16), 0.01f);
			EXPECT_FLOAT_EQ(m->BlockFloat("BaseSphereData", 20), atm.atmosRadius);
			EXPECT_FLOAT_EQ(m->BlockFloat("BaseSphereData", 24), atm.atmosDensity);
			EXPECT_FLOAT_EQ(m->BlockFloat("BaseSphereData", 28), atm.atmosInvScaleHeight);
			EXPECT_FLOAT_EQ(m->BlockFloat("BaseSphereData", 32), 100.0f / 255.0f);
			EXPECT_FLOAT_EQ(m->BlockFloat("BaseSphereData", 40), 1.0f);
			EXPECT_FLOAT_EQ(m->BlockFloat("BaseSphereData", 48), atm.opticalDepthA[0]);
			EXPECT_FLOAT_EQ(m->BlockFloat("BaseSphereData", 72), atm.opticalDepthB[2]);
			EXPECT_FLOAT_EQ(m->BlockFloat("BaseSphereData", 80), atm.scaleHeight);
			EXPECT_FLOAT_EQ(m->BlockFloat("BaseSphereData", 84), atm.shortScaleHeight);
			for (size_t s = 0; s < 3; ++s) {
				const bool present = s < count;
				const size_t o = s * 4;
				EXPECT_FLOAT_EQ(m->BlockFloat("BaseSphereData", 96 + o), present ? 1.0f + s : 0.0f);
				EXPECT_FLOAT_EQ(m->BlockFloat("BaseSphereData", 112 + o), present ? 2.0f + s : 0.0f);
				EXPECT_FLOAT_EQ(m->BlockFloat("BaseSphereData", 128 + o), present ? 3.0f + s : 0.0f);
				EXPECT_FLOAT_EQ(m->BlockFloat("BaseSphereData", 144 + o), present ? 0.5f + s : 0.0f);
				EXPECT_FLOAT_EQ(m->BlockFloat("BaseSphereData", 160 + o), present ? 2.0f + s : 0.0f);
				EXPECT_FLOAT_EQ(m->BlockFloat("BaseSphereData", 176 + o), present ? (0.5f + s) / (2.0f + s) : 0.0f);
			}
			// The fourth float of each row is padding: the fourth shadow is never written.
			for (size_t row = 96; row < 192; row += 16)
				EXPECT_EQ(m->BlockFloat("BaseSphereData", row + 12), 0.0f);
		}
	}

	// Without air the sky material exists but gets nothing.
	const auto airless = MakeAirlessPlanet();
	GeoSphere bare(airless.get(), TerrainOf<Flat>(*airless));
	bare.SetUpMaterials(&env.renderer);
	auto *bareSky = static_cast<RecordingMaterial *>(bare.GetAtmosphereMaterial());
	auto *bareSurface = static_cast<RecordingMaterial *>(bare.GetSurfaceMaterial());
	ASSERT_TRUE(bareSky && bareSurface);
	EXPECT_EQ(bare.GetAtmosphereParameters().atmosDensity, 0.0f);
	bare.UpdateMaterialParameters(modelView, shadows, bare.GetAtmosphereParameters(), radius);
	EXPECT_EQ(bareSurface->buffers.count(Hash("BaseSphereData")), 1u);
	EXPECT_EQ(bareSurface->ints.at(Hash("NumShadows")), 4);
	EXPECT_TRUE(bareSky->buffers.empty());
	EXPECT_TRUE(bareSky->ints.empty());
}

// The sky mesh turns its y axis to the camera; on the x axis, where the usual basis has no cross
// product, another axis serves instead of NaNs.
TEST(BaseSphere, AtmosphereFacesTheCameraOnEveryAxis)
{
	Env env(0);
	const auto air = MakeAirPlanet();
	GeoSphere sphere(air.get(), TerrainOf<Flat>(*air));
	sphere.SetUpMaterials(&env.renderer);
	for (const vector3d &campos : { vector3d(0, 0, 3), vector3d(3, 0, 0), vector3d(-2, 0, 0), vector3d(1, 2, -2) }) {
		env.renderer.transforms.clear();
		sphere.DrawAtmosphere(&env.renderer, matrix4x4d::Identity(), campos, 2.0, sphere.GetAtmosphereMaterial());
		ASSERT_EQ(env.renderer.transforms.size(), 1u);
		const matrix4x4f &m = env.renderer.transforms[0];
		for (float cell : m.cell)
			ASSERT_TRUE(std::isfinite(cell)) << campos.x << "," << campos.y << "," << campos.z;
		const vector3f up = m * vector3f(0.0f, 1.0f, 0.0f);
		const vector3f toCamera = vector3f(campos.Normalized()) * 2.0f;
		EXPECT_NEAR(up.x, toCamera.x, 1e-5f);
		EXPECT_NEAR(up.y, toCamera.y, 1e-5f);
		EXPECT_NEAR(up.z, toCamera.z, 1e-5f);
		// Still a rotation times the radius: the other axes keep their length.
		EXPECT_NEAR((m * vector3f(1.0f, 0.0f, 0.0f)).Length(), 2.0f, 1e-5f);
	}
}

TEST(BaseSphere, AtmosphereMeshFollowsTheDetailLevel)
{
	for (int detail = 0; detail <= 4; ++detail) {
		Env env(0, detail);
		ASSERT_NE(BaseSphere::GetAtmosphereMesh(), nullptr);
		EXPECT_EQ(BaseSphere::GetAtmosphereMesh()->GetSubdivisions(), detail > 2 ? 5 : 4);
	}
}

// One earth radius: 13 levels at inner edge 9, 12 at 17, 11 at 33; levels 3 and 4 share a grid.
TEST(GeoSphere, DepthCapFollowsThePatchGrid)
{
	const auto body = MakeAirlessPlanet();
	const int expected[] = { 13, 12, 12, 11, 11 };
	const int edges[] = { 11, 19, 19, 35, 35 };
	for (int detail = 0; detail <= 4; ++detail) {
		Env env(0, detail);
		EXPECT_EQ(GeoPatchContext::GetEdgeLen(), edges[detail]);
		GeoSphere sphere(body.get(), TerrainOf<Flat>(*body));
		EXPECT_EQ(sphere.GetMaxDepth(), expected[detail]) << detail;
	}
	Env env(0, 9); // above 4 counts as 4
	EXPECT_EQ(GeoPatchContext::GetEdgeLen(), 35);
}

TEST(GeoSphere, RunsOnceItsSixRootsHoldHeights)
{
	Env env(2);
	const auto body = MakeAirlessPlanet();
	GeoSphere sphere(body.get(), TerrainOf<Rivers>(*body));
	EXPECT_EQ(sphere.GetInitStage(), GeoSphere::InitStage::BuildRootPatches);
	EXPECT_EQ(GeoSphere::GetAllGeospheres().back(), &sphere);

	// Drawn before it runs: only the camera is kept.
	sphere.Render(&env.renderer, matrix4x4d::Identity(), vector3d(0, 0, 3), 6378135.0f, kNoShadows);
	EXPECT_TRUE(env.renderer.transforms.empty());
	EXPECT_EQ(sphere.GetSurfaceMaterial(), nullptr);

	sphere.Update();
	EXPECT_EQ(sphere.GetInitStage(), GeoSphere::InitStage::AwaitRootPatches);
	for (int face = 0; face < 6; ++face) {
		ASSERT_NE(sphere.GetRoot(face), nullptr);
		EXPECT_EQ(PatchId::FaceOf(sphere.GetRoot(face)->GetId()), face);
	}
	ASSERT_TRUE(env.PumpUntil([&] { return sphere.GetInitStage() == GeoSphere::InitStage::Running; }));
	EXPECT_TRUE(AllRootsHaveHeights(sphere));

	env.renderer.SetProjection(Projection());
	sphere.Render(&env.renderer, matrix4x4d::Identity(), vector3d(0, 0, 3), 6378135.0f, kNoShadows);
	auto *surface = static_cast<RecordingMaterial *>(sphere.GetSurfaceMaterial());
	ASSERT_NE(surface, nullptr);
	EXPECT_EQ(surface->shader, "geosphere_terrain");
	EXPECT_EQ(surface->textures.size(), 2u);
	EXPECT_EQ(surface->textures.count(Hash("texture0")), 1u);
	EXPECT_EQ(surface->textures.count(Hash("texture1")), 1u);
	EXPECT_EQ(surface->textures.at(Hash("texture0")), env.renderer.GetCachedTexture("model", "textures/high.dds"));
	EXPECT_EQ(surface->textures.at(Hash("texture1")), env.renderer.GetCachedTexture("model", "textures/low.dds"));
	EXPECT_NE(surface->textures.at(Hash("texture0")), surface->textures.at(Hash("texture1")));
	// The six roots facing the camera at 3 radii: at least the near face is drawn, with its detail
	// frequency 2^(13 - 0).
	EXPECT_GE(env.renderer.draws.size(), 1u);
	EXPECT_FLOAT_EQ(surface->floats.at(Hash("PatchDetailFrequency")), 8192.0f);
	EXPECT_EQ(env.renderer.GetAmbientColor(), Color::BLACK); // restored after the draw
}

// Near the ground patches split down to the depth cap and no further; far away they merge again.
TEST(GeoSphere, SplitsWithinTheDepthCapAndMergesWhenTheCameraLeaves)
{
	Env env(2);
	env.renderer.SetProjection(Projection());
	const auto body = MakeAirlessPlanet();
	GeoSphere sphere(body.get(), TerrainOf<Flat>(*body));
	ASSERT_EQ(sphere.GetMaxDepth(), 13);
	ASSERT_TRUE(env.PumpUntil([&] { return sphere.GetInitStage() == GeoSphere::InitStage::Running; }));

	// The counters are the process's: what spheres of other tests drew is not this one's.
	patchDrawCount = patchTriangleCount = 0;
	const vector3d near(0.01, 0.02, 1.0003);
	ASSERT_TRUE(env.PumpUntil([&] {
		sphere.Render(&env.renderer, matrix4x4d::Identity(), near, 6378135.0f, kNoShadows);
		return DeepestOfSphere(sphere) == 13;
	}));
	// Settled: nothing waits any more and nothing went past the cap.
	ASSERT_TRUE(env.PumpUntil([&] {
		sphere.Render(&env.renderer, matrix4x4d::Identity(), near, 6378135.0f, kNoShadows);
		for (int face = 0; face < 6; ++face)
			if (AnyWaiting(sphere.GetRoot(face)))
				return false;
		return true;
	}));
	EXPECT_EQ(DeepestOfSphere(sphere), 13);
	EXPECT_GT(patchDrawCount, 0);
	EXPECT_EQ(patchTriangleCount, patchDrawCount * 200);

	// Sorted, the leaves are drawn nearest first, each moved by its centroid less the camera.
	GeoSphere::SetDebugFlags(GeoSphere::DEBUG_SORT_PATCHES);
	env.renderer.transforms.clear();
	const int drawnBefore = patchDrawCount;
	sphere.Render(&env.renderer, matrix4x4d::Identity(), near, 6378135.0f, kNoShadows);
	GeoSphere::SetDebugFlags(GeoSphere::DEBUG_NONE);
	const int drawn = patchDrawCount - drawnBefore;
	ASSERT_GT(drawn, 4);
	ASSERT_EQ(env.renderer.transforms.size(), size_t(drawn) + 2); // the sphere's two, then one per patch
	for (size_t i = 3; i < env.renderer.transforms.size(); ++i)
		EXPECT_LE(env.renderer.transforms[i - 1].GetTranslate().LengthSqr(), env.renderer.transforms[i].GetTranslate().LengthSqr() * 1.0001f);

	const vector3d far(0.0, 0.0, 30.0);
	ASSERT_TRUE(env.PumpUntil([&] {
		sphere.Render(&env.renderer, matrix4x4d::Identity(), far, 6378135.0f, kNoShadows);
		return DeepestOfSphere(sphere) <= 1;
	}));
	patchDrawCount = patchTriangleCount = 0;
}

// A result that meets a full queue is thrown away; its patch must be free to ask again, or it and
// its ancestors would never change again.
TEST(GeoSphere, ResultDroppedAtAFullQueueLetsItsPatchAskAgain)
{
	Env env(1);
	env.renderer.SetProjection(Projection());
	const auto body = MakeAirlessPlanet();
	GeoSphere sphere(body.get(), TerrainOf<Flat>(*body));
	ASSERT_TRUE(env.PumpUntil([&] { return sphere.GetInitStage() == GeoSphere::InitStage::Running; }));

	GeoPatch *root = sphere.GetRoot(0);
	sphere.Render(&env.renderer, matrix4x4d::Identity(), vector3d(0, 0, 3), 6378135.0f, kNoShadows);
	sphere.Update(); // root 0 faces the camera and asks for children
	ASSERT_TRUE(root->IsWaitingForJob());
	ASSERT_FALSE(root->HasChildren());

	// The queue fills with results for a patch that does not exist (a child of face 1's root).
	for (size_t i = 0; i < GeoSphere::kMaxSplitResults; ++i) {
		SQuadSplitResult *filler = new SQuadSplitResult(1, 1);
		for (int c = 0; c < 4; ++c)
			filler->data[c].id = PatchId::ChildId(PatchId::ChildId(PatchId::Root(1), 1, 2), 2, c);
		EXPECT_TRUE(GeoSphere::DeliverQuadResult(body->GetPath(), filler));
	}
	EXPECT_EQ(sphere.GetNumWaitingResults(), GeoSphere::kMaxSplitResults);
	// Root 0's own result arrives at the full queue and is dropped (no update in between).
	ASSERT_TRUE(TestSupport::WaitUntil([&] { return !root->IsWaitingForJob(); }, [&] { env.graph.GetJobQueue()->FinishJobs(); }));
	EXPECT_FALSE(root->HasChildren());
	EXPECT_EQ(sphere.GetNumWaitingResults(), GeoSphere::kMaxSplitResults);

	// Unlike the fillers (cancelled: their patch is not there), it asks again and splits.
	ASSERT_TRUE(env.PumpUntil([&] {
		sphere.Render(&env.renderer, matrix4x4d::Identity(), vector3d(0, 0, 3), 6378135.0f, kNoShadows);
		return root->HasChildren();
	}));
}

TEST(GeoSphere, DeliveryFindsTheSphereByPathOnly)
{
	Env env(0);
	const auto body = MakeAirlessPlanet();
	GeoSphere sphere(body.get(), TerrainOf<Flat>(*body));
	SystemPath other = body->GetPath();
	other.bodyIndex += 1;
	EXPECT_FALSE(GeoSphere::DeliverQuadResult(other, new SQuadSplitResult(0, 0)));
	EXPECT_FALSE(GeoSphere::DeliverSingleResult(other, new SSingleSplitResult(0, 0)));
	EXPECT_EQ(sphere.GetNumWaitingResults(), 0u);
	EXPECT_TRUE(GeoSphere::DeliverQuadResult(body->GetPath(), new SQuadSplitResult(0, 0)));
	EXPECT_EQ(sphere.GetNumWaitingResults(), 1u);
	// Destroyed with a result waiting: freed with the sphere.
}

// Spheres destroyed or reset while their jobs run leave nothing behind (the AddressSanitizer
// build reports leaks), and jobs that finish afterwards find no sphere.
TEST(GeoSphere, DestructionAndDetailChangeMidJobLeakNothing)
{
	Env env(2);
	env.renderer.SetProjection(Projection());
	const auto body = MakeAirlessPlanet();
	{
		GeoSphere sphere(body.get(), TerrainOf<Rivers>(*body));
		sphere.Update(); // six root jobs on their way
	}
	EXPECT_TRUE(GeoSphere::GetAllGeospheres().empty());
	{
		GeoSphere sphere(body.get(), TerrainOf<Rivers>(*body));
		ASSERT_TRUE(env.PumpUntil([&] { return sphere.GetInitStage() == GeoSphere::InitStage::Running; }));
		sphere.Render(&env.renderer, matrix4x4d::Identity(), vector3d(0, 0, 1.001), 6378135.0f, kNoShadows);
		sphere.Update(); // split jobs on their way
		sphere.Reset();
		EXPECT_EQ(sphere.GetInitStage(), GeoSphere::InitStage::BuildRootPatches);
		EXPECT_EQ(sphere.GetRoot(0), nullptr);
		ASSERT_TRUE(env.PumpUntil([&] { return sphere.GetInitStage() == GeoSphere::InitStage::Running; }));
		sphere.Render(&env.renderer, matrix4x4d::Identity(), vector3d(0, 0, 1.001), 6378135.0f, kNoShadows);
		sphere.Update();
	}
	// Whatever still runs finishes into no sphere.
	for (int i = 0; i < 1000; ++i) {
		env.graph.GetJobQueue()->FinishJobs();
		std::this_thread::yield();
	}
}

// A new detail level gives every sphere the new grid and its body's own terrain, and builds it
// again from its roots; jobs of the old grid still running are dropped.
TEST(GeoSphere, DetailChangeRebuildsOnTheNewGrid)
{
	Env env(2, 0);
	env.renderer.SetProjection(Projection());
	const auto body = MakeAirPlanet();
	GeoSphere sphere(body.get(), TerrainOf<Flat>(*body));
	ASSERT_TRUE(env.PumpUntil([&] { return sphere.GetInitStage() == GeoSphere::InitStage::Running; }));
	sphere.SetUpMaterials(&env.renderer);
	const Graphics::Material *sky = sphere.GetAtmosphereMaterial();
	ASSERT_NE(sky, nullptr);
	sphere.Render(&env.renderer, matrix4x4d::Identity(), vector3d(0, 0, 1.01), 6378135.0f, kNoShadows);
	sphere.Update(); // split jobs of the 11-vertex grid on their way

	DetailSettings::Process().planets = 3;
	BaseSphere::OnChangeDetailLevel(&env.renderer);
	EXPECT_EQ(GeoPatchContext::GetEdgeLen(), 35);
	EXPECT_EQ(sphere.GetInitStage(), GeoSphere::InitStage::BuildRootPatches);
	EXPECT_EQ(sphere.GetMaxDepth(), 11);
	EXPECT_STREQ(sphere.GetTerrain()->GetHeightFractalName(), RefCountedPtr<Terrain>(Terrain::InstanceTerrain(body.get()))->GetHeightFractalName());
	EXPECT_STRNE(sphere.GetTerrain()->GetColorFractalName(), "Test");
	EXPECT_NE(sphere.GetAtmosphereMaterial(), sky); // a new sky for the new settings
	EXPECT_EQ(BaseSphere::GetAtmosphereMesh()->GetSubdivisions(), 5);

	ASSERT_TRUE(env.PumpUntil([&] { return sphere.GetInitStage() == GeoSphere::InitStage::Running; }));
	ASSERT_TRUE(env.PumpUntil([&] {
		sphere.Render(&env.renderer, matrix4x4d::Identity(), vector3d(0, 0, 1.01), 6378135.0f, kNoShadows);
		return DeepestOfSphere(sphere) >= 3;
	}));
	// Every mesh is of the new grid.
	ASSERT_NE(sphere.GetRoot(0)->GetMesh(), nullptr);
	EXPECT_EQ(sphere.GetRoot(0)->GetMesh()->GetVertexBuffer()->GetSize(), 35u * 35u);
}

TEST(GeoSphere, StarsAndSkiesGetTheirShaders)
{
	Env env(1);
	env.renderer.SetProjection(Projection());
	IniConfig config;
	SphereServices::Get().config.Fill("test", &config);

	const auto star = MakeStar();
	{
		GeoSphere sphere(star.get(), TerrainOf<Flat>(*star));
		EXPECT_EQ(sphere.GetMaxDepth(), 15); // a sun's radius needs every level
		ASSERT_TRUE(env.PumpUntil([&] { return sphere.GetInitStage() == GeoSphere::InitStage::Running; }));
		env.renderer.SetAmbientColor(Color(1, 2, 3, 4));
		sphere.Render(&env.renderer, matrix4x4d::Identity(), vector3d(0, 0, 3), 6.955e8f, kNoShadows);
		auto *surface = static_cast<RecordingMaterial *>(sphere.GetSurfaceMaterial());
		EXPECT_EQ(surface->shader, "geosphere_star");
		EXPECT_EQ(surface->emissive, Color(255, 240, 200, 255));
		EXPECT_EQ(env.renderer.GetAmbientColor(), Color(1, 2, 3, 4));
	}
	config.SetInt("", "RealisticScattering", 1);
	config.SetInt("", "SortGeoPatches", 1);
	const auto air = MakeAirPlanet();
	{
		GeoSphere sphere(air.get(), TerrainOf<Flat>(*air));
		EXPECT_EQ(GeoSphere::GetDebugFlags() & GeoSphere::DEBUG_SORT_PATCHES, GeoSphere::DEBUG_SORT_PATCHES);
		sphere.SetUpMaterials(&env.renderer);
		EXPECT_EQ(static_cast<RecordingMaterial *>(sphere.GetAtmosphereMaterial())->shader, "rayleigh_fast");
		EXPECT_EQ(sphere.GetSurfaceMaterial()->GetDescriptor().quality & Graphics::HAS_ATMOSPHERE, uint32_t(Graphics::HAS_ATMOSPHERE));
	}
	config.SetInt("", "RealisticScattering", 7);
	config.SetInt("", "SortGeoPatches", 0);
	{
		GeoSphere sphere(air.get(), TerrainOf<Flat>(*air));
		EXPECT_EQ(GeoSphere::GetDebugFlags() & GeoSphere::DEBUG_SORT_PATCHES, 0);
		sphere.SetUpMaterials(&env.renderer);
		EXPECT_EQ(static_cast<RecordingMaterial *>(sphere.GetAtmosphereMaterial())->shader, "geosphere_sky");
	}
	SphereServices::Get().config.Clear();
}

// Split jobs are ordered nearest patch first, whatever order the patches asked in.
TEST(GeoSphere, SplitJobsAreOrderedNearestFirst)
{
	Env env(1);
	env.renderer.SetProjection(Projection());
	const auto body = MakeAirlessPlanet();
	GeoSphere sphere(body.get(), TerrainOf<Flat>(*body));
	ASSERT_TRUE(env.PumpUntil([&] { return sphere.GetInitStage() == GeoSphere::InitStage::Running; }));

	// Passes every job on to the real queue, noting which patch it splits.
	class Recording : public JobQueue {
	public:
		explicit Recording(JobQueue *inner) :
			m_inner(inner) {}
		JobHandle Order(Job *job, JobClient *client) override
		{
			if (auto *quad = dynamic_cast<QuadPatchJob *>(job))
				asked.push_back({ quad->GetRequest().depth, quad->GetRequest().centroid });
			return m_inner->Order(job, client);
		}
		void Cancel(Job *job) override { m_inner->Cancel(job); }
		uint32_t FinishJobs() override { return m_inner->FinishJobs(); }
		std::vector<std::pair<int, vector3d>> asked; // depth and centroid of each split, in order

	private:
		JobQueue *m_inner;
	} recording(env.graph.GetJobQueue());
	SphereServices::Get().jobQueue.Fill("test", &recording);

	// Settled with the camera well out over a corner of the cube, then moved in: the patches
	// that now come within their split distance ask in the same update, at their own distances
	// (roots would ask without one).
	const auto settle = [&](const vector3d &at) {
		return env.PumpUntil([&] {
			sphere.Render(&env.renderer, matrix4x4d::Identity(), at, 6378135.0f, kNoShadows);
			for (int face = 0; face < 6; ++face)
				if (AnyWaiting(sphere.GetRoot(face)))
					return false;
			return DeepestOfSphere(sphere) > 0;
		});
	};
	const vector3d direction = vector3d(0.5, 0.7, 0.9).Normalized();
	ASSERT_TRUE(settle(direction * 2.0));
	const vector3d camera = direction * 1.05;
	recording.asked.clear();
	sphere.Render(&env.renderer, matrix4x4d::Identity(), camera, 6378135.0f, kNoShadows);
	sphere.Update();
	SphereServices::Get().jobQueue.Fill("test", env.graph.GetJobQueue());
	ASSERT_GE(recording.asked.size(), 3u);
	double last = 0.0;
	bool rootsBegun = false;
	for (const auto &[depth, centroid] : recording.asked) {
		if (depth == 0) {
			rootsBegun = true; // no distance: after every other
			continue;
		}
		EXPECT_FALSE(rootsBegun);
		const double distance = (camera - centroid).Length();
		EXPECT_GE(distance, last) << depth;
		last = distance;
	}
	ASSERT_TRUE(env.PumpUntil([&] {
		for (int face = 0; face < 6; ++face)
			if (AnyWaiting(sphere.GetRoot(face)))
				return false;
		return true;
	}));
}

// A patch is culled once the planet hides all of it from the camera: the five sample points of a
// small patch around +z (half-width about 3 degrees) against cameras near and far.
TEST(GeoSphere, PatchesBeyondTheHorizonAreCulled)
{
	Env env(1);
	env.renderer.SetProjection(Projection());
	const auto body = MakeAirlessPlanet();
	GeoSphere sphere(body.get(), TerrainOf<Flat>(*body));
	const double s = 0.05;
	GeoPatch patch(GeoSphere::GetPatchContext(), &sphere, vector3d(-s, -s, 1.0).Normalized(), vector3d(s, -s, 1.0).Normalized(),
		vector3d(s, s, 1.0).Normalized(), vector3d(-s, s, 1.0).Normalized(), 4, PatchId::Root(0));
	const auto at = [](double radius, double degrees) {
		const double a = degrees * M_PI / 180.0;
		return vector3d(std::sin(a), 0.0, std::cos(a)) * radius;
	};
	// The horizon lies acos(1 / r) from the point below the camera: 24.6 degrees at 1.1 radii,
	// 70.5 at 3.
	const struct {
		const char *what;
		vector3d camera;
		bool hidden;
	} cases[] = {
		{ "overhead", at(1.1, 0.0), false },
		{ "low, inside the horizon", at(1.1, 20.0), false },
		{ "low, well past the horizon", at(1.1, 45.0), true },
		{ "high, inside the horizon", at(3.0, 60.0), false },
		{ "high, past the horizon", at(3.0, 80.0), true },
		{ "opposite side", at(1.5, 180.0), true },
	};
	for (const auto &c : cases)
		EXPECT_EQ(patch.IsBelowHorizon(c.camera), c.hidden) << c.what;

	// On the whole sphere seen from 3 radii, no patch on the far side is drawn, though every one
	// lies inside the view.
	ASSERT_TRUE(env.PumpUntil([&] {
		sphere.Render(&env.renderer, matrix4x4d::Identity(), vector3d(0, 0, 3), 6378135.0f, kNoShadows);
		return DeepestOfSphere(sphere) >= 1 && CountWaitingOfSphere(sphere) == 0;
	}));
	env.renderer.transforms.clear();
	const int drawnBefore = patchDrawCount;
	sphere.Render(&env.renderer, matrix4x4d::Identity(), vector3d(0, 0, 3), 6378135.0f, kNoShadows);
	const int drawn = patchDrawCount - drawnBefore;
	ASSERT_GT(drawn, 0);
	ASSERT_EQ(env.renderer.transforms.size(), size_t(drawn) + 2);
	for (size_t i = 2; i < env.renderer.transforms.size(); ++i) {
		const vector3d centroid = vector3d(env.renderer.transforms[i].GetTranslate()) + vector3d(0, 0, 3);
		EXPECT_GT(centroid.Normalized().z, -0.3) << i;
	}
	patchDrawCount = patchTriangleCount = 0;
}

// A patch waiting for its split is not merged away under it: its parent keeps it until the result
// is in, then merges; the results of the jobs cut short are freed (the sanitizer build checks).
TEST(GeoSphere, APatchWaitingForItsJobIsNotMergedAway)
{
	Env env(1);
	env.renderer.SetProjection(Projection());
	SyncJobQueue queue;
	SphereServices::Get().jobQueue.Fill("test", &queue);
	const auto body = MakeAirlessPlanet();
	GeoSphere sphere(body.get(), TerrainOf<Flat>(*body));
	const auto step = [&](const vector3d &camera) {
		sphere.Render(&env.renderer, matrix4x4d::Identity(), camera, 6378135.0f, kNoShadows);
		sphere.Update();
	};
	const auto settle = [&](const vector3d &camera, const std::function<bool(int)> &depthDone) {
		for (int i = 0; i < 200; ++i) {
			step(camera);
			queue.RunJobs(1000);
			queue.FinishJobs();
			if (sphere.GetInitStage() == GeoSphere::InitStage::Running && CountWaitingOfSphere(sphere) == 0 &&
				depthDone(DeepestOfSphere(sphere)))
				return true;
		}
		return false;
	};
	ASSERT_TRUE(settle(vector3d(0, 0, 2), [](int depth) { return depth >= 2; }));

	// Close in: deeper patches ask, their jobs stay queued.
	step(vector3d(0, 0, 1.02));
	const int waiting = CountWaitingOfSphere(sphere);
	ASSERT_GT(waiting, 0);
	// Far off, every tree would merge; those holding a waiting patch keep it.
	step(vector3d(0, 0, 30));
	EXPECT_EQ(CountWaitingOfSphere(sphere), waiting);
	EXPECT_GE(DeepestOfSphere(sphere), 2);

	// The results come in, and then the trees merge.
	EXPECT_TRUE(settle(vector3d(0, 0, 30), [](int depth) { return depth <= 1; }));
	SphereServices::Get().jobQueue.Fill("test", env.graph.GetJobQueue());
}

// The skirt round a patch hangs a hair (a factor 0.999995) below the patch's lowest point, so no
// crack shows between neighbours of different depth and no skirt pokes above the ground.
TEST(GeoSphere, SkirtsHangJustBelowTheLowestPointOfTheirPatch)
{
	Env env(2);
	env.renderer.SetProjection(Projection());
	const auto body = MakeAirlessPlanet();
	GeoSphere sphere(body.get(), RefCountedPtr<Terrain>(new SlopeTerrain(body.get())));
	ASSERT_TRUE(env.PumpUntil([&] { return sphere.GetInitStage() == GeoSphere::InitStage::Running; }));
	sphere.Render(&env.renderer, matrix4x4d::Identity(), vector3d(0, 0, 3), 6378135.0f, kNoShadows);

	struct Vertex {
		vector3f position, normal;
		uint8_t colour[4];
		vector2f uv;
	};
	static_assert(sizeof(Vertex) == 36);
	const int e = GeoPatchContext::GetEdgeLen();
	for (int face = 0; face < 6; ++face) {
		SCOPED_TRACE(face);
		const GeoPatch *root = sphere.GetRoot(face);
		ASSERT_NE(root->GetMesh(), nullptr);
		Graphics::VertexBuffer *vb = root->GetMesh()->GetVertexBuffer();
		ASSERT_EQ(vb->GetSize(), uint32_t(e * e));
		const Vertex *v = vb->Map<Vertex>(Graphics::BufferMapMode::READ);
		const auto radius = [&](int c, int r) { return (vector3d(v[r * e + c].position) + root->GetCentroid()).Length(); };
		double lowest = 1e9, highest = 0.0;
		for (int r = 1; r <= e - 2; ++r)
			for (int c = 1; c <= e - 2; ++c) {
				lowest = std::min(lowest, radius(c, r));
				highest = std::max(highest, radius(c, r));
			}
		// The slope spans 0.01 to 0.03 over the sphere: every face has relief of its own.
		EXPECT_GT(highest - lowest, 0.002);
		EXPECT_GT(lowest, 1.0099);
		for (int i = 0; i < e; ++i) {
			const int ring[4][2] = { { i, 0 }, { i, e - 1 }, { 0, i }, { e - 1, i } };
			for (const auto &[c, r] : ring)
				EXPECT_NEAR(radius(c, r), lowest * 0.999995, 1.5e-6) << c << "," << r;
		}
		vb->Unmap();
	}
}
