#pragma once
// A UI widget that shows one 3-D model turning inside an ImGui window. The model is drawn into a
// multisampled off-screen target, resolved into a plain one whose colour texture is shown as an
// ImGui image. Dragging with the left button over the image turns the model, the wheel zooms,
// and when left alone it spins about its vertical axis.
//
// Scripts make spinners through the Lua class "KxGui.Modules.ModelSpinner" (calling the class);
// the renderer, the anti-aliasing samples, the frame time and the models come from
// KxGui::GetScriptServices(). Main thread only.

#include "core/RefCounted.h"
#include "core/matrix4x4.h"
#include "core/vector2.h"
#include "graphics/Light.h"

#include <memory>
#include <string>

namespace Graphics {
	class RenderTarget;
	class Renderer;
} // namespace Graphics
namespace SceneGraph {
	class Model;
	class ModelSkin;
} // namespace SceneGraph

namespace KxGui {

	class ModelSpinner : public RefCounted {
	public:
		static constexpr float kMinZoom = 0.5f;
		static constexpr float kMaxZoom = 1.0f;

		ModelSpinner();
		~ModelSpinner() override;

		// A changed size (NaN counts as changed) rebuilds the targets before the next Render.
		void SetSize(float width, float height);
		void SetSizeVector(vector2d size) { SetSize(float(size.x), float(size.y)); }
		// Shows an instance of model (null: none), with the skin (may be null) and pattern index.
		void SetModel(SceneGraph::Model *model, const SceneGraph::ModelSkin *skin, unsigned int pattern);
		// Draws the model into the targets on renderer.
		void Render(Graphics::Renderer *renderer, float frameTime);
		// Shows the image as an ImGui item and handles the mouse over it.
		void DrawImage();
		// The pixel position of a model tag inside the image; (0, 0) without model or tag.
		vector2d GetTagPos(const std::string &tagName) const;

		matrix4x4f MakeModelMatrix() const;
		vector2d GetSize() const { return vector2d(m_size[0], m_size[1]); }
		bool IsSpinning() const { return m_spinning; }
		void SetSpinning(bool spinning) { m_spinning = spinning; }
		float GetZoom() const { return m_zoom; }
		float GetTargetZoom() const { return m_targetZoom; }
		float GetPitch() const { return m_pitch; }
		float GetYaw() const { return m_yaw; }
		bool NeedsNewTargets() const { return m_needsNewTargets; }
		Graphics::RenderTarget *GetResolveTarget() const { return m_resolveTarget.get(); }
		SceneGraph::Model *GetModel() const { return m_model.get(); }

		static void RegisterLuaClass();

	private:
		void CreateRenderTargets(Graphics::Renderer *renderer);

		std::unique_ptr<Graphics::RenderTarget> m_renderTarget; // multisampled
		std::unique_ptr<Graphics::RenderTarget> m_resolveTarget;
		std::unique_ptr<SceneGraph::Model> m_model;
		Graphics::Light m_light;
		float m_size[2] = { 0.0f, 0.0f };
		bool m_needsNewTargets = false;
		bool m_spinning = true;
		float m_holdOff = 0.0f;
		float m_pitch = -0.2617994f;
		float m_yaw = 2.0943952f;
		float m_zoom = 1.0f;
		float m_targetZoom = 1.0f;
	};

} // namespace KxGui
