// The object viewer without a display: zoom keys and limits, target tracking, the terrain values
// it reads and writes back, the drag rotation, and where its two windows go.

#include "../world/WorldTestSupport.h"
#include "support/ImGuiHeadless.h"

#include "core/IniConfig.h"
#include "galaxy/SystemBody.h"
#include "graphics/dummy/RendererDummy.h"
#include "input/InputManager.h"
#include "views/ObjectViewerView.h"
#include "views/ViewCamera.h"

#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace WorldTest;

namespace {

	// A body that answers IsType as the real classes do.
	class KindBody : public BareBody {
	public:
		explicit KindBody(PhysicsObjectType type) :
			BareBody(type) {}
		bool IsType(PhysicsObjectType t) const override
		{
			if (t == GetType())
				return true;
			if (t == PhysicsObjectType::TERRAINBODY)
				return GetType() == PhysicsObjectType::PLANET || GetType() == PhysicsObjectType::STAR;
			if (t == PhysicsObjectType::MODELBODY)
				return GetType() == PhysicsObjectType::SHIP || GetType() == PhysicsObjectType::SPACESTATION;
			return false;
		}
	};

	class ObjectViewerViewTest : public WorldFixture {
	protected:
		void SetUp() override
		{
			WorldFixture::SetUp();
			MakeSpace();
			context.space = space.get();
			sbody = new SystemBody(SystemPath(1, 2, 3, 0, 4), nullptr);
			sbody->name = "Ostra";
			sbody->type = SystemBody::TYPE_PLANET_TERRESTRIAL;
			sbody->seed = 77;
			sbody->mass = fixed(3, 2);
			sbody->radius = fixed(5, 4);
			sbody->life = fixed(1, 4);
			sbody->atmosDensity = fixed(2, 1);
			sbody->volatileIces = fixed(1, 8);
			sbody->volatileLiquid = fixed(3, 8);
			sbody->metallicity = fixed(1, 2);
			sbody->volcanicity = fixed(1, 16);
			planet = Add(PhysicsObjectType::PLANET, 5000.0);
			planet->sbody = sbody;
			planet->SetLabel("Ostra");
			station = Add(PhysicsObjectType::SPACESTATION, 300.0);
			station->sbody = sbody;
			ship = Add(PhysicsObjectType::SHIP, 25.0);
		}
		void TearDown() override
		{
			// The stand-in player is one of the world's bodies: the world deletes it with the rest
			// (a world keeps its player for the game, which owns it, and there is no game here).
			context.player = nullptr;
			WorldFixture::TearDown();
			delete sbody;
		}
		KindBody *Add(PhysicsObjectType type, double clipRadius)
		{
			KindBody *b = new KindBody(type);
			b->SetFrame(space->GetRootFrame());
			b->SetClipRadius(clipRadius);
			b->UpdateInterpTransform(1.0);
			space->AddBody(b);
			return b;
		}
		std::unique_ptr<ObjectViewerView> MakeView(Input::Manager *input = nullptr)
		{
			auto view = std::make_unique<ObjectViewerView>(nullptr, input, 60.0f);
			view->SetNavTargetSource([this] { return target; });
			return view;
		}

		SystemBody *sbody = nullptr;
		KindBody *planet = nullptr, *station = nullptr, *ship = nullptr;
		Body *target = nullptr;
	};

	TEST_F(ObjectViewerViewTest, ZoomKeysScaleTheDistanceWithinItsLimits)
	{
		IniConfig config;
		Input::Manager input(config, nullptr);
		struct Case {
			std::vector<SDL_Keycode> keys;
			float start, expected;
		};
		const Case cases[] = {
			{ { SDLK_EQUALS }, 1000.0f, 990.0f },
			{ { SDLK_EQUALS, SDLK_LSHIFT }, 1000.0f, 999.0f },
			{ { SDLK_EQUALS, SDLK_RSHIFT }, 1000.0f, 999.0f },
			{ { SDLK_MINUS }, 1000.0f, 1010.0f },
			{ { SDLK_MINUS, SDLK_LSHIFT }, 1000.0f, 1001.0f },
			{ { SDLK_EQUALS, SDLK_MINUS }, 1000.0f, 999.9f }, // both in one frame
			{ {}, 1000.0f, 1000.0f },
			{ { SDLK_EQUALS }, 10.05f, 10.0f }, // never nearer than 10 m
			{ { SDLK_MINUS }, 0.995e12f, 1e12f }, // nor farther than 1e12 m
			{ {}, 5.0f, 10.0f },
		};
		for (const Case &c : cases) {
			auto view = MakeView(&input);
			input.keyState.clear();
			for (SDL_Keycode k : c.keys)
				input.keyState[k] = Input::STATE_HELD;
			view->SetViewingDist(c.start);
			view->Update();
			EXPECT_NEAR(view->GetViewingDist(), c.expected, c.expected * 1e-6f) << c.keys.size() << " keys from " << c.start;
		}
		// A key that came up this frame is not down.
		auto view = MakeView(&input);
		input.keyState.clear();
		input.keyState[SDLK_EQUALS] = Input::STATE_RELEASED;
		view->Update();
		EXPECT_FLOAT_EQ(view->GetViewingDist(), 1000.0f);
	}

	TEST_F(ObjectViewerViewTest, NewTargetResetsDistanceAndValues)
	{
		auto view = MakeView();
		view->Update();
		EXPECT_EQ(view->GetLastTarget(), nullptr);
		EXPECT_FLOAT_EQ(view->GetViewingDist(), 1000.0f);

		target = planet;
		view->Update();
		EXPECT_EQ(view->GetLastTarget(), planet);
		EXPECT_FLOAT_EQ(view->GetViewingDist(), 10000.0f); // twice the clip radius
		ASSERT_TRUE(view->IsSystemBodyValid());
		EXPECT_EQ(view->GetSystemBody(), sbody);
		const ObjectViewerView::Values &v = view->GetValues();
		EXPECT_EQ(v.seed, 77);
		EXPECT_DOUBLE_EQ(v.mass, 1.5);
		EXPECT_DOUBLE_EQ(v.radius, 1.25);
		EXPECT_DOUBLE_EQ(v.life, 0.25);
		EXPECT_DOUBLE_EQ(v.volatileGas, 2.0);
		EXPECT_DOUBLE_EQ(v.volatileIces, 0.125);
		EXPECT_DOUBLE_EQ(v.volatileLiquid, 0.375);
		EXPECT_DOUBLE_EQ(v.metallicity, 0.5);
		EXPECT_DOUBLE_EQ(v.volcanicity, 0.0625);

		// The same target keeps a zoomed distance.
		view->SetViewingDist(1234.0f);
		view->Update();
		EXPECT_FLOAT_EQ(view->GetViewingDist(), 1234.0f);

		// A station shows its system body but offers no editor; a ship has neither.
		target = station;
		view->Update();
		EXPECT_FLOAT_EQ(view->GetViewingDist(), 600.0f);
		EXPECT_EQ(view->GetSystemBody(), sbody);
		EXPECT_FALSE(view->IsSystemBodyValid());
		target = ship;
		view->Update();
		EXPECT_FLOAT_EQ(view->GetViewingDist(), 50.0f);
		EXPECT_EQ(view->GetSystemBody(), nullptr);
		EXPECT_FALSE(view->IsSystemBodyValid());

		// Losing the target keeps the distance.
		target = nullptr;
		view->Update();
		EXPECT_EQ(view->GetLastTarget(), nullptr);
		EXPECT_FLOAT_EQ(view->GetViewingDist(), 50.0f);
	}

	TEST_F(ObjectViewerViewTest, ValuesRoundTripThroughSixteenFractionBits)
	{
		auto view = MakeView();
		target = planet;
		view->Update();
		ObjectViewerView::Values &v = view->GetValues();
		v.seed = 78;
		v.mass = 1.00001;
		v.life = -0.5; // typed past the field: written as its absolute value
		v.metallicity = 0.3;
		view->ApplySystemBodyValues();
		EXPECT_EQ(sbody->seed, 78u);
		EXPECT_EQ(sbody->mass.v, int64_t(1) << 32); // 1.00001 keeps no fraction below 1/65536
		EXPECT_DOUBLE_EQ(v.mass, 1.0); // the fields show what was stored
		EXPECT_DOUBLE_EQ(v.life, 0.5);
		EXPECT_DOUBLE_EQ(v.metallicity, std::trunc(0.3 * 65536.0) / 65536.0);
		EXPECT_EQ(sbody->metallicity.v & 0xFFFF, 0); // nothing below 16 fraction bits

		// A mass of 32768 or more would not fit a 32-bit numerator; it is kept, up to the largest
		// value a fixed holds (the field's own top, 4294967295, is beyond it).
		struct Case {
			double mass;
			double stored;
		};
		const double fixedMax = double(std::numeric_limits<int64_t>::max() / 65536 * 65536) / 4294967296.0;
		const Case masses[] = { { 50000.0, 50000.0 }, { 32768.0, 32768.0 }, { 4294967295.0, fixedMax },
			{ -70000.25, 70000.25 } };
		for (const Case &c : masses) {
			v.mass = c.mass;
			view->ApplySystemBodyValues();
			EXPECT_DOUBLE_EQ(sbody->mass.ToDouble(), c.stored) << c.mass;
			EXPECT_DOUBLE_EQ(v.mass, c.stored) << c.mass;
		}

		// The radius is kept within 0.1 to 10000 Earth radii, whatever was typed.
		const Case radii[] = { { 20000.0, 10000.0 }, { 0.05, 0.1 }, { -4.0, 0.1 }, { 2.5, 2.5 },
			{ std::numeric_limits<double>::quiet_NaN(), 0.1 } };
		for (const Case &c : radii) {
			v.radius = c.mass;
			view->ApplySystemBodyValues();
			EXPECT_NEAR(sbody->radius.ToDouble(), c.stored, 1.0 / 65536.0) << c.mass;
		}

		// Without an editable system body nothing is written.
		target = station;
		view->Update();
		view->GetValues().seed = 5;
		view->ApplySystemBodyValues();
		EXPECT_EQ(sbody->seed, 78u);
	}

	TEST(ObjectViewerViewFixed, ConversionClampsToWhatAFixedHolds)
	{
		constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 65536 * 65536;
		constexpr int64_t kMin = std::numeric_limits<int64_t>::min() / 65536 * 65536;
		struct Case {
			double value;
			int64_t raw;
		};
		const Case cases[] = {
			{ 1.0, int64_t(1) << 32 },
			{ 1.5, int64_t(3) << 31 },
			{ -1.00001, -(int64_t(1) << 32) }, // truncated towards zero
			{ 65535.99999, (int64_t(65535) << 32) + (int64_t(65535) << 16) },
			{ 1e300, kMax },
			{ -1e300, kMin },
			{ std::numeric_limits<double>::infinity(), kMax },
			{ std::numeric_limits<double>::quiet_NaN(), 0 },
		};
		for (const Case &c : cases)
			EXPECT_EQ(ObjectViewerView::ToFixed16(c.value).v, c.raw) << c.value;
	}

	TEST_F(ObjectViewerViewTest, ActivationTurnsToTheStartAndTheRightButtonTurnsTheTarget)
	{
		IniConfig config;
		Input::Manager input(config, nullptr);
		Graphics::RendererDummy renderer;
		ObjectViewerView view(&renderer, &input, 60.0f);
		view.Activate();
		EXPECT_NEAR(view.GetCamRot()[0], 0.9659258, 1e-7);
		EXPECT_NEAR(view.GetCamRot()[8], 0.258819, 1e-7); // row 0, column 2
		EXPECT_NEAR(view.GetCamRot()[2], -0.2241439, 1e-7); // row 2, column 0
		EXPECT_NEAR(view.GetCamRot()[6], 0.5, 1e-7);

		// 100 pixels to the right with the right button: 0.2 rad about the vertical axis.
		ObjectViewerView flat(&renderer, &input, 60.0f);
		input.mouseButton[3] = Input::STATE_HELD;
		input.mouseMotion = { 100, 0 };
		flat.Draw3D();
		const matrix4x4d &m = flat.GetCamRot();
		EXPECT_NEAR(m[0], std::cos(0.2), 1e-12);
		EXPECT_NEAR(m[8], std::sin(0.2), 1e-12);
		EXPECT_NEAR(m[2], -std::sin(0.2), 1e-12);
		EXPECT_NEAR(m[5], 1.0, 1e-12);
		// Without the button the mouse turns nothing.
		input.mouseButton[3] = Input::STATE_UP;
		flat.Draw3D();
		EXPECT_NEAR(flat.GetCamRot()[0], std::cos(0.2), 1e-12);
	}

	TEST_F(ObjectViewerViewTest, WindowsOnlyWithATargetWhereTheyBelong)
	{
		ImGuiHeadless gui;
		auto view = MakeView();
		view->Update();
		gui.Frame([&] { view->DrawUI(); });
		EXPECT_EQ(ImGui::FindWindowByName(ObjectViewerView::kInfoWindow), nullptr);
		EXPECT_EQ(ImGui::FindWindowByName(ObjectViewerView::kControlsWindow), nullptr);

		target = planet;
		view->Update();
		gui.Frame([&] { view->DrawUI(); });
		const ImGuiWindow *info = ImGui::FindWindowByName(ObjectViewerView::kInfoWindow);
		const ImGuiWindow *controls = ImGui::FindWindowByName(ObjectViewerView::kControlsWindow);
		ASSERT_NE(info, nullptr);
		ASSERT_NE(controls, nullptr);
		const ImGuiStyle &style = ImGui::GetStyle();
		// Five lines and a frame above the bottom edge, reaching the bottom right corner.
		const float infoY = 720.0f - (5.0f * ImGui::GetTextLineHeightWithSpacing() + ImGui::GetFrameHeightWithSpacing());
		EXPECT_FLOAT_EQ(info->Pos.x, 2.0f * style.WindowPadding.x);
		EXPECT_FLOAT_EQ(info->Pos.y, infoY);
		EXPECT_FLOAT_EQ(info->Pos.x + info->Size.x, 1280.0f);
		EXPECT_FLOAT_EQ(info->Pos.y + info->Size.y, 720.0f);
		EXPECT_FLOAT_EQ(controls->Pos.x, 1280.0f - 256.0f);
		EXPECT_FLOAT_EQ(controls->Pos.y, style.WindowPadding.y);
		EXPECT_FLOAT_EQ(controls->Pos.y + controls->Size.y, 720.0f);
		EXPECT_EQ(info->Flags & 8363, 8363);
		// The editor's fields (a label and a field for each of nine values, buttons) are there for
		// a planet, not for a station.
		const float editorHeight = controls->DC.CursorMaxPos.y - controls->DC.CursorStartPos.y;
		target = station;
		view->Update();
		gui.Frame([&] { view->DrawUI(); });
		const float bareHeight = controls->DC.CursorMaxPos.y - controls->DC.CursorStartPos.y;
		EXPECT_GT(editorHeight, bareHeight + 18.0f * ImGui::GetTextLineHeight());
	}

} // namespace

namespace {

	// The camera hangs in the player's current frame at every draw: after a jump the frame it was
	// built in is gone.
	TEST_F(ObjectViewerViewTest, CameraFollowsThePlayerIntoAnotherSystem)
	{
		Graphics::RendererDummy renderer;
		const FrameId deep = Frame::CreateFrame(
			Frame::CreateFrame(space->GetRootFrame(), "a", Frame::FLAG_DEFAULT, 1e9), "b", Frame::FLAG_DEFAULT, 1e8);
		ship->SetFrame(deep);
		context.player = ship;
		ObjectViewerView view(&renderer, nullptr, 60.0f);
		view.Draw3D();
		EXPECT_EQ(view.GetCameraContext()->GetCameraFrame(), deep);

		// The jump: a new world with only its root frame; the old ids name nothing now.
		context.player = nullptr;
		space.reset();
		Frame::DeleteFrames();
		MakeSpace();
		context.space = space.get();
		KindBody *arrived = Add(PhysicsObjectType::SHIP, 20.0);
		context.player = arrived;
		ASSERT_GE(size_t(deep), Frame::GetFrameCount()); // gone
		const size_t frames = Frame::GetFrameCount();
		view.Draw3D();
		EXPECT_EQ(view.GetCameraContext()->GetCameraFrame(), space->GetRootFrame());
		EXPECT_EQ(Frame::GetFrameCount(), frames);
	}

} // namespace
