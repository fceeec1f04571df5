// The star-system editor's dialogs in a Dear ImGui context without a window, clicked where their
// buttons are.

#include "../../galaxy/GalaxyTestEnv.h"
#include "editor/app/NewSystemModal.h"
#include "editor/app/SystemEditor.h"
#include "editor/app/UnsavedFileModal.h"
#include "galaxy/Sector.h"
#include "support/ImGuiHeadless.h"

#include <gtest/gtest.h>

using namespace Editor;

namespace {

	ImGuiWindow *FindModal(const char *title) { return ImGui::FindWindowByName(title); }

	// ImGui puts the parent's name and an ID around a child's label, so the label is searched for
	// as a part. The parent must not be null, or top-level windows could match.
	ImGuiWindow *FindChild(ImGuiWindow *parent, const char *part)
	{
		for (ImGuiWindow *w : GImGui->Windows)
			if (w->ParentWindow == parent && std::string(w->Name).find(part) != std::string::npos)
				return w;
		return nullptr;
	}

	// Draws the modal for a few frames so that its window has settled.
	template <typename M>
	void Settle(ImGuiHeadless &ui, M &modal)
	{
		// ImGui fits a window to the contents measured the frame before, so positions read after
		// one frame could still move.
		for (int i = 0; i < 3; i++)
			ui.Frame([&] { modal.Draw(); });
	}

} // namespace

TEST(UnsavedFileModal, NoYesAndTheCloseButton)
{
	struct Case {
		int button; // 0 close button, 1 "No", 2 "Yes"
		UnsavedFileModal::Result result;
	};
	for (const Case &c : { Case { 1, UnsavedFileModal::RESULT_No }, Case { 2, UnsavedFileModal::RESULT_Yes },
			 Case { 0, UnsavedFileModal::RESULT_None } }) {
		// A fresh context for each case keeps popup state from carrying over; declared first, it
		// outlives the modal.
		ImGuiHeadless ui;
		RefCountedPtr<UnsavedFileModal> modal(new UnsavedFileModal(nullptr));
		Settle(ui, *modal);
		ImGuiWindow *w = FindModal("Unsaved Changes");
		ASSERT_TRUE(w);
		const ImGuiStyle &style = ImGui::GetStyle();
		// Middle of the button row: with the window's bottom at 200, padding 8 and frame height
		// 20, y is 182.
		const float buttonY = w->Pos.y + w->Size.y - w->WindowPadding.y - ImGui::GetFrameHeight() * 0.5f;
		ImVec2 at;
		// The close button is a font-sized square at the title bar's right end, inset by the frame
		// padding.
		if (c.button == 0)
			at = ImVec2(w->Pos.x + w->Size.x - style.FramePadding.x - ImGui::GetFontSize() * 0.5f,
				w->Pos.y + style.FramePadding.y + ImGui::GetFontSize() * 0.5f);
		else
			at = ImVec2(w->Pos.x + w->Size.x * (c.button == 1 ? 0.25f : 0.75f), buttonY);
		ui.Click(at.x, at.y, [&] { modal->Draw(); });
		ui.Frame([&] { modal->Draw(); });
		SCOPED_TRACE(c.button);
		EXPECT_TRUE(modal->Ready());
		EXPECT_EQ(modal->GetResult(), c.result);
	}
}

TEST(NewSystemModal, NewSystemTakesTheFirstFreeIndexAndADoubleClickLoads)
{
	ImGuiHeadless ui;
	ImGui::GetIO().DisplaySize = ImVec2(1600, 900);
	SystemEditor editor(nullptr, GalaxyTest::MakeFullGalaxy());
	SystemPath path(5, 5, 0, 0);
	// Indices start at 0, so the count taken beforehand is the index the new system must get. The
	// second part needs index 1 to exist.
	const size_t count = editor.GetGalaxy()->GetSectorCache()->GetCached(path)->m_systems.size();
	ASSERT_GT(count, 1u);

	{
		RefCountedPtr<NewSystemModal> modal(new NewSystemModal(nullptr, &editor, &path));
		Settle(ui, *modal);
		ImGuiWindow *list = FindChild(FindModal("New System from Galaxy"), "Systems");
		ASSERT_TRUE(list);
		const float y = list->Pos.y + list->Size.y + ImGui::GetStyle().ItemSpacing.y + ImGui::GetFrameHeight() * 0.5f;
		ui.Click(list->Pos.x + 20.0f, y, [&] { modal->Draw(); });
		ui.Frame([&] { modal->Draw(); });
		EXPECT_TRUE(modal->Ready());
		ASSERT_TRUE(editor.GetSystem());
		EXPECT_EQ(editor.GetSystem()->GetPath().systemIndex, count);
		EXPECT_EQ(editor.GetSystem()->GetNumBodies(), 1u);
	}

	{
		// A double click on the second system loads it from the galaxy and closes the dialog.
		RefCountedPtr<NewSystemModal> modal(new NewSystemModal(nullptr, &editor, &path));
		Settle(ui, *modal);
		ImGuiWindow *list = FindChild(FindModal("New System from Galaxy"), "Systems");
		ASSERT_TRUE(list);
		const float x = list->Pos.x + 20.0f;
		// Row 1 spans 1 to 2 line heights below the padding, so 1.5 hits its middle.
		const float y = list->Pos.y + list->WindowPadding.y + ImGui::GetTextLineHeightWithSpacing() * 1.5f;
		auto draw = [&] { modal->Draw(); };
		// ImGui detects clicks as button changes between frames, so each press and release gets
		// its own frame, at one spot to count as a double click.
		ui.SetMouse(x, y, false);
		ui.Frame(draw);
		ui.SetMouse(x, y, true);
		ui.Frame(draw);
		ui.SetMouse(x, y, false);
		ui.Frame(draw);
		ui.SetMouse(x, y, true);
		ui.Frame(draw);
		ui.SetMouse(x, y, false);
		ui.Frame(draw);
		ui.Frame(draw);
		EXPECT_EQ(path.systemIndex, 1u);
		EXPECT_TRUE(modal->Ready());
		ASSERT_TRUE(editor.GetSystem());
		// The editor still held the first part's one-body system, so index and body count show it
		// was replaced.
		EXPECT_EQ(editor.GetSystem()->GetPath().systemIndex, 1u);
		EXPECT_GT(editor.GetSystem()->GetNumBodies(), 1u);
		EXPECT_TRUE(editor.HasUnsavedChanges()) << "a galaxy system was never saved";
	}
}
