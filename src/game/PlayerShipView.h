#pragma once
// The world view's cameras for the player's ship: the ship library's ship view, given the world
// view's camera context and the game's player. The world view asks its controller through
// PlayerViewController; the ship view asks the game through its Host. This class is both.

#include "ship/ShipViewController.h"
#include "views/ViewController.h"

#include <memory>

class IniConfig;
class WorldView;

namespace Input {
	class Manager;
}

class PlayerShipView : public PlayerViewController, public ShipViewController::Host {
public:
	// The config is read by Init (camera smoothing, head tracking); it outlives the view.
	PlayerShipView(WorldView *view, Input::Manager *input, const IniConfig &config);
	~PlayerShipView() override;

	// The world view's maker hook: a ship view when the game has a player and an input manager,
	// else null (the world view then shows no player cameras).
	static std::unique_ptr<PlayerViewController> Make(WorldView *view);

	void Init() override;
	bool IsExteriorView() const override;
	int GetInternalCameraMode() const override;
	void SaveToJson(Json &obj) override;
	void LoadFromJson(const Json &obj) override;

	void Activated() override;
	void Deactivated() override;
	void Update() override;
	void Draw(Camera *camera) override;

	ShipViewController &GetShipView() { return *m_shipView; }

	// ShipViewController::Host
	RefCountedPtr<CameraPlacement> GetCameraContext() override;
	ModelBody *GetPlayerShip() override;
	bool IsPlayerParked() const override;
	void SetPlayerInvertMouse(bool invert) override;
	void OnCockpitActivated() override;
	ShipCockpit *GetPlayerCockpit() override;
	Graphics::Renderer *GetRenderer() override;

	// The current ship camera's place and viewing direction (-z of its orientation), relative to
	// the ship; false without a camera. The player's target picking looks along it.
	bool GetCameraPlacement(vector3d *position, vector3d *direction) const;

private:
	WorldView *m_view;
	const IniConfig &m_config;
	std::unique_ptr<ShipViewController> m_shipView;
};
