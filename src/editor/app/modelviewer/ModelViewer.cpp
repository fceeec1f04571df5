// Sections, in order:
//   lifecycle
//   lists
//   loading
//   shortcuts
//   screenshot and compile
//   side windows
//   ship and collision tools

#include "editor/app/modelviewer/ModelViewer.h"

#include "collider/BinnedAreaBVHTree.h"
#include "collider/CollMesh.h"
#include "core/Random.h"
#include "core/StringUtils.h"
#include "editor/EditorDraw.h"
#include "editor/app/EditorApp.h"
#include "editor/app/EditorDraw.h"
#include "editor/app/modelviewer/ModelViewerWidget.h"
#include "editor/app/modelviewer/NodeHierarchyVisitor.h"
#include "filesystem/FileEnumerator.h"
#include "filesystem/FileSystem.h"
#include "graphics/Graphics.h"
#include "graphics/Material.h"
#include "graphics/MaterialDescriptor.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/RenderTarget.h"
#include "graphics/Renderer.h"
#include "graphics/ScreendumpState.h"
#include "graphics/Screenshot.h"
#include "graphics/VertexFormatDesc.h"
#include "graphics/VertexList.h"
#include "input/InputManager.h"
#include "scenegraph/DumpVisitor.h"
#include "scenegraph/FindNodeVisitor.h"
#include "scenegraph/Model.h"
#include "scenegraph/ModelNode.h"
#include "scenegraph/NavLights.h"
#include "scenegraph/loader/BinaryConverter.h"
#include "scenegraph/loader/Loader.h"
#include "scenegraph/loader/LoadingError.h"
#include "scenegraph/StaticGeometry.h"
#include "ship/Shields.h"
#include "ship/ShipType.h"
#include "graphics/VertexBuffer.h"
#include "ui/Instance.h"
#include "ui/compat/ImGuiCompat.h"
#include "ui/compat/TiledLayout.h"

#include <SDL_keycode.h>
#include <imgui.h>

#include <cctype>
#include <cstring>
#include <cstdlib>
#include <ctime>

namespace Editor {

	namespace {

		// The part after the last slash: "models/ships/a.model" gives "a.model", a path without a
		// slash comes back whole, and one ending in a slash gives an empty string.
		std::string BaseName(const std::string &path)
		{
			const size_t slash = path.rfind('/');
			return slash == std::string::npos ? path : path.substr(slash + 1);
		}

		const Color kBvhColors[8] = {
			Color(68, 130, 181, 255),
			Color(255, 255, 0, 255),
			Color(0, 0, 255, 255),
			Color(255, 0, 0, 255),
			Color(0, 255, 0, 255),
			Color(255, 255, 255, 255),
			Color(128, 128, 128, 255),
			Color(252, 15, 192, 255),
		};

		// The BVH boxes' line material, made with the renderer of its first use and released when
		// the viewer ends, while that renderer still exists.
		RefCountedPtr<Graphics::Material> &BVHMaterial()
		{
			// Shared by all viewers of the run and handed out by reference, so that OnRenderModel
			// can fill it and End can empty it. A later viewer finds it null and makes it again
			// with its own renderer.
			static RefCountedPtr<Graphics::Material> material;
			return material;
		}

		// The side windows' layout, made once per run (the dock layout of the windows).
		bool s_layoutDone = false;
		ImGuiCompat::TiledLayout &Layout()
		{
			// Kept between frames: SetupDockLayout fills it, and DrawUI hands it the host window's
			// position and size every frame.
			static ImGuiCompat::TiledLayout layout;
			return layout;
		}

		// Pins a window to its tile. Tiled windows still come to the front when used: windows that
		// never do are created behind the host window, which would hide them.
		ImGuiWindowFlags PinNextWindow(const char *title)
		{
			return Layout().ApplyNextWindow(title) & ~ImGuiWindowFlags_NoBringToFrontOnFocus;
		}

		const char *const SELECT_MODEL = "Select Model";
		const char *const HIERARCHY = "Hierarchy";
		const char *const TAGS = "Tags";
		const char *const LOG = "Log";

	} // namespace

	// Adds one box per node, inner nodes included, walking the tree depth first without recursion.
	// An inner node's stack slot is reused for its second child and the first child is pushed on
	// top, so the stack grows by at most one entry per level. With a root 0 whose first and second
	// children are the leaves 1 and 2, the stack goes [0], [2, 1], [2], [] and the boxes come in
	// the order 0, 1, 2.
	void DrawBVHTree(Graphics::VertexList &lines, const BinnedAreaBVHTree &tree, uint32_t colorIndex)
	{
		if (tree.GetNumNodes() == 0 || tree.IsEmpty()) return;
		const BVHNode *nodes = tree.GetNodes();
		// The index wraps round the eight colours, so the number of trees is not limited by the
		// table: 9 gives the same yellow as 1.
		const Color &color = kBvhColors[colorIndex % 8];
		std::vector<uint32_t> stack;
		stack.reserve(size_t(tree.GetMaxDepth()) + 1);
		stack.push_back(0);
		while (!stack.empty()) {
			const uint32_t index = stack.back();
			const BVHNode &node = nodes[index];
			if (!node.IsLeaf()) {
				stack.back() = node.kids[1];
				stack.push_back(node.kids[0]);
			} else {
				stack.pop_back();
			}
			lines.AddBox(matrix4x4f::Identity(), vector3d(node.min[0], node.min[1], node.min[2]),
				vector3d(node.max[0], node.max[1], node.max[2]), color);
		}
	}

	// The viewer owns the widget and hooks its own drawing into it through three signals: shields
	// and collision boxes, the label of the selected tag, and the extra menus. The slots refer to
	// this object, so the widget must not outlive it.
	ModelViewer::ModelViewer(EditorApp *app) :
		m_app(app),
		m_input(app->GetInput()),
		m_ui(app->GetGUI()),
		m_renderer(app->GetRenderer()),
		m_widget(std::make_unique<ModelViewerWidget>(app))
	{
		m_widget->onRenderModel.connect(sigc::mem_fun(*this, &ModelViewer::OnRenderModel));
		m_widget->onRenderOverlay.connect(sigc::mem_fun(*this, &ModelViewer::DrawSelectedTagLabel));
		m_widget->onDrawMenus.connect(sigc::mem_fun(*this, &ModelViewer::DrawCollisionMenu));
	}

	ModelViewer::~ModelViewer()
	{
		// Covers a viewer destroyed without End having run; a listener left in the log would be
		// called on a dead object.
		m_logConnection.disconnect();
	}

	RefCountedPtr<Application::Lifecycle> ModelViewer::Create(EditorApp *app, const StartOptions &options)
	{
		RefCountedPtr<ModelViewer> viewer(new ModelViewer(app));
		// Nothing is loaded yet: LoadModel sees that Start has not run and only stores the name
		// for the first Update.
		if (!options.modelName.empty()) viewer->LoadModel(options.modelName);
		return RefCountedPtr<Application::Lifecycle>(viewer.Get());
	}

	SceneGraph::Model *ModelViewer::GetModel() const
	{
		return m_widget->GetModel();
	}

	// ---- lifecycle

	void ModelViewer::Start()
	{
		// The order counts. The static shield set-up comes before the Shields object made below,
		// and the ship types are there before a model is loaded, because OnModelLoaded searches
		// them. m_started is set last, since LoadModel does its real work only once that is true.
		NavLights::Init(m_renderer);
		Shields::Init(m_renderer);
		ShipType::Init();
		UpdateModelList();
		UpdateDecalList();
		m_logConnection = Log::GetLog().listeners.connect(sigc::mem_fun(*this, &ModelViewer::OnLogMessage));
		m_widget->Activate();
		m_shields.Reset(new Shields());
		m_started = true;
	}

	void ModelViewer::End()
	{
		// Comes first, while the shields and the widget it uses are still active. The Shields
		// object then goes before the static shield data is released.
		ClearModel();
		BVHMaterial().Reset();
		m_shields.Reset();
		Shields::Uninit();
		NavLights::Uninit();
		m_logConnection.disconnect();
		m_widget->Deactivate();
		m_started = false;
	}

	void ModelViewer::Update(float deltaTime)
	{
		// Requests from the model list, from a reload and from before Start are served here, at
		// the top of the frame, so no window is halfway through drawing the old model when it goes
		// away. The name is copied and cleared first, so a load that fails is not tried again on
		// every frame.
		if (!m_requestedModelName.empty()) {
			const std::string name = m_requestedModelName;
			m_requestedModelName.clear();
			LoadModel(name);
		}
		HandleShortcuts();
		UpdateShieldHit();
		// Names of files below "models" may hold characters the fonts were baked without.
		if (m_ui)
			for (const std::string &name : m_modelNames) m_ui->ScanTextInAllFonts(name);
		DrawUI();
		m_widget->Update(deltaTime);
		// The flag is lowered only now because DrawUI leaves out the side windows while it is set.
		// The picture comes after the widget's update, so that it shows this frame.
		if (m_screenshotRequest) {
			m_screenshotRequest = false;
			TakeScreenshot();
		}
	}

	// ---- lists

	bool ModelViewer::ModelListEntry(const std::string &baseName, std::string &entry)
	{
		// More than 5 characters means there is room for the six of ".model", so the cut cannot go
		// below zero. "a.model" is listed as "a", while "a.sgm" keeps its extension and so stays
		// distinct from it.
		if (baseName.size() > 5 && EndsWithNoCase(baseName, ".model")) {
			entry = baseName.substr(0, baseName.size() - 6);
			return true;
		}
		if (baseName.size() >= 4 && EndsWithNoCase(baseName, ".sgm")) {
			entry = baseName;
			return true;
		}
		return false;
	}

	bool ModelViewer::DecalListEntry(const std::string &baseName, std::string &entry)
	{
		if (baseName.size() < 4 || !EndsWithNoCase(baseName, ".dds")) return false;
		entry = baseName.substr(0, baseName.size() - 4);
		return true;
	}

	void ModelViewer::UpdateModelList()
	{
		// Rebuilt from nothing, with the folders dropped from the names: files of the same name in
		// different folders give equal entries.
		m_modelNames.clear();
		for (FileSystem::FileEnumerator files(FileSystem::gameDataFiles, "models", FileSystem::FileEnumerator::Recurse);
			 !files.Finished(); files.Next()) {
			if (!files.Current().IsFile()) continue;
			std::string entry;
			if (ModelListEntry(BaseName(files.Current().GetPath()), entry)) m_modelNames.push_back(entry);
		}
	}

	void ModelViewer::UpdateDecalList()
	{
		m_decalNames.clear();
		// The index belongs to the list being replaced, so it goes back to the first entry.
		m_selectedDecal = 0;
		for (FileSystem::FileEnumerator files(FileSystem::gameDataFiles, "textures/decals", 0); !files.Finished(); files.Next()) {
			if (!files.Current().IsFile()) continue;
			std::string entry;
			if (DecalListEntry(BaseName(files.Current().GetPath()), entry)) m_decalNames.push_back(entry);
		}
	}

	// ---- loading

	void ModelViewer::LoadModel(const std::string &name)
	{
		if (!m_started) {
			// The shields and the ship definitions are set up by Start: load on the first frame.
			m_requestedModelName = name;
			return;
		}
		Log::Info("Loading model {}...", name);
		m_renderer->RemoveAllCachedTextures();
		// The old model goes even if the new one then fails to load, which leaves the viewer with
		// no model and an empty current name. Since m_currentModelName is emptied here, the
		// argument must not be a reference to it; Update passes a copy.
		ClearModel();
		if (m_widget->LoadModel(name)) {
			// Must be set before OnModelLoaded, which compares it with the names in the ship
			// definitions.
			m_currentModelName = name;
			OnModelLoaded();
		}
	}

	void ModelViewer::OnModelLoaded()
	{
		ResetThrusters();
		SceneGraph::Model *model = GetModel();
		SceneGraph::DumpVisitor dump(model);
		model->GetRoot()->Accept(dump);
		Log::Verbose("{}", dump.GetModelStatistics());

		// A model counts as a ship when some ship type names it as its model. If several types
		// share it, the first one found decides which shield model is loaded.
		const ShipType *shipType = nullptr;
		for (const auto &[id, type] : ShipType::types)
			if (type.modelName == m_currentModelName) {
				shipType = &type;
				break;
			}
		m_isShip = shipType != nullptr;

		// Only the presence of such a node matters: it makes the Ship menu show the thrust
		// sliders.
		SceneGraph::FindNodeVisitor thrusters(SceneGraph::FindNodeVisitor::Criteria::MATCH_NAME_STARTSWITH, "thruster_");
		model->GetRoot()->Accept(thrusters);
		m_hasThrusters = !thrusters.GetResults().empty();

		if (shipType && m_shields) {
			try {
				SceneGraph::Loader loader(m_renderer, false, true);
				m_shieldModel.reset(loader.LoadModel(shipType->shieldModelName));
				if (m_shieldModel) m_shields->ApplyModel(m_shieldModel.get());
			} catch (const SceneGraph::LoadingError &) {
				// The model is shown without its shields.
				m_shieldModel.reset();
			}
		}

		// A ship's shield model opened on its own draws nothing until the shields hand its shader a
		// strength: it becomes the shields' model itself, shown from the start.
		bool isShieldModel = false;
		if (!shipType && m_shields)
			for (const auto &[id, type] : ShipType::types)
				if (type.shieldModelName == m_currentModelName) {
					isShieldModel = true;
					break;
				}
		if (isShieldModel)
			m_shields->ApplyModel(model);

		m_decalsSupported = model->SupportsDecals();
		// Asked after both places that call ApplyModel, because the answer depends on the model
		// last given to the shields.
		m_hasShields = m_shields && m_shields->GetFirstShieldMesh();
		if (isShieldModel && m_hasShields)
			m_showShields = true;
	}

	// Drops the model and the state tied to it; used by LoadModel, End and the Escape key. The
	// shields are cleared first, while the model applied to them (m_shieldModel, or the viewed
	// model itself) still exists. The selected tag is reset because it points into the tree that
	// goes away.
	void ModelViewer::ClearModel()
	{
		if (m_shields) m_shields->ClearShields();
		m_shieldModel.reset();
		m_isShip = false;
		m_hasShields = false;
		m_hasThrusters = false;
		m_widget->ClearModel();
		m_currentModelName.clear();
		m_selectedTag = nullptr;
		m_selectedDecal = 0;
		// Released after the viewed model, whose gun nodes were built on this raw pointer.
		m_testGunModel.reset();
		m_gunsAttached = false;
		m_showShields = false;
		// Fly mode ends with the model, so that the mouse does not stay captured with nothing to
		// fly around.
		m_widget->flyMode = false;
		m_input->SetCapturingMouse(false);
	}

	// Only asks for the load, which the next Update carries out, because the button calls this in
	// the middle of drawing the windows. The scroll request brings the log to its end even if the
	// user had scrolled up.
	void ModelViewer::ReloadModel()
	{
		Log::Info("Reloading model {}", m_currentModelName);
		m_requestedModelName = m_currentModelName;
		m_logScrollRequest = true;
	}

	void ModelViewer::ResetThrusters()
	{
		for (int i = 0; i < 3; ++i)
			m_linearThrust[i] = m_angularThrust[i] = 0.0f;
	}

	// Stores the six values and passes them on to the model, if there is one. The menu also calls
	// this with the members themselves as arguments; each value is then copied onto itself, which
	// changes nothing.
	void ModelViewer::SetThrust(const float linear[3], const float angular[3])
	{
		for (int i = 0; i < 3; ++i) {
			m_linearThrust[i] = linear[i];
			m_angularThrust[i] = angular[i];
		}
		if (SceneGraph::Model *model = GetModel())
			model->SetThrust(vector3f(m_linearThrust[0], m_linearThrust[1], m_linearThrust[2]),
				vector3f(m_angularThrust[0], m_angularThrust[1], m_angularThrust[2]));
	}

	// ---- shortcuts

	bool ModelViewer::KeyPressed(int key) const
	{
		// Looked up with find, because the [] operator would insert an entry for each key asked
		// about. A key without an entry counts as not pressed.
		const auto it = m_input->keyState.find(key);
		return it != m_input->keyState.end() && it->second == Input::STATE_PRESSED;
	}

	void ModelViewer::HandleShortcuts()
	{
		// Escape works in two steps: with a model open it closes the model and reads the folders
		// again, so that new files show up; with none open it ends the mode.
		if (KeyPressed(SDLK_ESCAPE)) {
			if (GetModel()) {
				ClearModel();
				UpdateModelList();
				UpdateDecalList();
			} else {
				RequestEndLifecycle();
			}
		}
		if (KeyPressed(SDLK_SPACE)) ResetThrusters();
		if (KeyPressed(SDLK_TAB)) {
			// Taken before the flip: while the interface is visible, overlayHidden becomes true
			// and m_uiVisible false, so the overlay and the side windows go and come back
			// together.
			m_widget->overlayHidden = m_uiVisible;
			m_uiVisible = !m_uiVisible;
		}
		if (KeyPressed(SDLK_PRINTSCREEN)) m_screenshotRequest = true;
		if (KeyPressed(SDLK_F6)) SaveBinaryModel();
		if (KeyPressed(SDLK_F11) && (m_input->keyModifiers & KMOD_SHIFT)) m_renderer->ReloadShaders();
		if (KeyPressed(SDLK_i)) m_metricsWindow = !m_metricsWindow;
	}

	// ---- screenshot and compile

	void ModelViewer::TakeScreenshot()
	{
		char name[256];
		const std::time_t now = std::time(nullptr);
		std::tm local {};
		localtime_r(&now, &local);
		// Local time down to the second, so two pictures taken within one second get the same
		// name.
		std::strftime(name, sizeof(name), "modelviewer-%Y%m%d-%H%M%S.png", &local);
		Graphics::ScreendumpState sd;
		bool dumped = false;
		if (Graphics::RenderTarget *scene = m_widget->GetResolveTarget()) {
			// The window's own target holds nothing of this frame yet (the interface, and with it
			// the viewport's image, is drawn after the mode's update): read the scene the viewport
			// rendered this frame instead.
			Graphics::Renderer::StateTicket ticket(m_renderer);
			m_renderer->SetRenderTarget(scene);
			dumped = m_renderer->Screendump(sd);
		} else {
			dumped = m_renderer->Screendump(sd);
		}
		if (!dumped) {
			Log::Warning("Screenshot {} not saved: the renderer gave no picture\n", name);
			return;
		}
		// Logs "saved", or why not, itself.
		Graphics::WriteScreenshot(sd, name);
	}

	// Compiles the model as read from its file, so guns, decals or thrust set in the viewer do not
	// reach the output. True is returned only when Save has ended without an exception; the
	// failures caught here are logged and give false.
	bool ModelViewer::SaveBinaryModel()
	{
		if (!GetModel()) {
			Log::Warning("No current model to binarize");
			return false;
		}
		// The viewed model stays as it is: the compile works on a copy loaded afresh.
		std::unique_ptr<SceneGraph::Model> model;
		try {
			SceneGraph::Loader loader(m_renderer, false, true);
			model.reset(loader.LoadModel(m_currentModelName));
		} catch (const std::exception &) {
			Log::Warning("Could not load model");
			return false;
		}
		if (!model) {
			Log::Warning("Could not load model");
			return false;
		}
		// Handlers are tried in order, so the two file errors must stay above the std::exception
		// handler to keep their own messages.
		try {
			SceneGraph::BinaryConverter bc(m_renderer);
			bc.Save(m_currentModelName, model.get());
			Log::Info("Saved binary model file");
			return true;
		} catch (const SceneGraph::CouldNotOpenFileException &) {
			Log::Warning("Could not open file or directory for writing");
		} catch (const SceneGraph::CouldNotWriteToFileException &) {
			Log::Warning("Error while writing to file");
		} catch (const std::exception &e) {
			// A compiled model loaded without its definition cannot be written again.
			Log::Warning("Could not compile model {}: {}", m_currentModelName, e.what());
		}
		return false;
	}

	// ---- side windows

	void ModelViewer::DrawUI()
	{
		if (m_metricsWindow) ImGui::ShowMetricsWindow();

		Draw::BeginHostWindow("HostWindow", nullptr, ImGuiWindowFlags_NoSavedSettings);
		// s_layoutDone turns true only after a frame that drew the side windows. While they are
		// hidden the layout is set up anew each frame; once done it is kept for the rest of the
		// run, for later viewers too.
		if (!s_layoutDone) SetupDockLayout();
		Layout().Layout(ImGui::GetWindowPos(), ImGui::GetWindowSize());

		if (m_uiVisible && !m_screenshotRequest) {
			ImGui::PushFont(m_ui->GetFont(KxGui::Instance::DEFAULT_FONT, 13));

			ImGuiWindowFlags flags = PinNextWindow(SELECT_MODEL);
			// End is called whatever Begin returned, as ImGui requires; the result only says
			// whether the contents are worth drawing.
			if (ImGui::Begin(SELECT_MODEL, nullptr, flags)) DrawModelList();
			ImGui::End();

			if (GetModel()) {
				flags = PinNextWindow(HIERARCHY);
				if (ImGui::Begin(HIERARCHY, nullptr, flags)) DrawHierarchy();
				ImGui::End();
				flags = PinNextWindow(TAGS);
				if (ImGui::Begin(TAGS, nullptr, flags)) DrawTagList();
				ImGui::End();
			}

			flags = PinNextWindow(LOG);
			if (ImGui::Begin(LOG, nullptr, flags)) DrawLog();
			ImGui::End();

			if (!s_layoutDone) ImGui::SetWindowFocus(m_widget->GetWindowName());
			ImGui::PopFont();
			s_layoutDone = true;
		}
		ImGui::End();

		// The viewport is drawn after this by the widget; pin it to its tile.
		m_widget->extraWindowFlags = PinNextWindow(m_widget->GetWindowName());
	}

	void ModelViewer::SetupDockLayout()
	{
		ImGuiCompat::TiledLayout &layout = Layout();
		layout.Reset();
		// The right fifth goes to the side windows and the rest to the viewport, then the lower
		// 30% of that fifth goes to the log. A window of 1000 by 1000 gives about 800 by 1000 to
		// the viewport, 200 by 700 to the tools and 200 by 300 to the log. The three tool windows
		// share one tile.
		const auto [right, main] = layout.Split(0, ImGuiDir_Right, 0.2f);
		const auto [logNode, tools] = layout.Split(right, ImGuiDir_Down, 0.3f);
		layout.SetNodeFlags(main, ImGuiCompat::TiledLayout::Node_HideTitleBar);
		layout.DockWindow(SELECT_MODEL, tools);
		layout.DockWindow(TAGS, tools);
		layout.DockWindow(HIERARCHY, tools);
		layout.DockWindow(LOG, logNode);
		layout.DockWindow(m_widget->GetWindowName(), main);
		ImGui::SetWindowFocus(TAGS);
	}

	void ModelViewer::DrawModelList()
	{
		if (!m_currentModelName.empty()) {
			ImGui::PushFont(m_ui->GetFont(KxGui::Instance::DEFAULT_FONT, 14));
			ImGui::AlignTextToFramePadding();
			ImGui::Text("Model: %s", m_currentModelName.c_str());
			ImGui::PopFont();
			ImGui::SameLine();
			if (ImGui::Button("Reload Model")) ReloadModel();
		}
		if (ImGui::BeginChild("FileList")) {
			for (size_t i = 0; i < m_modelNames.size(); ++i) {
				// The index serves as the ImGui id, since two entries can have the same name. A
				// click only stores the name, so the list does not change while the loop runs over
				// it.
				ImGui::PushID(int(i));
				if (ImGui::Selectable(m_modelNames[i].c_str(), false)) m_requestedModelName = m_modelNames[i];
				ImGui::PopID();
			}
		}
		ImGui::EndChild();
	}

	void ModelViewer::DrawHierarchy()
	{
		SceneGraph::Model *model = GetModel();
		if (!model) return;
		NodeHierarchyVisitor visitor;
		model->GetRoot()->Accept(visitor);
	}

	void ModelViewer::DrawTagList()
	{
		SceneGraph::Model *model = GetModel();
		if (!model) return;
		for (unsigned int i = 0; i < model->GetNumTags(); ++i) {
			SceneGraph::MatrixTransform *tag = model->GetTagAt(i);
			ImGui::PushID(int(i));
			// The selection is a plain pointer into the model's tree, valid until ClearModel
			// resets it.
			if (ImGui::Selectable(tag->GetName().c_str(), tag == m_selectedTag)) m_selectedTag = tag;
			ImGui::PopID();
		}
	}

	std::vector<std::string> ModelViewer::GetLogLines() const
	{
		// The copy is made under the lock, so the caller can read it while other threads go on
		// logging.
		std::lock_guard<std::mutex> lock(m_logMutex);
		return m_logLines;
	}

	void ModelViewer::DrawLog()
	{
		if (ImGui::BeginChild("ScrollArea")) {
			{
				// OnLogMessage takes the same mutex, which is not recursive, so nothing inside
				// this block may log: the thread would wait for itself.
				std::lock_guard<std::mutex> lock(m_logMutex);
				for (const std::string &line : m_logLines)
					ImGui::Text("%s", line.c_str());
			}
			// Follows new lines only when the view is already at the bottom, so a user who has
			// scrolled up to read is left there; a reload forces it down once. The cursor stands
			// after the last line here, and 1.0 aligns that spot with the lower edge.
			if (m_logScrollRequest || ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) {
				ImGui::SetScrollHereY(1.0f);
				m_logScrollRequest = false;
			}
		}
		ImGui::EndChild();
	}

	void ModelViewer::OnLogMessage(DateTime, Log::Severity severity, std::string_view text)
	{
		// Severities with a higher value than Debug are dropped before the lock is taken. The
		// others are copied into strings, since the text behind the view may be gone after the
		// call.
		if (severity > Log::Severity::Debug) return;
		std::lock_guard<std::mutex> lock(m_logMutex);
		m_logLines.emplace_back(text);
	}

	// ---- ship and collision tools

	void ModelViewer::SetDrawBVH(bool triangles, bool edges, bool dynamic)
	{
		m_drawTriBVH = triangles;
		m_drawEdgeBVH = edges;
		m_drawDynBVH = dynamic;
	}

	void ModelViewer::OnRenderModel()
	{
		// Comes before the early return below, so that a ship without a collision mesh still shows
		// its shields. For a shield model opened on its own m_shieldModel is null, as it is the
		// viewed model already.
		if (m_shieldModel && m_hasShields)
			m_shieldModel->Render(m_widget->GetViewMatrix());

		SceneGraph::Model *model = GetModel();
		// Zeroed ahead of the return, so that the count of an earlier model does not linger.
		m_lastBVHBoxes = 0;
		if (!model || !model->HasCollisionMesh()) return;
		RefCountedPtr<Graphics::Material> &material = BVHMaterial();
		if (!material) {
			Graphics::RenderStateDesc rsd;
			rsd.blendMode = Graphics::BlendMode::SOLID;
			rsd.cullMode = Graphics::CullMode::BACK;
			rsd.primitiveType = Graphics::PrimitiveType::LINES;
			rsd.depthTest = true;
			// The lines are tested against the depth of the scene but do not write their own, so
			// solid parts hide the boxes behind them while the boxes do not hide one another.
			rsd.depthWrite = false;
			rsd.scissorTest = false;
			material.Reset(m_renderer->CreateMaterial("vtxColor", Graphics::MaterialDescriptor(), rsd,
				Graphics::VertexFormatDesc::FromAttribSet(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR)));
		}
		Graphics::VertexList lines(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR, 256);
		const CollMesh &mesh = *model->GetCollisionMesh();
		if (const CollisionMeshTree *tree = mesh.GetGeomTree()) {
			if (m_drawTriBVH && tree->GetTriTree()) DrawBVHTree(lines, *tree->GetTriTree(), 1);
			if (m_drawEdgeBVH && tree->GetEdgeTree()) DrawBVHTree(lines, *tree->GetEdgeTree(), 0);
		}
		if (m_drawDynBVH) {
			// Each dynamic mesh with a triangle tree takes the next colour, starting at 1; one
			// without a tree uses up none.
			uint32_t color = 1;
			for (const auto &dyn : mesh.GetDynGeomTrees())
				if (dyn->GetTriTree()) DrawBVHTree(lines, *dyn->GetTriTree(), color++);
		}
		// A box is 12 edges, each a separate line of 2 vertices, which makes 24: 72 vertices count
		// as 3 boxes.
		m_lastBVHBoxes = size_t(lines.GetNumVerts()) / 24;
		if (lines.IsEmpty()) return;
		m_renderer->SetTransform(m_widget->GetViewMatrix());
		m_renderer->DrawBuffer(&lines, material.Get());
	}

	void ModelViewer::DrawSelectedTagLabel()
	{
		if (!m_selectedTag) return;
		// The point below is already multiplied by the view matrix, so the renderer must not hold
		// a second view transform when it is projected.
		m_renderer->SetTransform(matrix4x4f::Identity());
		const vector3f p = m_widget->GetViewMatrix() * m_selectedTag->CalcGlobalTransform().GetTranslate();
		const vector3f screen = Graphics::ProjectToScreen(m_renderer, p);
		const ImVec2 corner = ImGui::GetCursorScreenPos();
		const float height = ImGui::GetWindowHeight();
		// The projected y counts upwards from the bottom, ImGui's downwards from the top: with a
		// height of 600, a y of 100 lands 500 below the corner. The 8 pixels set the text beside
		// the tag's point.
		ImGui::GetWindowDrawList()->AddText(ImVec2(corner.x + screen.x + 8.0f, corner.y + height - screen.y),
			IM_COL32(255, 255, 255, 255), m_selectedTag->GetName().c_str());
	}

	void ModelViewer::DrawCollisionMenu()
	{
		SceneGraph::Model *model = GetModel();
		if (!model) return;
		// The mesh is dereferenced only after HasCollisionMesh has said yes. EndPopup stays inside
		// the branch because ImGui allows it only for a popup that was begun. A missing tree shows
		// as 0.
		if (model->HasCollisionMesh() && Draw::BeginPopupButton("Collision")) {
			const CollMesh &mesh = *model->GetCollisionMesh();
			const CollisionMeshTree *tree = mesh.GetGeomTree();
			const BinnedAreaBVHTree *tri = tree ? tree->GetTriTree() : nullptr;
			const BinnedAreaBVHTree *edge = tree ? tree->GetEdgeTree() : nullptr;
			ImGuiCompat::SeparatorText("Triangle Collision BVH");
			ImGui::Spacing();
			// The text after ## is not displayed but goes into the id, which keeps this box apart
			// from the edge tree's, whose caption is the same.
			ImGui::Checkbox("Draw BVH Tree##Tri", &m_drawTriBVH);
			ImGui::AlignTextToFramePadding();
			ImGui::Text("Tri Tree:  SAH: %f | Num Nodes: %zu", tri ? tri->CalculateSAH() : 0.0, tri ? tri->GetNumNodes() : size_t(0));
			ImGui::Spacing();
			ImGuiCompat::SeparatorText("Edge Collision BVH");
			ImGui::Spacing();
			ImGui::Checkbox("Draw BVH Tree##Edge", &m_drawEdgeBVH);
			ImGui::AlignTextToFramePadding();
			ImGui::Text("Edge Tree:  SAH: %f | Num Nodes: %zu", edge ? edge->CalculateSAH() : 0.0, edge ? edge->GetNumNodes() : size_t(0));
			ImGui::Spacing();
			ImGuiCompat::SeparatorText("Dynamic Collision BVH");
			ImGui::Spacing();
			ImGui::Checkbox("Draw BVH Trees##DynTri", &m_drawDynBVH);
			ImGui::AlignTextToFramePadding();
			ImGui::Text("Dynamic Collision Meshes: %zu", mesh.GetDynGeomTrees().size());
			ImGui::EndPopup();
		}
		ImGui::SameLine();
		DrawShipMenu();
	}

	void ModelViewer::DrawShipMenu()
	{
		if (!(m_isShip || m_hasShields || m_hasThrusters || m_decalsSupported)) return;
		// Both ways out from here end with SameLine, so that what is drawn next stays on the
		// menu's row.
		if (!Draw::BeginPopupButton("Ship")) {
			ImGui::SameLine();
			return;
		}
		if (m_decalsSupported) {
			ImGuiCompat::SeparatorText("Decals");
			ImGui::Spacing();
			// The decal list can be empty, so the index is checked before use.
			const char *preview = m_selectedDecal < m_decalNames.size() ? m_decalNames[m_selectedDecal].c_str() : "";
			if (ImGui::BeginCombo("Decals", preview)) {
				for (uint32_t i = 0; i < m_decalNames.size(); ++i) {
					if (ImGui::Selectable(m_decalNames[i].c_str(), i == m_selectedDecal) && i != m_selectedDecal) {
						m_selectedDecal = i;
						m_widget->SetDecal(m_decalNames[i]);
					}
				}
				ImGui::EndCombo();
			}
			ImGui::Spacing();
		}
		if (m_hasShields) {
			ImGuiCompat::SeparatorText("Shields");
			ImGui::Spacing();
			ImGui::Checkbox("Show Shields", &m_showShields);
			if (ImGui::Button("Test Shield Hit")) TestShieldHit();
			ImGui::Spacing();
		}
		if (m_hasThrusters) {
			bool changed = false;
			ImGui::TextUnformatted("Linear Thrust");
			ImGui::Spacing();
			changed |= ImGui::SliderFloat("X", &m_linearThrust[0], -1.0f, 1.0f, "%.3f");
			changed |= ImGui::SliderFloat("Y", &m_linearThrust[1], -1.0f, 1.0f, "%.3f");
			changed |= ImGui::SliderFloat("Z", &m_linearThrust[2], -1.0f, 1.0f, "%.3f");
			ImGui::Spacing();
			ImGui::TextUnformatted("Angular Thrust");
			ImGui::Spacing();
			changed |= ImGui::SliderFloat("Pitch", &m_angularThrust[0], -1.0f, 1.0f, "%.3f");
			changed |= ImGui::SliderFloat("Yaw", &m_angularThrust[1], -1.0f, 1.0f, "%.3f");
			changed |= ImGui::SliderFloat("Roll", &m_angularThrust[2], -1.0f, 1.0f, "%.3f");
			ImGui::Spacing();
			// The reset wins over a slider moved in the same frame. Without either, the model is
			// not given new values.
			if (ImGui::Button("Reset Thrusters", ImVec2(-1.0f, 0.0f))) {
				const float zero[3] = { 0.0f, 0.0f, 0.0f };
				SetThrust(zero, zero);
			} else if (changed) {
				SetThrust(m_linearThrust, m_angularThrust);
			}
			ImGui::Spacing();
		}
		if (m_isShip) {
			ImGuiCompat::SeparatorText("Weapons");
			ImGui::Spacing();
			if (ImGui::Button("Attach Test Guns")) ToggleTestGuns();
		}
		ImGui::EndPopup();
		ImGui::SameLine();
	}

	// A flash moves the phase from -1.48 past 0.34 in steps of 0.05 per Update, so it takes 37
	// frames whatever their length. The level falls from 1 to 0 on the way: -1.48 gives 1, -0.57
	// gives 0.5 and 0.34 gives 0. With the shields switched on in the menu the level stays at 1,
	// and the flash leaves it alone.
	void ModelViewer::UpdateShieldHit()
	{
		if (m_shieldHitRunning) m_shieldHitPhase += 0.05f;
		if (m_shieldHitPhase > 0.34f) {
			m_shieldHitPhase = -1.48f;
			m_shieldHitRunning = false;
		}
		if (GetModel() && m_shields) {
			m_shields->SetEnabled(m_showShields || m_shieldHitRunning);
			const float level = m_showShields ? 1.0f : (m_shieldHitPhase + 1.48f) / -1.82f + 1.0f;
			m_shields->Update(level, 1.0f);
		}
	}

	// Marks a hit at a randomly picked vertex of the first shield mesh and starts the flash from
	// the beginning, even if one is running. Without a mesh or readable vertex data only the flash
	// runs.
	void ModelViewer::TestShieldHit()
	{
		SceneGraph::StaticGeometry *mesh = m_shields && GetModel() ? m_shields->GetFirstShieldMesh() : nullptr;
		if (mesh && mesh->GetNumMeshes() > 0) {
			Graphics::VertexBuffer *vb = mesh->GetMeshAt(0).vertexBuffer.Get();
			const uint32_t count = vb ? vb->GetSize() : 0;
			// A shield mesh without vertices leaves nothing to hit: only the flash runs then.
			if (count > 0) {
				// Seeded with whole seconds of application time, so clicks within the same second
				// pick the same vertex.
				Random rand(uint32_t(m_app->GetTotalTime()));
				const uint32_t index = rand.Int32() % count;
				// Positions come first in every vertex format.
				const uint8_t *data = vb->Map<uint8_t>(Graphics::BufferMapMode::READ);
				if (data) {
					float p[3];
					// Index times stride is the byte offset: vertex 10 with a stride of 32 starts
					// at byte 320. The floats are copied out before Unmap, after which the mapped
					// pointer must not be read, and memcpy asks nothing of its alignment.
					std::memcpy(p, data + size_t(index) * vb->GetStride(), sizeof(p));
					vb->Unmap();
					m_shields->AddHit(vector3d(p[0], p[1], p[2]));
				}
			}
		}
		m_shieldHitPhase = -1.48f;
		m_shieldHitRunning = true;
	}

	// A failure leaves m_testGunModel null, which is how ToggleTestGuns learns of it; the next
	// click tries again.
	void ModelViewer::LoadTestGun()
	{
		try {
			SceneGraph::Loader loader(m_renderer, false, true);
			m_testGunModel.reset(loader.LoadModel("test_gun"));
		} catch (const SceneGraph::LoadingError &) {
			Log::Warning("Could not load test_gun model");
			m_testGunModel.reset();
		}
	}

	void ModelViewer::ToggleTestGuns()
	{
		SceneGraph::Model *model = GetModel();
		if (!model) return;
		// Loaded on first use and kept until ClearModel, so the nodes added below share one gun
		// model.
		if (!m_testGunModel) {
			LoadTestGun();
			if (!m_testGunModel) {
				Log::Info("test_gun.model not available");
				return;
			}
		}
		m_gunsAttached = !m_gunsAttached;
		SceneGraph::Model::TagContainer tags;
		model->FindTagsByStartOfName("tag_gun_", tags);
		model->FindTagsByStartOfName("tag_gunmount_", tags);
		if (tags.empty()) {
			Log::Info("Missing tags \"tag_gun_XXX\" in model");
			return;
		}
		for (SceneGraph::MatrixTransform *tag : tags) {
			if (m_gunsAttached)
				tag->AddChild(new SceneGraph::ModelNode(m_testGunModel.get()));
			else
				tag->RemoveChildAt(0);
		}
	}

} // namespace Editor
