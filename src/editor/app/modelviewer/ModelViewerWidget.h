#pragma once
// The model viewer's viewport: owns the viewed model and renders it every frame over a gradient
// background with a light preset, its debug drawing, navigation lights, animations, a grid with
// axes and an optional scale reference model; over the image a toolbar of popups (model options,
// animation and pattern, pattern colours, grid and lights) and an animation bar. The camera
// circles the model (perspective or orthographic) or flies freely with the mouse captured.
// Main thread only.

#include "core/Color.h"
#include "core/RefCounted.h"
#include "core/matrix3x3.h"
#include "core/matrix4x4.h"
#include "core/vector3.h"
#include "editor/ViewportWindow.h"
#include "input/InputFrame.h"

#include <sigc++/signal.h>

#include <memory>
#include <string>
#include <vector>

class NavLights;

namespace Graphics {
	class Material;
	class MeshObject;
	class Renderer;
	class Texture;
	namespace Drawables {
		class Grid3D;
	}
} // namespace Graphics

namespace Input {
	class Manager;
}

namespace SceneGraph {
	class Animation;
	class Model;
} // namespace SceneGraph

namespace Editor {

	class EditorApp;

	class ModelViewerWidget : public ViewportWindow {
	public:
		// The camera's key bindings (page "ModelViewer", group "View").
		class Inputs : public Input::InputFrame {
		public:
			explicit Inputs(Input::Manager *manager) :
				Input::InputFrame(manager, false, "") {}
			void RegisterBindings() override;

			InputBindings::Axis *moveForward = nullptr;
			InputBindings::Axis *moveLeft = nullptr;
			InputBindings::Axis *moveUp = nullptr;
			InputBindings::Axis *zoomAxis = nullptr;
			InputBindings::Axis *rotateViewLeft = nullptr;
			InputBindings::Axis *rotateViewUp = nullptr;
			InputBindings::Action *viewTop = nullptr;
			InputBindings::Action *viewLeft = nullptr;
			InputBindings::Action *viewFront = nullptr;
		};

		enum ViewPreset {
			VIEW_FRONT = 0,
			VIEW_BACK = 1,
			VIEW_LEFT = 2,
			VIEW_RIGHT = 3,
			VIEW_TOP = 4,
			VIEW_BOTTOM = 5,
		};

		enum LightPreset {
			LIGHT_FRONT = 0,
			LIGHT_TWO_POINT = 1,
			LIGHT_BACK = 2,
		};
		static const std::vector<std::string> &GetLightPresetNames();

		explicit ModelViewerWidget(EditorApp *app);
		~ModelViewerWidget();

		void Activate() override;
		void Deactivate() override;
		const char *GetWindowName() override { return "Model Viewer"; }
		void OnDraw() override;
		bool OnCloseRequested() override { return true; }

		// Loads a definition, or a compiled model for a name ending in ".sgm"; false (with the
		// reason logged) when no model could be loaded.
		bool LoadModel(const std::string &name);
		void ClearModel();
		SceneGraph::Model *GetModel() const { return m_model.get(); }

		void SetDecal(const std::string &name);
		void SetRandomColors();

		// Camera.
		void ResetCamera();
		void UpdateCamera(float deltaTime);
		void ToggleFlyMode();
		void SetupCamera();
		void SetViewPreset(int preset);

		// The smallest power of ten not below 1.1 x radius: the extent of the grid.
		static float GridSize(float radius);
		// progress + step wrapped into [0, 1) by dropping the integer part.
		static double WrapProgress(double progress, double step);

		sigc::signal<void> onRenderModel;
		sigc::signal<void> onRenderOverlay;
		sigc::signal<void> onDrawMenus;
		sigc::signal<void> onDrawControls;

		// State the model viewer and the tests read and write.
		const matrix4x4f &GetViewMatrix() const { return m_viewMatrix; }
		bool overlayHidden = false;
		// Added to the viewport window's own flags (the side-window layout pins the window).
		ImGuiWindowFlags extraWindowFlags = 0;
		bool flyMode = false;
		bool orthographic = false;
		bool showGrid = true;
		bool verticalGrids = false;
		float gridSpacing = 10.0f;
		bool showBoundingBox = false;
		bool showCollisionMesh = false;
		bool showTags = false;
		bool showDocking = false;
		bool showGeometryBounds = false;
		bool wireframe = false;
		bool showScaleModel = false;
		int lightPreset = LIGHT_FRONT;
		std::vector<Color> colors;

		float baseDistance = 100.0f;
		float modelRadius = 100.0f;
		float landingHeight = 0.0f;
		float zoom = 0.0f;
		float pitch = 30.0f; // degrees
		float yaw = 45.0f; // degrees
		vector3f flyPosition = vector3f(0.0f, 0.0f, 10.0f);
		matrix3x3f flyOrientation = matrix3x3f::Identity();

		const std::vector<SceneGraph::Animation *> &GetAnimations() const { return m_animations; }
		SceneGraph::Animation *GetCurrentAnimation() const { return m_currentAnimation; }
		SceneGraph::Model *GetScaleModel() const { return m_scaleModel.get(); }
		const std::vector<std::string> &GetPatternNames() const { return m_patternNames; }
		Inputs &GetInputs() { return m_inputs; }

	protected:
		void OnUpdate(float deltaTime) override;
		void OnRender(Graphics::Renderer *r) override;
		void OnHandleInput(bool clicked, bool released, ImVec2 mousePos) override;
		ImGuiWindowFlags GetWindowFlags() override { return ViewportWindow::GetWindowFlags() | extraWindowFlags; }

	private:
		void OnModelChanged();
		void LoadScaleModel();
		void DrawBackground();
		void SetupLights();
		void DrawGrid(float radius);
		void DrawMenus();
		void DrawViewControls();
		void DrawAnimationBar();
		void OnViewAction(int preset, int ctrlPreset);
		// How much farther than the base distance the orbit camera stands so that the model's
		// sphere fits the image of w by h pixels between the overlay's bars (at least 1).
		float FitFactor(float w, float h) const;
		bool KeyPressed(int key) const;
		bool KeyDown(int key) const;

		Inputs m_inputs;
		Input::Manager *m_input;
		Graphics::Renderer *m_renderer;
		std::unique_ptr<SceneGraph::Model> m_model;
		std::unique_ptr<NavLights> m_navLights;
		RefCountedPtr<Graphics::MeshObject> m_backgroundMesh;
		RefCountedPtr<Graphics::Material> m_vtxColorMaterial;
		std::unique_ptr<Graphics::Drawables::Grid3D> m_grid;
		std::unique_ptr<SceneGraph::Model> m_scaleModel;
		std::vector<SceneGraph::Animation *> m_animations;
		SceneGraph::Animation *m_currentAnimation = nullptr;
		bool m_patternsSupported = false;
		std::vector<std::string> m_patternNames;
		uint32_t m_selectedPattern = 0;
		RefCountedPtr<Graphics::Texture> m_decalTexture;
		matrix4x4f m_viewMatrix = matrix4x4f::Identity();
		float m_fitFactor = 1.0f; // of the last perspective frame
	};

} // namespace Editor
