// An eclipse drawn by the OpenGL renderer: a star, a gas giant and a moon between them, seen by
// the game's camera from a view turned away from the planet's frame axes. The camera finds the
// moon's shadow in the planet's frame; the planet must draw it on the side the moon lies.

#include "support/GLFixture.h"
#include "support/TestData.h"

#include "../world/WorldTestSupport.h"

#include "galaxy/SystemBody.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "views/ViewCamera.h"
#include "world/Planet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace WorldTest;

namespace {

	// A star or a moon as the camera sees it: an astronomical body that draws nothing itself.
	class AstroBody : public BareBody {
	public:
		explicit AstroBody(PhysicsObjectType type) :
			BareBody(type) {}
		bool IsType(PhysicsObjectType t) const override { return t == GetType() || t == PhysicsObjectType::TERRAINBODY; }
	};

	// Summed brightness of the left and the right half of the window.
	struct Halves {
		long left = 0, right = 0;
	};

	Halves Brightness(const Graphics::ScreendumpState &sd)
	{
		Halves h;
		for (int y = 0; y < GLTest::HEIGHT; ++y)
			for (int x = 0; x < GLTest::WIDTH; ++x) {
				const auto p = GLTest::PixelAt(sd, x, y);
				(x < GLTest::WIDTH / 2 ? h.left : h.right) += p[0] + p[1] + p[2];
			}
		return h;
	}

	class EclipseGL : public WorldFixture {
	protected:
		void SetUp() override
		{
			r = GLTest::GetRenderer();
			WorldFixture::SetUp();
			MakeSpace();
			BaseSphere::Init(r);
		}
		void TearDown() override
		{
			space.reset(); // the planet's sphere goes before the class-wide parts
			BaseSphere::Uninit();
			WorldFixture::TearDown();
		}

		FrameId FrameAt(const vector3d &pos)
		{
			const FrameId f = Frame::CreateFrame(space->GetRootFrame(), "astro", Frame::FLAG_DEFAULT, 1e12);
			Frame::GetFrame(f)->SetPosition(pos);
			Frame::GetFrame(f)->ClearMovement();
			return f;
		}

		AstroBody *AddAstro(PhysicsObjectType type, SystemBody *sb, const vector3d &pos)
		{
			const FrameId f = FrameAt(pos);
			AstroBody *b = new AstroBody(type);
			b->sbody = sb;
			Frame::GetFrame(f)->SetBodies(sb, b);
			b->SetFrame(f);
			b->SetClipRadius(sb->GetRadius());
			b->SetPhysRadius(sb->GetRadius());
			b->UpdateInterpTransform(1.0);
			space->AddBody(b);
			return b;
		}

		// One frame of the camera at pos, turned by orient, over the space.
		Graphics::ScreendumpState Draw(const vector3d &pos, const matrix3x3d &orient)
		{
			RefCountedPtr<CameraContext> context(new CameraContext(float(GLTest::WIDTH), float(GLTest::HEIGHT), 60.0f, 1.0f, 1e10f));
			context->SetCameraFrame(space->GetRootFrame());
			context->SetCameraPosition(pos);
			context->SetCameraOrient(orient);
			ViewCamera camera(context, r);
			camera.SetSpace(space.get());
			r->SetRenderTarget(nullptr);
			r->SetViewport(Graphics::ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
			r->BeginFrame();
			r->ClearScreen(Color(0, 0, 0, 255), true);
			context->BeginFrame();
			camera.Update();
			context->ApplyDrawTransforms(r);
			camera.Draw(nullptr);
			context->EndFrame();
			Graphics::ScreendumpState sd;
			EXPECT_TRUE(r->Screendump(sd));
			GLTest::FinishFrame(r);
			return sd;
		}

		Graphics::RendererOGL *r = nullptr;
		GraphicsTest::GameData data; // GasGiants.ini and the shaders' ramps
		// The bodies' system records outlive the space that points at them.
		RefCountedPtr<SystemBody> starBody, giantBody, moonBody;
	};

} // namespace

TEST_F(EclipseGL, TheMoonsShadowFallsOnTheSideTheMoonLies)
{
	// The star far along +x; the gas giant (radius R) at the origin, its frame unturned; the moon
	// (R / 2) three radii towards the star, half a radius off the axis along z. Its umbra is as
	// wide as the moon (the star's disc is tiny from there) and covers the lit face around
	// (0.87, 0, ±0.5) R.
	starBody.Reset(new SystemBody(SystemPath(0, 0, 0, 0, 0), nullptr));
	starBody->type = SystemBodyType::TYPE_STAR_G;
	starBody->radius = fixed(1, 1);
	starBody->averageTemp = 5800;
	starBody->UpdateColorFromTemperature();
	giantBody.Reset(new SystemBody(SystemPath(0, 0, 0, 0, 1), nullptr));
	giantBody->name = "Giant";
	giantBody->type = SystemBodyType::TYPE_PLANET_GAS_GIANT;
	giantBody->radius = fixed(10, 1);
	giantBody->mass = fixed(100, 1);
	giantBody->averageTemp = 150;
	// A seed whose terrain is the pale Saturn kind, bright enough for a shadow to show.
	for (giantBody->seed = 1; giantBody->seed < 200; ++giantBody->seed)
		if (std::string(RefCountedPtr<Terrain>(Terrain::InstanceTerrain(giantBody.Get()))->GetColorFractalName()) == "GGSaturn")
			break;
	moonBody.Reset(new SystemBody(SystemPath(0, 0, 0, 0, 2), nullptr));
	moonBody->type = SystemBodyType::TYPE_PLANET_TERRESTRIAL;
	moonBody->radius = fixed(5, 1);
	const double R = giantBody->GetRadius();

	AddAstro(PhysicsObjectType::STAR, starBody.Get(), vector3d(1e12, 0.0, 0.0))->SetPhysRadius(1e9);
	const FrameId giantFrame = FrameAt(vector3d(0.0));
	Planet *giant = new Planet(giantBody.Get());
	Frame::GetFrame(giantFrame)->SetBodies(giantBody.Get(), giant);
	giant->SetFrame(giantFrame);
	giant->UpdateInterpTransform(1.0);
	space->AddBody(giant);

	// The camera on the star's side, looking back at the lit face (down −x): turned a quarter
	// about y, so the frame's +z lies to the left of the window.
	const vector3d eye(4.0 * R, 0.0, 0.0);
	const matrix3x3d look = matrix3x3d::RotateY(M_PI / 2);
	const Halves bare = Brightness(Draw(eye, look));
	ASSERT_GT(bare.left, 20000) << "the lit face fills the window";
	ASSERT_GT(bare.right, 20000);

	const struct {
		const char *what;
		double z;
		bool left;
	} cases[] = { { "moon at +z, shadow to the left", 0.5, true }, { "moon at -z, shadow to the right", -0.5, false } };
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		AstroBody *moon = AddAstro(PhysicsObjectType::PLANET, moonBody.Get(), vector3d(3.0 * R, 0.0, c.z * R));
		const Halves shaded = Brightness(Draw(eye, look));
		const long darkened = c.left ? shaded.left : shaded.right, other = c.left ? shaded.right : shaded.left;
		const long darkenedBare = c.left ? bare.left : bare.right, otherBare = c.left ? bare.right : bare.left;
		EXPECT_LT(darkened, darkenedBare * 8 / 10) << shaded.left << " | " << shaded.right;
		EXPECT_GT(other, otherBare * 9 / 10) << shaded.left << " | " << shaded.right;
		Frame::GetFrame(moon->GetFrame())->SetBodies(nullptr, nullptr);
		space->KillBody(moon);
		space->UpdateBodies();
	}
}
