/*
 * Exercises a registry of editor actions, from registration in nested groups to running them by
 * identifier, shortcut or menu click. A fixture registers actions that only raise counters, so
 * each test can tell what ran and how often. Groups are built with paired begin and end calls, and
 * an action's identifier is the dotted path of its open groups plus its own name. The drawing
 * tests run headless ImGui frames and inspect item IDs or captured text, often over several frames
 * because popups, clicks and tree nodes carry state from one frame to the next.
 */
#include "support/ImGuiHeadless.h"

#include "editor/ActionRegistry.h"

#include "../support/LogCapture.h"

#include <imgui_internal.h>

#include <gtest/gtest.h>

using namespace Editor;
using namespace ImGuiCompat;

namespace {

	// The registered callbacks capture this, so a Fixture must stay where it was constructed; a
	// copy's registry would still change the counters of the original.
	struct Fixture {
		ActionRegistry reg;
		int saved = 0, opened = 0, undone = 0, hidden = 0;
		// Read by the predicate of File.Save each time it is asked, so a test can change it after
		// registration.
		bool canSave = true;

		Fixture()
		{
			reg.BeginGroup("File");
			reg.AddAction({ "Open", "Open File", Mod_Ctrl | Key_O, {}, [this] { opened++; } });
			reg.AddAction({ "Save", "Save", Mod_Ctrl | Key_S, [this] { return canSave; }, [this] { saved++; } });
			reg.EndGroup();
			reg.BeginGroup("Edit.History"); // two groups, two ends
			reg.AddAction({ "Undo", "Undo", Mod_Ctrl | Key_Z, {}, [this] { undone++; } });
			reg.EndGroup();
			reg.EndGroup();
			// The false makes this a non-menu group: its shortcuts work and it is listed, but the
			// menu bar leaves it out.
			reg.BeginGroup("Hidden", false);
			reg.AddAction({ "Thing", "Thing", Key_F5, {}, [this] { hidden++; } });
			reg.EndGroup();
		}
	};

} // namespace

TEST(ActionRegistry, GroupsAndActionsAreKeyedByDottedIdentifiers)
{
	Fixture f;
	EXPECT_EQ(f.reg.GetTopLevelGroups(), std::vector<std::string>({ "File", "Edit", "Hidden" }));
	ASSERT_NE(f.reg.GetGroup("Edit"), nullptr);
	ASSERT_NE(f.reg.GetGroup("Edit.History"), nullptr);
	// Edit holds no actions of its own; its single item is the nested History group.
	EXPECT_EQ(f.reg.GetGroup("Edit")->items.size(), 1u);
	EXPECT_EQ(f.reg.GetGroup("Edit")->items[0].kind, ActionGroup::ItemKind::Group);
	EXPECT_EQ(f.reg.GetGroup("Edit.History")->label, "History");
	ASSERT_NE(f.reg.GetAction("Edit.History.Undo"), nullptr);
	EXPECT_EQ(f.reg.GetAction("Undo"), nullptr);

	// Reopening a group appends to it; an identifier registered twice keeps its first action.
	f.reg.BeginGroup("File", false);
	f.reg.AddAction({ "Open", "Other", 0, {}, [&] { f.opened += 100; } });
	f.reg.EndGroup();
	// The false passed when reopening does not change the flag from the first registration.
	EXPECT_TRUE(f.reg.GetGroup("File")->menu);
	// The three items are Open, Save and the repeated Open. The repeat still takes a place in the
	// group, but its identifier leads to the first action, so triggering it adds 1 and not 100.
	EXPECT_EQ(f.reg.GetGroup("File")->items.size(), 3u);
	EXPECT_EQ(f.reg.GetAction("File.Open")->label, "Open File");
	f.reg.TriggerAction("File.Open");
	EXPECT_EQ(f.opened, 1);

	// With no group open an action is dropped; an extra end is logged and ignored.
	TestSupport::LogCapture log;
	f.reg.AddAction({ "Loose", "Loose" });
	f.reg.EndGroup();
	EXPECT_EQ(log.Count("ended without being begun"), 1);
	f.reg.BeginGroup("File");
	f.reg.AddAction({ "Close", "Close" });
	f.reg.EndGroup();
	EXPECT_NE(f.reg.GetAction("File.Close"), nullptr); // the stack was not damaged
}

TEST(ActionRegistry, TriggerHonoursThePredicateAndBlockedSlots)
{
	Fixture f;
	f.reg.TriggerAction("File.Save");
	f.canSave = false;
	f.reg.TriggerAction("File.Save");
	f.reg.TriggerAction("File.Missing");
	// Of the three triggers only the first counts: the second is refused by the predicate, and the
	// unknown identifier is ignored.
	EXPECT_EQ(f.saved, 1);

	ActionEntry blocked(
		"x", "X", 0, [] { return false; }, [&] { f.saved++; });
	blocked.predicate.block(); // a blocked predicate does not count as "no check"
	EXPECT_FALSE(blocked.IsEnabled());
	blocked.predicate.unblock();
	// An empty predicate means the action is enabled. Blocking the action itself does not alter
	// that, but Run then has no effect, so saved remains 1.
	blocked.predicate = {};
	blocked.action.block();
	EXPECT_TRUE(blocked.IsEnabled());
	blocked.Run();
	EXPECT_EQ(f.saved, 1);
}

TEST(ActionRegistry, ShortcutsRunUnlessAModalPopupIsOpen)
{
	struct Case {
		const char *what;
		KeyChord chord;
		int popup; // 0 none, 1 plain popup, 2 modal popup
		bool canSave;
		int saved, hidden;
	} cases[] = {
		{ "plain", Mod_Ctrl | Key_S, 0, true, 1, 0 },
		{ "disabled", Mod_Ctrl | Key_S, 0, false, 0, 0 },
		{ "under a plain popup", Mod_Ctrl | Key_S, 1, true, 1, 0 },
		{ "under a modal", Mod_Ctrl | Key_S, 2, true, 0, 0 },
		{ "non-menu group", Key_F5, 0, true, 0, 1 },
	};
	// Each case gets a new registry and ImGui context, so no popup, key state or counter leaks
	// into the next one.
	for (const Case &c : cases) {
		Fixture f;
		f.canSave = c.canSave;
		ImGuiHeadless ui;
		auto frame = [&] {
			ImGui::Begin("Host");
			// The popup is opened in the first frame only and stays open by itself after that.
			if (c.popup && ImGui::GetFrameCount() == 1)
				ImGui::OpenPopup("Popup");
			bool open = c.popup == 2 ? ImGui::BeginPopupModal("Popup") : ImGui::BeginPopup("Popup");
			if (open)
				ImGui::EndPopup();
			ImGui::End();
			// Called after End, outside any window, so the shortcuts do not depend on which window
			// is being built.
			f.reg.ProcessShortcuts();
		};
		ui.Frame(frame);
		ui.Frame(frame);
		// The first two frames let the popup open before the key goes down. The chord is then held
		// for two more frames, and the expected count of 1 shows that holding it does not run the
		// action again.
		ui.SetChordDown(c.chord, true);
		ui.Frame(frame);
		ui.Frame(frame);
		EXPECT_EQ(f.saved, c.saved) << c.what;
		EXPECT_EQ(f.hidden, c.hidden) << c.what;
	}
}

TEST(ActionRegistry, MenuItemsRunWhenEnabledAndTheMenuBarSkipsNonMenuGroups)
{
	for (bool canSave : { true, false }) {
		Fixture f;
		f.canSave = canSave;
		f.reg.BeginGroup("Only");
		f.reg.AddAction({ "Save", "Save", 0, [&] { return f.canSave; }, [&] { f.saved++; } });
		f.reg.EndGroup();
		ImGuiHeadless ui;
		ImVec2 itemCenter;
		auto frame = [&] {
			// The fixed position and missing title bar put the first item at a known place, which
			// the click below relies on.
			ImGui::SetNextWindowPos(ImVec2(0, 0));
			ImGui::SetNextWindowSize(ImVec2(300, 200));
			ImGui::Begin("Menu", nullptr, ImGuiWindowFlags_NoTitleBar);
			f.reg.DrawMenu(const_cast<ActionGroup *>(f.reg.GetGroup("Only")), false);
			ImGui::End();
		};
		ui.Frame(frame);
		// The height is the window padding plus half a text line, the middle of the first item.
		// The frame drawn beforehand gives ImGui a window that the click can hit.
		ui.Click(40, ImGui::GetStyle().WindowPadding.y + ImGui::GetFontSize() * 0.5f, frame);
		EXPECT_EQ(f.saved, canSave ? 1 : 0) << canSave;
	}

	Fixture f;
	ImGuiHeadless ui;
	ImGuiID last = 0, editId = 0;
	ui.Frame([&] {
		ImGui::Begin("Host", nullptr, ImGuiWindowFlags_MenuBar);
		if (ImGui::BeginMenuBar()) {
			f.reg.DrawMenuBar();
			// Taken straight after drawing, while the last item is still the last menu of the bar.
			// The ID of "Edit" must also be computed before EndMenuBar, because GetID depends on
			// the ID stack in force at the call.
			last = GImGui->LastItemData.ID;
			editId = ImGui::GetID("Edit");
			ImGui::EndMenuBar();
		}
		ImGui::End();
	});
	EXPECT_EQ(last, editId); // "Hidden" came after "Edit" but has no menu
}

TEST(ActionRegistry, InlineSubGroupsFollowASeparator)
{
	ActionRegistry reg;
	reg.BeginGroup("Body");
	// Neither this action nor the others here have callbacks, since the test looks only at the
	// drawn text.
	reg.AddAction({ "Add", "Add Child", Mod_Ctrl | Key_A });
	reg.BeginGroup("Order", false);
	reg.AddAction({ "Up", "Move Up" });
	reg.EndGroup();
	reg.BeginGroup("Order2", false); // straight after a group: no separator
	reg.AddAction({ "Down", "Move Down" });
	reg.EndGroup();
	reg.BeginGroup("Empty", true);
	reg.EndGroup();
	reg.EndGroup();

	ImGuiHeadless ui;
	std::string text;
	ui.Frame([&] {
		ImGui::Begin("Menu");
		text = ImGuiHeadless::CaptureText([&] { reg.DrawMenu(const_cast<ActionGroup *>(reg.GetGroup("Body")), false); });
		ImGui::End();
	});
	size_t add = text.find("Add Child"), sep = text.find("---"), up = text.find("Move Up"), down = text.find("Move Down");
	ASSERT_NE(add, std::string::npos) << text;
	ASSERT_NE(sep, std::string::npos) << text;
	ASSERT_NE(up, std::string::npos) << text;
	ASSERT_NE(down, std::string::npos) << text;
	EXPECT_LT(add, sep);
	EXPECT_LT(sep, up);
	// Searching from sep + 40 steps past the first separator's own run of dashes, which would
	// otherwise match again.
	EXPECT_EQ(text.find("---", sep + 40), std::string::npos) << text; // only one separator
	EXPECT_EQ(text.find("Empty"), std::string::npos) << text; // an empty group draws nothing
}

TEST(ActionRegistry, ShortcutListShowsEveryGroup)
{
	Fixture f;
	ImGuiHeadless ui;
	std::string closedText, openText;
	// Both frames must use the same window name, since the open state set between them is stored
	// with that window.
	auto draw = [&](std::string *out) {
		ImGui::SetNextWindowSize(ImVec2(400, 400));
		ImGui::Begin("Shortcuts");
		*out = ImGuiHeadless::CaptureText([&] { f.reg.DrawShortcutList(); });
		ImGui::End();
	};
	ui.Frame([&] { draw(&closedText); });
	// Menu groups are closed tree nodes; the non-menu group lists its actions at once.
	EXPECT_NE(closedText.find("File"), std::string::npos) << closedText;
	EXPECT_NE(closedText.find("Edit"), std::string::npos) << closedText;
	EXPECT_EQ(closedText.find("Open File"), std::string::npos) << closedText;
	EXPECT_NE(closedText.find("Thing"), std::string::npos) << closedText;
	EXPECT_NE(closedText.find("F5"), std::string::npos) << closedText;

	// A tree node's open state lives in its window's storage.
	ui.Frame([&] {
		ImGui::Begin("Shortcuts");
		// The ID is computed inside "Shortcuts" so that it equals the one the tree node gets
		// there; 1 means open. The change shows in the next frame that draws the list.
		ImGui::GetStateStorage()->SetInt(ImGui::GetID("File"), 1);
		ImGui::End();
	});
	ui.Frame([&] { draw(&openText); });
	EXPECT_NE(openText.find("Open File"), std::string::npos) << openText;
	EXPECT_NE(openText.find("Ctrl+O"), std::string::npos) << openText;
	EXPECT_NE(openText.find("Ctrl+S"), std::string::npos) << openText;
	EXPECT_EQ(openText.find("Ctrl+Z"), std::string::npos) << openText; // Edit stays closed
}
