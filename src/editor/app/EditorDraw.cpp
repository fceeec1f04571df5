/*
 * Builds a button by hand: an invisible ImGui item supplies the layout space, ID and click, and
 * the window's draw list then paints frame, icon and label over that same rectangle.
 */
#include "editor/app/EditorDraw.h"

#include "ui/Instance.h"

#include <imgui_internal.h>

#include <algorithm>

namespace Editor::Draw {

	ImVec2 LargeIconButtonSize(const char *label, float iconSize)
	{
		const ImGuiStyle &style = ImGui::GetStyle();
		const float labelHeight = ImGui::CalcTextSize(label).y;
		// The label's width is not counted: a 64 px icon with 4 px side padding is 72 wide under
		// any label.
		return ImVec2(iconSize + 2.0f * style.FramePadding.x,
			iconSize + labelHeight + style.ItemSpacing.y + 2.0f * style.FramePadding.y);
	}

	bool LargeIconButton(const char *label, const char *icon, KxGui::Instance *ui, float iconSize)
	{
		const ImGuiStyle &style = ImGui::GetStyle();
		const ImVec2 size = LargeIconButtonSize(label, iconSize);
		// Taken before InvisibleButton, which moves the cursor past the item.
		const ImVec2 corner = ImGui::GetCursorScreenPos();

		// The label is also the ImGui ID, so equal labels need different ID scopes.
		const bool clicked = ImGui::InvisibleButton(label, size);
		ImVec4 iconColor = style.Colors[ImGuiCol_Text];
		if (ImGui::IsItemHovered()) {
			// Hovering for 0.05 s gives 0.4; the cap stops the colour from overshooting its
			// target.
			const float blend = std::min(8.0f * ImGui::GetCurrentContext()->HoveredIdTimer, 1.0f);
			const ImVec4 &to = style.Colors[ImGuiCol_ButtonHovered];
			iconColor = ImVec4(iconColor.x + (to.x - iconColor.x) * blend, iconColor.y + (to.y - iconColor.y) * blend,
				iconColor.z + (to.z - iconColor.z) * blend, iconColor.w + (to.w - iconColor.w) * blend);
		}

		ImDrawList *draw = ImGui::GetWindowDrawList();
		draw->AddRect(corner, ImVec2(corner.x + size.x, corner.y + size.y), ImGui::GetColorU32(ImGuiCol_FrameBg),
			style.FrameRounding, 0, 2.0f);

		const ImVec2 inner(corner.x + style.FramePadding.x, corner.y + style.FramePadding.y);
		// The icon font is baked on request: it shows from the frame after the first one.
		if (ImFont *iconFont = ui ? ui->GetFont("icons", int(iconSize)) : nullptr)
			draw->AddText(iconFont, iconSize, inner, ImGui::ColorConvertFloat4ToU32(iconColor), icon);

		const float labelWidth = ImGui::CalcTextSize(label).x;
		// A 40 px label under a 64 px icon starts 12 px in; a wider one gets a negative offset and
		// sticks out equally on both sides.
		draw->AddText(ImVec2(inner.x + (iconSize - labelWidth) * 0.5f, inner.y + iconSize + style.ItemSpacing.y),
			ImGui::GetColorU32(ImGuiCol_Text), label);
		return clicked;
	}

} // namespace Editor::Draw
