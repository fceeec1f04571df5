// The ship's cameras: the six cockpit views from the model's camera tags, zoom limits, the
// external camera's distance bounds and its pull-in at a wall, the other cameras' distances, the
// base update and the saved objects.

#include "CameraTestSupport.h"
#include "collider/CollisionContainer.h"
#include "core/JsonForms.h"
#include "ship/CameraController.h"

#include <nlohmann/json.hpp>

#include <cmath>

using namespace CameraTest;

namespace {
	constexpr double kEps = 1e-6;

	class CameraControllerTest : public Fixture {
	protected:
		RefCountedPtr<FakePlacement> placement { new FakePlacement(60.0f) };
	};
} // namespace

// Without camera tags every view looks out from the model's origin, turned by its own rotation.
TEST_F(CameraControllerTest, AModelWithoutCameraTagsGivesSixViewsFromItsOrigin)
{
	TestShip ship("camview_plain");
	ASSERT_NE(ship.GetModel(), nullptr) << "the test model did not load";
	InternalCameraController cam(placement, &ship);
	const matrix3x3d expected[] = {
		matrix3x3d::Identity(),
		matrix3x3d::RotateY(M_PI),
		matrix3x3d::RotateY(M_PI / 2.0),
		matrix3x3d::RotateY(-M_PI / 2.0),
		matrix3x3d::RotateX(M_PI / 2.0),
		matrix3x3d::RotateX(-M_PI / 2.0),
	};
	for (int mode = 0; mode < InternalCameraController::MODE_COUNT; ++mode) {
		SCOPED_TRACE(mode);
		ExpectNear(cam.GetViewOrient(mode), expected[mode], kEps, "orientation");
		ExpectNear(cam.GetViewPosition(mode), vector3d(0.0), kEps, "position");
	}
	// The views really differ: rear looks the other way from front.
	EXPECT_NEAR(cam.GetViewOrient(1).VectorZ().Dot(cam.GetViewOrient(0).VectorZ()), -1.0, kEps);
}

// A front tag alone places the rear, left and right views there too, each turned from the tag's
// direction; a later top tag takes over for top and bottom.
TEST_F(CameraControllerTest, AFrontTagAlonePlacesTheRearViewThereTurnedHalfRound)
{
	TestShip ship("camview_front");
	ASSERT_NE(ship.GetModel(), nullptr);
	ASSERT_NE(ship.GetModel()->FindTagByName("tag_camera_front"), nullptr);
	InternalCameraController cam(placement, &ship);

	// The tag is turned 30 degrees about y; the view looks back along it.
	const matrix3x3d front = matrix3x3d::RotateY(M_PI / 6.0) * matrix3x3d::RotateY(M_PI);
	const vector3d frontPos(0.0, 0.5, -3.0);
	ExpectNear(cam.GetViewOrient(0), front, 1e-5, "front");
	ExpectNear(cam.GetViewPosition(0), frontPos, 1e-5, "front position");
	ExpectNear(cam.GetViewOrient(1), matrix3x3d::RotateY(M_PI) * front, 1e-5, "rear");
	ExpectNear(cam.GetViewPosition(1), frontPos, 1e-5, "rear position");
	EXPECT_NEAR(cam.GetViewOrient(1).VectorZ().Dot(cam.GetViewOrient(0).VectorZ()), -1.0, 1e-5);
	ExpectNear(cam.GetViewOrient(2), matrix3x3d::RotateY(M_PI / 2.0) * front, 1e-5, "left");
	ExpectNear(cam.GetViewOrient(3), matrix3x3d::RotateY(-M_PI / 2.0) * front, 1e-5, "right");
	ExpectNear(cam.GetViewPosition(3), frontPos, 1e-5, "right position");

	const matrix3x3d top = matrix3x3d::RotateY(M_PI);
	ExpectNear(cam.GetViewOrient(4), top, 1e-5, "top");
	ExpectNear(cam.GetViewPosition(4), vector3d(0.0, 1.5, 1.0), 1e-5, "top position");
	ExpectNear(cam.GetViewOrient(5), matrix3x3d::RotateX(-M_PI / 2.0) * top, 1e-5, "bottom");
	ExpectNear(cam.GetViewPosition(5), vector3d(0.0, 1.5, 1.0), 1e-5, "bottom position");

	// The camera stands at the mode's place, and the base update puts it in the ship's frame.
	ship.SetFrame(root);
	ship.Place(vector3d(10.0, 0.0, 0.0), matrix3x3d::Identity());
	cam.SetMode(InternalCameraController::MODE_REAR);
	EXPECT_STREQ(cam.GetName(), "Rear camera");
	cam.Update();
	EXPECT_EQ(placement->frame, root);
	ExpectNear(placement->pos, vector3d(10.0, 0.5, -3.0), 1e-5, "camera position");
	ExpectNear(placement->orient, matrix3x3d::RotateY(M_PI) * front, 1e-5, "camera orientation");
}

TEST_F(CameraControllerTest, InternalZoomStaysWithinItsBoundsAndLeavesWithTheCamera)
{
	TestShip ship;
	InternalCameraController cam(placement, &ship);
	cam.ZoomEvent(0.1f); // asks for 1.2
	EXPECT_FLOAT_EQ(cam.GetTargetZoom(), 1.0f);
	for (int i = 0; i < 20; ++i)
		cam.ZoomEvent(-0.2f);
	EXPECT_FLOAT_EQ(cam.GetTargetZoom(), 0.4f);
	for (int i = 0; i < 100; ++i)
		cam.ZoomEventUpdate(1.0f / 60.0f);
	EXPECT_FLOAT_EQ(cam.GetZoom(), 0.4f);
	cam.Update();
	EXPECT_FLOAT_EQ(placement->fov, 60.0f * 0.4f);
	// Zoomed in, looking moves less.
	cam.RotateLeft(1.0f);
	EXPECT_FLOAT_EQ(cam.GetTargetLookAngles().y, 0.4f);
	cam.OnDeactivate();
	EXPECT_FLOAT_EQ(placement->fov, 60.0f);
}

TEST_F(CameraControllerTest, SmoothedLookAnglesApproachTheirTargetWithoutPassingIt)
{
	TestShip ship;
	InternalCameraController cam(placement, &ship);
	cam.SetSmoothing(true);
	cam.SetRotationAngles(vector2f(0.5f, -0.25f), 0.0f);
	cam.Update();
	// One frame: 0.5 + (13 * 0.5 + 1) / 60 short of... moved by (13 * 0.5 + 1) / 60.
	EXPECT_NEAR(cam.GetLookAngles().x, (13.0 * 0.5 + 1.0) / 60.0, 1e-6);
	EXPECT_NEAR(cam.GetLookAngles().y, -(13.0 * 0.25 + 1.0) / 60.0, 1e-6);
	for (int i = 0; i < 60; ++i)
		cam.Update();
	EXPECT_FLOAT_EQ(cam.GetLookAngles().x, 0.5f);
	EXPECT_FLOAT_EQ(cam.GetLookAngles().y, -0.25f);
}

TEST_F(CameraControllerTest, SavedInternalModeOutsideTheSixKeepsTheModeItHad)
{
	TestShip ship;
	InternalCameraController cam(placement, &ship);
	cam.SetMode(InternalCameraController::MODE_LEFT);
	const Json seven = { { "internal", { { "mode", 7 }, { "rotX", 0.25 }, { "rotY", -0.5 } } } };
	cam.LoadFromJson(seven);
	EXPECT_EQ(cam.GetMode(), InternalCameraController::MODE_LEFT);
	EXPECT_FLOAT_EQ(cam.GetLookAngles().x, 0.25f);
	EXPECT_FLOAT_EQ(cam.GetTargetLookAngles().y, -0.5f);

	const Json top = { { "internal", { { "mode", 4 } } } };
	cam.LoadFromJson(top);
	EXPECT_EQ(cam.GetMode(), InternalCameraController::MODE_TOP);
	EXPECT_FLOAT_EQ(cam.GetLookAngles().x, 0.0f); // absent keys read as 0
	Json saved = Json::object();
	cam.SaveToJson(saved);
	EXPECT_EQ(saved["internal"]["mode"].get<uint32_t>(), 4u);
}

TEST_F(CameraControllerTest, ExternalDistanceStaysBetweenClipRadiusAndFifteenHundredMore)
{
	TestShip ship;
	ship.SetClipRadius(30.0);
	ExternalCameraController cam(placement, &ship);
	EXPECT_DOUBLE_EQ(cam.GetTargetDistance(), 200.0);
	for (int i = 0; i < 50; ++i)
		cam.ZoomEvent(1.0f);
	EXPECT_DOUBLE_EQ(cam.GetTargetDistance(), 1530.0);
	for (int i = 0; i < 50; ++i)
		cam.ZoomEvent(-0.5f);
	EXPECT_DOUBLE_EQ(cam.GetTargetDistance(), 30.0);
	ship.SetFrame(root);
	context.frameTime = 1.0f;
	cam.Update();
	EXPECT_DOUBLE_EQ(cam.GetDistance(), 30.0);
	ExpectNear(placement->pos, vector3d(0.0, 0.0, 30.0), 1e-9, "camera behind the ship");

	// The sidereal and fly-by cameras have no upper bound.
	SiderealCameraController sidereal(placement, &ship);
	FlyByCameraController flyby(placement, &ship);
	for (int i = 0; i < 20; ++i) {
		sidereal.ZoomEvent(1.0f);
		flyby.ZoomEvent(1.0f);
	}
	EXPECT_DOUBLE_EQ(sidereal.GetTargetDistance(), 200.0 * std::pow(6.0, 20));
	EXPECT_DOUBLE_EQ(flyby.GetTargetDistance(), 500.0 * std::pow(6.0, 20));
}

// The camera would stand inside a block: the face it sees from inside turns towards the ship,
// and the camera comes in to 0.1 m in front of that face.
TEST_F(CameraControllerTest, AWallBetweenShipAndCameraPullsTheCameraIn)
{
	TestShip ship;
	ship.SetFrame(root);
	ship.Place(vector3d(0.0), matrix3x3d::Identity());
	ship.SetClipRadius(5.0);
	// A block of half size (2, 1, 4) around (0.3, 0.2, 200): its face nearest the ship is at
	// z = 196. (Off the axis: a ray along a triangle's edge may pass between its two halves.)
	TestShip wall("camview_plain");
	ASSERT_NE(wall.GetCollMesh(), nullptr);
	wall.SetFrame(root);
	wall.SetPosition(vector3d(0.3, 0.2, 200.0));
	Frame::GetFrame(root)->GetCollisionContainer()->RebuildObjectTrees();

	ExternalCameraController cam(placement, &ship);
	context.frameTime = 1.0f;
	cam.Update();
	EXPECT_NEAR(cam.GetDistance(), 195.9, 1e-6);
	ExpectNear(placement->pos, vector3d(0.0, 0.0, 195.9), 1e-6, "camera in front of the wall");

	// Out of the way, the camera goes back to its distance.
	wall.SetPosition(vector3d(0.0, 500.0, 200.0));
	Frame::GetFrame(root)->GetCollisionContainer()->RebuildObjectTrees();
	cam.Update();
	EXPECT_NEAR(cam.GetDistance(), 200.0, 1e-9);
}

TEST_F(CameraControllerTest, ExternalCameraStaysAboveTheGroundWhileParked)
{
	TestShip ship;
	ship.SetFrame(root);
	ExternalCameraController cam(placement, &ship);
	bool parked = false;
	cam.SetParkedQuery([&parked] { return parked; });
	cam.RotateDown(0.5f);
	cam.Update();
	EXPECT_DOUBLE_EQ(cam.GetRotX(), 0.5);
	parked = true;
	cam.Update();
	EXPECT_DOUBLE_EQ(cam.GetRotX(), -0.08726646259971647);
	cam.RotateDown(-5.0f);
	cam.Update();
	EXPECT_DOUBLE_EQ(cam.GetRotX(), -2.9670597283903604);
}

TEST_F(CameraControllerTest, SiderealViewKeepsItsOrientationAmongTheStarsWhileTheShipTurns)
{
	TestShip ship;
	ship.SetFrame(root);
	SiderealCameraController cam(placement, &ship);
	cam.RotateLeft(1.0f); // a quarter turn... an eighth: pi/4
	ship.Place(vector3d(0.0), matrix3x3d::Identity());
	cam.Update();
	const matrix3x3d first = placement->orient;
	ExpectNear(first, matrix3x3d::RotateY(M_PI / 4.0), 1e-9, "turned by pi/4 about y");
	ship.Place(vector3d(0.0), matrix3x3d::RotateX(0.7) * matrix3x3d::RotateZ(0.3));
	cam.Update();
	ExpectNear(placement->orient, first, 1e-9, "same among the stars");
	ExpectNear(placement->pos, first.VectorZ() * 200.0, 1e-6, "same place");
}

TEST_F(CameraControllerTest, FlyByCameraWaitsAtItsAnchorWhileTheShipFliesPast)
{
	TestShip ship;
	ship.SetFrame(root);
	ship.Place(vector3d(0.0), matrix3x3d::Identity());
	FlyByCameraController cam(placement, &ship);
	cam.Reset();
	cam.Update();
	ExpectNear(placement->pos, vector3d(0.0, 0.0, 500.0), 1e-9, "anchor plus distance");
	// Looking at the ship.
	ExpectNear(-placement->orient.VectorZ(), vector3d(0.0, 0.0, -1.0), 1e-9, "looks at the ship");
	ship.Place(vector3d(300.0, 0.0, 500.0), matrix3x3d::Identity());
	cam.Update();
	ExpectNear(placement->pos, vector3d(0.0, 0.0, 500.0), 1e-9, "stays");
	ExpectNear(-placement->orient.VectorZ(), vector3d(1.0, 0.0, 0.0), 1e-9, "turns after the ship");
	// A new frame takes a new anchor.
	const FrameId other = Frame::CreateFrame(root, "other", Frame::FLAG_DEFAULT, 1e6);
	ship.SetFrame(other);
	cam.Update();
	ExpectNear(placement->pos, vector3d(300.0, 0.0, 1000.0), 1e-9, "new anchor");
	EXPECT_EQ(placement->frame, other);
}

// Every camera's object read back gives the same object.
TEST_F(CameraControllerTest, SavedCamerasReadBackToTheSameObjects)
{
	TestShip ship;
	ship.SetClipRadius(1.0);
	ExternalCameraController ext(placement, &ship);
	SiderealCameraController sid(placement, &ship);
	FlyByCameraController fly(placement, &ship);
	ext.RotateDown(0.3f);
	ext.RotateLeft(-1.25f);
	ext.ZoomEvent(0.1f);
	for (int i = 0; i < 10; ++i)
		ext.Update();
	sid.RotateDown(0.2f);
	sid.RollLeft(0.1f);
	sid.ZoomEvent(0.5f);
	sid.ZoomEventUpdate(0.5f);
	fly.RollLeft(0.4f);
	fly.RotateLeft(0.3f);

	Json saved = Json::object();
	ext.SaveToJson(saved);
	sid.SaveToJson(saved);
	fly.SaveToJson(saved);
	ASSERT_TRUE(saved.contains("external") && saved.contains("sidereal") && saved.contains("flyby"));
	EXPECT_NE(saved["sidereal"]["dist"].get<double>(), 200.0);

	ExternalCameraController ext2(placement, &ship);
	SiderealCameraController sid2(placement, &ship);
	FlyByCameraController fly2(placement, &ship);
	ext2.LoadFromJson(saved);
	sid2.LoadFromJson(saved);
	fly2.LoadFromJson(saved);
	EXPECT_DOUBLE_EQ(ext2.GetTargetDistance(), ext2.GetDistance());
	Json again = Json::object();
	ext2.SaveToJson(again);
	sid2.SaveToJson(again);
	fly2.SaveToJson(again);
	EXPECT_EQ(again.dump(), saved.dump());

	// The other cameras' keys are required.
	const Json missing = { { "external", { { "rot_x", 0.0 }, { "rot_y", 0.0 } } } };
	EXPECT_THROW(ext2.LoadFromJson(missing), Json::exception);
}

// A damaged saved orientation (all zero, or a direction lost in its columns) starts the camera
// from the identity instead of leaving it looking nowhere.
TEST_F(CameraControllerTest, ADegenerateSavedOrientationBecomesTheIdentity)
{
	TestShip ship;
	ship.SetFrame(root);
	SiderealCameraController sid(placement, &ship);
	FlyByCameraController fly(placement, &ship);
	Json saved = Json::object();
	sid.SaveToJson(saved);
	fly.SaveToJson(saved);
	JsonUtils::MatrixToJson(saved["sidereal"]["sid_orient"], matrix3x3d(0.0));
	// x and z the same direction: nothing to build y from.
	JsonUtils::MatrixToJson(saved["flyby"]["flyby_orient"],
		matrix3x3d::FromVectors(vector3d(1, 0, 0), vector3d(0, 1, 0), vector3d(1, 0, 0)));
	ASSERT_TRUE(saved["sidereal"]["sid_orient"].is_string());
	sid.LoadFromJson(saved);
	fly.LoadFromJson(saved);
	sid.Update();
	ExpectNear(placement->orient, matrix3x3d::Identity(), 1e-12, "sidereal");
	ExpectNear(placement->pos, vector3d(0.0, 0.0, 200.0), 1e-9, "sidereal position");
	fly.Reset();
	fly.Update();
	ExpectNear(placement->pos, vector3d(0.0, 0.0, 500.0), 1e-9, "fly-by anchor plus distance along z");
}

TEST(CameraControllerApproach, MovesByRateAndStepAndStopsOnTheTarget)
{
	// 0 towards 10 with rate 1, step 1 over 0.1 s: (10 + 1) * 0.1.
	EXPECT_DOUBLE_EQ(CameraController::Approach(0.0, 10.0, 1.0, 1.0, 0.1), 1.1);
	EXPECT_DOUBLE_EQ(CameraController::Approach(10.0, 0.0, 1.0, 1.0, 0.1), 10.0 - 1.1);
	// The frame time counts at most 1 s, and the target is never passed.
	EXPECT_DOUBLE_EQ(CameraController::Approach(0.0, 10.0, 10.0, 1.0, 5.0), 10.0);
	EXPECT_DOUBLE_EQ(CameraController::Approach(3.0, 3.0, 10.0, 1.0, 1.0), 3.0);
}
