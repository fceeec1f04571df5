#pragma once
// An editor window that shows a 3-D scene: each visible frame it sizes an off-screen target to
// the window's content area, lets the subclass render into it, shows the result as an image
// filling the area, turns mouse interaction over the image into OnHandleInput calls, and lets
// the subclass draw widgets over the image (OnDraw).

#include "editor/EditorWindow.h"
#include "graphics/RenderTarget.h"

#include <memory>
#include <type_traits>

class GuiApplication;

namespace Graphics {
	class Renderer;
}

namespace Editor {

	class ViewportWindow : public EditorWindow {
	public:
		// The toolkit sits below the editor application and sees it only as the GuiApplication
		// it is; modes pass their application once and this splits it.
		template <typename App, typename = std::enable_if_t<std::is_base_of_v<GuiApplication, App>>>
		explicit ViewportWindow(App *app) :
			ViewportWindow(app, static_cast<GuiApplication *>(app))
		{
		}
		ViewportWindow(EditorApp *app, GuiApplication *gui);
		// Releases the resolve target, then the scene target.
		virtual ~ViewportWindow();

		void Activate() override {}
		void Deactivate() override {}
		void Update(float deltaTime) override;

		bool IsHeld() const { return m_held; }
		bool IsHovered() const { return m_hovered; }
		int GetViewportWidth() const { return m_size[0]; }
		int GetViewportHeight() const { return m_size[1]; }
		Graphics::RenderTarget *GetSceneTarget() const { return m_sceneTarget.get(); }
		Graphics::RenderTarget *GetResolveTarget() const { return m_resolveTarget.get(); }

	protected:
		virtual void OnUpdate(float deltaTime) = 0;
		// Renders the scene into the bound scene target (cleared to black, viewport set).
		virtual void OnRender(Graphics::Renderer *r) = 0;
		// Mouse interaction over the image; the position is in pixels from its top-left corner.
		virtual void OnHandleInput(bool clicked, bool released, ImVec2 mousePos) = 0;
		virtual ImGuiWindowFlags GetWindowFlags();

		GuiApplication *GetGuiApp() const { return m_gui; }
		Graphics::Renderer *GetRenderer() const;

	private:
		// Recreates both targets when the content area's size changed (and only then).
		void CreateRenderTarget();

		GuiApplication *m_gui;
		std::unique_ptr<Graphics::RenderTarget> m_sceneTarget;
		std::unique_ptr<Graphics::RenderTarget> m_resolveTarget;
		int m_position[2] = { 0, 0 };
		int m_size[2] = { 0, 0 };
		bool m_held = false;
		bool m_hovered = false;
	};

} // namespace Editor
