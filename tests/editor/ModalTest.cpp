/*
 * Checks the life of a single Modal and the close button of an EditorWindow, both with small
 * subclasses that count their callbacks. A modal opens when it is first drawn, and Close takes
 * effect in the next Draw, after which Ready is true. The window test clicks the title bar's
 * button and follows the call from OnCloseRequested to Deactivate.
 */
#include "support/ImGuiHeadless.h"

#include "editor/ActionRegistry.h"
#include "editor/EditorWindow.h"
#include "editor/Modal.h"

#include "core/RefCounted.h"

#include <gtest/gtest.h>

using namespace Editor;

namespace {

	class CountingModal : public Modal {
	public:
		CountingModal() :
			Modal(nullptr, "Question", false) {}
		int contents = 0;

	protected:
		void DrawContents() override { contents++; }
	};

} // namespace

TEST(Modal, OpensOnFirstDrawAndIsReadyOnceClosed)
{
	ImGuiHeadless ui;
	RefCountedPtr<CountingModal> modal(new CountingModal);
	// A frame without Draw shows that passing time alone does not make the modal ready.
	ui.Frame([] {});
	EXPECT_FALSE(modal->Ready()); // never drawn

	ui.Frame([&] { modal->Draw(); });
	ui.Frame([&] { modal->Draw(); });
	EXPECT_GE(modal->contents, 1);
	EXPECT_FALSE(modal->Ready());
	modal->Close();
	int before = modal->contents;
	ui.Frame([&] { modal->Draw(); });
	EXPECT_EQ(modal->contents, before); // a closing draw shows no contents
	EXPECT_TRUE(modal->Ready());
}

TEST(Modal, CloseBeforeTheFirstDrawOpensAndClosesInOneFrame)
{
	ImGuiHeadless ui;
	RefCountedPtr<CountingModal> modal(new CountingModal);
	// The request is kept until the first Draw, which must open and close the popup without
	// showing any contents.
	modal->Close();
	ui.Frame([&] { modal->Draw(); });
	EXPECT_EQ(modal->contents, 0);
	EXPECT_TRUE(modal->Ready());
}

TEST(Modal, AnOpenModalBlocksShortcuts)
{
	ImGuiHeadless ui;
	ActionRegistry reg;
	int saved = 0;
	reg.BeginGroup("File");
	reg.AddAction({ "Save", "Save", ImGuiCompat::Mod_Ctrl | ImGuiCompat::Key_S, {}, [&] { saved++; } });
	reg.EndGroup();
	RefCountedPtr<CountingModal> modal(new CountingModal);
	auto frame = [&] {
		reg.ProcessShortcuts();
		// A finished modal is no longer drawn, as when a stack has dropped it.
		if (!modal->Ready())
			modal->Draw();
	};
	ui.Frame(frame);
	ui.SetChordDown(ImGuiCompat::Mod_Ctrl | ImGuiCompat::Key_S, true);
	ui.Frame(frame);
	ui.SetChordDown(ImGuiCompat::Mod_Ctrl | ImGuiCompat::Key_S, false);
	ui.Frame(frame);
	EXPECT_EQ(saved, 0);

	// The keys were released above, so after closing, the same chord is a fresh press and now
	// reaches the action.
	modal->Close();
	ui.Frame(frame);
	ASSERT_TRUE(modal->Ready());
	ui.SetChordDown(ImGuiCompat::Mod_Ctrl | ImGuiCompat::Key_S, true);
	ui.Frame(frame);
	EXPECT_EQ(saved, 1);
}

namespace {

	// Answers a close request with agree and counts the calls, so a test can see whether
	// Deactivate followed.
	class TestWindow : public EditorWindow {
	public:
		TestWindow() :
			EditorWindow(nullptr) {}
		bool agree = false;
		int draws = 0, asked = 0, deactivated = 0;

		void Activate() override {}
		void Deactivate() override { deactivated++; }
		const char *GetWindowName() override { return "Tool"; }
		void OnDraw() override { draws++; }
		bool OnCloseRequested() override
		{
			asked++;
			return agree;
		}
	};

} // namespace

TEST(EditorWindow, TheCloseButtonAsksTheWindowBeforeItDeactivates)
{
	// Each answer gets a new UI and window, so the counters start at 0 both times.
	for (bool agree : { false, true }) {
		ImGuiHeadless ui;
		TestWindow w;
		w.agree = agree;
		auto frame = [&] {
			// Fixed position and size, because the place of the close button is worked out from
			// the width of 200.
			ImGui::SetNextWindowPos(ImVec2(0, 0));
			ImGui::SetNextWindowSize(ImVec2(200, 100));
			w.Update(0.016f);
		};
		ui.Frame(frame);
		ui.Frame(frame);
		EXPECT_EQ(w.asked, 0);
		EXPECT_GE(w.draws, 1);
		// The close button sits at the right end of the title bar.
		float y = ImGui::GetFontSize() * 0.5f + ImGui::GetStyle().FramePadding.y;
		// With a font size of 13 and a frame padding of 4 by 3, the click lands at x 189.5 and y
		// 9.5, the centre of the button.
		ui.Click(200 - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() * 0.5f, y, frame);
		EXPECT_EQ(w.asked, 1) << agree;
		EXPECT_EQ(w.deactivated, agree ? 1 : 0);
	}
}
