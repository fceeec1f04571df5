#pragma once
// The star-system editor's "Viewport" window: the edited system drawn by the system map into the
// window's off-screen target, a strip of time controls over it, and a clickable label per body
// (one per group of bodies that lie close together on the screen).

#include "core/RefCounted.h"
#include "editor/ViewportWindow.h"

#include <imgui_internal.h>
#include "galaxy/StarSystem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class Random;
class SystemMapViewport;

namespace Background {
	class Container;
}

namespace Editor {

	class EditorApp;

	class SystemEditorViewport : public ViewportWindow {
	public:
		// Marker the viewport adds to the map after each update; never labelled.
		static constexpr int32_t kMarkerType = 8;

		// What the viewport needs of the editor that owns it.
		struct Callbacks {
			// The editor's selected body (null for none), marked on the map every frame.
			std::function<SystemBody *()> selectedBody;
			// A body picked by its label becomes the editor's selection.
			std::function<void(SystemBody *)> selectBody;
			// Draws the body's context menu for the label just drawn (when it is open).
			std::function<void(SystemBody *)> drawBodyContextMenu;
		};

		// rng seeds the stars of the background behind the map.
		SystemEditorViewport(EditorApp *app, Random &rng, Callbacks callbacks);
		~SystemEditorViewport() override;

		// Shows another system (or none), with the map clock back at the epoch.
		void SetSystem(RefCountedPtr<StarSystem> system);
		// The map's selected object becomes the body.
		void SelectBody(SystemBody *body);
		// The map's view centres on the body.
		void CenterOnBody(SystemBody *body);

		// The map time as the strip shows it: "hh:mm:ss d Mon yyyy", counted from the epoch.
		static std::string FormatDate(double seconds);
		// "Current time": the seconds since the end of 1999, counted from the epoch of 3200.
		static double CurrentMapTime(int64_t unixSeconds);

		SystemMapViewport *GetMap() const { return m_map.get(); }
		// Where the clock buttons were drawn in the last frame (screen coordinates), in strip order.
		const ImRect &GetTimeControlRect(size_t i) const { return m_controlRects[i]; }
		// The bodies labelled in the last overlay, in drawing order.
		const std::vector<const SystemBody *> &GetLabelledBodies() const { return m_labelled; }
		// The boxes of the labels' words drawn in the last overlay (screen coordinates); no two
		// overlap, nor does one cover a body's icon.
		const std::vector<ImRect> &GetLabelRects() const { return m_labelRects; }

		const char *GetWindowName() override { return "Viewport"; }
		bool OnCloseRequested() override { return false; }
		void OnDraw() override;

	protected:
		void OnUpdate(float deltaTime) override;
		void OnRender(Graphics::Renderer *r) override;
		void OnHandleInput(bool clicked, bool released, ImVec2 mousePos) override;

	private:
		void DrawTimeControls();
		// Returns whether the label was pressed (left click-release or double click).
		// textLeft: the text goes left of the icon instead of right; text may be null (icon only).
		bool DrawLabel(ImGuiID id, const ImVec2 &pos, ImU32 color, const char *icon, const char *text, bool textLeft,
			bool *hovered);
		// Where a label's icon and text would lie.
		ImRect LabelBox(const ImVec2 &pos, const char *text, bool textLeft) const;

		EditorApp *m_app;
		Callbacks m_callbacks;
		std::unique_ptr<SystemMapViewport> m_map;
		std::unique_ptr<Background::Container> m_background;
		std::vector<const SystemBody *> m_labelled;
		std::vector<ImRect> m_labelRects;
		ImRect m_controlRects[8];
	};

} // namespace Editor
