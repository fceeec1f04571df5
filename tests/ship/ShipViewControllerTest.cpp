// The ship view: the camera keys through the input manager, head tracking over the loop-back
// address, the camera type with its side effects, the mouse wheel and the saved object.

#include "CameraTestSupport.h"
#include "support/InputTestTools.h"
#include "core/IniConfig.h"
#include "core/SavedGameCorruptException.h"
#include "input/InputBindings.h"
#include "input/InputManager.h"
#include "ship/NetSocket.h"
#include "ship/ShipViewController.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace CameraTest;

namespace {
	struct Played {
		std::string name;
		float left, right;
	};

	class FakeHost : public ShipViewController::Host {
	public:
		RefCountedPtr<CameraPlacement> GetCameraContext() override { return placement; }
		ModelBody *GetPlayerShip() override { return ship; }
		bool IsPlayerParked() const override { return false; }
		void SetPlayerInvertMouse(bool invert) override { invertMouse = invert; }
		void OnCockpitActivated() override { ++cockpitActivations; }
		void PlaySfx(const std::string &name, float left, float right) override { played.push_back({ name, left, right }); }

		RefCountedPtr<FakePlacement> placement { new FakePlacement(60.0f) };
		ModelBody *ship = nullptr;
		bool invertMouse = false;
		int cockpitActivations = 0;
		std::vector<Played> played;
	};

	// A port on the loop-back address that nothing holds right now; 0 when none can be had.
	uint16_t FreePort()
	{
		NetSocket::Socket s = NetSocket::Create(1024, 1024);
		NetAddress address;
		NetSocket::Parse(address, "127.0.0.1");
		address.port = 0;
		NetAddress bound;
		uint16_t port = 0;
		if (s != NetSocket::kNoSocket && NetSocket::Bind(s, &address) == 0 && NetSocket::LocalAddress(s, bound) == 0)
			port = bound.port;
		NetSocket::Close(s);
		return port;
	}

	class ShipViewControllerTest : public Fixture {
	protected:
		ShipViewControllerTest() :
			input(inputConfig, nullptr) {}

		void SetUp() override
		{
			Fixture::SetUp();
			host.ship = &ship;
			ship.SetFrame(root);
			// No tracker here unless a test asks for one: a port nothing else listens on.
			port = FreePort();
			config.SetInt("", "HeadtrackingPort", port);
		}

		void TearDown() override
		{
			ship.SetFrame(kNoFrame); // out of the frame before the frames go
			Fixture::TearDown();
		}

		// One frame of the main loop over these events, then the view's update.
		void Frame(ShipViewController &view, const std::vector<SDL_Event> &events = {})
		{
			input.NewFrame();
			for (const SDL_Event &e : events)
				input.HandleSDLEvent(e);
			input.DispatchEvents();
			view.Update();
		}

		IniConfig inputConfig;
		Input::Manager input;
		IniConfig config;
		TestShip ship;
		FakeHost host;
		uint16_t port = 0;
	};
} // namespace

TEST_F(ShipViewControllerTest, KeypadTwoClicksOnceShowsTheRearViewAndInvertsMousePitch)
{
	ShipViewController view(&host, &input);
	view.Init(config);
	view.Activated();
	ASSERT_EQ(view.GetCamType(), CameraController::INTERNAL);
	EXPECT_TRUE(ship.GetFlags() & Body::FLAG_HIDDEN_FROM_CAMERA);
	Frame(view); // the pushed frame becomes active

	Frame(view, { InputTest::KeyEvent(SDLK_KP_2, true) });
	ASSERT_EQ(host.played.size(), 1u);
	EXPECT_EQ(host.played[0].name, "Click");
	EXPECT_FLOAT_EQ(host.played[0].left, 0.3f);
	EXPECT_FLOAT_EQ(host.played[0].right, 0.3f);
	EXPECT_EQ(view.GetInternalCameraController()->GetMode(), InternalCameraController::MODE_REAR);
	EXPECT_STREQ(view.GetCameraController()->GetName(), "Rear camera");
	EXPECT_TRUE(host.invertMouse);
	// The camera looks backwards.
	EXPECT_NEAR(host.placement->orient.VectorZ().z, -1.0, 1e-9);

	// Held, and pressed again: already the rear view, no click.
	Frame(view);
	Frame(view, { InputTest::KeyEvent(SDLK_KP_2, false) });
	Frame(view, { InputTest::KeyEvent(SDLK_KP_2, true) });
	EXPECT_EQ(host.played.size(), 1u);

	// Keypad 8: front again, click, steering no longer inverted.
	Frame(view, { InputTest::KeyEvent(SDLK_KP_2, false), InputTest::KeyEvent(SDLK_KP_8, true) });
	EXPECT_EQ(host.played.size(), 2u);
	EXPECT_EQ(view.GetInternalCameraController()->GetMode(), InternalCameraController::MODE_FRONT);
	EXPECT_FALSE(host.invertMouse);
	view.Deactivated();
	EXPECT_FALSE(ship.GetFlags() & Body::FLAG_HIDDEN_FROM_CAMERA);
}

TEST_F(ShipViewControllerTest, SwitchingOutsideDropsTheZoomAndShowsTheShip)
{
	ShipViewController view(&host, &input);
	view.Init(config);
	int changes = 0;
	view.onChangeCamType.connect([&changes] { ++changes; });
	InternalCameraController *internal = view.GetInternalCameraController();
	internal->ZoomEvent(-0.3f);
	for (int i = 0; i < 60; ++i)
		internal->ZoomEventUpdate(1.0f / 60.0f);
	internal->Update();
	EXPECT_LT(host.placement->fov, 60.0f);
	EXPECT_TRUE(ship.GetFlags() & Body::FLAG_HIDDEN_FROM_CAMERA);

	view.SetCamType(CameraController::EXTERNAL);
	EXPECT_FLOAT_EQ(host.placement->fov, 60.0f);
	EXPECT_FALSE(ship.GetFlags() & Body::FLAG_HIDDEN_FROM_CAMERA);
	EXPECT_TRUE(view.IsExteriorView());
	EXPECT_EQ(view.GetCameraController(), view.GetExternalCameraController());
	EXPECT_EQ(changes, 1);

	// An unknown type keeps the camera and its type.
	view.SetCamType(7);
	EXPECT_EQ(view.GetCamType(), CameraController::EXTERNAL);
	EXPECT_EQ(view.GetCameraController(), view.GetExternalCameraController());

	const int before = host.cockpitActivations;
	view.SetCamType(CameraController::INTERNAL);
	EXPECT_EQ(host.cockpitActivations, before + 1);
	EXPECT_TRUE(ship.GetFlags() & Body::FLAG_HIDDEN_FROM_CAMERA);
	EXPECT_FALSE(view.IsExteriorView());
}

TEST_F(ShipViewControllerTest, HeadTrackingSetsTheLookAnglesAndTheLookAxesTakeOverAtZero)
{
	ASSERT_NE(port, 0);
	ShipViewController view(&host, &input);
	view.Init(config);
	if (!view.GetHeadtracker()->IsStarted())
		GTEST_SKIP() << "no IPv6 sockets here: the listener's own tests check the start failure";
	view.Activated();
	Frame(view);

	NetSocket::Socket sender = NetSocket::Create(1024, 1024);
	NetAddress to;
	NetSocket::Parse(to, "127.0.0.1");
	to.port = port;
	auto send = [&](const std::array<double, 6> &v) {
		ASSERT_EQ(NetSocket::Send(sender, &to, v.data(), 48), 48);
	};

	send({ 0, 0, 0, 10.0, 20.0, 0.0 }); // yaw 10, pitch 20 degrees
	Frame(view);
	const vector2f angles = view.GetInternalCameraController()->GetLookAngles();
	EXPECT_NEAR(angles.x, -20.0 * M_PI / 180.0, 1e-6);
	EXPECT_NEAR(angles.y, -10.0 * M_PI / 180.0, 1e-6);
	EXPECT_TRUE(view.IsLookActive());

	// All zero: the look axes steer, and letting them go centres the view once.
	send({ 0, 0, 0, 0, 0, 0 });
	// The look axes have no default keys: give pitch one.
	InputBindings::Axis *lookPitch = input.GetAxisBinding("BindLookPitch");
	lookPitch->positive = InputBindings::KeyChord(InputBindings::KeyBinding::Key(SDLK_u));
	input.MarkBindingsChanged();
	Frame(view, { InputTest::KeyEvent(SDLK_u, true) });
	EXPECT_NEAR(view.GetInternalCameraController()->GetLookAngles().x, M_PI / 2.0, 1e-6);
	Frame(view, { InputTest::KeyEvent(SDLK_u, false) });
	EXPECT_FLOAT_EQ(view.GetInternalCameraController()->GetLookAngles().x, 0.0f);
	EXPECT_FALSE(view.IsLookActive());
	// Not active any more: a look set elsewhere stays.
	view.GetInternalCameraController()->SetRotationAngles(vector2f(0.3f, 0.0f), 0.0f);
	Frame(view);
	EXPECT_FLOAT_EQ(view.GetInternalCameraController()->GetLookAngles().x, 0.3f);
	NetSocket::Close(sender);
}

TEST_F(ShipViewControllerTest, MouseWheelZoomsEveryCameraAndTheZoomAxisScalesByFrameTime)
{
	ShipViewController view(&host, &input);
	view.Init(config);
	view.Activated();
	Frame(view);
	view.SetCamType(CameraController::SIDEREAL);
	// One wheel step is 0.05 (a float) of zoom, whatever the frame time.
	const double step = 5.0 * double(0.05f);
	input.onMouseWheel.emit(false); // down: farther
	EXPECT_DOUBLE_EQ(view.GetSiderealCameraController()->GetTargetDistance(), 200.0 * (1.0 + step));
	input.onMouseWheel.emit(true);
	const double back = 200.0 * (1.0 + step) * (1.0 - step);
	EXPECT_DOUBLE_EQ(view.GetSiderealCameraController()->GetTargetDistance(), back);
	view.Deactivated();
	input.onMouseWheel.emit(true); // disconnected
	EXPECT_DOUBLE_EQ(view.GetSiderealCameraController()->GetTargetDistance(), back);

	// The zoom axis is scaled by the frame time: "=" held for one frame of 0.5 s.
	view.Activated();
	Frame(view);
	view.SetCamType(CameraController::EXTERNAL);
	ship.SetClipRadius(10.0);
	context.frameTime = 0.5f;
	Frame(view, { InputTest::KeyEvent(SDLK_EQUALS, true) });
	// -1 x 0.5 s: the target distance 200 x (1 - 5 x 0.5).. clamped at the clip radius.
	EXPECT_DOUBLE_EQ(view.GetExternalCameraController()->GetTargetDistance(), ship.GetClipRadius());
	Frame(view, { InputTest::KeyEvent(SDLK_EQUALS, false), InputTest::KeyEvent(SDLK_MINUS, true) });
	EXPECT_DOUBLE_EQ(view.GetExternalCameraController()->GetTargetDistance(), ship.GetClipRadius() * 3.5);
}

TEST_F(ShipViewControllerTest, CamTypeMustBeAnInteger)
{
	ShipViewController view(&host, &input);
	view.Init(config);
	Json saved = Json::object();
	view.SaveToJson(saved);
	struct Case {
		const char *name;
		Json camType;
	};
	const Case bad[] = {
		{ "a float", 2.5 },
		{ "a text", "2" },
		{ "null", nullptr },
		{ "an array", Json::array({ 2 }) },
	};
	for (const Case &c : bad) {
		SCOPED_TRACE(c.name);
		Json obj = saved;
		obj["cam_type"] = c.camType;
		EXPECT_THROW(view.LoadFromJson(obj), SavedGameCorruptException);
	}
	Json missing = saved;
	missing.erase("cam_type");
	EXPECT_THROW(view.LoadFromJson(missing), SavedGameCorruptException);
	EXPECT_EQ(view.GetCamType(), CameraController::INTERNAL);
}

// Saved, loaded into a new view and saved again: the same bytes, and the sidereal camera shows
// with its saved orientation.
TEST_F(ShipViewControllerTest, SavedLoadedAndSavedAgainIsByteIdentical)
{
	Json saved = Json::object();
	{
		ShipViewController view(&host, &input);
		view.Init(config);
		view.SetCamType(CameraController::SIDEREAL);
		view.GetSiderealCameraController()->RotateDown(0.3f);
		view.GetSiderealCameraController()->RollLeft(-0.2f);
		view.GetExternalCameraController()->RotateLeft(1.5f);
		view.GetInternalCameraController()->SetMode(InternalCameraController::MODE_TOP);
		view.GetInternalCameraController()->SetRotationAngles(vector2f(0.125f, -0.25f), 0.0f);
		view.GetFlyByCameraController()->RollLeft(0.5f);
		view.SaveToJson(saved);
	}
	EXPECT_EQ(saved["cam_type"], 2);
	const std::string first = saved.dump();

	ShipViewController again(&host, &input);
	again.Init(config);
	again.LoadFromJson(Json::parse(first));
	EXPECT_EQ(again.GetCamType(), CameraController::SIDEREAL);
	EXPECT_EQ(again.GetCameraController(), again.GetSiderealCameraController());
	EXPECT_EQ(again.GetInternalCameraController()->GetMode(), InternalCameraController::MODE_TOP);
	// The turned sidereal orientation came back, not the identity of a fresh camera.
	const Json orient = saved["sidereal"]["sid_orient"];
	EXPECT_LT(again.GetSiderealCameraController()->GetSiderealOrient().VectorZ().z, 0.99);
	Json reSaved = Json::object();
	again.SaveToJson(reSaved);
	EXPECT_EQ(reSaved.dump(), first);
	EXPECT_EQ(reSaved["sidereal"]["sid_orient"], orient);
}

// Outside, the keypad turns the camera by the frame time and never changes the cockpit view.
TEST_F(ShipViewControllerTest, KeypadTurnsAnOutsideCameraByTheFrameTime)
{
	ShipViewController view(&host, &input);
	view.Init(config);
	view.Activated();
	view.SetCamType(CameraController::EXTERNAL);
	Frame(view);
	context.frameTime = 0.5f;
	Frame(view, { InputTest::KeyEvent(SDLK_KP_4, true), InputTest::KeyEvent(SDLK_KP_2, true) });
	EXPECT_DOUBLE_EQ(view.GetExternalCameraController()->GetRotY(), 0.5); // yaw: +1 x 0.5 s
	EXPECT_DOUBLE_EQ(view.GetExternalCameraController()->GetRotX(), -0.5); // pitch: -(+1) x 0.5 s
	EXPECT_TRUE(host.played.empty());
	EXPECT_EQ(view.GetInternalCameraController()->GetMode(), InternalCameraController::MODE_FRONT);
	EXPECT_FALSE(host.invertMouse);

	// Home resets the current camera: the distance goes back to 200.
	view.GetExternalCameraController()->ZoomEvent(1.0f);
	Frame(view, { InputTest::KeyEvent(SDLK_KP_4, false), InputTest::KeyEvent(SDLK_KP_2, false), InputTest::KeyEvent(SDLK_HOME, true) });
	EXPECT_DOUBLE_EQ(view.GetExternalCameraController()->GetTargetDistance(), 200.0);
}

TEST_F(ShipViewControllerTest, FramingStepsAreMultiplesOfTheClipRadiusWithinTheTable)
{
	ShipViewController view(&host, &input);
	view.Init(config);
	ship.SetClipRadius(10.0);
	EXPECT_FALSE(view.SetFramingStep(ShipViewController::kFramedStep, true)) << "the internal camera has no distance";
	EXPECT_EQ(view.GetFramingStep(), -1);

	const auto distances = [&view]() -> std::pair<double, double> {
		switch (view.GetCamType()) {
		case CameraController::EXTERNAL: return { view.GetExternalCameraController()->GetDistance(), view.GetExternalCameraController()->GetTargetDistance() };
		case CameraController::SIDEREAL: return { view.GetSiderealCameraController()->GetDistance(), view.GetSiderealCameraController()->GetTargetDistance() };
		case CameraController::FLYBY: return { view.GetFlyByCameraController()->GetDistance(), view.GetFlyByCameraController()->GetTargetDistance() };
		default: return { 0.0, 0.0 };
		}
	};
	const double nearest = ShipViewController::kFramingSteps[0] * 10.0;
	const double framed = ShipViewController::kFramingSteps[ShipViewController::kFramedStep] * 10.0;
	const int last = int(std::size(ShipViewController::kFramingSteps)) - 1;
	for (int32_t type : { CameraController::EXTERNAL, CameraController::SIDEREAL, CameraController::FLYBY }) {
		SCOPED_TRACE(type);
		view.SetCamType(type);
		ASSERT_TRUE(view.SetFramingStep(ShipViewController::kFramedStep, true));
		EXPECT_EQ(distances(), std::make_pair(framed, framed)) << "at once";
		EXPECT_EQ(view.GetFramingStep(), ShipViewController::kFramedStep);
		// A step past the nearest stays at the nearest, and the camera moves there in time.
		ASSERT_TRUE(view.SetFramingStep(-3, false));
		EXPECT_EQ(distances(), std::make_pair(framed, nearest));
		EXPECT_EQ(view.GetFramingStep(), 0);
		ASSERT_TRUE(view.SetFramingStep(last + 5, true));
		EXPECT_EQ(view.GetFramingStep(), last);
		EXPECT_DOUBLE_EQ(distances().second, ShipViewController::kFramingSteps[last] * 10.0);
	}
	// The external camera keeps its bound: no farther than 1500 m past the clip radius.
	ship.SetClipRadius(100.0);
	view.SetCamType(CameraController::EXTERNAL);
	ASSERT_TRUE(view.SetFramingStep(last, true));
	EXPECT_DOUBLE_EQ(view.GetExternalCameraController()->GetTargetDistance(), 100.0 + ExternalCameraController::kMaxExtraDistance);
}
