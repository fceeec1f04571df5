// The star-system editor's dialogs in a Dear ImGui context without a window, clicked where their
// buttons are.

#include "support/GalaxyTestEnv.h"
#include "editor/app/systemeditor/NewSystemModal.h"
#include "editor/app/systemeditor/SystemEditor.h"
#include "editor/UndoSystem.h"
#include "editor/app/systemeditor/UnsavedFileModal.h"
#include "galaxy/Sector.h"
#include "support/ImGuiHeadless.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <utility>

using namespace Editor;

namespace {

	ImGuiWindow *FindModal(const char *title) { return ImGui::FindWindowByName(title); }

	ImGuiWindow *FindChild(ImGuiWindow *parent, const char *part)
	{
		for (ImGuiWindow *w : GImGui->Windows)
			if (w->ParentWindow == parent && std::string(w->Name).find(part) != std::string::npos)
				return w;
		return nullptr;
	}

	// The dialog wired to the editor as the editor opens it.
	RefCountedPtr<NewSystemModal> OpenNewSystemModal(SystemEditor &editor, SystemPath *path)
	{
		NewSystemModal::Callbacks callbacks;
		callbacks.newSystem = [&editor](const SystemPath &p) { editor.NewSystem(p); };
		callbacks.loadSystemFromGalaxy = [&editor](const SystemPath &p) { editor.LoadSystemFromGalaxy(p); };
		return RefCountedPtr<NewSystemModal>(new NewSystemModal(nullptr, editor.GetGalaxy(), path, std::move(callbacks)));
	}

	// Draws the modal for a few frames so that its window has settled.
	template <typename M>
	void Settle(ImGuiHeadless &ui, M &modal)
	{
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
	for (const Case &c : { Case { 1, UnsavedFileModal::Result::No }, Case { 2, UnsavedFileModal::Result::Yes },
			 Case { 0, UnsavedFileModal::Result::None } }) {
		ImGuiHeadless ui;
		RefCountedPtr<UnsavedFileModal> modal(new UnsavedFileModal(nullptr));
		Settle(ui, *modal);
		ImGuiWindow *w = FindModal("Unsaved Changes");
		ASSERT_TRUE(w);
		const ImGuiStyle &style = ImGui::GetStyle();
		const float buttonY = w->Pos.y + w->Size.y - w->WindowPadding.y - ImGui::GetFrameHeight() * 0.5f;
		ImVec2 at;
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
	const size_t count = editor.GetGalaxy()->GetSectorCache()->GetCached(path)->m_systems.size();
	ASSERT_GT(count, 1u);

	{
		RefCountedPtr<NewSystemModal> modal = OpenNewSystemModal(editor, &path);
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
		RefCountedPtr<NewSystemModal> modal = OpenNewSystemModal(editor, &path);
		Settle(ui, *modal);
		ImGuiWindow *list = FindChild(FindModal("New System from Galaxy"), "Systems");
		ASSERT_TRUE(list);
		const float x = list->Pos.x + 20.0f;
		const float y = list->Pos.y + list->WindowPadding.y + ImGui::GetTextLineHeightWithSpacing() * 1.5f;
		auto draw = [&] { modal->Draw(); };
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
		EXPECT_EQ(editor.GetSystem()->GetPath().systemIndex, 1u);
		EXPECT_GT(editor.GetSystem()->GetNumBodies(), 1u);
		EXPECT_TRUE(editor.HasUnsavedChanges()) << "a galaxy system was never saved";
	}
}

namespace {

	// Drags the outliner's row from onto the row to at a fraction of its height (0 top, 1 bottom),
	// carrying out the editor's request after every frame.
	void DragRow(ImGuiHeadless &ui, SystemEditor &editor, int from, int to, float fraction)
	{
		auto body = [&] {
			ImGui::SetNextWindowPos(ImVec2(0, 0));
			ImGui::SetNextWindowSize(ImVec2(400, 400));
			ImGui::Begin("Outline");
			editor.DrawOutliner();
			ImGui::End();
		};
		ui.Frame(body);
		ImGuiWindow *list = FindChild(ImGui::FindWindowByName("Outline"), "OutlinerList");
		ASSERT_TRUE(list);
		const float row = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
		const float x = list->Pos.x + 150.0f;
		auto y = [&](int index, float f) { return list->Pos.y + float(index) * row + ImGui::GetFrameHeight() * f; };
		ui.SetMouse(x, y(from, 0.5f), false);
		ui.Frame(body);
		ui.SetMouse(x, y(from, 0.5f), true);
		ui.Frame(body);
		for (int step = 1; step <= 4; step++) {
			const float t = float(step) / 4.0f;
			ui.SetMouse(x, y(from, 0.5f) + (y(to, fraction) - y(from, 0.5f)) * t, true);
			ui.Frame(body);
		}
		ui.SetMouse(x, y(to, fraction), false);
		ui.Frame(body);
		editor.HandleBodyRequest();
		ui.Frame(body);
	}

	std::vector<std::string> ChildNames(const SystemBody *body)
	{
		std::vector<std::string> names;
		for (const SystemBody *child : body->GetChildren())
			names.push_back(child->name);
		return names;
	}

} // namespace

TEST(NewSystemModal, AnEmptySectorSaysSo)
{
	ImGuiHeadless ui;
	ImGui::GetIO().DisplaySize = ImVec2(1600, 900);
	SystemEditor editor(nullptr, GalaxyTest::MakeFullGalaxy());
	// A sector with systems lists them; one far outside the galaxy has none, and its list says so
	// instead of staying blank.
	for (const SystemPath &sector : { SystemPath(5, 5, 0, 0), SystemPath(4000, 4000, 0, 0) }) {
		SystemPath path = sector;
		const bool empty = editor.GetGalaxy()->GetSectorCache()->GetCached(path)->m_systems.empty();
		EXPECT_EQ(empty, sector.sectorX == 4000) << sector.sectorX;
		RefCountedPtr<NewSystemModal> modal = OpenNewSystemModal(editor, &path);
		Settle(ui, *modal);
		ImGuiWindow *list = FindChild(FindModal("New System from Galaxy"), "Systems");
		ASSERT_TRUE(list);
		// What the list drew: its rows, or the words about the empty sector (a line of text
		// about 30 glyphs long, four vertices a glyph).
		EXPECT_GT(list->DrawList->VtxBuffer.Size, 4 * 20) << sector.sectorX;
		ui.Frame([&] { modal->Draw(); });
	}
}

TEST(SystemEditorOutliner, DraggedRowsMoveAndNeverIntoTheirOwnSubtree)
{
	ImGuiHeadless ui;
	SystemEditor editor(nullptr, GalaxyTest::MakeFullGalaxy());
	ASSERT_TRUE(editor.LoadSystemFromFile(std::string(KX_SOURCE_DIR) + "/data/systems/harbour.json"));
	SystemBody *root = editor.GetSystem()->GetRootBody();
	SystemBody *quay = root->GetChildren()[0];
	using Names = std::vector<std::string>;
	// Rows: 0 Harbour, 1 Quay, 2 Quay Station, 3 Breakwater.

	// Quay onto its own station: refused, nothing recorded.
	TestSupport::LogCapture log;
	DragRow(ui, editor, 1, 2, 0.5f);
	EXPECT_EQ(log.Count("Cannot move Quay into its own subtree."), 1);
	EXPECT_EQ(ChildNames(root), (Names { "Quay", "Breakwater" }));
	EXPECT_EQ(ChildNames(quay), (Names { "Quay Station" }));
	EXPECT_EQ(editor.GetUndo()->GetNumEntries(), 0u);

	// Breakwater dropped into Quay Station: its first child.
	DragRow(ui, editor, 3, 2, 0.5f);
	ASSERT_EQ(ChildNames(root), (Names { "Quay" }));
	EXPECT_EQ(ChildNames(quay->GetChildren()[0]), (Names { "Breakwater" }));
	EXPECT_EQ(editor.GetUndo()->GetNumEntries(), 1u);
	editor.GetUndo()->Undo();
	EXPECT_EQ(ChildNames(root), (Names { "Quay", "Breakwater" }));

	// Breakwater dropped before Quay (the top of its row).
	DragRow(ui, editor, 3, 1, 0.1f);
	EXPECT_EQ(ChildNames(root), (Names { "Breakwater", "Quay" }));
}
