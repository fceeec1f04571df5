// The cockpit's physical feel: sway under strong forward acceleration or braking, the lag behind
// the ship's turns and its catching up, and stillness while an exterior camera is chosen.

#include "CameraTestSupport.h"
#include "core/IniConfig.h"
#include "ship/ShipCockpit.h"
#include "ship/ShipViewController.h"

#include <cmath>

using namespace CameraTest;

namespace {
	class Host : public ShipViewController::Host {
	public:
		RefCountedPtr<CameraPlacement> GetCameraContext() override { return placement; }
		ModelBody *GetPlayerShip() override { return ship; }
		void PlaySfx(const std::string &, float, float) override {}
		RefCountedPtr<FakePlacement> placement { new FakePlacement(60.0f) };
		ModelBody *ship = nullptr;
	};

	double Degrees(double radians) { return radians * 180.0 / M_PI; }

	// The angle of the rotation part of a view transform.
	double RotationAngle(const matrix4x4d &m)
	{
		const double trace = m[0] + m[5] + m[10];
		return std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0));
	}

	class ShipCockpitTest : public Fixture {
	protected:
		void SetUp() override
		{
			Fixture::SetUp();
			host.ship = &ship;
			ship.SetFrame(root);
			view = std::make_unique<ShipViewController>(&host, nullptr);
			IniConfig config;
			config.SetInt("", "HeadtrackingPort", 0);
			view->Init(config);
			cockpit = std::make_unique<ShipCockpit>("default_cockpit", view.get());
			cockpit->OnActivated(&ship);
		}
		void TearDown() override
		{
			cockpit.reset();
			view.reset();
			ship.SetFrame(kNoFrame); // out of the frame before the frames go
			Fixture::TearDown();
		}

		Host host;
		TestShip ship;
		std::unique_ptr<ShipViewController> view;
		std::unique_ptr<ShipCockpit> cockpit;
	};
} // namespace

TEST_F(ShipCockpitTest, IsTheDefaultModelAndNeverCollides)
{
	ASSERT_NE(cockpit->GetModel(), nullptr) << "default_cockpit did not load";
	EXPECT_EQ(cockpit->GetModelName(), "default_cockpit");
	EXPECT_FALSE(cockpit->IsColliding());
	EXPECT_EQ(cockpit->GetFrame(), kNoFrame);
}

TEST_F(ShipCockpitTest, SteadyFlightKeepsTheLookRotationAndNoSway)
{
	ship.SetVelocity(vector3d(0.0, 0.0, -300.0));
	cockpit->OnActivated(&ship);
	view->GetInternalCameraController()->SetRotationAngles(vector2f(0.2f, -0.1f), 0.0f);
	view->GetInternalCameraController()->Update();
	for (int i = 0; i < 120; ++i)
		cockpit->Update(&ship, 1.0f / 64.0f);
	EXPECT_EQ(cockpit->GetViewPosition().z, 0.0);
	const matrix4x4d look = matrix4x4d::RotateXMatrix(-0.2) * matrix4x4d::RotateYMatrix(0.1);
	for (int i = 0; i < 16; ++i)
		EXPECT_NEAR(cockpit->GetViewTransform()[i], look[i], 1e-6) << i;
}

// Forward acceleration of 15 g and more pushes the view back, braking as hard pulls it forward,
// and 14 g does nothing; the view gets there (within the restart margin of 1 mm) within 2 s.
TEST_F(ShipCockpitTest, HardAccelerationSwaysTheViewWithinTwoSeconds)
{
	struct Case {
		const char *name;
		double g; // forward acceleration
		double expected;
	};
	const Case cases[] = {
		{ "15 g push", 15.0, -0.075 },
		{ "15 g braking", -15.0, 0.075 },
		{ "14 g", 14.0, 0.0 },
		{ "-14 g", -14.0, 0.0 },
	};
	const float dt = 1.0f / 64.0f;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		TestShip s;
		const double v0 = c.g < 0.0 ? 2000.0 : 0.0; // nose along -z: forward is -z
		s.SetVelocity(vector3d(0.0, 0.0, -v0));
		ShipCockpit cp("default_cockpit", view.get());
		cp.OnActivated(&s);
		for (int n = 1; n <= 128; ++n) {
			s.SetVelocity(vector3d(0.0, 0.0, -(v0 + n * c.g * 9.8 * double(dt))));
			cp.Update(&s, dt);
			if (n == 32 && c.expected != 0.0) {
				// Half a second in, on the way.
				EXPECT_GT(std::fabs(cp.GetViewPosition().z), 0.02);
				EXPECT_LT(std::fabs(cp.GetViewPosition().z), 0.06);
			}
		}
		EXPECT_NEAR(cp.GetViewPosition().z, c.expected, 0.001);
		EXPECT_LE(std::fabs(cp.GetViewPosition().z), 0.075);
		EXPECT_EQ(cp.GetViewPosition().x, 0.0);
	}
}

// A sudden 20 degree turn leaves the interior 7.5 degrees behind (less the first step's catching
// up), and it catches up fully within 0.2 s.
TEST_F(ShipCockpitTest, ATwentyDegreeTurnLagsSevenAndAHalfDegreesAndSettles)
{
	ship.Place(vector3d(0.0), matrix3x3d::RotateY(20.0 * M_PI / 180.0));
	const float first = 1e-4f;
	cockpit->Update(&ship, first);
	const vector3d z = ship.GetOrient().VectorZ();
	const double lag = Degrees(std::acos(std::clamp(cockpit->GetLaggedForward().Dot(z), -1.0, 1.0)));
	const double expected = 7.5 * (1.0 - 5.0 * first) * (1.0 - 5.0 * first);
	EXPECT_NEAR(lag, expected, 1e-3);
	EXPECT_LE(lag, 7.5);
	// The lagged direction lies between the old nose and the new one.
	EXPECT_NEAR(Degrees(std::acos(cockpit->GetLaggedForward().Dot(vector3d(0.0, 0.0, 1.0)))), 20.0 - expected, 1e-3);
	// The interior is turned back by the lag.
	EXPECT_NEAR(Degrees(RotationAngle(cockpit->GetViewTransform())), expected, 1e-3);

	// Within 0.2 s the interior has caught up: no rotation left, and the lagged direction is the
	// nose's to within what the single-precision test can still tell apart.
	for (int i = 0; i < 12; ++i)
		cockpit->Update(&ship, 1.0f / 60.0f);
	EXPECT_LT(Degrees(std::acos(std::clamp(cockpit->GetLaggedForward().Dot(z), -1.0, 1.0))), 0.01);
	EXPECT_LT(Degrees(RotationAngle(cockpit->GetViewTransform())), 1e-6);
	EXPECT_FLOAT_EQ(cockpit->GetLagTimer(), 0.0f); // nothing left to catch up
}

TEST_F(ShipCockpitTest, NothingMovesInAnExteriorView)
{
	ship.SetVelocity(vector3d(0.0));
	cockpit->OnActivated(&ship);
	ship.Place(vector3d(0.0), matrix3x3d::RotateY(0.2));
	cockpit->Update(&ship, 1.0f / 64.0f);
	const matrix4x4d transform = cockpit->GetViewTransform();
	const vector3d lagged = cockpit->GetLaggedForward();

	view->SetCamType(CameraController::EXTERNAL);
	ship.Place(vector3d(0.0), matrix3x3d::RotateX(0.5));
	for (int n = 1; n <= 64; ++n) {
		ship.SetVelocity(vector3d(0.0, 0.0, -n * 20.0 * 9.8 / 64.0));
		cockpit->Update(&ship, 1.0f / 64.0f);
	}
	EXPECT_EQ(cockpit->GetViewPosition().z, 0.0);
	for (int i = 0; i < 16; ++i)
		EXPECT_EQ(cockpit->GetViewTransform()[i], transform[i]) << i;
	EXPECT_EQ(cockpit->GetLaggedForward(), lagged);
}

TEST(ShipCockpitMaths, SignedForwardVelocityIsTheProjectionsSignedLength)
{
	EXPECT_FLOAT_EQ(ShipCockpit::CalculateSignedForwardVelocity(vector3d(0, 0, -1), vector3d(0, 3, -40)), 40.0f);
	EXPECT_FLOAT_EQ(ShipCockpit::CalculateSignedForwardVelocity(vector3d(0, 0, -1), vector3d(0, 0, 25)), -25.0f);
	EXPECT_FLOAT_EQ(ShipCockpit::CalculateSignedForwardVelocity(vector3d(0, 0, -2), vector3d(0, 0, -5)), 20.0f);
}
