#pragma once
// The editor's user actions under dotted identifiers ("File.Save"), arranged in nested groups that
// become the menu bar, submenus, separators and a shortcut overview. Each action may have a
// keyboard shortcut, routed globally, and an enabled check.

#include "ui/compat/ImGuiCompat.h"

#include <sigc++/functors/slot.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Editor {

	struct ActionEntry {
		ActionEntry() = default;
		ActionEntry(std::string id, std::string label, ImGuiCompat::KeyChord shortcut = 0,
			sigc::slot<bool()> predicate = {}, sigc::slot<void()> action = {}) :
			id(std::move(id)),
			label(std::move(label)), shortcut(shortcut),
			predicate(std::move(predicate)), action(std::move(action)) {}

		std::string id; // without its group
		std::string label;
		ImGuiCompat::KeyChord shortcut = 0; // 0: none
		sigc::slot<bool()> predicate; // empty: always enabled
		sigc::slot<void()> action;

		bool IsEnabled() const;
		void Run() const; // calls the action unless it is empty or blocked
	};

	struct ActionGroup {
		enum class ItemKind {
			Group,
			Action,
		};
		struct Item {
			void *ptr; // ActionGroup or ActionEntry, by kind
			ItemKind kind;
		};

		std::string label; // last component of the dotted identifier
		std::vector<Item> items;
		bool menu = false; // drawn as a (sub)menu, else inline in its parent
	};

	class ActionRegistry {
	public:
		// Opens, creating what is missing, every component of a dotted group path: one EndGroup
		// per component.
		void BeginGroup(std::string_view id, bool menu = true);
		void EndGroup();
		// Registers an action in the innermost open group; dropped when no group is open. An
		// identifier registered twice keeps its first action.
		void AddAction(ActionEntry entry);

		const ActionEntry *GetAction(std::string_view fullId) const;
		const ActionGroup *GetGroup(std::string_view fullId) const;
		const std::vector<std::string> &GetTopLevelGroups() const { return m_topLevel; }

		void TriggerAction(std::string_view fullId) const;
		// Once per frame: runs the enabled actions whose shortcuts were pressed, unless a modal
		// popup is open.
		void ProcessShortcuts() const;

		void DrawMenuBar();
		void DrawMenu(ActionGroup *group, bool asSubmenu);
		void DrawShortcutWindow(const char *title, bool *open);
		// The shortcut window's contents, drawn into the current window.
		void DrawShortcutList();

	private:
		void DrawShortcutGroup(ActionGroup *group);

		std::map<std::string, ActionEntry, std::less<>> m_actions;
		std::map<std::string, ActionGroup, std::less<>> m_groups;
		std::vector<std::string> m_topLevel;
		std::vector<std::pair<std::string, ActionGroup *>> m_stack;
	};

	// The chord's text as shown in menus: "Ctrl+Shift+Z".
	std::string GetKeyChordName(ImGuiCompat::KeyChord chord);

	// True when an open popup is modal: shortcuts and other global input wait until it closes.
	bool IsAnyModalPopupOpen();

} // namespace Editor
