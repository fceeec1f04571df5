/*
 * Leaves ImGui scopes open on purpose and checks that RecoverStackState closes them down to a
 * saved point. SaveStackState records the depths of ImGui's stacks, the test opens more, and
 * recovery returns false if it had to end something, adding a line to the log for each. The depths
 * must then equal the saved ones, and the log shows what was ended and in which order. Saving and
 * recovering belong in the same frame, because the depths describe the stacks of the frame being
 * built.
 */
#include "support/ImGuiHeadless.h"

#include "ui/compat/StackRecovery.h"

#include <gtest/gtest.h>

using ImGuiCompat::RecoverStackState;
using ImGuiCompat::SaveStackState;
using ImGuiCompat::StackState;

namespace {

	// The tab bar depth is not compared here; the tab bar test checks it separately.
	void ExpectSameDepths(const StackState &a, const StackState &b)
	{
		EXPECT_EQ(a.windowStack, b.windowStack);
		EXPECT_EQ(a.idStack, b.idStack);
		EXPECT_EQ(a.treeDepth, b.treeDepth);
		EXPECT_EQ(a.colorStack, b.colorStack);
		EXPECT_EQ(a.styleVarStack, b.styleVarStack);
		EXPECT_EQ(a.fontStack, b.fontStack);
		EXPECT_EQ(a.focusScopeStack, b.focusScopeStack);
		EXPECT_EQ(a.groupStack, b.groupStack);
		EXPECT_EQ(a.itemFlagsStack, b.itemFlagsStack);
		EXPECT_EQ(a.beginPopupStack, b.beginPopupStack);
		EXPECT_EQ(a.disabledStack, b.disabledStack);
	}

	// Counts occurrences, which equals the number of lines as long as the part appears once in
	// each.
	int Lines(const std::string &text, const char *part)
	{
		int n = 0;
		for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
			n++;
		return n;
	}

} // namespace

TEST(StackRecovery, ABalancedStackNeedsNothing)
{
	ImGuiHeadless ui;
	ui.Frame([] {
		ImGui::Begin("Main");
		const StackState saved = SaveStackState();
		EXPECT_EQ(saved.windowStack, 2); // the implicit window and this one
		ImGui::PushID("a");
		ImGui::Text("balanced");
		ImGui::PopID();
		std::string log;
		EXPECT_TRUE(RecoverStackState(saved, &log));
		EXPECT_EQ(log, "");
		ImGui::End();
	});
	// Outside a frame there is nothing to save or unwind.
	EXPECT_EQ(SaveStackState().windowStack, 0);
	EXPECT_TRUE(RecoverStackState(StackState {}));
}

TEST(StackRecovery, EverythingLeftOpenIsEndedInnermostFirst)
{
	ImGuiHeadless ui;
	std::string log;
	for (int frame = 0; frame < 3; ++frame) {
		// Each frame starts a new log, so the checks after the loop see the last frame only.
		// Repeating the frame shows that recovery leaves ImGui fit for the next one.
		log.clear();
		ui.Frame([&] {
			ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.9f); // before: stays
			ImGui::Begin("Main");
			ImGui::PushID("kept");
			const StackState saved = SaveStackState();
			// A script that fails halfway through.
			ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 0, 0, 255));
			ImGui::PushID(7);
			ImGui::BeginGroup();
			// A closed tree node pushes nothing, and there would be no TreePop to recover.
			ImGui::SetNextItemOpen(true);
			ImGui::TreeNode("node");
			ImGui::BeginDisabled();
			ImGui::BeginTable("flat", 2);
			ImGui::TableNextColumn();
			ImGui::BeginChild("child", ImVec2(100, 100));
			ImGui::PushFont(ImGui::GetIO().Fonts->Fonts[0]);
			ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3.0f);
			// A table with ScrollY opens a child window of its own, which EndTable has to close
			// along with the table.
			ImGui::BeginTable("scrolling", 1, ImGuiTableFlags_ScrollY, ImVec2(80, 80));
			ImGui::TableNextColumn();
			ImGui::Begin("Floating");
			// BeginPopup opens a window only for a popup already marked as open.
			ImGui::OpenPopup("menu");
			ImGui::BeginPopup("menu");
			ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 255, 255));

			EXPECT_FALSE(RecoverStackState(saved, &log));
			ExpectSameDepths(SaveStackState(), saved);
			EXPECT_STREQ(ImGui::GetCurrentWindow()->Name, "Main");
			// These three close what was open before the save; had recovery unwound too far, they
			// would have nothing left to close.
			ImGui::PopID();
			ImGui::End();
			ImGui::PopStyleVar();
		});
	}
	// One line per thing ended, the innermost first.
	EXPECT_EQ(Lines(log, "\n"), 13) << log;
	EXPECT_EQ(log.find("Recovered from missing PopStyleColor() in '##Popup_"), 0u) << log;
	EXPECT_LT(log.find("End() for '##Popup_"), log.find("End() for 'Floating'"));
	EXPECT_LT(log.find("End() for 'Floating'"), log.find("EndTable() in 'Main/child"));
	EXPECT_EQ(Lines(log, "missing EndTable()"), 2) << log;
	// The scrolling table's inner window lies within this child, but it goes with its EndTable and
	// gets no line of its own.
	EXPECT_EQ(Lines(log, "missing EndChild() for 'Main/child"), 1) << log;
	EXPECT_EQ(Lines(log, "missing PopFont()"), 1) << log;
	EXPECT_EQ(Lines(log, "missing TreePop() in 'Main'"), 1) << log;
	EXPECT_EQ(Lines(log, "missing PopID() in 'Main'"), 1) << log; // the tree node pops its own
	EXPECT_EQ(Lines(log, "missing EndDisabled()"), 1) << log;
	EXPECT_EQ(Lines(log, "missing EndGroup()"), 1) << log;
	EXPECT_EQ(Lines(log, "for ImGuiCol_Text"), 1) << log;
	EXPECT_EQ(GImGui->CurrentWindowStack.Size, 0);
	EXPECT_EQ(GImGui->BeginPopupStack.Size, 0);
}

TEST(StackRecovery, OpenTabBarsAreEndedAndTheirStackKeepsItsDepth)
{
	// A script failing inside a tab item, one failing under a tree inside a tab bar, and a tab
	// bar begun before the state was saved, which stays.
	const struct {
		const char *name;
		bool inItem, underTree;
		// How many tab items and tab bars recovery ends in "Main": the item and the inner bar make
		// 2, the inner bar alone 1.
		int ended;
	} cases[] = {
		{ "in the tab item", true, false, 2 },
		{ "under a tree", false, true, 1 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ImGuiHeadless ui;
		std::string log;
		bool opened = false;
		for (int frame = 0; frame < 4; ++frame) {
			log.clear();
			ui.Frame([&] {
				ImGui::Begin("Main");
				ASSERT_TRUE(ImGui::BeginTabBar("outer"));
				const StackState saved = SaveStackState();
				EXPECT_EQ(saved.tabBarStack, 1);
				ASSERT_TRUE(ImGui::BeginTabBar("inner"));
				// Overwritten in each frame, so the last one decides. In the tree case the short
				// circuit submits no tab at all.
				opened = c.inItem && ImGui::BeginTabItem("first");
				if (c.underTree) {
					ImGui::SetNextItemOpen(true);
					ImGui::TreeNode("node");
				}
				ImGui::Begin("Floating");
				// Three bars are now open across two windows: outer, inner and this one. Recovery
				// has to end the last two.
				ASSERT_TRUE(ImGui::BeginTabBar("floating bar"));

				EXPECT_FALSE(RecoverStackState(saved, &log));
				ExpectSameDepths(SaveStackState(), saved);
				EXPECT_EQ(SaveStackState().tabBarStack, 1);
				ImGui::EndTabBar(); // the outer one, which the script did not begin
				ImGui::End();
			});
			EXPECT_EQ(GImGui->CurrentTabBarStack.Size, 0) << "frame " << frame;
			EXPECT_EQ(GImGui->CurrentTabBar, nullptr);
		}
		EXPECT_EQ(opened, c.inItem); // in the last frame the one tab is selected
		EXPECT_EQ(Lines(log, "missing EndTabBar() in 'Floating'"), 1) << log;
		EXPECT_EQ(Lines(log, "missing EndTabBar() in 'Main'"), 1) << log;
		EXPECT_EQ(Lines(log, "missing EndTabItem() in 'Main'"), c.inItem ? 1 : 0) << log;
		EXPECT_EQ(Lines(log, "missing TreePop() in 'Main'"), c.underTree ? 1 : 0) << log;
		// A tab bar belongs to the window it was begun in, so it has to end before that window
		// does.
		EXPECT_LT(log.find("EndTabBar() in 'Floating'"), log.find("End() for 'Floating'")) << log;
		// The extra one is the floating window's bar, giving 3 lines and 2. TreePop does not match
		// the text.
		EXPECT_EQ(Lines(log, "missing EndTab"), c.ended + 1) << log;
	}
}
