/*
 * Runs a KxGui::ModelSpinner through headless ImGui frames and checks how elapsed time, dragging
 * and the wheel change its yaw, pitch and target zoom, and when a new size calls for new targets.
 * The fixture fixes the frame time at a quarter second, so expected angles follow from counting
 * frames. Spinner and ImGui input state carry over from frame to frame, so the order of the Frame
 * calls matters.
 */
#include "ui/ModelSpinner.h"

#include "support/ImGuiHeadless.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

	class Spinner : public ::testing::Test {
	protected:
		void SetUp() override
		{
			spinner.SetSize(100, 80);
			ImGui::GetIO().DeltaTime = 0.25f;
		}

		// One frame with the spinner's image at the window's content origin (8, 8).
		void Frame(float mouseX, float mouseY, bool down, float wheel = 0.0f)
		{
			ImGuiIO &io = ImGui::GetIO();
			io.MousePos = ImVec2(mouseX, mouseY);
			io.MouseDown[0] = down;
			io.MouseWheel = wheel;
			imgui.Frame([&] {
				ImGui::SetNextWindowPos(ImVec2(0, 0));
				ImGui::SetNextWindowSize(ImVec2(300, 300));
				ImGui::Begin("spinner", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
				spinner.DrawImage();
				ImGui::End();
			});
		}

		// Declared before the spinner so that it is constructed first and destroyed last.
		ImGuiHeadless imgui;
		KxGui::ModelSpinner spinner;
	};

} // namespace

TEST_F(Spinner, IdleSpinsOneRadianPerSecond)
{
	const float yaw = spinner.GetYaw();
	Frame(500, 500, false);
	EXPECT_NEAR(spinner.GetYaw(), yaw + 0.25f, 1e-6);
	spinner.SetSpinning(false);
	Frame(500, 500, false);
	EXPECT_NEAR(spinner.GetYaw(), yaw + 0.25f, 1e-6);
}

TEST_F(Spinner, DraggingTurnsAndHoldsOffTheSpinForASecond)
{
	Frame(40, 40, false);
	const float yaw = spinner.GetYaw(), pitch = spinner.GetPitch();
	// The press frame has no movement yet; the next one supplies the whole (20, -10), giving yaw
	// -0.1 and pitch +0.05.
	Frame(40, 40, true);
	Frame(60, 30, true); // dragged by (20, -10)
	EXPECT_NEAR(spinner.GetYaw(), yaw - 20 * 0.005f, 1e-5);
	EXPECT_NEAR(spinner.GetPitch(), pitch + 10 * 0.005f, 1e-5);
	const float afterDrag = spinner.GetYaw();
	for (int i = 0; i < 4; ++i) // released: four quarter seconds of hold-off
		Frame(60, 30, false);
	// 4 * 0.25 s uses up the hold-off exactly, so the fifth released frame is the first to turn
	// again.
	EXPECT_FLOAT_EQ(spinner.GetYaw(), afterDrag);
	Frame(60, 30, false);
	EXPECT_NEAR(spinner.GetYaw(), afterDrag + 0.25f, 1e-5);
}

TEST_F(Spinner, WheelMovesTheTargetZoomWithinItsRange)
{
	Frame(40, 40, false); // ImGui finds the hovered window from the frame before
	Frame(40, 40, false, 1.0f);
	EXPECT_NEAR(spinner.GetTargetZoom(), 0.92f, 1e-6);
	for (int i = 0; i < 20; ++i)
		Frame(40, 40, false, 1.0f);
	EXPECT_FLOAT_EQ(spinner.GetTargetZoom(), 0.5f);
	Frame(40, 40, false, -100.0f);
	EXPECT_FLOAT_EQ(spinner.GetTargetZoom(), 1.0f);
	// Still inside the window, but the image ends at (108, 88). A wheel step taken here would
	// lower the zoom to 0.92.
	Frame(250, 250, false, 1.0f); // not over the image
	EXPECT_FLOAT_EQ(spinner.GetTargetZoom(), 1.0f);
}

TEST_F(Spinner, OnlyAChangedSizeAsksForNewTargets)
{
	KxGui::ModelSpinner fresh;
	EXPECT_FALSE(fresh.NeedsNewTargets());
	fresh.SetSize(0, 0);
	EXPECT_FALSE(fresh.NeedsNewTargets());
	fresh.SetSize(64, 48);
	EXPECT_TRUE(fresh.NeedsNewTargets());
	const float nan = std::numeric_limits<float>::quiet_NaN();
	KxGui::ModelSpinner odd;
	// NaN compares unequal to every number, so this counts as a changed size.
	odd.SetSize(nan, 10);
	EXPECT_TRUE(odd.NeedsNewTargets());
	// Without targets the image is an empty item of the size; a size that is no number reserves none.
	ImGui::GetIO().DeltaTime = 0.1f;
	imgui.Frame([&] {
		ImGui::Begin("w");
		const ImVec2 before = ImGui::GetCursorPos();
		odd.DrawImage();
		EXPECT_EQ(ImGui::GetItemRectSize().x, 0.0f);
		spinner.DrawImage();
		EXPECT_EQ(ImGui::GetItemRectSize().x, 100.0f);
		EXPECT_GT(ImGui::GetCursorPos().y, before.y);
		ImGui::End();
	});
	EXPECT_EQ(spinner.GetTagPos("any"), vector2d(0, 0));
}
