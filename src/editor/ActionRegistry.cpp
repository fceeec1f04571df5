/*
 * Builds a tree of groups and actions through a stack of open groups, then walks that tree to draw
 * the menus and the shortcut list. The two maps own the entries, while groups and stack hold raw
 * pointers into them; these stay valid because std::map nodes do not move and nothing here erases
 * one. Groups are begun before their actions are added. Menu clicks, shortcuts and TriggerAction
 * all end in ActionEntry::Run.
 */
#include "editor/ActionRegistry.h"

#include "core/Log.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

using namespace Editor;

// A blocked predicate counts as false, while an empty one means there is no condition.
bool ActionEntry::IsEnabled() const
{
	return predicate.empty() || (!predicate.blocked() && predicate());
}

// Does not ask the predicate: TriggerAction and ProcessShortcuts check IsEnabled first, and
// DrawMenu disables the item instead.
void ActionEntry::Run() const
{
	if (!action.empty() && !action.blocked())
		action();
}

std::string Editor::GetKeyChordName(ImGuiCompat::KeyChord chord)
{
	return ImGuiCompat::GetKeyChordName(chord);
}

bool Editor::IsAnyModalPopupOpen()
{
	ImGuiContext &g = *GImGui;
	// Window can still be null for a popup that was opened but not yet drawn, so it is tested
	// before its flags.
	for (const ImGuiPopupData &popup : g.OpenPopupStack)
		if (popup.Window && (popup.Window->Flags & ImGuiWindowFlags_Modal))
			return true;
	return false;
}

// With no group open, "File.Export" first opens "File" as a top-level group, then "File.Export"
// inside it, and leaves two stack entries. Components created on the way all get the same menu
// flag.
void ActionRegistry::BeginGroup(std::string_view id, bool menu)
{
	size_t start = 0;
	while (true) {
		size_t dot = id.find('.', start);
		std::string component(id.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
		std::string full = m_stack.empty() ? component : m_stack.back().first + "." + component;
		auto it = m_groups.find(full);
		// Only a new group is linked to its parent, so reopening one does not list it twice; it
		// also keeps the menu flag it was created with.
		if (it == m_groups.end()) {
			it = m_groups.emplace(full, ActionGroup { component, {}, menu }).first;
			if (m_stack.empty())
				m_topLevel.push_back(full);
			else
				m_stack.back().second->items.push_back({ &it->second, ActionGroup::ItemKind::Group });
		}
		m_stack.emplace_back(full, &it->second);
		if (dot == std::string_view::npos)
			break;
		start = dot + 1;
	}
}

void ActionRegistry::EndGroup()
{
	if (m_stack.empty()) {
		Log::Warning("Action group ended without being begun; ignored.");
		return;
	}
	m_stack.pop_back();
}

void ActionRegistry::AddAction(ActionEntry entry)
{
	if (m_stack.empty())
		return;
	std::string full = m_stack.back().first + "." + entry.id;
	auto it = m_actions.find(full);
	if (it == m_actions.end())
		it = m_actions.emplace(std::move(full), std::move(entry)).first;
	// The item points at the map's entry, not at the argument, so a repeated identifier leads to
	// the first action registered.
	m_stack.back().second->items.push_back({ &it->second, ActionGroup::ItemKind::Action });
}

const ActionEntry *ActionRegistry::GetAction(std::string_view fullId) const
{
	// The map's transparent comparator lets a string_view be looked up without building a string.
	auto it = m_actions.find(fullId);
	return it == m_actions.end() ? nullptr : &it->second;
}

const ActionGroup *ActionRegistry::GetGroup(std::string_view fullId) const
{
	auto it = m_groups.find(fullId);
	return it == m_groups.end() ? nullptr : &it->second;
}

void ActionRegistry::TriggerAction(std::string_view fullId) const
{
	const ActionEntry *entry = GetAction(fullId);
	if (entry && entry->IsEnabled())
		entry->Run();
}

void ActionRegistry::ProcessShortcuts() const
{
	if (IsAnyModalPopupOpen())
		return;
	for (const auto &[id, entry] : m_actions) {
		if (entry.shortcut == 0)
			continue;
		// The chord is tested first, so a predicate is called only when its shortcut fired.
		if (ImGuiCompat::Shortcut(entry.shortcut, ImGuiCompat::Shortcut_RouteGlobal) && entry.IsEnabled())
			entry.Run();
	}
}

// Menus follow the order in which their groups were first begun. A top-level group with menu false
// is left out here but still appears in the shortcut list.
void ActionRegistry::DrawMenuBar()
{
	for (const std::string &id : m_topLevel) {
		auto it = m_groups.find(id);
		if (it != m_groups.end() && it->second.menu)
			DrawMenu(&it->second, true);
	}
}

void ActionRegistry::DrawMenu(ActionGroup *group, bool asSubmenu)
{
	// Leaving before BeginMenu keeps empty groups out of the menu and needs no EndMenu.
	if (group->items.empty())
		return;
	if (asSubmenu && !ImGui::BeginMenu(group->label.c_str(), true))
		return;

	ImGui::PushID(group->label.c_str());
	// A separator precedes a subgroup only when actions came since the last one: action, action,
	// group, group gets a single line, before the first group.
	int actionsSinceGroup = 0;
	for (const ActionGroup::Item &item : group->items) {
		if (item.kind == ActionGroup::ItemKind::Group) {
			ActionGroup *sub = static_cast<ActionGroup *>(item.ptr);
			if (actionsSinceGroup != 0)
				ImGui::Separator();
			DrawMenu(sub, sub->menu);
			actionsSinceGroup = 0;
		} else {
			const ActionEntry *entry = static_cast<const ActionEntry *>(item.ptr);
			const bool enabled = entry->IsEnabled();
			// A disabled MenuItem does not report clicks, so Run needs no further check below.
			ImGui::BeginDisabled(!enabled);
			const std::string shortcut = GetKeyChordName(entry->shortcut);
			if (ImGui::MenuItem(entry->label.c_str(), entry->shortcut ? shortcut.c_str() : nullptr))
				entry->Run();
			ImGui::EndDisabled();
			actionsSinceGroup++;
		}
	}
	ImGui::PopID();

	if (asSubmenu)
		ImGui::EndMenu();
}

// A group with menu false adds no tree level: its items are drawn at its parent's level.
void ActionRegistry::DrawShortcutGroup(ActionGroup *group)
{
	if (group->menu && !ImGui::TreeNodeEx(group->label.c_str(), ImGuiTreeNodeFlags_FramePadding))
		return;
	for (const ActionGroup::Item &item : group->items) {
		if (item.kind == ActionGroup::ItemKind::Group) {
			DrawShortcutGroup(static_cast<ActionGroup *>(item.ptr));
			continue;
		}
		const ActionEntry *entry = static_cast<const ActionEntry *>(item.ptr);
		ImGui::TextUnformatted(entry->label.c_str());
		if (entry->shortcut) {
			ImGui::SameLine(ImGui::CalcItemWidth());
			ImGui::TextUnformatted(GetKeyChordName(entry->shortcut).c_str());
		}
	}
	if (group->menu)
		ImGui::TreePop();
}

void ActionRegistry::DrawShortcutWindow(const char *title, bool *open)
{
	// Never narrower than the list needs: every label left of the item width, where the
	// shortcuts start, and the longest shortcut right of it, with two levels of tree indent.
	const ImGuiStyle &style = ImGui::GetStyle();
	float label = 0.0f, shortcut = 0.0f;
	for (const auto &[id, entry] : m_actions) {
		label = std::max(label, ImGui::CalcTextSize(entry.label.c_str()).x);
		if (entry.shortcut)
			shortcut = std::max(shortcut, ImGui::CalcTextSize(GetKeyChordName(entry.shortcut).c_str()).x);
	}
	// Worked example: label 180, shortcut 90 and indent 60 give 240 / 0.6 = 400 and 150 / 0.3 =
	// 500, so the width is 500.
	const float indent = 2.0f * style.IndentSpacing + style.WindowPadding.x + style.ItemSpacing.x;
	// The item width is about 0.65 of the window's width.
	const float width = std::max((label + indent) / 0.6f, (shortcut + indent) / 0.3f);
	const float height = ImGui::GetFrameHeightWithSpacing() * 12.0f;
	ImGui::SetNextWindowSize(ImVec2(width, height * 1.5f), ImGuiCond_FirstUseEver);
	ImGui::SetNextWindowSizeConstraints(ImVec2(width, height), ImVec2(FLT_MAX, FLT_MAX));
	if (ImGui::Begin(title, open))
		DrawShortcutList();
	// ImGui wants End after every Begin, even one that returned false.
	ImGui::End();
}

void ActionRegistry::DrawShortcutList()
{
	for (const std::string &id : m_topLevel) {
		auto it = m_groups.find(id);
		if (it != m_groups.end())
			DrawShortcutGroup(&it->second);
	}
}
