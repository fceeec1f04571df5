// Icon sheets of the UI fonts are rasterised on task-graph workers; the atlas uses the closest
// sheet already made meanwhile (no window needed: the atlas is built in memory).

#include "support/TestData.h"
#include "core/TaskGraph.h"
#include "support/ImGuiHeadless.h"
#include "support/LogCapture.h"
#include "ui/Instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

	// Two cells of 32 x 32 drawn in opaque white; the sheet's icons are U+E000 and U+E001.
	const char *kSheet = R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="32">
		<rect x="4" y="4" width="24" height="24" fill="#ffffff"/>
		<rect x="36" y="4" width="24" height="24" fill="#ffffff"/></svg>)";

	class InstanceIcons : public ::testing::Test {
	protected:
		void SetUp() override
		{
			data.Write("fonts/sheet.json", R"({"name": "sheet", "loadDefaultRange": false, "faces": [
				{"fontFile": "DejaVuSans.ttf"},
				{"svgFile": "icons/sheet.svg", "rangeBase": "E000", "grid": [2, 1]}]})");
			data.Write("icons/sheet.svg", kSheet);
			// The default font without icons, so only the sheet above is rasterised.
			data.Write("fonts/orvalline.json", R"({"name": "orvalline", "faces": [{"fontFile": "DejaVuSans.ttf"}]})");
			graph.SetWorkerThreads(2);
			ui.Reset(new KxGui::Instance(nullptr));
			ui->SetTaskGraph(&graph);
		}
		void TearDown() override { ui->Uninit(); }

		// The icon's glyph in the font of that size as last baked; null when it is missing.
		const ImFontGlyph *Icon(int size, ImWchar c = 0xE001)
		{
			ImFont *font = ui->GetFont("sheet", size);
			return font ? font->FindGlyphNoFallback(c) : nullptr;
		}
		// Opaque pixels of the glyph's cell in the atlas.
		static int OpaquePixels(const ImFontGlyph *g)
		{
			unsigned char *pixels;
			int w, h;
			ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
			int n = 0;
			for (int y = int(g->V0 * h); y < int(g->V1 * h); ++y)
				for (int x = int(g->U0 * w); x < int(g->U1 * w); ++x)
					n += pixels[(size_t(y) * w + x) * 4 + 3] == 255;
			return n;
		}

		GraphicsTest::GameData data;
		ImGuiHeadless imgui;
		TaskGraph graph;
		RefCountedPtr<KxGui::Instance> ui;
	};

} // namespace

TEST_F(InstanceIcons, SheetsAreRasterisedOnWorkersAndBakedWhenReady)
{
	TestSupport::LogCapture log;
	ui->GetFont("sheet", 32);
	ui->BakeFonts();
	// The first bake has no sheet yet: the icons are missing and one rasterisation is queued,
	// which is no fault to warn about.
	EXPECT_EQ(ui->GetNumPendingRasterizations(), 1u);
	EXPECT_EQ(log.Count("No SVG data available"), 0);
	EXPECT_EQ(Icon(32), nullptr);
	// Rebuilding before it finished asks for nothing more.
	ui->BakeFonts();
	EXPECT_EQ(ui->GetNumPendingRasterizations(), 1u);

	ui->WaitForRasterizations();
	EXPECT_EQ(ui->GetNumPendingRasterizations(), 0u);
	EXPECT_TRUE(ui->AreFontsDirty());
	ui->BakeFonts();
	const ImFontGlyph *icon = Icon(32);
	ASSERT_NE(icon, nullptr);
	EXPECT_EQ(icon->X1 - icon->X0, 32.0f);
	EXPECT_EQ(icon->Y1 - icon->Y0, 32.0f);
	EXPECT_GT(OpaquePixels(icon), 24 * 24 - 50); // the white square, drawn by the worker
	EXPECT_EQ(ui->GetNumPendingRasterizations(), 0u) << "the exact size is not made twice";
}

TEST_F(InstanceIcons, TheClosestSheetStandsInUnlessTwiceAsWide)
{
	ui->GetFont("sheet", 32);
	ui->BakeFonts();
	ui->WaitForRasterizations(); // a 64-pixel-wide sheet exists from here on
	ui->BakeFonts();

	// 24 pixels need a 48-wide sheet: the 64-wide one stands in, drawn 24 x 24, while the right
	// one is made.
	ui->GetFont("sheet", 24);
	ui->BakeFonts();
	EXPECT_EQ(ui->GetNumPendingRasterizations(), 1u);
	const ImFontGlyph *standIn = Icon(24);
	ASSERT_NE(standIn, nullptr);
	EXPECT_EQ(standIn->X1 - standIn->X0, 24.0f);
	ui->WaitForRasterizations();

	// 12 pixels need a 24-wide sheet: the closest, 48, is twice as wide and never taken.
	TestSupport::LogCapture log;
	ui->GetFont("sheet", 12);
	ui->BakeFonts();
	EXPECT_EQ(Icon(12), nullptr);
	EXPECT_EQ(ui->GetNumPendingRasterizations(), 1u);
	EXPECT_EQ(log.Count("No SVG data available"), 0);
	ui->WaitForRasterizations();
	ui->BakeFonts();
	EXPECT_NE(Icon(12), nullptr);
	EXPECT_NE(Icon(12, 0xE000), nullptr);
	EXPECT_EQ(Icon(12, 0xE002), nullptr) << "not a cell of the 2 x 1 sheet";
}

TEST_F(InstanceIcons, AnUnreadableSheetLeavesTheFontWithoutIcons)
{
	data.Write("icons/sheet.svg", "<svg this is not");
	TestSupport::LogCapture log;
	ui->GetFont("sheet", 32);
	ui->BakeFonts();
	ui->WaitForRasterizations();
	EXPECT_FALSE(ui->AreFontsDirty());
	EXPECT_EQ(log.Count("Could not open SVG image icons/sheet.svg"), 1);
	ui->BakeFonts();
	ASSERT_NE(ui->GetFont("sheet", 32), nullptr); // the text face is there
	EXPECT_EQ(Icon(32), nullptr);
	// Each rebuild tries again.
	EXPECT_EQ(ui->GetNumPendingRasterizations(), 1u);
}

namespace {

	// A sheet whose filter would keep the rasteriser busy for minutes: turbulence of a hundred
	// million octaves over every pixel.
	const char *kSlowSheet = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="32">
		<filter id="noise" x="0" y="0" width="1" height="1"><feTurbulence baseFrequency="0.05" numOctaves="100000000"/></filter>
		<rect width="64" height="32" filter="url(#noise)"/></svg>)svg";

	// Holds a worker until released, so that tasks queued behind it wait.
	class BlockerTask : public Task {
	public:
		BlockerTask(std::atomic<bool> &started, std::atomic<bool> &release) :
			m_started(started), m_release(release) {}
		void OnExecute(TaskRange) override
		{
			m_started = true;
			while (!m_release)
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}

	private:
		std::atomic<bool> &m_started;
		std::atomic<bool> &m_release;
	};

} // namespace

TEST_F(InstanceIcons, ASlowSheetIsRefusedAndShutDownReturns)
{
	data.Write("icons/sheet.svg", kSlowSheet);
	TestSupport::LogCapture log;
	const auto start = std::chrono::steady_clock::now();
	ui->GetFont("sheet", 32);
	ui->BakeFonts();
	EXPECT_EQ(ui->GetNumPendingRasterizations(), 1u);
	// Before the refusal this waited for the worker's minutes of turbulence (the test's timeout
	// then fails it); the time is reported, not judged.
	ui->WaitForRasterizations();
	ui->Uninit();
	RecordProperty("shutDownMilliseconds", int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()));
	EXPECT_EQ(log.Count("SVG image icons/sheet.svg uses a filter (<filter>), which is not supported"), 1);
	EXPECT_EQ(ui->GetNumPendingRasterizations(), 0u);
}

TEST_F(InstanceIcons, ShutDownLeavesUnfinishedRasterisationsBehind)
{
	auto one = std::make_unique<TaskGraph>();
	one->SetWorkerThreads(1);
	ui->SetTaskGraph(one.get());
	std::atomic<bool> started { false }, release { false };
	one->QueueTask(new BlockerTask(started, release));
	while (!started)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));

	// The sheet cannot be read: had its task run, it would log so.
	data.Write("icons/sheet.svg", "<svg this is not");
	TestSupport::LogCapture log;
	ui->GetFont("sheet", 32);
	ui->BakeFonts();
	ASSERT_EQ(ui->GetNumPendingRasterizations(), 1u);
	// The only worker is held: shut-down returns all the same, without running the task itself.
	ui->Uninit();
	EXPECT_EQ(ui->GetNumPendingRasterizations(), 0u);
	EXPECT_FALSE(release.load());
	release = true;
	ui.Reset(new KxGui::Instance(nullptr)); // the task, still queued, outlives the old instance
	one.reset(); // the worker runs what is left, then stops
	EXPECT_EQ(log.Count("Could not open SVG image icons/sheet.svg"), 0) << "the abandoned task was skipped";
}
