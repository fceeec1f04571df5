#pragma once
// The star-system editor mode: loads a custom system (JSON) or a galaxy system, edits it under
// undo and redo in an outliner, a properties window and a viewport over the system map, and saves
// it as custom-system JSON. Structural edits requested while drawing (add, delete, move, sort)
// are carried out after the frame's interface, one undo entry each.

#include "app/Application.h"
#include "core/Json.h"
#include "core/Random.h"
#include "core/RefCounted.h"
#include "editor/app/systemeditor/CustomSystemInfo.h"
#include "editor/UndoStep.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemPath.h"
#include "ui/compat/TiledLayout.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class CustomSystem;
class CustomSystemsDatabase;
class Galaxy;
class LuaNameGen;

namespace Editor {

	class ActionRegistry;
	struct StartOptions;
	class EditorApp;
	class FileDialog;
	class Modal;
	class NewSystemModal;
	class SystemEditorViewport;
	class UndoSystem;
	class UnsavedFileModal;

	class SystemEditor : public Application::Lifecycle {
	public:
		enum class PendingFileAction : int32_t {
			None = 0,
			Open = 1,
			New = 2,
			Quit = 3,
		};

		// A structural edit asked for while drawing, carried out after the interface.
		struct BodyRequest {
			enum class Kind : int32_t {
				None = 0,
				Add = 1,
				Delete = 2,
				Move = 3,
				Sort = 4,
			};
			Kind kind = Kind::None;
			SystemBody *parent = nullptr; // add: parent of the new body; move: the new parent
			SystemBody *body = nullptr; // delete: the body; move: the moved body
			size_t index = 0; // add and move: position among the parent's children
		};

		// Exchanges the editor's selected body with the stored one.
		class UndoSetSelection : public UndoStep {
		public:
			UndoSetSelection(SystemEditor *editor, SystemBody *newSelection);
			void Swap() override;
			bool HasChanged() const override { return true; }

		private:
			SystemEditor *m_editor;
			SystemBody *m_body;
		};

		// Exchanges the edited system with the stored one and shows the result.
		class UndoSetEditedSystem : public UndoStep {
		public:
			UndoSetEditedSystem(SystemEditor *editor, RefCountedPtr<StarSystem::GeneratorAPI> system);
			void Swap() override;
			bool HasChanged() const override { return true; }

		private:
			SystemEditor *m_editor;
			RefCountedPtr<StarSystem::GeneratorAPI> m_system;
		};

		// The mode's factory: an editor on the start options' system file, if any.
		static RefCountedPtr<Application::Lifecycle> CreateMode(EditorApp *app, const StartOptions &options);

		// With its own galaxy from the galaxy generator.
		explicit SystemEditor(EditorApp *app);
		// Over a given galaxy (tests give one of their own).
		SystemEditor(EditorApp *app, RefCountedPtr<Galaxy> galaxy);
		~SystemEditor() override;

		// ---- loading, saving, generation
		void NewSystem(const SystemPath &path);
		bool LoadSystemFromGalaxy(const SystemPath &path);
		// An absolute or working-directory path of a custom-system file.
		bool LoadSystemFromFile(const std::string &path);
		// The generated system at path as custom-system JSON; null when there is none.
		static Json DumpSystem(SystemEditor *editor, const SystemPath &path);
		// Writes the edited system through a temporary file renamed over path. Only a complete
		// write marks the system saved and runs a waiting file action; a failure logs why, keeps
		// the edits and drops the waiting action.
		bool WriteSystem(const std::string &path);
		bool RegenerateSystem(uint32_t seed);
		void ClearSystem();
		bool HasUnsavedChanges() const;
		void RunPendingFileAction();

		// ---- state
		void SetSelectedBody(SystemBody *body);
		SystemBody *GetSelectedBody() const { return m_selectedBody; }
		SystemBody *GetActionBody() const { return m_actionBody; }
		RefCountedPtr<Galaxy> GetGalaxy() const;
		std::string GetFileDialogDirectory() const;
		StarSystem::GeneratorAPI *GetSystem() const { return m_system.Get(); }
		UndoSystem *GetUndo() const { return m_undo.get(); }
		ActionRegistry *GetActions() const { return m_actions.get(); }
		CustomSystemInfo &GetInfo() { return m_info; }
		const std::string &GetFilePath() const { return m_filePath; }
		PendingFileAction GetPendingFileAction() const { return m_pendingFileAction; }
		SystemEditorViewport *GetViewport() const { return m_viewport.get(); }
		Random &GetRandom() { return m_random; }
		// Whether "Save" must ask for a file: there is none yet, or it is a script.
		static bool SaveNeedsDialog(const std::string &filePath);
		// The save dialog's answer as the file to write: trailing "/" and line feeds removed and
		// ".json" appended unless it ends so in any letter case; empty when cancelled.
		static std::string SaveDialogPath(std::string result);
		// The body hangs in the edited system's tree (not only in a step of the history).
		bool IsInTree(const SystemBody *body) const;

		// The window title: "System Editor" or "System Editor - <file>", with " *" while unsaved.
		std::string GetWindowTitle() const;

		// ---- body edits
		BodyRequest &GetBodyRequest() { return m_bodyRequest; }
		// Asks to move body to index among parent's children. A body dropped onto itself or into
		// its own subtree is refused (false) and nothing is requested.
		bool RequestMoveBody(SystemBody *body, SystemBody *parent, size_t index);
		// Carries out and clears the frame's body request.
		void HandleBodyRequest();

		// The parts of a frame, for the frame itself and for tests driving the editor.
		void DrawInterface();
		void DrawOutliner();
		void DrawBodyContextMenu(SystemBody *body);
		void CenterOnBody(SystemBody *body);

	protected:
		void Update(float deltaTime) override;

	private:
		friend class UndoSetSelection;
		friend class UndoSetEditedSystem;

		void RegisterMenuActions();
		void ActivateSaveDialog();
		void ActivateOpenDialog();
		void ShowNewSystemModal();
		void AskUnsaved(PendingFileAction action);
		void HandleRegenerate(bool newSeed);
		void SetSystem(RefCountedPtr<StarSystem::GeneratorAPI> system);
		void UpdateWindowTitle();
		void PollDialogs();
		// Asks the UI's fonts for the characters of the system's names (drawn from the next frame).
		void ScanSystemTexts();
		void DrawPropertiesWindow();
		void DrawOptionalWindows();
		bool DrawOutlinerEntry(SystemBody *body, bool isRoot);
		void HandleOutlinerDragDrop(SystemBody *body);

		// Directory and name of a path split at its last separator; no directory without one.
		static std::pair<std::string, std::string> SplitPath(const std::string &path);
		bool LoadSystem(const std::string &root, const std::string &name);
		// A builder script, named relative to the game data.
		bool LoadLuaSystem(const std::string &relative);
		// index: the path's system index instead of the record's (a file's own for a system that
		// overrides no random one).
		bool LoadCustomSystem(const CustomSystem *custom, std::optional<uint32_t> index = {});
		void LoadGeneratedSystem(RefCountedPtr<StarSystem> system);

		EditorApp *m_app;
		RefCountedPtr<Galaxy> m_galaxy;
		bool m_ownsGenerator = false;
		RefCountedPtr<StarSystem::GeneratorAPI> m_system;
		std::unique_ptr<CustomSystemsDatabase> m_customSystems;
		CustomSystemInfo m_info;
		std::unique_ptr<SystemEditorViewport> m_viewport;
		Random m_random;
		std::unique_ptr<LuaNameGen> m_nameGen;
		std::unique_ptr<UndoSystem> m_undo;
		uint64_t m_savedHash = ~uint64_t(0);
		std::string m_filePath;
		std::string m_fileDir;
		SystemBody *m_selectedBody = nullptr;
		SystemBody *m_actionBody = nullptr;
		BodyRequest m_bodyRequest;
		// Undo or redo asked for by the Edit menu or its shortcut while the interface was drawn;
		// carried out at the top of the next frame, before anything is drawn from the history.
		enum class HistoryRequest { None,
			Undo,
			Redo };
		HistoryRequest m_historyRequest = HistoryRequest::None;
		PendingFileAction m_pendingFileAction = PendingFileAction::None;
		std::unique_ptr<FileDialog> m_openDialog;
		std::unique_ptr<FileDialog> m_saveDialog;
		RefCountedPtr<Modal> m_fileActionModal;
		RefCountedPtr<UnsavedFileModal> m_unsavedModal;
		RefCountedPtr<NewSystemModal> m_newSystemModal;
		SystemPath m_newSystemPath;
		std::unique_ptr<ActionRegistry> m_actions;
		ImGuiCompat::TiledLayout m_layout;
		std::string m_shownTitle;
		bool m_showMetrics = false;
		bool m_showUndoStack = false;
		bool m_showShortcuts = false;
		bool m_showDebugLog = false;
		bool m_resetLayout = false;
	};

} // namespace Editor
