// The system editor's construction, menus, dialogs and frame, and regeneration from a seed. The
// outliner, the body requests and the files live in SystemEditorOutliner.cpp,
// SystemEditorBodies.cpp and SystemEditorFiles.cpp.

#include "editor/app/systemeditor/SystemEditor.h"

#include "core/Log.h"
#include "core/StringUtils.h"
#include "editor/ActionRegistry.h"
#include "editor/EditorDraw.h"
#include "editor/EditorFonts.h"
#include "editor/FileDialog.h"
#include "editor/app/StartOptions.h"
#include "editor/app/systemeditor/StarSystemEditorAPI.h"
#include "editor/app/systemeditor/SystemBodyEditorAPI.h"
#include "editor/UndoSystem.h"
#include "editor/app/EditorApp.h"
#include "editor/app/systemeditor/FileActionOpenModal.h"
#include "editor/app/systemeditor/NewSystemModal.h"
#include "editor/app/systemeditor/SystemEditorViewport.h"
#include "editor/app/systemeditor/UnsavedFileModal.h"
#include "filesystem/FileSystem.h"
#include "galaxy/CustomSystemsDatabase.h"
#include "galaxy/Economy.h"
#include "galaxy/Faction.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/LuaNameGen.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystemGenerator.h"
#include "graphics/Renderer.h"
#include "ui/Instance.h"
#include "lua/LuaManager.h"
#include "lua/bindings/LuaStarSystem.h"
#include "lua/bindings/LuaSystemBody.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <utility>
#include <chrono>
#include <thread>

using namespace Editor;
using namespace ImGuiCompat;

namespace {
	// These titles are also the keys that tie a window to its tile: docking, applying the tile and
	// Begin must all use the same one.
	constexpr const char *OUTLINE_WINDOW = "Outline";
	constexpr const char *PROPERTIES_WINDOW = "Properties";
	constexpr const char *VIEWPORT_WINDOW = "Viewport";
	// Pixels: a quarter of what the outline leaves of the default 1600-pixel window.
	constexpr float kMinPropertiesWidth = 320.0f;
} // namespace

// ---- undo steps of the editor's own state

SystemEditor::UndoSetSelection::UndoSetSelection(SystemEditor *editor, SystemBody *newSelection) :
	m_editor(editor), m_body(editor->m_selectedBody)
{
	// The step makes the change itself. The old selection was saved in the initializer list,
	// before this line overwrites it.
	editor->m_selectedBody = newSelection;
}

// One exchange serves both directions: each call puts the stored selection in place and keeps the
// replaced one. The action body is not part of the step; Update corrects it when it is no longer
// in the tree.
void SystemEditor::UndoSetSelection::Swap()
{
	std::swap(m_editor->m_selectedBody, m_body);
}

// Unlike UndoSetSelection, this changes nothing when built; it only keeps the system it is given.
// HandleRegenerate hands it the current system and replaces that afterwards. The reference keeps
// the old system alive while the history can still return to it.
SystemEditor::UndoSetEditedSystem::UndoSetEditedSystem(SystemEditor *editor, RefCountedPtr<StarSystem::GeneratorAPI> system) :
	m_editor(editor), m_system(std::move(system))
{
}

// The viewport holds the system separately and has to be told after each exchange, or it would go
// on showing the other one.
void SystemEditor::UndoSetEditedSystem::Swap()
{
	std::swap(m_editor->m_system, m_system);
	if (m_editor->m_viewport)
		m_editor->m_viewport->SetSystem(m_editor->m_system);
}

// ---- construction

SystemEditor::SystemEditor(EditorApp *app) :
	SystemEditor(app, RefCountedPtr<Galaxy>())
{
}

// A null galaxy makes the editor create its own. The order matters: the name generator is set up
// before the galaxy, and the custom systems database needs the galaxy to exist. Missing economy
// tables are logged and do not stop the editor.
SystemEditor::SystemEditor(EditorApp *app, RefCountedPtr<Galaxy> galaxy) :
	m_app(app),
	m_random(0xABCD1234u),
	m_undo(std::make_unique<UndoSystem>()),
	m_newSystemPath(0, 0, 0, uint32_t(-1), uint32_t(-1)),
	m_actions(std::make_unique<ActionRegistry>())
{
	if (!Economy::Init())
		Log::Error("The economy tables could not be loaded; trade values of new systems may be missing.");

	// Without a Lua manager there is no name generator, and the "Random Name" button for bodies
	// then has no effect.
	if (Lua::manager) {
		LuaObject<SystemBody>::RegisterClass();
		LuaObject<StarSystem>::RegisterClass();
		m_nameGen = std::make_unique<LuaNameGen>(Lua::manager);
		m_nameGen->UseForBodyNames();
	}

	m_galaxy = std::move(galaxy);
	// Creation is tried first as things stand. Only when that fails does the editor initialise the
	// generator, and it notes so in m_ownsGenerator so that the destructor shuts down only what
	// was started here.
	if (!m_galaxy) {
		m_galaxy = GalaxyGenerator::Create();
		if (!m_galaxy) {
			GalaxyGenerator::Init();
			m_ownsGenerator = true;
			m_galaxy = GalaxyGenerator::Create();
		}
	}
	// The database gets a bare pointer to the galaxy, so it has to be destroyed before the galaxy
	// is released.
	m_customSystems = std::make_unique<CustomSystemsDatabase>(m_galaxy.Get(), "systems");

	const uint64_t micros = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
		std::chrono::system_clock::now().time_since_epoch())
										 .count());
	// Replaces the fixed seed from the initializer list with one that includes the low 32 bits of
	// the clock in microseconds, so random names and bodies differ from run to run.
	const uint32_t seeds[2] = { uint32_t(micros), 0xABCD1234u };
	m_random.Seed(seeds, 2);

	// A dump run gets neither a viewport nor menu actions. Running without an application still
	// registers the actions, since they need no window.
	if (!m_app || !m_app->IsDumpRun()) {
		// Without a window (headless use) there is nothing to show the map in.
		if (m_app && m_app->GetRenderer()) {
			SystemEditorViewport::Callbacks callbacks;
			callbacks.selectedBody = [this] { return m_selectedBody; };
			callbacks.selectBody = [this](SystemBody *body) { SetSelectedBody(body); };
			callbacks.drawBodyContextMenu = [this](SystemBody *body) { DrawBodyContextMenu(body); };
			m_viewport = std::make_unique<SystemEditorViewport>(m_app, m_random, std::move(callbacks));
			m_viewport->SetCloseButton(false);
		}
		RegisterMenuActions();
	}
}

// Tears down in order of dependence. Actions, modals and dialogs go first because their callbacks
// point back to the editor. The history goes before the system because its steps hold systems and
// pointers to bodies, and the galaxy goes last, just before the generator is shut down.
SystemEditor::~SystemEditor()
{
	m_actions.reset();
	m_newSystemModal.Reset();
	m_unsavedModal.Reset();
	m_fileActionModal.Reset();
	m_saveDialog.reset();
	m_openDialog.reset();
	m_undo.reset();
	if (m_nameGen) {
		// The generator's namer must not outlive the bridge it calls.
		PopulateStarSystemGenerator::SetBodyNamer(nullptr);
		m_nameGen.reset();
	}
	m_viewport.reset();
	m_customSystems.reset();
	m_system.Reset();
	m_galaxy.Reset();
	if (m_ownsGenerator)
		GalaxyGenerator::Uninit();
}

RefCountedPtr<Application::Lifecycle> SystemEditor::CreateMode(EditorApp *app, const StartOptions &options)
{
	RefCountedPtr<SystemEditor> editor(new SystemEditor(app));
	// A file that cannot be loaded is reported; the editor starts with nothing loaded.
	if (!options.systemFile.empty())
		editor->LoadSystemFromFile(options.systemFile);
	// The reference count is kept in the object, so a second pointer made from the raw one shares
	// it, and the editor survives when the local pointer goes away.
	return RefCountedPtr<Application::Lifecycle>(editor.Get());
}

RefCountedPtr<Galaxy> SystemEditor::GetGalaxy() const
{
	return m_galaxy;
}

// Groups and action names together form the ids used elsewhere: Update triggers "File.Save" by
// that text, so renaming the group or the action here would break saving from the unsaved-changes
// question.
void SystemEditor::RegisterMenuActions()
{
	ActionRegistry &a = *m_actions;
	auto hasSystem = [this]() { return bool(m_system); };

	a.BeginGroup("File");
	// New, Open and Quit share a pattern: with unsaved changes they only ask and leave a pending
	// action behind, which runs once the question is settled.
	a.AddAction({ "New", "New System", Mod_Ctrl | Key_N, {}, [this]() {
					 if (HasUnsavedChanges())
						 AskUnsaved(PendingFileAction::New);
					 else
						 ShowNewSystemModal();
				 } });
	a.AddAction({ "Open", "Open File", Mod_Ctrl | Key_O, {}, [this]() {
					 if (HasUnsavedChanges())
						 AskUnsaved(PendingFileAction::Open);
					 else
						 ActivateOpenDialog();
				 } });
	a.AddAction({ "Save", "Save", Mod_Ctrl | Key_S, hasSystem, [this]() {
					 if (SaveNeedsDialog(m_filePath))
						 ActivateSaveDialog();
					 else
						 WriteSystem(m_filePath);
				 } });
	a.AddAction({ "SaveAs", "Save As", Mod_Ctrl | Mod_Shift | Key_S, hasSystem, [this]() { ActivateSaveDialog(); } });
	a.AddAction({ "Quit", "Quit", Mod_Ctrl | Key_Q, {}, [this]() {
					 if (HasUnsavedChanges())
						 AskUnsaved(PendingFileAction::Quit);
					 else
						 RequestEndLifecycle();
				 } });
	a.EndGroup();

	a.BeginGroup("Edit");
	// Not in the middle of an edit: a widget still holding its entry open owns the history.
	auto canUndo = [this]() { return m_undo->GetEntryDepth() == 0 && m_undo->GetCurrentIndex() > 0; };
	// The index counts the entries in effect: with 3 entries and an index of 2, one can be redone
	// and two undone.
	auto canRedo = [this]() { return m_undo->GetEntryDepth() == 0 && m_undo->GetCurrentIndex() < m_undo->GetNumEntries(); };
	// Only notes the wish. Update carries it out at the start of a frame, so bodies do not leave
	// the tree while the windows are being drawn.
	a.AddAction({ "Undo", "Undo", Mod_Ctrl | Key_Z, canUndo, [this]() { m_historyRequest = HistoryRequest::Undo; } });
	a.AddAction({ "Redo", "Redo", Mod_Ctrl | Mod_Shift | Key_Z, canRedo, [this]() { m_historyRequest = HistoryRequest::Redo; } });
	a.BeginGroup("System");
	// The rule against systems with custom bodies is enforced only by this condition;
	// HandleRegenerate itself checks no more than that a system is loaded.
	auto canRegenerate = [this]() { return m_system && !m_system->HasCustomBodies(); };
	a.AddAction({ "Regenerate", "Generate from current Seed", 0, canRegenerate, [this]() { HandleRegenerate(false); } });
	a.AddAction({ "RegenerateNewSeed", "Generate from new Seed", Mod_Ctrl | Mod_Shift | Key_R, canRegenerate,
		[this]() { HandleRegenerate(true); } });
	a.EndGroup();

	a.BeginGroup("Body", false);
	// The body actions work on m_actionBody, not on the selection. Adding, deleting and sorting
	// merely fill in m_bodyRequest, which HandleBodyRequest takes up after drawing.
	auto hasActionBody = [this]() { return m_actionBody != nullptr; };
	auto hasParent = [this]() { return m_actionBody && m_actionBody->GetParent(); };
	a.AddAction({ "Center", "Center on Body", 0, hasActionBody, [this]() { CenterOnBody(m_actionBody); } });
	a.AddAction({ "AddChild", "Add Child", Mod_Ctrl | Key_A, hasActionBody, [this]() {
					 m_bodyRequest = BodyRequest();
					 m_bodyRequest.kind = BodyRequest::Kind::Add;
					 m_bodyRequest.parent = m_actionBody ? m_actionBody : (m_system ? m_system->GetRootBody() : nullptr);
				 } });
	a.AddAction({ "AddSibling", "Add Sibling", Mod_Ctrl | Mod_Shift | Key_A, hasParent, [this]() {
					 m_bodyRequest = BodyRequest();
					 m_bodyRequest.kind = BodyRequest::Kind::Add;
					 m_bodyRequest.parent = m_actionBody->GetParent();
					 // One past the body's own place, so the new body lands directly behind it: a
					 // sibling of child 2 becomes child 3. hasParent guarantees there is a place
					 // to count from.
					 m_bodyRequest.index = SystemBody::EditorAPI::GetIndexInParent(m_actionBody) + 1;
				 } });
	// Requiring a parent also keeps the root from being deleted, which would leave the system
	// without a tree.
	a.AddAction({ "Delete", "Delete Body", Mod_Ctrl | Key_W, hasParent, [this]() {
					 m_bodyRequest = BodyRequest();
					 m_bodyRequest.kind = BodyRequest::Kind::Delete;
					 m_bodyRequest.body = m_actionBody;
				 } });
	a.EndGroup();
	a.AddAction({ "Sort", "Sort Bodies", 0, hasSystem, [this]() {
					 m_bodyRequest = BodyRequest();
					 m_bodyRequest.kind = BodyRequest::Kind::Sort;
				 } });
	a.EndGroup();
}

// Only opens the question and remembers what was asked for. Update reads the answer in a later
// frame and runs, saves first or drops the action.
void SystemEditor::AskUnsaved(PendingFileAction action)
{
	m_unsavedModal.Reset(new UnsavedFileModal(m_app));
	if (m_app)
		m_app->PushModal(RefCountedPtr<Modal>(m_unsavedModal.Get()));
	m_pendingFileAction = action;
}

void SystemEditor::ShowNewSystemModal()
{
	NewSystemModal::Callbacks callbacks;
	callbacks.newSystem = [this](const SystemPath &path) { NewSystem(path); };
	callbacks.loadSystemFromGalaxy = [this](const SystemPath &path) { LoadSystemFromGalaxy(path); };
	// The modal works on the address of m_newSystemPath, so the member must outlive it; the
	// destructor drops the modal first.
	m_newSystemModal.Reset(new NewSystemModal(m_app, m_galaxy, &m_newSystemPath, std::move(callbacks)));
	if (m_app)
		m_app->PushModal(RefCountedPtr<Modal>(m_newSystemModal.Get()));
}

// The dialog runs alongside the frame loop and is polled by PollDialogs. Meanwhile the modal keeps
// the user from editing, and Update closes it once neither dialog is left.
void SystemEditor::ActivateOpenDialog()
{
	m_openDialog = std::make_unique<FileDialog>(FileDialog::Kind::Open, "Open Custom System File", GetFileDialogDirectory(),
		std::vector<FileDialog::Filter> { { "All System Definition Files", "*.lua *.json" },
			{ "Lua System Definition (.lua)", "*.lua" }, { "JSON System Definition (.json)", "*.json" } });
	m_fileActionModal.Reset(new FileActionOpenModal(m_app));
	if (m_app)
		m_app->PushModal(m_fileActionModal);
}

// Only JSON is offered because saving writes nothing else; SaveDialogPath adds the extension when
// the user leaves it out.
void SystemEditor::ActivateSaveDialog()
{
	m_saveDialog = std::make_unique<FileDialog>(FileDialog::Kind::Save, "Save Custom System File", GetFileDialogDirectory(),
		std::vector<FileDialog::Filter> { { "JSON System Definition (.json)", "*.json" } });
	m_fileActionModal.Reset(new FileActionOpenModal(m_app));
	if (m_app)
		m_app->PushModal(m_fileActionModal);
}

std::string SystemEditor::GetFileDialogDirectory() const
{
	return FileSystem::JoinPath(FileSystem::GetDataDir(), m_fileDir.empty() ? std::string("systems") : m_fileDir);
}

// Compares states rather than keeping a flag, so undoing back to the saved state counts as
// unchanged. Without a system there is nothing to lose, whatever the history holds.
bool SystemEditor::HasUnsavedChanges() const
{
	return m_system && m_undo->GetStateHash() != m_savedHash;
}

// A selection made by the user also becomes the target of the body actions. UndoSetSelection
// writes the field directly and so bypasses this.
void SystemEditor::SetSelectedBody(SystemBody *body)
{
	m_selectedBody = body;
	m_actionBody = body;
}

void SystemEditor::CenterOnBody(SystemBody *body)
{
	if (m_viewport && body)
		m_viewport->CenterOnBody(body);
}

std::string SystemEditor::GetWindowTitle() const
{
	std::string title = m_filePath.empty() ? std::string("System Editor") : "System Editor - " + m_filePath;
	if (HasUnsavedChanges())
		title += " *";
	return title;
}

// Called every frame, so the window is touched only when the text differs from the one last shown.
void SystemEditor::UpdateWindowTitle()
{
	const std::string title = GetWindowTitle();
	if (title == m_shownTitle)
		return;
	m_shownTitle = title;
	if (m_app && m_app->GetRenderer() && m_app->GetRenderer()->GetSDLWindow())
		SDL_SetWindowTitle(m_app->GetRenderer()->GetSDLWindow(), title.c_str());
}

// Replaces the system and informs the viewport, nothing more. Selection, history and m_info still
// belong to the old system, and the caller has to deal with them.
void SystemEditor::SetSystem(RefCountedPtr<StarSystem::GeneratorAPI> system)
{
	m_system = std::move(system);
	if (m_viewport)
		m_viewport->SetSystem(m_system);
}

bool SystemEditor::SaveNeedsDialog(const std::string &filePath)
{
	// A script is never overwritten with JSON.
	return filePath.empty() || EndsWithNoCase(filePath, ".lua");
}

// Cleans the dialog's answer before adding the extension: "sol\n" becomes "sol.json", while
// "sol.JSON" stays as it is. An answer of only slashes and line feeds becomes empty, which
// PollDialogs treats as a cancelled save.
std::string SystemEditor::SaveDialogPath(std::string result)
{
	while (!result.empty() && (result.back() == '/' || result.back() == '\n'))
		result.pop_back();
	if (!result.empty() && !EndsWithNoCase(result, ".json"))
		result += ".json";
	return result;
}

// Climbs to the topmost ancestor and compares it with the system's root. A body that was taken
// out, lies below one that was, or belongs to a replaced system ends at another top and fails. The
// pointer itself must still be valid.
bool SystemEditor::IsInTree(const SystemBody *body) const
{
	if (!body || !m_system)
		return false;
	while (body->GetParent())
		body = body->GetParent();
	return body == m_system->GetRootBody();
}

// ---- the frame

void SystemEditor::Update(float deltaTime)
{
	(void)deltaTime;
	// Undo and redo come from the Edit menu's actions (their shortcuts run with the others, not
	// while a dialog asks something about the current state). No history steps in the middle of
	// an edit (a widget still holds its entry open).
	const HistoryRequest history = std::exchange(m_historyRequest, HistoryRequest::None);
	// The request was already taken and cleared above, so one that arrives while a dialog is open
	// or an edit is running is dropped instead of firing later.
	if (!IsAnyModalPopupOpen() && m_undo->GetEntryDepth() == 0) {
		if (history == HistoryRequest::Redo)
			m_undo->Redo();
		else if (history == HistoryRequest::Undo)
			m_undo->Undo();
	}

	// Undo and redo may take the targets of the body actions out of the tree.
	if (m_selectedBody && !IsInTree(m_selectedBody))
		m_selectedBody = nullptr;
	// IsInTree is false for null as well, so an unset action body also falls back to the
	// selection.
	if (!IsInTree(m_actionBody))
		m_actionBody = m_selectedBody;

	ScanSystemTexts();
	DrawInterface();
	// Changes to the tree wait until the windows are drawn, because drawing walks the child lists
	// that these requests alter.
	HandleBodyRequest();
	PollDialogs();

	if (m_unsavedModal && m_unsavedModal->Ready()) {
		// "No" gives up the changes and goes straight on. "Yes" saves and leaves the pending
		// action set, so it can follow a successful write. Any other answer cancels the action and
		// keeps the system open.
		switch (m_unsavedModal->GetResult()) {
		case UnsavedFileModal::Result::No: RunPendingFileAction(); break;
		case UnsavedFileModal::Result::Yes: m_actions->TriggerAction("File.Save"); break;
		default: m_pendingFileAction = PendingFileAction::None; break;
		}
		m_unsavedModal.Reset();
	}

	// PollDialogs has released a finished dialog by now, so the modal that blocked the editor
	// closes in the same frame.
	if (m_fileActionModal && !m_openDialog && !m_saveDialog) {
		m_fileActionModal->Close();
		m_fileActionModal.Reset();
	}
	UpdateWindowTitle();
}

void SystemEditor::ScanSystemTexts()
{
	// Names come from files and from the galaxy's name scripts, with characters the fonts were
	// baked without ("ā", "€"); the outliner, the properties and the map's labels draw them in
	// several fonts, each of which asks for them so that they show from the next frame.
	KxGui::Instance *ui = m_app ? m_app->GetGUI() : nullptr;
	if (!ui || !m_system)
		return;
	ui->ScanTextInAllFonts(m_system->GetName());
	for (const RefCountedPtr<SystemBody> &body : m_system->GetBodies())
		ui->ScanTextInAllFonts(body->name);
	ui->ScanTextInAllFonts(m_info.faction);
	ui->ScanTextInAllFonts(m_info.comment);
}

// In both halves the answer is copied out before the dialog is destroyed, and the dialog is gone
// before the file is handled.
void SystemEditor::PollDialogs()
{
	if (m_openDialog && m_openDialog->Poll()) {
		const std::vector<std::string> files = m_openDialog->GetResult();
		m_openDialog.reset();
		if (!files.empty()) {
			Log::Info("OpenFile: {}", files[0]);
			LoadSystemFromFile(files[0]);
		}
	}

	if (m_saveDialog && m_saveDialog->Poll()) {
		std::string result = m_saveDialog->GetResult().empty() ? std::string() : m_saveDialog->GetResult()[0];
		m_saveDialog.reset();
		result = SaveDialogPath(result);
		// Cancelling the save also cancels what was waiting for it, so a quit or open does not go
		// ahead with the changes unsaved.
		if (result.empty()) {
			m_pendingFileAction = PendingFileAction::None;
		} else {
			Log::Info("SaveFile: {}", result);
			// The file's name is kept before the write: a successful write may run a waiting
			// action (open, new, quit) that replaces it.
			const PendingFileAction pending = m_pendingFileAction;
			// With nothing pending, WriteSystem cannot start the action before the new file name
			// is stored. It is restored only after a successful write, so a failed save never
			// leads on to quitting or loading.
			m_pendingFileAction = PendingFileAction::None;
			if (WriteSystem(result)) {
				m_filePath = result;
				m_fileDir = SplitPath(result).first;
				if (m_fileDir.empty())
					m_fileDir = result;
				m_pendingFileAction = pending;
				RunPendingFileAction();
			}
			UpdateWindowTitle();
		}
	}
}

// Draws the host window with its menu bar first, works out the tiles from its size, then draws
// each tile as a window of its own. Menu actions and shortcuts run in here, which is why the
// disruptive ones only leave requests.
void SystemEditor::DrawInterface()
{
	if (!Draw::BeginHostWindow("HostWindow", nullptr, ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoSavedSettings)) {
		// ImGui wants an End for each Begin, even when Begin reports that nothing is visible. The
		// same holds for the tile windows below.
		ImGui::End();
		return;
	}

	if (ImGui::BeginMenuBar()) {
		m_actions->DrawMenuBar();
		if (ImGui::BeginMenu("Windows")) {
			if (ImGui::MenuItem("Metrics Window", nullptr, m_showMetrics))
				m_showMetrics = !m_showMetrics;
			if (ImGui::MenuItem("Undo Stack", nullptr, m_showUndoStack))
				m_showUndoStack = !m_showUndoStack;
			if (ImGui::MenuItem("Shortcut List", nullptr, m_showShortcuts))
				m_showShortcuts = !m_showShortcuts;
			if (ImGui::MenuItem("ImGui Debug Log", nullptr, m_showDebugLog))
				m_showDebugLog = !m_showDebugLog;
			if (ImGui::MenuItem("Reset Layout"))
				m_resetLayout = true;
			ImGui::EndMenu();
		}
		if (HasUnsavedChanges())
			ImGui::TextUnformatted("*");
		ImGui::EndMenuBar();
	}

	// The three windows tile the host window below its menu bar: the outline on the left, the
	// properties on the right and the viewport in between.
	if (m_layout.IsEmpty() || m_resetLayout) {
		m_layout.Reset();
		// At 1600 pixels the outline takes 320 and leaves 1280, of which a quarter, again 320,
		// goes to the properties. On a 1200-pixel window that quarter would be 240, and the
		// minimum width applies.
		auto [left, rest] = m_layout.Split(0, ImGuiDir_Left, 0.2f);
		// The properties keep the width they have in the editor's default 1600-pixel window on
		// a smaller screen too: narrower, a unit-aware value ("0.8000 Earth") is cut.
		auto [right, middle] = m_layout.Split(rest, ImGuiDir_Right, 0.25f, kMinPropertiesWidth);
		m_layout.DockWindow(OUTLINE_WINDOW, left);
		m_layout.DockWindow(PROPERTIES_WINDOW, right);
		m_layout.DockWindow(VIEWPORT_WINDOW, middle);
		m_resetLayout = false;
		// Going back to the default layout also closes the optional windows, which are not part of
		// it.
		m_showMetrics = m_showUndoStack = m_showShortcuts = m_showDebugLog = false;
	}
	const ImVec2 hostPos = ImGui::GetWindowPos();
	const ImVec2 hostSize = ImGui::GetWindowSize();
	const float menuHeight = ImGui::GetCurrentWindow()->MenuBarHeight();
	// Recomputed every frame from the host's current size, so the tiles follow a resized window.
	// It has to come before the ApplyNextWindow calls that hand out the tiles.
	m_layout.Layout(ImVec2(hostPos.x, hostPos.y + menuHeight), ImVec2(hostSize.x, hostSize.y - menuHeight));

	m_actions->ProcessShortcuts();
	// The host is closed before the tiles begin, and each tile pairs its own Begin and End.
	ImGui::End();

	if (m_viewport) {
		m_layout.ApplyNextWindow(VIEWPORT_WINDOW);
		m_viewport->Update(m_app ? m_app->GetFrameTime() : 0.0f);
	}

	// Tiles never overlap, so they may come to the front; a window that may not is created behind
	// every other one, the host window included, and would never be seen.
	const ImGuiWindowFlags tileMask = ~ImGuiWindowFlags(ImGuiWindowFlags_NoBringToFrontOnFocus);
	const ImGuiWindowFlags outlineFlags = m_layout.ApplyNextWindow(OUTLINE_WINDOW) & tileMask;
	if (ImGui::Begin(OUTLINE_WINDOW, nullptr, outlineFlags)) {
		ImGui::PushFont(GetFont("orvalline", 14));
		DrawOutliner();
		ImGui::PopFont();
	}
	ImGui::End();

	const ImGuiWindowFlags propertiesFlags = m_layout.ApplyNextWindow(PROPERTIES_WINDOW) & tileMask;
	if (ImGui::Begin(PROPERTIES_WINDOW, nullptr, propertiesFlags))
		DrawPropertiesWindow();
	ImGui::End();

	DrawOptionalWindows();
}

// A selected body takes precedence over the system, so the system's own values can be edited only
// while nothing is selected. Fonts, item width and ids are pushed and popped in matching order.
void SystemEditor::DrawPropertiesWindow()
{
	// Widgets get 60 percent of the width and leave the rest for the labels to their right: 320
	// pixels give 192. Rounding down keeps the edges on whole pixels.
	ImGui::PushItemWidth(std::floor(ImGui::GetWindowWidth() * 0.6f));
	ImGui::PushFont(GetFont("orvalline", 13));
	if (m_selectedBody) {
		ImGui::PushFont(GetFont("orvalline", 16));
		ImGui::Text("Body: %s (%d)", m_selectedBody->name.c_str(), int(m_selectedBody->GetPath().bodyIndex));
		ImGui::PopFont();
		ImGui::Spacing();
		// Gives the widgets ids that differ per body, so a text field being edited does not carry
		// its state over to another body when the selection changes.
		ImGui::PushID(m_selectedBody);
		SystemBody::EditorAPI::EditName(m_selectedBody, m_random, m_nameGen.get(), m_undo.get());
		SystemBody::EditorAPI::EditProperties(m_selectedBody, m_random, m_undo.get());
		ImGui::PopID();
	} else if (!m_system) {
		ImGui::TextUnformatted("No loaded system");
	} else {
		const SystemPath &path = m_system->GetPath();
		ImGui::PushFont(GetFont("orvalline", 16));
		ImGui::Text("%s (%d, %d, %d : %d)", m_system->GetName().c_str(), path.sectorX, path.sectorY, path.sectorZ,
			int(path.systemIndex));
		ImGui::PopFont();
		ImGui::Spacing();
		StarSystem::EditorAPI::EditName(m_system.Get(), m_random, m_undo.get());
		StarSystem::EditorAPI::EditProperties(m_system.Get(), m_info, m_galaxy->GetFactions(), m_undo.get());
	}
	ImGui::PopFont();
	ImGui::PopItemWidth();
}

void SystemEditor::DrawOptionalWindows()
{
	if (m_showShortcuts)
		m_actions->DrawShortcutWindow("Shortcut List", &m_showShortcuts);
	if (m_showUndoStack)
		Draw::ShowUndoStack(m_undo.get(), &m_showUndoStack);
	if (m_showMetrics)
		ImGui::ShowMetricsWindow(&m_showMetrics);
	if (m_showDebugLog) {
		// This interface version has no log window of its own: the metrics window's tools stand in.
		ImGui::ShowStackToolWindow(&m_showDebugLog);
	}
}

// ---- regenerate

void SystemEditor::HandleRegenerate(bool newSeed)
{
	if (!m_system)
		return;
	uint32_t seed = m_system->GetSeed();
	if (newSeed) {
		// The new seed is the first draw of a generator started from the current one, so repeated
		// use walks a reproducible chain of systems.
		Random r(seed);
		seed = r.Int32();
	}
	// Both steps must be recorded while the old system is still in place, since the second one
	// stores it. The selection is cleared because the selected body belongs to the system being
	// replaced.
	m_undo->BeginEntry("Regenerate System");
	m_undo->AddStep<UndoSetSelection>(this, nullptr);
	m_undo->AddStep<UndoSetEditedSystem>(this, m_system);
	m_undo->EndEntry();
	RegenerateSystem(seed);
}

// Keeps the system's path and changes only the seed. The new system is complete before it is put
// in place, so on failure the old one stays. No undo step is recorded here; HandleRegenerate does
// that beforehand.
bool SystemEditor::RegenerateSystem(uint32_t seed)
{
	if (!m_system)
		return false;
	RefCountedPtr<StarSystem::GeneratorAPI> system = StarSystemGenerator::Regenerate(m_galaxy, m_system->GetPath(), seed);
	if (!system)
		return false;
	SetSystem(system);
	return true;
}
