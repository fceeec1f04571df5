// The widgets' own helpers: whether items can be drawn now.

#include "ui/CustomWidgets.h"

#include "support/ImGuiHeadless.h"

#include <gtest/gtest.h>

// Only between a frame's start and its end, and inside a window: before a context, between
// frames and after the frame's last window is closed, nothing may be drawn.
TEST(CustomWidgets, ItemsCanBeDrawnOnlyInAWindowOfAFrame)
{
	ImGuiContext *before = ImGui::GetCurrentContext();
	ImGui::SetCurrentContext(nullptr);
	EXPECT_FALSE(KxGui::CanDrawItems()); // no context at all
	ImGui::SetCurrentContext(before);
	ImGuiHeadless gui;
	EXPECT_FALSE(KxGui::CanDrawItems()); // no frame yet
	bool inWindow = false, insideFrame = false;
	gui.Frame([&] {
		insideFrame = KxGui::CanDrawItems(); // the frame's implicit window
		ImGui::Begin("W");
		inWindow = KxGui::CanDrawItems();
		ImGui::End();
	});
	EXPECT_TRUE(inWindow);
	EXPECT_TRUE(insideFrame);
	EXPECT_FALSE(KxGui::CanDrawItems()); // the frame has ended
}
