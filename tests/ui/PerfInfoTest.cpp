/*
 * Checks the frame-time statistics, the debug window, and the static helpers that name, write and
 * locate things. The statistics tests push samples in and read them back through a reference from
 * GetCounter, which follows later updates. The window tests draw frames in a headless ImGui
 * context and then inspect ImGui's internal tables, so a frame must have run before any lookup.
 */
#include "ui/PerfInfo.h"

#include "filesystem/FileSourceFS.h"
#include "support/ImGuiHeadless.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

	// The history holds 300 samples, so n = 300 replaces all of it and a smaller n leaves older
	// samples in the figures.
	void Feed(PerfInfo &p, int n, float ms)
	{
		for (int i = 0; i < n; ++i)
			p.UpdateCounter(PerfInfo::COUNTER_FRAME_TIME, ms);
	}

	// Labels of every tab ImGui knows.
	std::set<std::string> TabLabels()
	{
		std::set<std::string> out;
		ImGuiContext &g = *GImGui;
		// Slots of ImGui's tab bar pool can be vacant, and TryGetMapData returns null for those.
		for (int i = 0; i < g.TabBars.GetMapSize(); ++i)
			if (ImGuiTabBar *bar = g.TabBars.TryGetMapData(i))
				for (const ImGuiTabItem &tab : bar->Tabs)
					out.insert(bar->GetTabName(&tab));
		return out;
	}

	bool HasTab(const std::set<std::string> &labels, const std::string &name)
	{
		// ImGui takes a label's identity from "###" onwards, so the match ignores whatever visible
		// text stands before it.
		for (const std::string &l : labels)
			if (l.find("###" + name) != std::string::npos)
				return true;
		return false;
	}

} // namespace

TEST(PerfInfo, SteadyFramesGiveSteadyFiguresAndAnOrangeLine)
{
	PerfInfo p(nullptr);
	Feed(p, 300, 20.0f);
	const PerfInfo::Counter &c = p.GetCounter(PerfInfo::COUNTER_FRAME_TIME);
	EXPECT_NEAR(c.average, 20.0f, 1e-3);
	EXPECT_NEAR(c.recentAverage, 20.0f, 1e-3);
	EXPECT_FLOAT_EQ(c.min, 20.0f);
	EXPECT_FLOAT_EQ(c.max, 20.0f);
	const ImVec4 colour = p.GetFrameTextColor();
	EXPECT_FLOAT_EQ(colour.y, 0.6f);

	// Each batch pushes out every earlier sample, so the colour depends on the new time alone:
	// green drops to 0.4 at 40 ms and rises to 1.0 at 10 ms.
	Feed(p, 300, 40.0f);
	EXPECT_FLOAT_EQ(p.GetFrameTextColor().y, 0.4f);
	Feed(p, 300, 10.0f);
	EXPECT_FLOAT_EQ(p.GetFrameTextColor().y, 1.0f);
}

TEST(PerfInfo, ASpikeStaysInTheMaximumUntilItLeavesTheHistory)
{
	PerfInfo p(nullptr);
	Feed(p, 300, 20.0f);
	Feed(p, 1, 100.0f);
	const PerfInfo::Counter &c = p.GetCounter(PerfInfo::COUNTER_FRAME_TIME);
	EXPECT_FLOAT_EQ(c.max, 100.0f);
	Feed(p, 299, 20.0f); // the spike is now the oldest sample
	EXPECT_FLOAT_EQ(c.max, 100.0f);
	// This is the 300th sample after the spike, so the spike drops out and the maximum must fall
	// back to 20 instead of staying a lifetime peak.
	Feed(p, 1, 20.0f);
	EXPECT_FLOAT_EQ(c.max, 20.0f);
	EXPECT_NEAR(c.recentAverage, 20.0f, 1e-3);
}

TEST(PerfInfo, PauseClearAndIndicesOutOfRange)
{
	PerfInfo p(nullptr);
	Feed(p, 10, 5.0f);
	p.SetPaused(true);
	Feed(p, 10, 50.0f);
	const PerfInfo::Counter &c = p.GetCounter(PerfInfo::COUNTER_FRAME_TIME);
	// The last slot holds the newest sample; it still reads 5, so the ten samples of 50 sent
	// during the pause were dropped, not queued.
	EXPECT_FLOAT_EQ(c.samples[PerfInfo::kNumSamples - 1], 5.0f);
	EXPECT_FLOAT_EQ(c.max, 5.0f);
	p.SetPaused(false);

	// Update takes seconds where UpdateCounter was given milliseconds: 0.03 is stored as 30.
	p.Update(0.03f); // a frame-time sample in ms
	EXPECT_FLOAT_EQ(c.samples[PerfInfo::kNumSamples - 1], 30.0f);

	p.ClearCounter(PerfInfo::COUNTER_FRAME_TIME);
	EXPECT_EQ(c.max, 0.0f);
	EXPECT_EQ(c.average, 0.0f);
	EXPECT_EQ(c.samples[PerfInfo::kNumSamples - 1], 0.0f);

	// Unknown counters are left alone rather than written past the table.
	p.UpdateCounter(-1, 1.0f);
	p.UpdateCounter(PerfInfo::NUM_COUNTERS, 1.0f);
	p.ClearCounter(99);
	// Reading has to return some reference, so an index past the end yields the last counter;
	// comparing addresses proves it is the same object.
	EXPECT_EQ(&p.GetCounter(99), &p.GetCounter(PerfInfo::NUM_COUNTERS - 1));
}

TEST(PerfInfo, TheWorldViewTabShowsOnlyWhileTheGameSaysSo)
{
	ImGuiHeadless imgui;
	PerfInfo p(nullptr);
	p.UpdateFrameInfo(60, 30);
	bool available = false;
	// The first callback captures the flag by reference, so changing it between frames is enough
	// to make the tab appear.
	p.SetWorldView([&] { return available; }, [] { ImGui::TextUnformatted("world"); });
	imgui.Frame([&] { p.Draw(); });
	std::set<std::string> tabs = TabLabels();
	EXPECT_TRUE(HasTab(tabs, "Renderer Stats"));
	EXPECT_TRUE(HasTab(tabs, "Performance"));
	EXPECT_FALSE(HasTab(tabs, "WorldView Stats"));
	ImGuiWindow *w = ImGui::FindWindowByName("Debug Tools | 60.0 fps (0.0 ms)###Performance");
	ASSERT_NE(w, nullptr);

	available = true;
	imgui.Frame([&] { p.Draw(); });
	EXPECT_TRUE(HasTab(TabLabels(), "WorldView Stats"));
	EXPECT_TRUE(p.IsPerformanceWindowOpen());
}

TEST(PerfInfo, TheWindowOpensWithRoomForATabsBody)
{
	// Fitted to its first frame, the window would end below the tab bar: no tab's body shows.
	for (const ImVec2 display : { ImVec2(1280, 720), ImVec2(400, 300) }) {
		// A new context for each display size means the window has no remembered size and takes
		// its first-use one.
		ImGuiHeadless imgui;
		ImGui::GetIO().DisplaySize = display;
		PerfInfo p(nullptr);
		for (int i = 0; i < 3; ++i)
			imgui.Frame([&] { p.Draw(); });
		ImGuiWindow *w = ImGui::FindWindowByName("Debug Tools | 0.0 fps (0.0 ms)###Performance");
		ASSERT_NE(w, nullptr);
		// The preferred size is capped by the display: at 400 x 300 the window may be at most 360
		// x 240.
		const ImVec2 expected(std::min(PerfInfo::kFirstWidth, display.x * 0.9f), std::min(PerfInfo::kFirstHeight, display.y * 0.8f));
		EXPECT_FLOAT_EQ(w->Size.x, expected.x) << display.x;
		EXPECT_FLOAT_EQ(w->Size.y, expected.y) << display.y;
		// The selected tab's body: a child window with room for lines of text.
		ImGuiWindow *body = nullptr;
		// ImGui builds a child window's name from its parent's name and its own, hence the
		// substring search.
		for (ImGuiWindow *child : w->DC.ChildWindows)
			if (std::string(child->Name).find("Renderer Stats") != std::string::npos)
				body = child;
		ASSERT_NE(body, nullptr);
		EXPECT_GT(body->Size.y, 5 * ImGui::GetTextLineHeightWithSpacing()) << display.y;
	}
}

TEST(PerfInfo, DumpFileNamesStayInTheUserFolder)
{
	struct Case {
		const char *name;
		const char *file;
	} cases[] = {
		{ "Sol", "Sol" },
		{ "Alpha Centauri", "Alpha Centauri" },
		{ "../../etc/passwd", "___.._etc_passwd" },
		{ "..", "system" },
		{ "", "system" },
		{ "a\\b:c*d?e\"f<g>h|i\nj", "a_b_c_d_e_f_g_h_i_j" },
		{ ".hidden", "_hidden" },
		{ "Gl\xc3\xa4nzend", "Gl\xc3\xa4nzend" },
	};
	// Leading dots and separators become underscores while later dots stay, so "../x" would give
	// "___x"; names such as ".." and "" fall back to "system".
	for (const Case &c : cases)
		EXPECT_EQ(PerfInfo::SanitiseFileName(c.name), c.file) << c.name;
	// Long names are cut at a character boundary.
	std::string longName;
	// Sixty two-byte characters make 120 bytes; the 100 that remain are 50 whole characters.
	for (int i = 0; i < 60; ++i)
		longName += "\xc3\xa4";
	const std::string cut = PerfInfo::SanitiseFileName(longName);
	EXPECT_EQ(cut.size(), 100u);
	EXPECT_EQ(cut.substr(0, 2), "\xc3\xa4");

	TestSupport::TempDir dir;
	FileSystem::FileSourceFS user(dir.Path());
	std::string written;
	ASSERT_TRUE(PerfInfo::DumpSystemJson(user, "../x/Sol", "{\"name\": \"Sol\"}", written));
	EXPECT_EQ(written, "___x_Sol.json");
	std::ifstream in(dir.Path() + "/" + written);
	std::stringstream text;
	text << in.rdbuf();
	EXPECT_EQ(text.str(), "{\"name\": \"Sol\"}");
}

TEST(PerfInfo, LatitudeAndLongitudeOfAPosition)
{
	struct Case {
		vector3d p;
		double lat, lon;
	} cases[] = {
		{ vector3d(0, 100, 0), 90, 0 },
		{ vector3d(0, 0, 5), 0, 0 },
		{ vector3d(3, 0, 0), 0, 90 },
		{ vector3d(0, -2, 0), -90, 0 },
		{ vector3d(0, 0, 0), 0, 90 }, // at the centre: the direction (1, 0, 0)
	};
	for (const Case &c : cases) {
		// Latitude comes back in x and longitude in y. Longitude is measured from +z towards +x,
		// and the distance from the centre does not matter.
		const vector2d ll = PerfInfo::LatLonDegrees(c.p);
		EXPECT_NEAR(ll.x, c.lat, 1e-9);
		EXPECT_NEAR(ll.y, c.lon, 1e-9);
	}
}
