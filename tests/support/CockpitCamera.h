#pragma once
// A stand-in for the player's ship cameras: the cockpit on the ship's origin, looking down its −z
// axis, in the camera mode the test sets; it counts its activations and updates.

#include "views/ViewCamera.h"
#include "views/ViewController.h"
#include "views/WorldView.h"
#include "world/Body.h"

#include <nlohmann/json.hpp>

namespace TestSupport {

	class CockpitCamera : public PlayerViewController {
	public:
		CockpitCamera(WorldView *view, const Body *ship) :
			m_view(view), m_ship(ship) {}
		void Init() override {}
		bool IsExteriorView() const override { return false; }
		int GetInternalCameraMode() const override { return mode; }
		void SaveToJson(Json &obj) override { obj["cam_type"] = 0; }
		void LoadFromJson(const Json &) override {}
		void Activated() override { ++activations; }
		void Update() override
		{
			++updates;
			CameraContext *c = m_view->GetCameraContext();
			c->SetCameraFrame(m_ship->GetFrame());
			c->SetCameraPosition(m_ship->GetInterpPosition());
			c->SetCameraOrient(m_ship->GetInterpOrient());
		}
		int mode = 0;
		int updates = 0, activations = 0;

	private:
		WorldView *m_view;
		const Body *m_ship;
	};

} // namespace TestSupport
