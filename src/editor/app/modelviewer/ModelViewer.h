#pragma once
// The model viewer mode: lists the game's models, loads the chosen one into its viewport and
// surrounds it with side windows (model list, node hierarchy, tags, log of this run). It reloads
// and unloads models, writes screenshots, compiles the current model into the user folder's
// "binarymodels", and carries the ship and collision tools (BVH boxes, decals, shields, thrust,
// test guns, the label of the selected tag). Escape unloads the model; Escape without a model
// ends the mode, and with it the editor's main loop. Main thread only.

#include "app/Application.h"
#include "core/DateTime.h"
#include "core/Log.h"
#include "core/RefCounted.h"
#include "editor/app/StartOptions.h"

#include <sigc++/connection.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class BinnedAreaBVHTree;
class Shields;

namespace Graphics {
	class Renderer;
	class VertexList;
} // namespace Graphics

namespace Input {
	class Manager;
}

namespace KxGui {
	class Instance;
}

namespace SceneGraph {
	class Model;
	class MatrixTransform;
} // namespace SceneGraph

namespace Editor {

	class EditorApp;
	class ModelViewerWidget;

	// Appends the boxes of every node of the tree, depth first, first children first, in the
	// colour of colorIndex (modulo 8).
	void DrawBVHTree(Graphics::VertexList &lines, const BinnedAreaBVHTree &tree, uint32_t colorIndex);

	class ModelViewer : public Application::Lifecycle {
	public:
		explicit ModelViewer(EditorApp *app);
		~ModelViewer() override;

		// The mode of "editor -mv [-mv=<model>]" and of the welcome screen's button: the viewer,
		// on the options' model when one is named.
		static RefCountedPtr<Application::Lifecycle> Create(EditorApp *app, const StartOptions &options);

		// Loads now when started; before Start the name is kept and loaded by the first Update.
		void LoadModel(const std::string &name);
		void ClearModel();
		void ReloadModel();
		void UpdateModelList();
		void UpdateDecalList();
		void TakeScreenshot();
		// Compiles the current model into "binarymodels" of the user folder; false (with the
		// reason logged) when nothing was written.
		bool SaveBinaryModel();
		void ResetThrusters();

		// The model-list entry of a file below "models" ("" when the file is not a model).
		static bool ModelListEntry(const std::string &baseName, std::string &entry);
		// The decal name of a file below "textures/decals" (false when it is not a decal).
		static bool DecalListEntry(const std::string &baseName, std::string &entry);

		// State read by the windows and the tests.
		ModelViewerWidget *GetWidget() const { return m_widget.get(); }
		const std::vector<std::string> &GetModelNames() const { return m_modelNames; }
		const std::vector<std::string> &GetDecalNames() const { return m_decalNames; }
		std::vector<std::string> GetLogLines() const;
		const std::string &GetCurrentModelName() const { return m_currentModelName; }
		const std::string &GetRequestedModelName() const { return m_requestedModelName; }
		void RequestModel(const std::string &name) { m_requestedModelName = name; }
		SceneGraph::Model *GetModel() const;
		SceneGraph::MatrixTransform *GetSelectedTag() const { return m_selectedTag; }
		void SelectTag(SceneGraph::MatrixTransform *tag) { m_selectedTag = tag; }
		bool IsUIVisible() const { return m_uiVisible; }
		bool IsShip() const { return m_isShip; }
		bool HasThrusters() const { return m_hasThrusters; }
		bool DecalsSupported() const { return m_decalsSupported; }
		bool GunsAttached() const { return m_gunsAttached; }
		bool HasShields() const { return m_hasShields; }
		bool GetShowShields() const { return m_showShields; }
		void SetShowShields(bool show) { m_showShields = show; }
		Shields *GetShields() const { return m_shields.Get(); }
		float GetShieldHitPhase() const { return m_shieldHitPhase; }
		bool IsShieldHitRunning() const { return m_shieldHitRunning; }
		// The linear (x, y, z) and angular (pitch, yaw, roll) thrust of the sliders.
		const float *GetLinearThrust() const { return m_linearThrust; }
		const float *GetAngularThrust() const { return m_angularThrust; }
		void SetThrust(const float linear[3], const float angular[3]);

		// Ship tools.
		void TestShieldHit();
		void ToggleTestGuns();
		void SetDrawBVH(bool triangles, bool edges, bool dynamic);
		// Boxes drawn by the last render of the BVH trees.
		size_t GetLastBVHBoxCount() const { return m_lastBVHBoxes; }

	protected:
		void Start() override;
		void Update(float deltaTime) override;
		void End() override;

	private:
		void OnModelLoaded();
		void HandleShortcuts();
		bool KeyPressed(int key) const;

		// Side windows.
		void DrawUI();
		void SetupDockLayout();
		void DrawModelList();
		void DrawHierarchy();
		void DrawTagList();
		void DrawLog();
		void OnLogMessage(DateTime time, Log::Severity severity, std::string_view text);

		// Ship and collision tools.
		void OnRenderModel();
		void DrawSelectedTagLabel();
		void DrawCollisionMenu();
		void DrawShipMenu();
		void UpdateShieldHit();
		void LoadTestGun();

		EditorApp *m_app;
		Input::Manager *m_input;
		KxGui::Instance *m_ui;
		Graphics::Renderer *m_renderer;

		// Messages may come from worker threads too (the log calls its listeners on the logging
		// thread), so the lines are guarded.
		mutable std::mutex m_logMutex;
		std::vector<std::string> m_logLines;
		bool m_logScrollRequest = false;
		float m_linearThrust[3] = { 0.0f, 0.0f, 0.0f };
		float m_angularThrust[3] = { 0.0f, 0.0f, 0.0f };
		std::unique_ptr<ModelViewerWidget> m_widget;
		std::vector<std::string> m_modelNames;
		std::string m_currentModelName;
		std::string m_requestedModelName;
		SceneGraph::MatrixTransform *m_selectedTag = nullptr;
		bool m_decalsSupported = false;
		std::vector<std::string> m_decalNames;
		uint32_t m_selectedDecal = 0;
		bool m_isShip = false;
		bool m_hasShields = false;
		bool m_hasThrusters = false;
		RefCountedPtr<Shields> m_shields;
		std::unique_ptr<SceneGraph::Model> m_testGunModel;
		std::unique_ptr<SceneGraph::Model> m_shieldModel;
		bool m_screenshotRequest = false;
		bool m_shieldHitRunning = false;
		float m_shieldHitPhase = -1.48f;
		bool m_gunsAttached = false;
		bool m_showShields = false;
		bool m_uiVisible = true;
		bool m_metricsWindow = false;
		bool m_drawTriBVH = false;
		bool m_drawEdgeBVH = false;
		bool m_drawDynBVH = false;

		bool m_started = false;
		size_t m_lastBVHBoxes = 0;
		sigc::connection m_logConnection;
	};

} // namespace Editor
