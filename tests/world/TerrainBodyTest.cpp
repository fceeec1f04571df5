// Planets and stars as bodies of the world: mass and radii from their system body, the sphere by
// super type, the terrain radius, the star's clip radius and halo, the far-star draw, and the
// saved form with its checks.

#include "WorldTestSupport.h"

#include "core/SavedGameCorruptException.h"
#include "galaxy/StarSystem.h"
#include "graphics/dummy/Material.h"
#include "graphics/dummy/RendererDummy.h"
#include "graphics/shaders/Shader.h"
#include "graphics/Material.h"
#include "graphics/VertexList.h"
#include "terrain/BaseSphere.h"
#include "terrain/GasGiant.h"
#include "terrain/GeoSphere.h"
#include "world/Camera.h"
#include "world/Star.h"
#include "world/TerrainBody.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace WorldTest;

namespace {

	// Keeps the last block of sphere data handed to it.
	class SphereDataMaterial : public Graphics::Dummy::Material {
	public:
		using Graphics::Dummy::Material::Material;
		bool SetBufferData(size_t name, void *data, size_t size) override
		{
			if (name == Graphics::OGL::HashName("BaseSphereData"))
				std::memcpy(sphereData, data, std::min(size, sizeof sphereData));
			return true;
		}
		float sphereData[BaseSphere::kSphereDataSize / 4] = {};
	};

	// Keeps what the halo and the far-star draw leave with the renderer.
	class Renderer : public Graphics::RendererDummy {
	public:
		Graphics::Material *CreateMaterial(const std::string &, const Graphics::MaterialDescriptor &desc, const Graphics::RenderStateDesc &state, const Graphics::VertexFormatDesc &) override
		{
			return new SphereDataMaterial(desc, state);
		}
		Graphics::MeshObject *CreateMeshObjectFromArray(const Graphics::VertexList *list, Graphics::IndexBuffer *ib, Graphics::BufferUsage usage) override
		{
			lists.push_back(*list);
			return Graphics::RendererDummy::CreateMeshObjectFromArray(list, ib, usage);
		}
		bool GetNearFarRange(float &near_, float &far_) const override
		{
			near_ = 1.0f;
			far_ = farPlane;
			return true;
		}
		bool SetTransform(const matrix4x4f &m) override
		{
			transforms.push_back(m);
			return true;
		}
		bool ClearDepthBuffer() override
		{
			++depthClears;
			return true;
		}
		std::vector<Graphics::VertexList> lists;
		std::vector<matrix4x4f> transforms;
		float farPlane = 1e6f;
		int depthClears = 0;
	};

	class TerrainBodyTest : public WorldFixture {
	protected:
		void SetUp() override
		{
			WorldFixture::SetUp();
			context.renderer = &renderer;
			Star::RegisterLoader();
			BaseSphere::Init(&renderer);
		}
		void TearDown() override
		{
			space.reset(); // its bodies hold spheres
			BaseSphere::Uninit();
			Body::UnregisterLoader(PhysicsObjectType::STAR);
			WorldFixture::TearDown();
		}

		// The world of a generated system with a star, a gas giant and a rocky planet.
		Space &MakeSystemSpace()
		{
			for (int32_t x = 5; x < 9 && !giant; ++x) {
				for (uint32_t i = 0; i < 12 && !giant; ++i) {
					RefCountedPtr<StarSystem> sys = GetGalaxy()->GetStarSystemCache()->GetCached(SystemPath(x, 5, 0, i));
					if (!sys)
						continue;
					star = giant = rocky = nullptr;
					for (const RefCountedPtr<SystemBody> &b : sys->GetBodies()) {
						const auto super = b->GetSuperType();
						if (super == SystemBody::SUPERTYPE_STAR && !star)
							star = b.Get();
						else if (super == SystemBody::SUPERTYPE_GAS_GIANT && !giant)
							giant = b.Get();
						else if (super == SystemBody::SUPERTYPE_ROCKY_PLANET && !rocky)
							rocky = b.Get();
					}
					if (!(star && giant && rocky)) {
						giant = nullptr;
						continue;
					}
					system = sys;
					space = std::make_unique<Space>(&context, GetGalaxy(), sys->GetPath());
				}
			}
			EXPECT_TRUE(space) << "no system with a star, a gas giant and a rocky planet";
			if (space)
				space->RebuildSystemBodyIndex();
			return *space;
		}

		Renderer renderer;
		RefCountedPtr<StarSystem> system;
		SystemBody *star = nullptr;
		SystemBody *giant = nullptr;
		SystemBody *rocky = nullptr;
	};

	std::unique_ptr<SystemBody> MakeStar(SystemBody::BodyType type)
	{
		auto body = std::make_unique<SystemBody>(SystemPath(0, 0, 0, 0, 1), nullptr);
		body->name = "Test Star";
		body->type = type;
		body->seed = 99;
		body->radius = fixed(1, 1);
		body->aspectRatio = fixed(1, 1);
		body->mass = fixed(1, 1);
		body->averageTemp = 5800;
		body->tempColor = Color(255, 240, 200, 255);
		return body;
	}

} // namespace

TEST_F(TerrainBodyTest, MassRadiiAndSphereComeFromTheSystemBody)
{
	MakeSystemSpace();
	ASSERT_TRUE(space);
	const struct {
		SystemBody *sbody;
		double unitMass;
		bool gasGiant;
	} cases[] = { { star, 1.98892e30, false }, { giant, 5.9742e24, true }, { rocky, 5.9742e24, false } };
	for (const auto &c : cases) {
		TerrainBody body(c.sbody);
		const double r = c.gasGiant || c.sbody == rocky ? c.sbody->radius.ToDouble() * 6378135.0 : c.sbody->radius.ToDouble() / c.sbody->aspectRatio.ToDouble() * 6.955e8;
		EXPECT_DOUBLE_EQ(body.GetRadius(), r) << c.sbody->name;
		EXPECT_DOUBLE_EQ(body.GetMass(), c.sbody->mass.ToDouble() * c.unitMass) << c.sbody->name;
		EXPECT_EQ(body.GetSystemBody(), c.sbody);
		EXPECT_EQ(dynamic_cast<GasGiant *>(body.GetBaseSphere()) != nullptr, c.gasGiant) << c.sbody->name;
		EXPECT_EQ(dynamic_cast<GeoSphere *>(body.GetBaseSphere()) != nullptr, !c.gasGiant) << c.sbody->name;
		EXPECT_DOUBLE_EQ(body.GetMaxFeatureRadius(), (1.0 + body.GetBaseSphere()->GetMaxFeatureHeight()) * r);
		EXPECT_TRUE(body.OnCollision(nullptr, 0, 0.0));
		EXPECT_TRUE(body.IsType(PhysicsObjectType::TERRAINBODY));
		EXPECT_FALSE(body.IsType(PhysicsObjectType::STAR));
		ASSERT_NE(body.GetColorFractalName(), nullptr);
		for (const vector3d &p : { vector3d(1.0, 0.0, 0.0), vector3d(0.0, 0.6, 0.8), vector3d(-0.48, 0.6, -0.64) }) {
			const double h = body.GetBaseSphere()->GetHeight(p);
			EXPECT_DOUBLE_EQ(body.GetTerrainHeight(p), r * (1.0 + h));
			if (c.gasGiant) {
				EXPECT_EQ(body.GetTerrainHeight(p), r); // height 0: exactly the radius
			}
		}
	}
	// A rocky planet's terrain rises above its radius somewhere, and the feature radius covers it.
	TerrainBody planet(rocky);
	EXPECT_GT(planet.GetMaxFeatureRadius(), planet.GetRadius());
}

TEST_F(TerrainBodyTest, StarsClipFarOutWolfRayetTypesAHundredTimesFurther)
{
	const struct {
		SystemBody::BodyType type;
		double clip;
	} cases[] = { { SystemBody::TYPE_STAR_G, 5.564e9 }, { SystemBody::TYPE_STAR_M, 5.564e9 },
		{ SystemBody::TYPE_STAR_M_WF, 5.564e11 }, { SystemBody::TYPE_STAR_B_WF, 5.564e11 }, { SystemBody::TYPE_STAR_O_WF, 5.564e11 } };
	for (const auto &c : cases) {
		auto sbody = MakeStar(c.type);
		Star s(sbody.get());
		EXPECT_NEAR(s.GetClipRadius(), c.clip, c.clip * 1e-12) << int(c.type);
		EXPECT_EQ(s.GetPhysRadius(), s.GetMaxFeatureRadius());
		EXPECT_DOUBLE_EQ(s.GetMass(), 1.98892e30);
		EXPECT_TRUE(s.IsType(PhysicsObjectType::STAR));
		EXPECT_TRUE(s.IsType(PhysicsObjectType::TERRAINBODY));
		EXPECT_FALSE(s.IsType(PhysicsObjectType::PLANET));
		ASSERT_NE(s.GetHaloMaterial(), nullptr); // made with the game's renderer
		EXPECT_TRUE(s.GetHaloMaterial()->GetDescriptor().vertexColors);
	}
}

TEST_F(TerrainBodyTest, HaloIsAFanFromTheStarsColourToAClearRimOfFixedShape)
{
	auto sbody = MakeStar(SystemBody::TYPE_STAR_G);
	Star a(sbody.get());
	Star b(sbody.get());
	renderer.lists.clear();
	a.BuildHaloBuffer(&renderer);
	b.BuildHaloBuffer(&renderer);
	ASSERT_EQ(renderer.lists.size(), 2u);
	const Graphics::VertexList &list = renderer.lists[0];
	ASSERT_GE(list.GetNumVerts(), 12u); // steps of 0.26 to 0.66 rad: at least 10 around
	ASSERT_LE(list.GetNumVerts(), 26u);
	EXPECT_EQ(list.position[0], vector3f(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(list.diffuse[0], Color(255, 240, 200, 255));
	for (size_t i = 1; i < list.GetNumVerts(); ++i) {
		EXPECT_NEAR(list.position[i].Length(), 1.0f, 1e-6f) << i;
		EXPECT_EQ(list.position[i].z, 0.0f);
		EXPECT_EQ(list.diffuse[i], Color(0, 0, 0, 0)) << i;
	}
	EXPECT_EQ(list.position[1], vector3f(0.0f, 1.0f, 0.0f)); // angle 0
	EXPECT_EQ(list.position.back(), vector3f(0.0f, 1.0f, 0.0f)); // closed
	// The rim goes clockwise in the xy plane with steps in [0.26183, 0.66183).
	for (size_t i = 2; i + 1 < list.GetNumVerts(); ++i) {
		const double step = std::atan2(list.position[i].x, list.position[i].y) - std::atan2(list.position[i - 1].x, list.position[i - 1].y);
		const double wrapped = step < 0.0 ? step + 2.0 * M_PI : step;
		EXPECT_GE(wrapped, 0.2618) << i;
		EXPECT_LT(wrapped, 0.6619) << i;
	}
	EXPECT_EQ(renderer.lists[1].position, list.position); // every star's rim has the same shape
}

TEST_F(TerrainBodyTest, FarStarsAreDrawnShrunkAndThenTheDepthIsCleared)
{
	auto sbody = MakeStar(SystemBody::TYPE_STAR_G);
	Star s(sbody.get());
	const double r = s.GetRadius();
	// Near: the horizon well within half the far plane; no clear.
	renderer.farPlane = float(r * 100.0);
	s.Render(&renderer, nullptr, vector3d(0.0, 0.0, -3.0 * r), matrix4x4d::Identity());
	EXPECT_EQ(renderer.depthClears, 0);
	ASSERT_NE(s.GetHaloMesh(), nullptr);
	// Far: beyond half the far plane's reach; drawn shrunk, then the depth buffer is cleared.
	s.Render(&renderer, nullptr, vector3d(0.0, 0.0, -1000.0 * r), matrix4x4d::Identity());
	EXPECT_EQ(renderer.depthClears, 1);
	// The halo lies across the line of sight, no further than 1000 m, scaled as it was moved.
	const matrix4x4f &halo = renderer.transforms.front();
	const vector3f offset = halo.GetTranslate();
	EXPECT_LE(offset.Length(), 1000.0f);
	EXPECT_GT(offset.Length(), 250.0f);
	const double shrink = double(offset.Length()) / (3.0 * r);
	EXPECT_NEAR(double(halo.Back().Length()), s.GetClipRadius() * shrink, s.GetClipRadius() * shrink * 1e-5);
	// Its local z axis points along the view direction.
	const vector3f z = halo.Back().Normalized();
	EXPECT_NEAR(z.z, -1.0f, 1e-6f);
}

TEST_F(TerrainBodyTest, ASavedStarReloadsToTheSameSystemBodyMassAndSphere)
{
	Space &s = MakeSystemSpace();
	ASSERT_TRUE(space);
	Star *saved = new Star(star);
	saved->SetFrame(s.GetRootFrame());
	s.AddBody(saved);
	Json obj = Json::object();
	saved->ToJson(obj, &s);
	EXPECT_EQ(obj["body_type"], 8);
	ASSERT_TRUE(obj.contains("body"));
	const uint32_t index = s.GetIndexForSystemBody(star);
	EXPECT_EQ(obj["terrain_body"], Json({ { "index_for_system_body", index } }));

	std::unique_ptr<Body> loaded(Body::FromJson(obj, &s));
	auto *back = dynamic_cast<Star *>(loaded.get());
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(back->GetSystemBody(), star);
	EXPECT_EQ(back->GetMass(), saved->GetMass());
	EXPECT_EQ(back->GetMaxFeatureRadius(), saved->GetMaxFeatureRadius());
	EXPECT_EQ(back->GetClipRadius(), saved->GetClipRadius());
	EXPECT_STREQ(back->GetHeightFractalName(), saved->GetHeightFractalName());
	EXPECT_STREQ(back->GetColorFractalName(), saved->GetColorFractalName());

	// A gas giant through the terrain body's own loader.
	TerrainBody planet(giant);
	planet.SetFrame(s.GetRootFrame());
	Json pobj = Json::object();
	planet.SaveToJson(pobj, &s);
	TerrainBody again(pobj, &s);
	EXPECT_EQ(again.GetSystemBody(), giant);
	EXPECT_NE(dynamic_cast<GasGiant *>(again.GetBaseSphere()), nullptr);
	EXPECT_EQ(again.GetMass(), planet.GetMass());
}

TEST_F(TerrainBodyTest, ASavedBodyWithoutAValidSystemBodyIsACorruptSave)
{
	Space &s = MakeSystemSpace();
	ASSERT_TRUE(space);
	TerrainBody planet(rocky);
	planet.SetFrame(s.GetRootFrame());
	Json good = Json::object();
	planet.SaveToJson(good, &s);
	const size_t count = s.GetSystemBodyIndexSize();
	const Json bad[] = {
		Json(nullptr), // no terrain_body at all
		Json(3),
		Json::object(),
		Json({ { "index_for_system_body", "2" } }),
		Json({ { "index_for_system_body", 1.5 } }),
		Json({ { "index_for_system_body", -1 } }),
		Json({ { "index_for_system_body", count } }),
		Json({ { "index_for_system_body", 4294967296ull } }),
		Json({ { "index_for_system_body", 0 } }), // the empty entry
	};
	for (const Json &tb : bad) {
		Json obj = good;
		if (tb.is_null())
			obj.erase("terrain_body");
		else
			obj["terrain_body"] = tb;
		EXPECT_THROW(TerrainBody(obj, &s), SavedGameCorruptException) << tb.dump();
	}
	EXPECT_NO_THROW(TerrainBody(good, &s));
}

// The camera finds eclipses in the axes of the body's frame; the sphere draws them in view space,
// so a view turned about y turns the shadow's centre with it.
TEST_F(TerrainBodyTest, ShadowCentresReachTheSphereInViewSpace)
{
	class OneShadowCamera : public Camera {
	public:
		FrameId GetCameraFrame() const override { return kNoFrame; }
		void CalcLighting(const Body *, bool, bool) const override {}
		void PrepareLighting() const override {}
		void CalcShadows(const Body *, int, std::vector<Shadow> &out) const override
		{
			out.push_back(Shadow { vector3d(3.0, 0.0, 0.0), 0.5f, 0.1f });
		}
	};
	MakeSystemSpace();
	ASSERT_TRUE(giant);
	const struct {
		double angle;
		vector3d centre;
	} cases[] = { { 0.0, vector3d(3.0, 0.0, 0.0) }, { M_PI / 2, vector3d(0.0, 0.0, -3.0) }, { M_PI, vector3d(-3.0, 0.0, 0.0) } };
	for (const auto &c : cases) {
		TerrainBody body(giant);
		OneShadowCamera camera;
		body.Render(&renderer, &camera, vector3d(0.0, 0.0, -4.0 * body.GetRadius()), matrix4x4d::RotateYMatrix(c.angle));
		auto *material = dynamic_cast<SphereDataMaterial *>(body.GetBaseSphere()->GetSurfaceMaterial());
		ASSERT_NE(material, nullptr);
		// Shadow 0's centre: x, y and z at bytes 96, 112 and 128; its radii beside them.
		EXPECT_NEAR(material->sphereData[24], c.centre.x, 1e-6) << c.angle;
		EXPECT_NEAR(material->sphereData[28], c.centre.y, 1e-6) << c.angle;
		EXPECT_NEAR(material->sphereData[32], c.centre.z, 1e-6) << c.angle;
		EXPECT_FLOAT_EQ(material->sphereData[36], 0.5f);
		EXPECT_FLOAT_EQ(material->sphereData[40], 0.1f);
	}
}
