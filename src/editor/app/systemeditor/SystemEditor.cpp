#include "editor/app/systemeditor/SystemEditor.h"

#include "core/Log.h"
#include "core/JsonUtils.h"
#include "core/StringUtils.h"
#include "editor/ActionRegistry.h"
#include "editor/EditorDraw.h"
#include "editor/app/systemeditor/BodyIcons.h"
#include "editor/EditorFonts.h"
#include "editor/FileDialog.h"
#include "editor/app/StartOptions.h"
#include "editor/app/systemeditor/StarSystemEditorAPI.h"
#include "editor/app/systemeditor/SystemBodyEditorAPI.h"
#include "editor/app/systemeditor/SystemEditorUndo.h"
#include "editor/UndoSystem.h"
#include "editor/app/EditorApp.h"
#include "editor/app/systemeditor/FileActionOpenModal.h"
#include "editor/app/systemeditor/NewSystemModal.h"
#include "editor/app/systemeditor/SystemEditorViewport.h"
#include "editor/app/systemeditor/UnsavedFileModal.h"
#include "filesystem/AtomicFileWriter.h"
#include "filesystem/FileSourceFS.h"
#include "filesystem/FileSystem.h"
#include "galaxy/CustomSystem.h"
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
#include "lua/LuaManager.h"
#include "lua/bindings/LuaStarSystem.h"
#include "lua/bindings/LuaSystemBody.h"

#include <SDL.h>
#include <fmt/format.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

using namespace Editor;
using namespace ImGuiCompat;

namespace {
	constexpr const char *OUTLINE_WINDOW = "Outline";
	constexpr const char *PROPERTIES_WINDOW = "Properties";
	constexpr const char *VIEWPORT_WINDOW = "Viewport";

	// Directory and name of a path split at its last separator; no directory without one.
	std::pair<std::string, std::string> SplitPath(const std::string &path)
	{
		const size_t slash = path.find_last_of("/\\");
		if (slash == std::string::npos)
			return { std::string(), path };
		return { path.substr(0, slash), path.substr(slash + 1) };
	}
} // namespace

// --- undo steps of the editor's own state ---

SystemEditor::UndoSetSelection::UndoSetSelection(SystemEditor *editor, SystemBody *newSelection) :
	m_editor(editor), m_body(editor->m_selectedBody)
{
	editor->m_selectedBody = newSelection;
}

void SystemEditor::UndoSetSelection::Swap()
{
	std::swap(m_editor->m_selectedBody, m_body);
}

SystemEditor::UndoSetEditedSystem::UndoSetEditedSystem(SystemEditor *editor, RefCountedPtr<StarSystem::GeneratorAPI> system) :
	m_editor(editor), m_system(std::move(system))
{
}

void SystemEditor::UndoSetEditedSystem::Swap()
{
	std::swap(m_editor->m_system, m_system);
	if (m_editor->m_viewport)
		m_editor->m_viewport->SetSystem(m_editor->m_system);
}

// --- construction ---

SystemEditor::SystemEditor(EditorApp *app) :
	SystemEditor(app, RefCountedPtr<Galaxy>())
{
}

SystemEditor::SystemEditor(EditorApp *app, RefCountedPtr<Galaxy> galaxy) :
	m_app(app),
	m_random(0xABCD1234u),
	m_undo(std::make_unique<UndoSystem>()),
	m_newSystemPath(0, 0, 0, uint32_t(-1), uint32_t(-1)),
	m_actions(std::make_unique<ActionRegistry>())
{
	if (!Economy::Init())
		Log::Error("The economy tables could not be loaded; trade values of new systems may be missing.");

	if (Lua::manager) {
		LuaObject<SystemBody>::RegisterClass();
		LuaObject<StarSystem>::RegisterClass();
		m_nameGen = std::make_unique<LuaNameGen>(Lua::manager);
		m_nameGen->UseForBodyNames();
	}

	m_galaxy = std::move(galaxy);
	if (!m_galaxy) {
		m_galaxy = GalaxyGenerator::Create();
		if (!m_galaxy) {
			GalaxyGenerator::Init();
			m_ownsGenerator = true;
			m_galaxy = GalaxyGenerator::Create();
		}
	}
	m_customSystems = std::make_unique<CustomSystemsDatabase>(m_galaxy.Get(), "systems");

	const uint64_t micros = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
		std::chrono::system_clock::now().time_since_epoch()).count());
	const uint32_t seeds[2] = { uint32_t(micros), 0xABCD1234u };
	m_random.Seed(seeds, 2);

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
	return RefCountedPtr<Application::Lifecycle>(editor.Get());
}

RefCountedPtr<Galaxy> SystemEditor::GetGalaxy() const
{
	return m_galaxy;
}

void SystemEditor::RegisterMenuActions()
{
	ActionRegistry &a = *m_actions;
	auto hasSystem = [this]() { return bool(m_system); };

	a.BeginGroup("File");
	a.AddAction({ "New", "New System", Mod_Ctrl | Key_N, {}, [this]() {
					 if (HasUnsavedChanges())
						 AskUnsaved(ACTION_New);
					 else
						 ShowNewSystemModal();
				 } });
	a.AddAction({ "Open", "Open File", Mod_Ctrl | Key_O, {}, [this]() {
					 if (HasUnsavedChanges())
						 AskUnsaved(ACTION_Open);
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
						 AskUnsaved(ACTION_Quit);
					 else
						 RequestEndLifecycle();
				 } });
	a.EndGroup();

	a.BeginGroup("Edit");
	// Not in the middle of an edit: a widget still holding its entry open owns the history.
	auto canUndo = [this]() { return m_undo->GetEntryDepth() == 0 && m_undo->GetCurrentIndex() > 0; };
	auto canRedo = [this]() { return m_undo->GetEntryDepth() == 0 && m_undo->GetCurrentIndex() < m_undo->GetNumEntries(); };
	a.AddAction({ "Undo", "Undo", Mod_Ctrl | Key_Z, canUndo, [this]() { m_historyRequest = HistoryRequest::Undo; } });
	a.AddAction({ "Redo", "Redo", Mod_Ctrl | Mod_Shift | Key_Z, canRedo, [this]() { m_historyRequest = HistoryRequest::Redo; } });
	a.BeginGroup("System");
	auto canRegenerate = [this]() { return m_system && !m_system->HasCustomBodies(); };
	a.AddAction({ "Regenerate", "Generate from current Seed", 0, canRegenerate, [this]() { HandleRegenerate(false); } });
	a.AddAction({ "RegenerateNewSeed", "Generate from new Seed", Mod_Ctrl | Mod_Shift | Key_R, canRegenerate,
		[this]() { HandleRegenerate(true); } });
	a.EndGroup();

	a.BeginGroup("Body", false);
	auto hasActionBody = [this]() { return m_actionBody != nullptr; };
	auto hasParent = [this]() { return m_actionBody && m_actionBody->GetParent(); };
	a.AddAction({ "Center", "Center on Body", 0, hasActionBody, [this]() { CenterOnBody(m_actionBody); } });
	a.AddAction({ "AddChild", "Add Child", Mod_Ctrl | Key_A, hasActionBody, [this]() {
					 m_bodyRequest = BodyRequest();
					 m_bodyRequest.kind = BodyRequest::ADD;
					 m_bodyRequest.parent = m_actionBody ? m_actionBody : (m_system ? m_system->GetRootBody() : nullptr);
				 } });
	a.AddAction({ "AddSibling", "Add Sibling", Mod_Ctrl | Mod_Shift | Key_A, hasParent, [this]() {
					 m_bodyRequest = BodyRequest();
					 m_bodyRequest.kind = BodyRequest::ADD;
					 m_bodyRequest.parent = m_actionBody->GetParent();
					 m_bodyRequest.index = SystemBody::EditorAPI::GetIndexInParent(m_actionBody) + 1;
				 } });
	a.AddAction({ "Delete", "Delete Body", Mod_Ctrl | Key_W, hasParent, [this]() {
					 m_bodyRequest = BodyRequest();
					 m_bodyRequest.kind = BodyRequest::DELETE;
					 m_bodyRequest.body = m_actionBody;
				 } });
	a.EndGroup();
	a.AddAction({ "Sort", "Sort Bodies", 0, hasSystem, [this]() {
					 m_bodyRequest = BodyRequest();
					 m_bodyRequest.kind = BodyRequest::SORT;
				 } });
	a.EndGroup();
}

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
	m_newSystemModal.Reset(new NewSystemModal(m_app, m_galaxy, &m_newSystemPath, std::move(callbacks)));
	if (m_app)
		m_app->PushModal(RefCountedPtr<Modal>(m_newSystemModal.Get()));
}

void SystemEditor::ActivateOpenDialog()
{
	m_openDialog = std::make_unique<FileDialog>(FileDialog::Kind::Open, "Open Custom System File", GetFileDialogDirectory(),
		std::vector<FileDialog::Filter> { { "All System Definition Files", "*.lua *.json" },
			{ "Lua System Definition (.lua)", "*.lua" }, { "JSON System Definition (.json)", "*.json" } });
	m_fileActionModal.Reset(new FileActionOpenModal(m_app));
	if (m_app)
		m_app->PushModal(m_fileActionModal);
}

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

bool SystemEditor::HasUnsavedChanges() const
{
	return m_system && m_undo->GetStateHash() != m_savedHash;
}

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

void SystemEditor::UpdateWindowTitle()
{
	const std::string title = GetWindowTitle();
	if (title == m_shownTitle)
		return;
	m_shownTitle = title;
	if (m_app && m_app->GetRenderer() && m_app->GetRenderer()->GetSDLWindow())
		SDL_SetWindowTitle(m_app->GetRenderer()->GetSDLWindow(), title.c_str());
}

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

std::string SystemEditor::SaveDialogPath(std::string result)
{
	while (!result.empty() && (result.back() == '/' || result.back() == '\n'))
		result.pop_back();
	if (!result.empty() && !EndsWithNoCase(result, ".json"))
		result += ".json";
	return result;
}

bool SystemEditor::IsInTree(const SystemBody *body) const
{
	if (!body || !m_system)
		return false;
	while (body->GetParent())
		body = body->GetParent();
	return body == m_system->GetRootBody();
}

// --- the frame ---

void SystemEditor::Update(float deltaTime)
{
	(void)deltaTime;
	// Undo and redo come from the Edit menu's actions (their shortcuts run with the others, not
	// while a dialog asks something about the current state). No history steps in the middle of
	// an edit (a widget still holds its entry open).
	const HistoryRequest history = std::exchange(m_historyRequest, HistoryRequest::None);
	if (!IsAnyModalPopupOpen() && m_undo->GetEntryDepth() == 0) {
		if (history == HistoryRequest::Redo)
			m_undo->Redo();
		else if (history == HistoryRequest::Undo)
			m_undo->Undo();
	}

	// Undo and redo may take the targets of the body actions out of the tree.
	if (m_selectedBody && !IsInTree(m_selectedBody))
		m_selectedBody = nullptr;
	if (!IsInTree(m_actionBody))
		m_actionBody = m_selectedBody;

	DrawInterface();
	HandleBodyRequest();
	PollDialogs();

	if (m_unsavedModal && m_unsavedModal->Ready()) {
		switch (m_unsavedModal->GetResult()) {
		case UnsavedFileModal::RESULT_No: RunPendingFileAction(); break;
		case UnsavedFileModal::RESULT_Yes: m_actions->TriggerAction("File.Save"); break;
		default: m_pendingFileAction = ACTION_None; break;
		}
		m_unsavedModal.Reset();
	}

	if (m_fileActionModal && !m_openDialog && !m_saveDialog) {
		m_fileActionModal->Close();
		m_fileActionModal.Reset();
	}
	UpdateWindowTitle();
}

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
		if (result.empty()) {
			m_pendingFileAction = ACTION_None;
		} else {
			Log::Info("SaveFile: {}", result);
			// The file's name is kept before the write: a successful write may run a waiting
			// action (open, new, quit) that replaces it.
			const PendingFileAction pending = m_pendingFileAction;
			m_pendingFileAction = ACTION_None;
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

void SystemEditor::DrawInterface()
{
	if (!Draw::BeginHostWindow("HostWindow", nullptr, ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoSavedSettings)) {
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
		auto [left, rest] = m_layout.Split(0, ImGuiDir_Left, 0.2f);
		auto [right, middle] = m_layout.Split(rest, ImGuiDir_Right, 0.25f);
		m_layout.DockWindow(OUTLINE_WINDOW, left);
		m_layout.DockWindow(PROPERTIES_WINDOW, right);
		m_layout.DockWindow(VIEWPORT_WINDOW, middle);
		m_resetLayout = false;
		m_showMetrics = m_showUndoStack = m_showShortcuts = m_showDebugLog = false;
	}
	const ImVec2 hostPos = ImGui::GetWindowPos();
	const ImVec2 hostSize = ImGui::GetWindowSize();
	const float menuHeight = ImGui::GetCurrentWindow()->MenuBarHeight();
	m_layout.Layout(ImVec2(hostPos.x, hostPos.y + menuHeight), ImVec2(hostSize.x, hostSize.y - menuHeight));

	m_actions->ProcessShortcuts();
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

void SystemEditor::DrawPropertiesWindow()
{
	ImGui::PushItemWidth(std::floor(ImGui::GetWindowWidth() * 0.6f));
	ImGui::PushFont(GetFont("orvalline", 13));
	if (m_selectedBody) {
		ImGui::PushFont(GetFont("orvalline", 16));
		ImGui::Text("Body: %s (%d)", m_selectedBody->name.c_str(), int(m_selectedBody->GetPath().bodyIndex));
		ImGui::PopFont();
		ImGui::Spacing();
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

// --- outliner ---

void SystemEditor::DrawOutliner()
{
	ImGui::PushFont(GetFont("orvalline", 16));
	const std::string label = fmt::format("System: {}", m_system ? m_system->GetName() : std::string("<None>"));
	if (ImGui::Selectable(label.c_str(), m_selectedBody == nullptr))
		m_selectedBody = nullptr;
	ImGui::Spacing();

	if (m_system && m_system->GetRootBody()) {
		ImGui::BeginChild("OutlinerList");
		SystemBody *root = m_system->GetRootBody();
		if (DrawOutlinerEntry(root, true)) {
			std::vector<std::pair<SystemBody *, size_t>> stack { { root, 0 } };
			while (!stack.empty()) {
				auto &[body, next] = stack.back();
				if (next >= body->GetChildren().size()) {
					stack.pop_back();
					ImGui::TreePop();
					continue;
				}
				SystemBody *child = body->GetChildren()[next++];
				if (DrawOutlinerEntry(child, false))
					stack.emplace_back(child, 0);
			}
		}
		ImGui::EndChild();
	}
	ImGui::PopFont();
}

bool SystemEditor::DrawOutlinerEntry(SystemBody *body, bool isRoot)
{
	const std::string label = fmt::format("{} {}###{:x}", Draw::GetBodyIcon(body), body->name, uintptr_t(body));
	ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_SpanFullWidth | ImGuiTreeNodeFlags_FramePadding |
		ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_DefaultOpen;
	const bool hasChildren = !body->GetChildren().empty();
	if (!hasChildren)
		flags |= ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen;
	if (body == m_selectedBody)
		flags |= ImGuiTreeNodeFlags_Selected;

	const bool open = ImGui::TreeNodeEx(label.c_str(), flags);
	if (body == m_selectedBody)
		ImGui::SetItemDefaultFocus();
	const bool activated = ImGui::IsItemActivated();
	const bool doubleClicked = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);

	if (!isRoot)
		HandleOutlinerDragDrop(body);

	if (activated) {
		if (m_viewport)
			m_viewport->SelectBody(body);
		SetSelectedBody(body);
	}
	if (doubleClicked)
		CenterOnBody(body);

	DrawBodyContextMenu(body);
	return open && hasChildren;
}

void SystemEditor::HandleOutlinerDragDrop(SystemBody *body)
{
	SystemBody *dropped = nullptr;
	const int where = Draw::ReorderDropTarget("SystemBody", 0, &body, &dropped, sizeof(SystemBody *));
	if (where == 0 || !dropped || dropped == body)
		return;
	if (where == 2) {
		RequestMoveBody(dropped, body, 0);
	} else {
		SystemBody *parent = body->GetParent();
		const size_t index = SystemBody::EditorAPI::GetIndexInParent(body);
		RequestMoveBody(dropped, parent, where == 1 ? index : index + 1);
	}
}

bool SystemEditor::RequestMoveBody(SystemBody *body, SystemBody *parent, size_t index)
{
	if (!body || !parent || !m_system || !body->GetParent())
		return false;
	// A body cannot become a child of itself or of anything below it: the subtree would be cut
	// off the tree and lost.
	if (SystemBody::EditorAPI::IsSelfOrDescendant(parent, body)) {
		Log::Warning("Cannot move {} into its own subtree.", body->name);
		return false;
	}
	m_bodyRequest = BodyRequest();
	m_bodyRequest.kind = BodyRequest::MOVE;
	m_bodyRequest.body = body;
	m_bodyRequest.parent = parent;
	m_bodyRequest.index = index;
	return true;
}

void SystemEditor::DrawBodyContextMenu(SystemBody *body)
{
	if (!ImGui::BeginPopupContextItem())
		return;
	ImGui::PushFont(GetFont("orvalline", 15));
	m_actionBody = body;
	if (const ActionGroup *group = m_actions->GetGroup("Edit.Body"))
		m_actions->DrawMenu(const_cast<ActionGroup *>(group), false);
	m_actionBody = m_selectedBody;
	ImGui::PopFont();
	ImGui::EndPopup();
}

// --- body requests ---

void SystemEditor::HandleBodyRequest()
{
	const BodyRequest request = m_bodyRequest;
	m_bodyRequest = BodyRequest();
	if (request.kind == BodyRequest::NONE || !m_system)
		return;
	using namespace SystemEditorUndo;
	StarSystem *system = m_system.Get();

	switch (request.kind) {
	case BodyRequest::ADD: {
		SystemBody *body = nullptr;
		if (request.parent) {
			body = StarSystem::EditorAPI::NewBodyAround(system, m_random, request.parent, request.index);
			if (!body) {
				Log::Error("Body parameters could not be automatically generated for the new body.");
				body = StarSystem::EditorAPI::NewBody(system);
			}
		} else {
			body = StarSystem::EditorAPI::NewBody(system);
		}
		SystemBody *parent = request.parent ? request.parent : system->GetRootBody();
		m_undo->BeginEntry("Add Body");
		m_undo->AddStep<ReorderStarSystemBodies>(system, false);
		m_undo->AddStep<ManageStarSystemBody>(system, nullptr, body, false);
		if (parent)
			m_undo->AddStep<AddRemoveChildBody>(parent, body, request.index)->Swap();
		StarSystem::EditorAPI::ReorderBodyIndex(system);
		m_undo->AddStep<ReorderStarSystemBodies>(system, true);
		m_undo->AddStep<UndoSetSelection>(this, body);
		m_undo->EndEntry();
		SystemBody::EditorAPI::GenerateDefaultName(body);
		break;
	}
	case BodyRequest::DELETE: {
		if (!request.body || !request.body->GetParent())
			break;
		std::vector<SystemBody *> bodies { request.body };
		for (size_t i = 0; i < bodies.size(); i++)
			for (SystemBody *child : bodies[i]->GetChildren())
				bodies.push_back(child);
		m_undo->BeginEntry("Delete Body");
		m_undo->AddStep<ReorderStarSystemBodies>(system, false);
		for (auto it = bodies.rbegin(); it != bodies.rend(); ++it) {
			SystemBody *body = *it;
			m_undo->AddStep<AddRemoveChildBody>(body->GetParent(), nullptr, SystemBody::EditorAPI::GetIndexInParent(body))->Swap();
			m_undo->AddStep<ManageStarSystemBody>(system, nullptr, body, true);
		}
		StarSystem::EditorAPI::ReorderBodyIndex(system);
		m_undo->AddStep<ReorderStarSystemBodies>(system, true);
		m_undo->AddStep<UndoSetSelection>(this, nullptr);
		m_undo->EndEntry();
		if (!IsInTree(m_actionBody))
			m_actionBody = nullptr;
		break;
	}
	case BodyRequest::MOVE: {
		SystemBody *body = request.body;
		SystemBody *oldParent = body ? body->GetParent() : nullptr;
		if (!oldParent || !request.parent || SystemBody::EditorAPI::IsSelfOrDescendant(request.parent, body))
			break;
		const size_t old = SystemBody::EditorAPI::GetIndexInParent(body);
		size_t index = request.index;
		if (request.parent == oldParent && index > old)
			--index;
		m_undo->BeginEntry("Reorder Body");
		m_undo->AddStep<ReorderStarSystemBodies>(system, false);
		m_undo->AddStep<AddRemoveChildBody>(oldParent, nullptr, old)->Swap();
		m_undo->AddStep<AddRemoveChildBody>(request.parent, body, index)->Swap();
		StarSystem::EditorAPI::ReorderBodyIndex(system);
		m_undo->AddStep<ReorderStarSystemBodies>(system, true);
		m_undo->EndEntry();
		break;
	}
	case BodyRequest::SORT:
		m_undo->BeginEntry("Sort by Semi-Major Axis");
		StarSystem::EditorAPI::SortBodyHierarchy(system, m_undo.get());
		m_undo->EndEntry();
		break;
	default: break;
	}
}

// --- regenerate ---

void SystemEditor::HandleRegenerate(bool newSeed)
{
	if (!m_system)
		return;
	uint32_t seed = m_system->GetSeed();
	if (newSeed) {
		Random r(seed);
		seed = r.Int32();
	}
	m_undo->BeginEntry("Regenerate System");
	m_undo->AddStep<UndoSetSelection>(this, nullptr);
	m_undo->AddStep<UndoSetEditedSystem>(this, m_system);
	m_undo->EndEntry();
	RegenerateSystem(seed);
}

bool SystemEditor::RegenerateSystem(uint32_t seed)
{
	if (!m_system)
		return false;
	const SystemPath path = m_system->GetPath();
	const uint32_t seeds[5] = { seed, uint32_t(path.sectorX), uint32_t(path.sectorY), uint32_t(path.sectorZ), 0xABCD1234u };
	Random rng(seeds, 5);
	RefCountedPtr<Sector> sector = m_galaxy->GetSectorCache()->GetCached(path);
	if (!sector || path.systemIndex >= sector->m_systems.size()) {
		Log::Error("Cannot apply stage1 generator");
		return false;
	}
	RefCountedPtr<StarSystem::GeneratorAPI> system(new StarSystem::GeneratorAPI(path, m_galaxy, nullptr, rng));
	GalaxyGenerator::StarSystemConfig config;

	StarSystemFromSectorGenerator stage1;
	StarSystemCustomGenerator stage2;
	StarSystemRandomGenerator stage3;
	PopulateStarSystemGenerator stage4;
	if (!stage1.Apply(rng, *m_galaxy, sector.Get(), *system, config)) {
		Log::Error("Cannot apply stage1 generator");
		return false;
	}
	system->SetSeed(seed);
	if (!stage2.Apply(rng, *m_galaxy, sector.Get(), *system, config)) {
		Log::Error("Cannot apply stage2 generator");
		return false;
	}
	if (!stage3.Apply(rng, *m_galaxy, sector.Get(), *system, config)) {
		Log::Error("Cannot apply stage3 generator");
		return false;
	}
	if (!stage4.Apply(rng, *m_galaxy, sector.Get(), *system, config)) {
		Log::Error("Cannot apply stage4 generator");
		return false;
	}
	if (!system->GetRootBody()) {
		Log::Error("System doesn't have a root body (should never happen)!");
		return false;
	}
	SetSystem(system);
	return true;
}

// --- new, clear, load ---

void SystemEditor::NewSystem(const SystemPath &path)
{
	ClearSystem();
	Random rng;
	RefCountedPtr<StarSystem::GeneratorAPI> system(new StarSystem::GeneratorAPI(
		SystemPath(path.sectorX, path.sectorY, path.sectorZ, path.systemIndex), m_galaxy, nullptr, rng));
	system->SetRootBody(system->NewBody());
	system->SetSysPolit(GOV_NONE);
	system->SetLawlessness(fixed());
	m_savedHash = ~uint64_t(0);
	SetSystem(system);
}

void SystemEditor::ClearSystem()
{
	m_undo->Clear();
	m_savedHash = m_undo->GetStateHash();
	SetSystem({});
	m_info = CustomSystemInfo();
	m_selectedBody = nullptr;
	m_actionBody = nullptr;
	m_bodyRequest = BodyRequest();
	m_filePath.clear();
	m_newSystemPath.systemIndex = 0;
	UpdateWindowTitle();
}

bool SystemEditor::LoadSystemFromGalaxy(const SystemPath &path)
{
	RefCountedPtr<Sector> sector = m_galaxy->GetSectorCache()->GetCached(path);
	if (!sector || path.systemIndex >= sector->m_systems.size()) {
		Log::Error("System {} in sector ({},{},{}) does not exist", path.systemIndex, path.sectorX, path.sectorY, path.sectorZ);
		return false;
	}
	const Sector::System &record = sector->m_systems[path.systemIndex];
	if (record.customSystem && record.customSystem->sBody) {
		LoadCustomSystem(record.customSystem);
	} else {
		RefCountedPtr<StarSystem> system = m_galaxy->GetStarSystemCache()->GetCached(
			SystemPath(path.sectorX, path.sectorY, path.sectorZ, path.systemIndex));
		LoadGeneratedSystem(system);
	}
	m_filePath.clear();
	m_fileDir.clear();
	m_savedHash = ~uint64_t(0);
	UpdateWindowTitle();
	return true;
}

bool SystemEditor::LoadCustomSystem(const CustomSystem *custom, std::optional<uint32_t> index)
{
	const SystemPath path(custom->sectorX, custom->sectorY, custom->sectorZ, index.value_or(custom->systemIndex));
	const uint32_t seeds[5] = { custom->seed, uint32_t(path.sectorX), uint32_t(path.sectorY), uint32_t(path.sectorZ), 0xABCD1234u };
	Random rng(seeds, 5);
	RefCountedPtr<StarSystem::GeneratorAPI> system(new StarSystem::GeneratorAPI(path, m_galaxy, nullptr, rng));
	if (!StarSystemCustomGenerator::ApplyToSystem(rng, *system, custom)) {
		Log::Error("System is fully random, cannot load from file. Loading from galaxy instead.");
		LoadGeneratedSystem(m_galaxy->GetStarSystemCache()->GetCached(path));
		m_info.overrideRandom = false;
		return true;
	}
	if (!system->GetRootBody()) {
		Log::Error("Custom system doesn't have a root body");
		return false;
	}
	SetSystem(system);
	m_info.explored = custom->wantRandExplored ? CustomSystemInfo::EXPLORE_Random
		: custom->explored                     ? CustomSystemInfo::EXPLORE_ExploredAtStart
											   : CustomSystemInfo::EXPLORE_Unexplored;
	m_info.randomLawlessness = custom->wantRandLawlessness;
	m_info.randomFaction = custom->factionName.empty() && !custom->faction;
	m_info.overrideRandom = custom->overrideRandom;
	m_info.faction = custom->faction ? custom->faction->name : custom->factionName;
	return true;
}

void SystemEditor::LoadGeneratedSystem(RefCountedPtr<StarSystem> generated)
{
	if (!generated || !generated->GetRootBody()) {
		Log::Error("Randomly-generated system doesn't have a root body");
		return;
	}
	ClearSystem();
	StarSystem::EditorAPI::RemoveFromCache(generated.Get());
	// Every system the galaxy makes is built through the writable view.
	SetSystem(RefCountedPtr<StarSystem::GeneratorAPI>(static_cast<StarSystem::GeneratorAPI *>(generated.Get())));
	m_info.explored = generated->GetExplored() == StarSystem::eEXPLORED_AT_START ? CustomSystemInfo::EXPLORE_ExploredAtStart
																				: CustomSystemInfo::EXPLORE_Unexplored;
	m_info.randomLawlessness = false;
	// An independent system points at the no-faction stand-in, which is no faction to save.
	const Faction *faction = generated->GetFaction();
	const bool hasFaction = faction && !faction->IsNoFaction();
	m_info.randomFaction = !hasFaction;
	m_info.overrideRandom = true;
	m_info.faction = hasFaction ? faction->name : std::string();
}

bool SystemEditor::LoadSystemFromFile(const std::string &path)
{
	if (EndsWithNoCase(path, ".lua")) {
		// Scripts run with the game's rights: only those of the game's own data are read.
		const std::string dataDir = FileSystem::NormalisePath(FileSystem::AbsolutePath(FileSystem::GetDataDir()));
		const std::string absolute = FileSystem::NormalisePath(FileSystem::AbsolutePath(path));
		const std::string relative = FileSystem::GetRelativePath(dataDir, absolute);
		if (relative.empty() || relative == absolute) {
			Log::Error("Cannot read .lua Custom System files from outside the game's data directory!");
			return false;
		}
		return LoadLuaSystem(relative);
	}
	auto [dir, name] = SplitPath(path);
	return LoadSystem(dir.empty() ? std::string(".") : dir, name);
}

bool SystemEditor::LoadLuaSystem(const std::string &relative)
{
	const FileSystem::FileInfo info = FileSystem::gameDataFiles.Lookup(relative);
	const std::string fullPath = FileSystem::JoinPath(FileSystem::GetDataDir(), relative);
	if (!info.IsFile()) {
		Log::Error("Cannot open file path {}", fullPath);
		return false;
	}
	ClearSystem();
	m_filePath = fullPath;
	m_fileDir = SplitPath(fullPath).first;
	// The builder runs only scripts of the installed data folder and reports its own failures.
	const CustomSystem *custom = m_customSystems->LoadSystemFromLuaScript(relative);
	const bool ok = custom && LoadCustomSystem(custom);
	if (!ok)
		ClearSystem();
	else
		m_savedHash = m_undo->GetStateHash();
	UpdateWindowTitle();
	return ok;
}

bool SystemEditor::LoadSystem(const std::string &root, const std::string &name)
{
	FileSystem::FileSourceFS source(root, false);
	const FileSystem::FileInfo info = source.Lookup(name);
	const std::string fullPath = FileSystem::JoinPath(root, name);
	if (!info.IsFile()) {
		Log::Error("Cannot open file path {}", fullPath);
		return false;
	}
	ClearSystem();
	m_filePath = fullPath;
	m_fileDir = root;

	bool ok = false;
	if (EndsWithNoCase(name, ".json")) {
		RefCountedPtr<FileSystem::FileData> data = source.ReadFile(name);
		Json doc = data ? JsonUtils::ParseJson(data->AsStringView(), fullPath) : Json();
		if (doc.is_object()) {
			// Merged into the editor's database by name: a file opened again replaces its earlier
			// reading in place and keeps its index.
			const CustomSystem *custom = m_customSystems->LoadSystemFromJSON(fullPath, doc);
			// A system that replaces no random one keeps the index it was saved with.
			std::optional<uint32_t> savedIndex;
			auto index = doc.find("index");
			if (custom && !custom->overrideRandom && index != doc.end() && index->is_number_unsigned() &&
				index->get<uint64_t>() <= UINT32_MAX)
				savedIndex = uint32_t(index->get<uint64_t>());
			if (custom && LoadCustomSystem(custom, savedIndex)) {
				auto it = doc.find("comment");
				m_info.comment = it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
				ok = true;
			}
		} else {
			Log::Error("{} is not a custom-system file (no JSON object).", fullPath);
		}
	} else {
		Log::Error("Cannot load {}: custom-system files end in .json.", fullPath);
	}
	if (!ok) {
		ClearSystem();
	} else {
		m_savedHash = m_undo->GetStateHash();
	}
	UpdateWindowTitle();
	return ok;
}

// --- save and dump ---

bool SystemEditor::WriteSystem(const std::string &path)
{
	Log::Info("Writing to path: {}", path);
	if (!m_system) {
		m_pendingFileAction = ACTION_None;
		return false;
	}

	StarSystem::EditorAPI::RebuildStarList(m_system.Get());
	Json obj = Json::object();
	m_system->ExportToJson(obj);
	if (m_info.randomFaction)
		obj.erase("faction");
	else
		obj["faction"] = m_info.faction;
	if (m_info.randomLawlessness)
		obj.erase("lawlessness");
	if (m_info.explored == CustomSystemInfo::EXPLORE_Random)
		obj.erase("explored");
	else
		obj["explored"] = m_info.explored == CustomSystemInfo::EXPLORE_ExploredAtStart;
	// The export always claims to override the random system at its index; a system that does
	// not must say so, or it would reopen as one that does.
	obj["overrideRandom"] = m_info.overrideRandom;
	obj["index"] = m_system->GetPath().systemIndex;
	obj["comment"] = m_info.comment;

	std::string text;
	try {
		text = obj.dump(1, '\t') + "\n";
	} catch (const std::exception &e) {
		Log::Error("Could not save {}: the system cannot be written as JSON ({}). The edits are kept.", path, e.what());
		m_pendingFileAction = ACTION_None;
		return false;
	}

	FileSystem::AtomicFileWriter writer(path);
	if (!writer.GetStream()) {
		Log::Error("Could not save {}: {}. The edits are kept.", path, std::strerror(errno));
		m_pendingFileAction = ACTION_None;
		return false;
	}
	if (!writer.Write(text) || !writer.Commit()) {
		Log::Error("Could not save {}: writing the file failed ({}); the old file is unchanged and the edits are kept.",
			path, std::strerror(errno));
		m_pendingFileAction = ACTION_None;
		return false;
	}

	m_savedHash = m_undo->GetStateHash();
	if (m_pendingFileAction != ACTION_None)
		RunPendingFileAction();
	return true;
}

void SystemEditor::RunPendingFileAction()
{
	if (m_pendingFileAction == ACTION_New)
		ShowNewSystemModal();
	if (m_pendingFileAction == ACTION_Open)
		ActivateOpenDialog();
	if (m_pendingFileAction == ACTION_Quit) {
		ClearSystem();
		RequestEndLifecycle();
	}
	m_pendingFileAction = ACTION_None;
}

Json SystemEditor::DumpSystem(SystemEditor *editor, const SystemPath &path)
{
	RefCountedPtr<StarSystem> system;
	if (path.IsSystemPath())
		system = editor->m_galaxy->GetStarSystemCache()->GetCached(path);
	if (!system) {
		Log::Error("No system at path {} to dump", path.ToString());
		return Json();
	}
	Json obj = Json::object();
	system->ExportToJson(obj);
	return obj;
}
