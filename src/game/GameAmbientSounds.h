#pragma once
// The player's situation as the ambient sounds read it: the game's player ship and its frames,
// the world the game runs, and the world view's cameras (exterior view and camera changes).

#include "sound/AmbientSounds.h"

class Body;
class Frame;
class WorldView;

class GameAmbientSounds : public AmbientSounds::Situation {
public:
	// The world view may be null (no cameras: the cockpit is assumed). Player and world come
	// from the installed game context on every call.
	explicit GameAmbientSounds(WorldView *worldView);

	AmbientSounds::FlightState GetFlightState() const override;
	bool IsExteriorView() const override;
	sigc::signal<void> *GetCameraChangedSignal() override;
	bool IsHyperspace() const override;
	std::optional<uint32_t> GetSystemSeed() const override;
	std::optional<AmbientSounds::BodyInfo> GetDockedStationBody() const override;

	AmbientSounds::FrameId GetPlayerFrame() const override;
	vector3d GetPlayerPosition() const override;
	vector3d GetPlayerVelocity() const override;

	AmbientSounds::FrameId GetParentFrame(AmbientSounds::FrameId frame) const override;
	bool IsRotatingFrame(AmbientSounds::FrameId frame) const override;
	std::optional<AmbientSounds::BodyInfo> GetFrameSystemBody(AmbientSounds::FrameId frame) const override;
	bool IsFrameBodyPlanet(AmbientSounds::FrameId frame) const override;
	double GetAtmosphericDensity(AmbientSounds::FrameId frame, double distance) const override;

private:
	WorldView *m_worldView;
};
