#pragma once
// Looping background sounds that suit where the player's ship is: a station hum while docked,
// weather or nature while landed, a drone chosen by the nearest star or gas giant while flying,
// and wind ("airflow") that grows with speed and air density inside a planet's atmosphere.
//
// Free functions over process-wide events (main thread only). The game calls Init when a game
// starts, Update once per frame while the player lives and sound is on, and Uninit when the game
// ends. Sound stands below the world, so the game describes the player's situation through
// AmbientSounds::Situation; frames are its own opaque ids.

#include "core/fixed.h"
#include "core/vector3.h"

#include <sigc++/signal.h>

#include <cstdint>
#include <optional>

namespace AmbientSounds {

	// The flight states the ambient sounds tell apart; every other state counts as flying.
	enum class FlightState {
		Flying,
		Docked,
		Landed,
	};

	// What the ambient sounds read of a system body.
	struct BodyInfo {
		int32_t type = 0; // the galaxy's body type number (brown dwarf 1 ... star O 9, gas giant 37)
		uint32_t seed = 0;
		fixed mass; // solar or earth masses, as the body stores it
		fixed life;
		fixed atmosDensity;
	};

	// The body types that select a drone.
	constexpr int32_t kBrownDwarf = 1;
	constexpr int32_t kWhiteDwarf = 2;
	constexpr int32_t kStarM = 3;
	constexpr int32_t kStarK = 4;
	constexpr int32_t kStarG = 5;
	constexpr int32_t kStarF = 6;
	constexpr int32_t kStarA = 7;
	constexpr int32_t kStarB = 8;
	constexpr int32_t kStarO = 9;
	constexpr int32_t kGasGiant = 37;

	using FrameId = uint32_t;
	constexpr FrameId kNoFrame = 0xffffffffu;

	// The player's situation, filled in by the game.
	class Situation {
	public:
		virtual ~Situation() = default;

		virtual FlightState GetFlightState() const = 0;
		// The ship view shows any camera but the internal (cockpit) one.
		virtual bool IsExteriorView() const = 0;
		// Emitted after the ship view's camera has changed; null when there is none.
		virtual sigc::signal<void> *GetCameraChangedSignal() = 0;
		virtual bool IsHyperspace() const = 0;
		// The seed of the current star system; nothing without one.
		virtual std::optional<uint32_t> GetSystemSeed() const = 0;
		// The system body of the station the player is docked with; nothing without one.
		virtual std::optional<BodyInfo> GetDockedStationBody() const = 0;

		// The player's frame (kNoFrame without one), its position in it and its velocity.
		virtual FrameId GetPlayerFrame() const = 0;
		virtual vector3d GetPlayerPosition() const = 0;
		virtual vector3d GetPlayerVelocity() const = 0;

		virtual FrameId GetParentFrame(FrameId frame) const = 0; // kNoFrame at the root
		virtual bool IsRotatingFrame(FrameId frame) const = 0;
		virtual std::optional<BodyInfo> GetFrameSystemBody(FrameId frame) const = 0;
		// The body the frame belongs to is a planet.
		virtual bool IsFrameBodyPlanet(FrameId frame) const = 0;
		// Air density around the frame's planet at a distance from its centre (0 outside).
		virtual double GetAtmosphericDensity(FrameId frame, double distance) const = 0;
	};

	// Starts following situation (not owned) and connects to its camera-change signal.
	void Init(Situation *situation);
	// Disconnects and forgets the situation; the loops keep playing (the game's end stops them).
	void Uninit();
	// Chooses, starts, fades and stops the loops. Without a situation it does nothing.
	void Update();

} // namespace AmbientSounds
