#pragma once
// A close-up inspector for the player's navigation target: the target alone, lit by one fixed
// light, with a set of axes; the right mouse button turns it and "=" / "-" zoom (Shift for fine
// steps). For a planet or star it offers an editor of the values its terrain is generated from;
// applying an edit regenerates the terrain at once. The edits change the running game's system
// body in memory only.

#include "core/RefCounted.h"
#include "core/fixed.h"
#include "core/matrix4x4.h"
#include "views/View.h"

#include <sigc++/connection.h>

#include <cstdint>
#include <functional>
#include <memory>

class Body;
class CameraContext;
class SystemBody;
class ViewCamera;

namespace Input {
	class Manager;
}

class ObjectViewerView : public View {
public:
	// The values being edited: mass and radius in Earth units, the rest as the system body
	// stores them (volatileGas is its atmosphere density).
	struct Values {
		int32_t seed = 0;
		double mass = 0.0, radius = 0.0, life = 0.0, volatileGas = 0.0, volatileIces = 0.0, volatileLiquid = 0.0,
			   metallicity = 0.0, volcanicity = 0.0;
	};

	static constexpr float kMinViewingDist = 10.0f;
	static constexpr float kMaxViewingDist = 1e12f;

	// renderer and input may be null (headless, no keys).
	ObjectViewerView(Graphics::Renderer *renderer, Input::Manager *input, float fovVertical);
	~ObjectViewerView() override;

	// Where the target comes from: the game context's player's navigation target (a Player's)
	// until replaced; an empty source gives no target.
	void SetNavTargetSource(std::function<Body *()> source) { m_navTarget = std::move(source); }
	static Body *PlayerNavTarget();

	void Update() override;
	void Draw3D() override;
	// The info and controls windows while there is a target, then the scripts' handler.
	void DrawUI() override;

	void RefreshSystemBodyValues();
	void ApplySystemBodyValues();

	// A value as the editor stores it: 16 fraction bits, truncated towards zero, worked out in
	// 64 bits and clamped to what a fixed holds (NaN gives 0), so a large mass is kept instead of
	// overflowing a 32-bit numerator.
	static fixed ToFixed16(double value);

	Values &GetValues() { return m_values; }
	float GetViewingDist() const { return m_viewingDist; }
	void SetViewingDist(float d) { m_viewingDist = d; }
	const Body *GetLastTarget() const { return m_lastTarget; }
	SystemBody *GetSystemBody() const { return m_systemBody; }
	bool IsSystemBodyValid() const { return m_systemBodyValid; }
	const matrix4x4d &GetCamRot() const { return m_camRot; }
	CameraContext *GetCameraContext() const;
	ViewCamera *GetCamera() const { return m_camera.get(); }

	static constexpr const char *kInfoWindow = "ObjectViewerView#Info";
	static constexpr const char *kControlsWindow = "ObjectViewerView#Controls";

protected:
	void OnActivate() override;

private:
	void DrawInfoWindow();
	void DrawControlsWindow();
	bool KeyDown(int key) const;

	Input::Manager *m_input;
	std::function<Body *()> m_navTarget;
	Body *m_lastTarget = nullptr;
	// The view keeps its target while another view is shown: a target deleted meanwhile is
	// forgotten at once (a body made later at its address is another target).
	sigc::connection m_lastTargetDeleted;
	SystemBody *m_systemBody = nullptr;
	bool m_systemBodyValid = false;
	Values m_values;
	float m_viewingDist = 1000.0f;
	matrix4x4d m_camRot = matrix4x4d::Identity();
	RefCountedPtr<CameraContext> m_cameraContext;
	std::unique_ptr<ViewCamera> m_camera;
};
