#pragma once
// Controllers that a view owns and forwards its activation, update and drawing to. The world view
// holds the controller of the player's ship cameras through PlayerViewController, which the ship
// library fills in; the world view asks it only what is declared here.

#include "core/Json.h"

class Camera;

class ViewController {
public:
	virtual ~ViewController() = default;
	virtual void Activated() {}
	virtual void Deactivated() {}
	virtual void Update() {}
	virtual void Draw(Camera *camera) {}
};

class PlayerViewController : public ViewController {
public:
	// Builds the cameras; called once, right after construction.
	virtual void Init() = 0;
	// An exterior camera (not the cockpit) is in use: the player's own ship is on screen.
	virtual bool IsExteriorView() const = 0;
	// The internal camera's mode (0 front, 1 rear, 2 left, ...) while the internal camera is in
	// use; -1 for any other camera.
	virtual int GetInternalCameraMode() const = 0;
	// The "world_view" object of a saved game: the camera type and its cameras' state.
	virtual void SaveToJson(Json &obj) = 0;
	// May throw SavedGameCorruptException.
	virtual void LoadFromJson(const Json &obj) = 0;
};
