// The death camera: where it starts and how it recedes from the wreck, headless.

#include "../world/WorldTestSupport.h"

#include "graphics/dummy/RendererDummy.h"
#include "views/DeathView.h"
#include "views/ViewCamera.h"

#include <gtest/gtest.h>

using namespace WorldTest;

namespace {

	class DeathViewTest : public WorldFixture {
	protected:
		void SetUp() override
		{
			WorldFixture::SetUp();
			MakeSpace();
			context.space = space.get();
			ship = new BareBody(PhysicsObjectType::SHIP);
			ship->SetFrame(space->GetRootFrame());
			ship->SetPosition(vector3d(100.0, -50.0, 30.0));
			ship->SetClipRadius(20.0);
			ship->SetPhysRadius(20.0);
			ship->UpdateInterpTransform(1.0);
			space->AddBody(ship);
			context.player = ship;
		}
		void TearDown() override
		{
			// The stand-in player is one of the world's bodies: the world deletes it with the rest
			// (a world keeps its player for the game, which owns it, and there is no game here).
			context.player = nullptr;
			WorldFixture::TearDown();
		}

		Graphics::RendererDummy renderer;
		BareBody *ship = nullptr;
	};

	TEST_F(DeathViewTest, StartsFiveClipRadiiAwayAndRecedesAt160MetresPerRealSecond)
	{
		DeathView view(&renderer, 60.0f);
		EXPECT_EQ(view.GetName(), "DeathView");
		view.Init();
		EXPECT_FLOAT_EQ(view.GetCameraDist(), 100.0f);
		const vector3d start = view.GetCameraContext()->GetCameraPosition();
		EXPECT_NEAR((start - vector3d(100.0, -50.0, 130.0)).Length(), 0.0, 1e-9);
		EXPECT_EQ(view.GetCameraContext()->GetCameraFrame(), space->GetRootFrame());

		// Time acceleration does not speed the camera up: only the real frame time counts.
		context.timeAccel = GameContext::TimeAccel::X1000;
		context.frameTime = 1.0f / 60.0f;
		const size_t frames = Frame::GetFrameCount();
		for (int i = 0; i < 60; ++i) {
			view.Update();
			// The wreck is in sight, straight ahead down −z, at the camera's distance.
			const auto &bodies = view.GetCamera()->GetSortedBodies();
			ASSERT_EQ(bodies.size(), 1u);
			EXPECT_EQ(bodies[0].body, ship);
			EXPECT_NEAR(bodies[0].viewCoords.z, -double(view.GetCameraDist()), 1e-3);
			view.Draw3D();
			EXPECT_EQ(Frame::GetFrameCount(), frames); // the camera frame never outlives the draw
		}
		EXPECT_NEAR(view.GetCameraDist(), 260.0f, 1e-3f);
		EXPECT_NEAR(view.GetCameraContext()->GetCameraPosition().z, 30.0 + 260.0, 1e-3);

		// Each death starts over.
		view.Init();
		EXPECT_FLOAT_EQ(view.GetCameraDist(), 100.0f);
	}

	TEST_F(DeathViewTest, WithoutAPlayerNothingIsDrawnAndNoFrameIsLeft)
	{
		context.player = nullptr;
		DeathView view(nullptr, 60.0f);
		view.Init();
		context.frameTime = 0.5f;
		const size_t frames = Frame::GetFrameCount();
		view.Update();
		view.Draw3D();
		EXPECT_EQ(Frame::GetFrameCount(), frames);
		EXPECT_TRUE(view.GetCamera()->GetSortedBodies().empty());
	}

} // namespace
