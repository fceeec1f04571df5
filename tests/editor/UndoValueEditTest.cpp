// Value widgets under undo: a slider that jumps to the clicked position in the frame it becomes
// active still records the value from before the click.

#include "editor/UndoValueEdit.h"

#include "support/ImGuiHeadless.h"

#include <gtest/gtest.h>

using namespace Editor;

TEST(UndoValueEdit, ASliderClickIsUndoneToTheValueBeforeTheClick)
{
	ImGuiHeadless ui;
	UndoSystem undo;
	float value = 0.0f;
	int closures = 0;
	auto body = [&] {
		ImGui::SetNextWindowPos(ImVec2(0, 0));
		ImGui::SetNextWindowSize(ImVec2(400, 200));
		ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoTitleBar);
		ImGui::SetNextItemWidth(300.0f);
		UndoValueEditClosure(
			"Edit Value", &undo, &value, [&] { closures++; },
			[&] { return ImGui::SliderFloat("Value", &value, 0.0f, 10.0f); });
		ImGui::End();
	};
	ui.Frame(body);
	const ImGuiStyle &style = ImGui::GetStyle();
	// Three quarters along the slider.
	ui.Click(style.WindowPadding.x + 225.0f, style.WindowPadding.y + ImGui::GetFrameHeight() * 0.5f, body);
	ui.Frame(body);
	EXPECT_GT(value, 5.0f);
	ASSERT_EQ(undo.GetNumEntries(), 1u);
	EXPECT_EQ(undo.GetOpenEntry(), nullptr);
	const float clicked = value;

	undo.Undo();
	EXPECT_EQ(value, 0.0f);
	EXPECT_EQ(closures, 1);
	undo.Redo();
	EXPECT_EQ(value, clicked);
	EXPECT_EQ(closures, 2);
}
