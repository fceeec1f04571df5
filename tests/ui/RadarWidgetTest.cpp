#include "ui/RadarWidget.h"

#include "support/ImGuiHeadless.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

	// Vertices of colour in the test window's draw list after one frame that draws the radar.
	int DrawAndCount(KxGui::RadarWidget &radar, ImU32 colour)
	{
		int n = 0;
		ImGui::NewFrame();
		ImGui::SetNextWindowPos(ImVec2(10, 20));
		ImGui::SetNextWindowSize(ImVec2(400, 400));
		ImGui::Begin("radar", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground);
		const int start = ImGui::GetWindowDrawList()->VtxBuffer.Size;
		radar.Draw();
		const ImDrawList *dl = ImGui::GetWindowDrawList();
		for (int i = start; i < dl->VtxBuffer.Size; ++i)
			n += dl->VtxBuffer[i].col == colour;
		ImGui::End();
		ImGui::Render();
		return n;
	}

	class Radar : public ::testing::Test {
	protected:
		void SetUp() override
		{
			radar.SetSize(vector2d(200, 150));
			bg = ImGui::GetColorU32(ImGuiCol_FrameBg);
			fg = ImGui::GetColorU32(ImGuiCol_FrameBgActive);
		}
		// Range rings drawn at zoom, in units of one ring (the zoom scale lights nothing).
		double Rings(float zoom)
		{
			radar.SetMinZoom(0);
			radar.SetMaxZoom(0);
			radar.SetZoom(0);
			const int none = DrawAndCount(radar, fg);
			radar.SetZoom(1000); // exactly one ring, on the rim
			const int one = DrawAndCount(radar, fg) - none;
			radar.SetZoom(zoom);
			return double(DrawAndCount(radar, fg) - none) / one;
		}

		ImGuiHeadless imgui;
		KxGui::RadarWidget radar;
		ImU32 bg = 0, fg = 0;
	};

} // namespace

TEST_F(Radar, SizeGivesTheRadiiAndDrawingTheCentre)
{
	EXPECT_EQ(radar.GetRadius(), vector2d(98, 48));
	DrawAndCount(radar, fg);
	const ImVec2 pad = ImGui::GetStyle().WindowPadding;
	EXPECT_FLOAT_EQ(float(radar.GetCenter().x), 10 + pad.x + 100);
	EXPECT_FLOAT_EQ(float(radar.GetCenter().y), 20 + pad.y + 75);
}

TEST_F(Radar, RingsAreThePowersOfTwoKilometresBetweenATenthAndTheRim)
{
	struct Case {
		float zoom;
		double rings;
	} cases[] = {
		{ 4000, 3 }, // 1, 2 and 4 km: fractions 0.25, 0.5, 1
		{ 20000, 4 }, // 2 to 16 km; 1 km (0.05) is left out
		{ 3999, 2 }, // 4 km lies just past the rim
		{ 1e9f, 0 }, // every ring below a tenth: all sixteen skipped
		{ -5000, 0 }, // a negative range has no rings
		{ std::numeric_limits<float>::quiet_NaN(), 0 },
	};
	for (const Case &c : cases)
		EXPECT_DOUBLE_EQ(Rings(c.zoom), c.rings) << c.zoom;
}

TEST_F(Radar, ZoomScaleIsLogarithmicAndSafeForAnySettings)
{
	struct Case {
		float zoom, min, max, fraction;
	} cases[] = {
		{ 1000, 1000, 100000, 0.0f },
		{ 10000, 1000, 100000, 0.5f },
		{ 100000, 1000, 100000, 1.0f },
		{ 1e7f, 1000, 100000, 1.0f }, // past the end: the whole scale, not more
		{ 10, 1000, 100000, 0.0f },
		{ 5000, 5000, 5000, 0.0f }, // equal bounds: no division by a zero logarithm
		{ 5000, 0, 100000, 0.0f },
		{ 5000, 100000, 1000, 0.0f }, // bounds the wrong way round
		{ std::numeric_limits<float>::quiet_NaN(), 1000, 100000, 0.0f },
		{ std::numeric_limits<float>::infinity(), 1000, 100000, 0.0f },
	};
	for (const Case &c : cases) {
		radar.SetZoom(c.zoom);
		radar.SetMinZoom(c.min);
		radar.SetMaxZoom(c.max);
		EXPECT_NEAR(radar.ZoomFraction(), c.fraction, 1e-6) << c.zoom << " " << c.min << " " << c.max;
	}

	// Drawn: the lit part adds bright vertices only when the fraction is above 0.
	radar.SetZoom(1e9f);
	radar.SetMinZoom(1e9f);
	radar.SetMaxZoom(1e9f);
	const int unlit = DrawAndCount(radar, fg);
	radar.SetMinZoom(1);
	EXPECT_GT(DrawAndCount(radar, fg), unlit);
}

TEST_F(Radar, ANewWidgetDrawsDegenerateShapesWithoutRings)
{
	KxGui::RadarWidget fresh;
	EXPECT_GT(DrawAndCount(fresh, bg), 0); // the face, collapsed onto the cursor
	EXPECT_EQ(fresh.GetRadius(), vector2d(0, 0));
	EXPECT_EQ(fresh.ZoomFraction(), 0.0f);
}
