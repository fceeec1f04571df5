#include "editor/app/systemeditor/SystemEditorViewport.h"

#include "core/DateTime.h"
#include "editor/EditorDraw.h"
#include "editor/app/systemeditor/BodyIcons.h"
#include "editor/EditorFonts.h"
#include "editor/app/EditorApp.h"
#include "galaxy/background/Container.h"
#include "galaxy/systemmap/SystemMapViewport.h"
#include "ui/compat/ImGuiCompat.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

using namespace Editor;

namespace {
	// The map's clock counts seconds from 1 January 3200, 00:00.
	const DateTime EPOCH(3200, 1, 1, 0, 0, 0);
	// 31 December 1999, 23:59:59 UTC, in seconds of the Unix clock.
	constexpr int64_t kNowOffset = 946684799;
	// The radius, in orrery units, that the widest orbits of a newly shown system fill: the camera
	// stands 10 units away with a 50-degree field of view, tilted by 50 degrees.
	constexpr double kFitRadius = 4.0;
	// The selected body's label and the ring round its icon.
	constexpr ImU32 kSelectedColor = IM_COL32(255, 196, 40, 255);

	// How far from the root the tree's bodies can be: each orbit's far point on top of its
	// parent's, in metres.
	double SystemExtent(const SystemBody *body)
	{
		double extent = 0.0;
		for (const SystemBody *child : body->GetChildren())
			extent = std::max(extent, child->GetOrbMax().ToDouble() * SystemBody::kAu + SystemExtent(child));
		return extent;
	}
} // namespace

std::string SystemEditorViewport::FormatDate(double seconds)
{
	static const char *const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
	const DateTime t = EPOCH.AddMicroseconds(int64_t(std::floor(seconds * 1e6)));
	int year, month, day, hour, minute, second;
	t.GetDateParts(&year, &month, &day);
	t.GetTimeParts(&hour, &minute, &second);
	return fmt::format("{:02d}:{:02d}:{:02d} {} {} {}", hour, minute, second, day, months[std::clamp(month, 1, 12) - 1], year);
}

double SystemEditorViewport::CurrentMapTime(int64_t unixSeconds)
{
	return double(unixSeconds - kNowOffset);
}

SystemEditorViewport::SystemEditorViewport(EditorApp *app, Random &rng, Callbacks callbacks) :
	ViewportWindow(app), m_app(app), m_callbacks(std::move(callbacks))
{
	m_map = std::make_unique<SystemMapViewport>(app->GetRenderer(), app->GetInput(), [app] { return app->GetFrameTime(); });
	m_map->showBarycentres = true;
	m_map->colors[SystemMapViewport::GRID] = Color(36, 36, 43, 255);
	m_map->colors[SystemMapViewport::GRID_LEG] = Color(120, 120, 120, 255);
	m_map->colors[SystemMapViewport::SYSTEMBODY] = Color(90, 94, 113, 255);
	m_map->colors[SystemMapViewport::SYSTEMBODY_ORBIT] = Color(90, 204, 10, 255);

	m_background = std::make_unique<Background::Container>(app->GetRenderer(), rng);
	m_background->SetDrawFlags(Background::Container::DRAW_SKYBOX);
	m_map->background = m_background.get();
}

SystemEditorViewport::~SystemEditorViewport()
{
	m_map->background = nullptr;
	m_background.reset();
	m_map.reset();
}

void SystemEditorViewport::SetSystem(RefCountedPtr<StarSystem> system)
{
	m_map->referenceTime = 0.0;
	const SystemBody *root = system ? system->GetRootBody() : nullptr;
	m_map->SetSystem(std::move(system));
	// The map's first view shows one astronomical unit per unit, which leaves the stars of a wide
	// multiple system and their planets out of sight: every system opens with all of its orbits
	// in view instead.
	if (const double extent = root ? SystemExtent(root) : 0.0; extent > 0.0)
		m_map->SetOrreryZoom(float(kFitRadius / extent));
}

void SystemEditorViewport::SelectBody(SystemBody *body)
{
	m_map->SelectedObject() = Projectable(Projectable::OBJECT, Projectable::SYSTEMBODY, body);
}

void SystemEditorViewport::CenterOnBody(SystemBody *body)
{
	m_map->SetViewedObject(Projectable(Projectable::OBJECT, Projectable::SYSTEMBODY, body));
}

void SystemEditorViewport::OnUpdate(float deltaTime)
{
	// The map marks the editor's selection however it was made (outliner, label, undo, delete).
	SystemBody *selected = m_callbacks.selectedBody ? m_callbacks.selectedBody() : nullptr;
	if (!selected)
		m_map->ClearSelectedObject();
	else if (m_map->SelectedObject().type == Projectable::NONE || m_map->SelectedObject().GetSystemBody() != selected)
		SelectBody(selected);
	m_map->Update(deltaTime);
	Projectable marker(kMarkerType, Projectable::BODY, nullptr, vector3d(1e12, 0, 0));
	m_map->AddProjected(marker);
}

void SystemEditorViewport::OnRender(Graphics::Renderer *)
{
	m_map->Draw3D();
}

void SystemEditorViewport::OnHandleInput(bool, bool, ImVec2)
{
	m_map->HandleInput(m_app->GetFrameTime());
}

void SystemEditorViewport::OnDraw()
{
	ImDrawList *draw = ImGui::GetWindowDrawList();
	draw->ChannelsSplit(2);

	// Channel 1: the strip of time controls across the top.
	draw->ChannelsSetCurrent(1);
	const ImGuiStyle &style = ImGui::GetStyle();
	const ImVec2 origin = ImGui::GetWindowPos();
	const ImVec2 size = ImGui::GetWindowSize();
	const float stripHeight = ImGui::GetFrameHeightWithSpacing() + style.WindowPadding.y * 2.0f;
	draw->AddRectFilled(origin, ImVec2(origin.x + size.x, origin.y + stripHeight), ImGui::GetColorU32(ImGuiCol_FrameBg));
	DrawTimeControls();

	// Channel 0: the labels. Places are handed out nearest first (the selected group before all),
	// each label taking the right of its icon, else the left, else showing its icon alone, so that
	// no two labels draw over each other; they are drawn farthest first.
	draw->ChannelsSetCurrent(0);
	std::vector<SystemMapViewport::GroupInfo> groups = m_map->GroupProjectables({}, vector2f(10.0f, 10.0f));
	const std::vector<Projectable> &projected = m_map->GetProjected();
	ImGui::PushFont(GetFont("orvalline", 16));
	m_labelled.clear();
	m_labelRects.clear();
	// This child window starts at the image's top-left corner, where the map's screen positions
	// start too.
	const ImVec2 windowOrigin = origin;
	struct Placed {
		const SystemMapViewport::GroupInfo *group;
		SystemBody *body;
		std::string label;
		bool selected;
		ImVec2 anchor;
		int side; // 0 right, 1 left, 2 icon only
	};
	std::vector<Placed> placed;
	const Projectable &selected = m_map->SelectedObject();
	for (const SystemMapViewport::GroupInfo &group : groups) {
		if (group.members.empty() || group.type != Projectable::OBJECT)
			continue;
		const vector3f &p = group.screenpos;
		if (p.x < 0.0f || p.y < 0.0f || p.x >= float(GetViewportWidth()) || p.y >= float(GetViewportHeight()))
			continue;
		const Projectable &first = projected[size_t(group.members[0])];
		SystemBody *body = first.GetSystemBody();
		if (first.base != Projectable::SYSTEMBODY || !body)
			continue;
		const bool isSelected = selected.type != Projectable::NONE &&
			std::any_of(group.members.begin(), group.members.end(),
				[&](int32_t m) { return projected[size_t(m)].IsSameObject(selected); });
		const std::string label = group.members.size() >= 2 ? fmt::format("{} ({})", body->name, group.members.size()) : body->name;
		placed.push_back({ &group, body, label, isSelected, ImVec2(windowOrigin.x + p.x, windowOrigin.y + p.y), 2 });
	}
	std::vector<size_t> order(placed.size());
	for (size_t i = 0; i < order.size(); ++i)
		order[i] = i;
	std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
		if (placed[a].selected != placed[b].selected)
			return placed[a].selected;
		return placed[a].group->screenpos.z < placed[b].group->screenpos.z;
	});
	std::vector<ImRect> taken;
	auto isFree = [&](const ImRect &box) {
		return std::none_of(taken.begin(), taken.end(), [&](const ImRect &t) { return t.Overlaps(box); });
	};
	// Icons first: a text never covers another body's icon.
	for (size_t i : order)
		taken.push_back(LabelBox(placed[i].anchor, nullptr, false));
	for (size_t i : order) {
		Placed &pl = placed[i];
		for (int side = 0; side < 2; ++side) {
			ImRect box = LabelBox(pl.anchor, pl.label.c_str(), side == 1);
			// The text part only: the label's own icon is already taken.
			const ImRect icon = LabelBox(pl.anchor, nullptr, false);
			ImRect text = box;
			if (side == 0)
				text.Min.x = icon.Max.x;
			else
				text.Max.x = icon.Min.x;
			if (isFree(text)) {
				pl.side = side;
				taken.push_back(text);
				break;
			}
		}
	}

	// Farthest first, so that a nearer icon is drawn over a farther one.
	std::stable_sort(placed.begin(), placed.end(),
		[](const Placed &a, const Placed &b) { return a.group->screenpos.z > b.group->screenpos.z; });
	for (const Placed &pl : placed) {
		SystemBody *body = pl.body;
		const Projectable &first = projected[size_t(pl.group->members[0])];
		// The group holding the selected body is marked: a ring round its icon, its label in the
		// selection colour.
		if (pl.selected)
			draw->AddCircle(pl.anchor, ImGui::GetFontSize() * 0.8f, kSelectedColor, 24, 2.0f);
		ImGui::PushID(body);
		bool hovered = false;
		const char *text = pl.side == 2 ? nullptr : pl.label.c_str();
		const bool pressed = DrawLabel(ImGui::GetID("##label"), pl.anchor, pl.selected ? kSelectedColor : IM_COL32(200, 200, 200, 255),
			Draw::GetBodyIcon(body), text, pl.side == 1, &hovered);
		if (text) {
			m_labelled.push_back(body);
			// The words alone: icons lie where their bodies are and may touch.
			ImRect words = LabelBox(pl.anchor, text, pl.side == 1);
			const ImRect icon = LabelBox(pl.anchor, nullptr, false);
			if (pl.side == 1)
				words.Max.x = icon.Min.x;
			else
				words.Min.x = icon.Max.x;
			m_labelRects.push_back(words);
		}
		if (pressed) {
			m_map->SelectedObject() = first;
			if (m_callbacks.selectBody)
				m_callbacks.selectBody(body);
			if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
				m_map->SetViewedObject(m_map->SelectedObject());
		}
		if (hovered) {
			ImGui::SetTooltip("%s", pl.label.c_str());
			if (ImGui::IsMouseReleased(ImGuiMouseButton_Right))
				ImGui::OpenPopupEx(GImGui->LastItemData.ID);
		}
		if (m_callbacks.drawBodyContextMenu)
			m_callbacks.drawBodyContextMenu(body);
		ImGui::PopID();
	}
	ImGui::PopFont();
	draw->ChannelsMerge();
}

ImRect SystemEditorViewport::LabelBox(const ImVec2 &pos, const char *text, bool textLeft) const
{
	const float fontSize = ImGui::GetFontSize();
	const ImVec2 iconMin(pos.x - fontSize * 0.5f, pos.y - fontSize * 0.5f);
	ImRect box(iconMin, ImVec2(iconMin.x + fontSize, iconMin.y + fontSize));
	if (text && *text) {
		ImGui::PushFont(GetFont("orvalline", 12));
		const ImVec2 textSize = ImGui::CalcTextSize(text);
		ImGui::PopFont();
		// One pixel more for the shadow.
		const float x = textLeft ? box.Min.x - textSize.x - 1.0f : box.Max.x;
		box.Add(ImVec2(x, pos.y - textSize.y * 0.5f));
		box.Add(ImVec2(x + textSize.x + 1.0f, pos.y + textSize.y * 0.5f + 1.0f));
	}
	return box;
}

bool SystemEditorViewport::DrawLabel(ImGuiID id, const ImVec2 &pos, ImU32 color, const char *icon, const char *text, bool textLeft,
	bool *hovered)
{
	ImDrawList *draw = ImGui::GetWindowDrawList();
	const float fontSize = ImGui::GetFontSize();
	const ImVec2 iconMin(pos.x - fontSize * 0.5f, pos.y - fontSize * 0.5f);
	ImRect box(iconMin, ImVec2(iconMin.x + fontSize, iconMin.y + fontSize));
	draw->AddText(iconMin, color, icon);

	if (text && *text) {
		ImGui::PushFont(GetFont("orvalline", 12));
		const ImVec2 textSize = ImGui::CalcTextSize(text);
		const ImVec2 textPos(textLeft ? box.Min.x - textSize.x - 1.0f : box.Max.x, pos.y - textSize.y * 0.5f);
		draw->AddText(ImVec2(textPos.x + 1.0f, textPos.y + 1.0f), IM_COL32(0, 0, 0, 255), text);
		draw->AddText(textPos, color, text);
		box.Add(textPos);
		box.Add(ImVec2(textPos.x + textSize.x, textPos.y + textSize.y));
		ImGui::PopFont();
	}

	ImGuiContext &g = *GImGui;
	ImGui::ItemSize(ImVec2(0, 0));
	if (!ImGui::ItemAdd(box, id)) {
		*hovered = false;
		return false;
	}
	// The label works as a button of its own: the map's image below it is an item too and keeps
	// receiving hover input, so Dear ImGui's hover arbitration would hand every click to the map.
	*hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && ImGui::IsMouseHoveringRect(box.Min, box.Max);
	bool pressed = false;
	if (*hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
		pressed = true;
	} else if (*hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
		ImGui::SetActiveID(id, g.CurrentWindow);
		ImGui::SetFocusID(id, g.CurrentWindow);
	} else if (g.ActiveId == id && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
		pressed = *hovered;
		ImGui::ClearActiveID();
	}
	if (g.ActiveId == id)
		ImGui::KeepAliveID(id);
	return pressed;
}

void SystemEditorViewport::DrawTimeControls()
{
	struct Control {
		const char *glyph;
		const char *tooltip;
		double step; // 0: a click button
	};
	static const Control controls[] = {
		{ "\xef\x81\xb7", "Set map time to Epoch (Jan 1 3200)", 0.0 },
		{ "\xef\x83\xab", "Set map time to current time", 0.0 },
		{ "\xef\x81\xa4", "Reverse time by 2 years / second", -6.3072e7 },
		{ "\xef\x81\xa5", "Reverse time by 2 months / second", -5184000.0 },
		{ "\xef\x81\xa6", "Reverse time by 5 days / second", -432000.0 },
		{ "\xef\x81\xa8", "Advance time by 5 days / second", 432000.0 },
		{ "\xef\x81\xa9", "Advance time by 2 months / second", 5184000.0 },
		{ "\xef\x81\xaa", "Advance time by 2 years / second", 6.3072e7 },
	};

	ImGui::SetCursorPos(ImVec2(ImGui::GetStyle().WindowPadding.x, ImGui::GetStyle().WindowPadding.y));
	ImGui::PushFont(GetFont("orvalline", int(ImGui::GetFrameHeight())));
	ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
	ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImGui::GetStyle().ItemInnerSpacing);
	double step = 0.0;
	for (size_t i = 0; i < std::size(controls); i++) {
		const Control &c = controls[i];
		if (i > 0)
			ImGui::SameLine();
		ImGui::PushID(int(i));
		const bool clicked = ImGui::Button(c.glyph);
		m_controlRects[i] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
		if (c.step != 0.0 && ImGui::IsItemActive())
			step = c.step;
		if (ImGui::IsItemHovered())
			ImGui::SetTooltip("%s", c.tooltip);
		ImGui::PopID();
		if (clicked && i == 0) {
			m_map->SetRealTime();
			m_map->referenceTime = 0.0;
		} else if (clicked && i == 1) {
			const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
			m_map->SetRealTime();
			m_map->referenceTime = CurrentMapTime(now);
		}
	}
	ImGui::PopStyleVar(2);
	ImGui::PopFont();

	if (ImGuiCompat::IsKeyDown(ImGuiCompat::Key_LeftCtrl))
		step *= 0.1;
	if (step != 0.0 || !m_map->IsRealTime())
		m_map->AccelerateTime(float(step));

	ImGui::SameLine();
	ImGui::AlignTextToFramePadding();
	ImGui::TextUnformatted(FormatDate(m_map->mapTime).c_str());
}
