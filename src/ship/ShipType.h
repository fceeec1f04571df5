#pragma once
// Ship definitions: one JSON file per kind of ship, static ship (a wreck, a prop) or missile
// under the data folder "ships", read once at start-up into a process-wide registry keyed by the
// file's base name. Ships, missiles, propulsion, the model viewer and scripts read the records;
// nothing changes them after ShipType::Init. Main thread only.

#include "core/Color.h"

namespace SceneGraph {
	class Model;
}

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// enum-table: ShipTypeTag
enum class ShipTypeTag : int32_t {
	NONE = 0,
	SHIP = 1,
	STATIC_SHIP = 2,
	MISSILE = 3,
};

// Index of every six-element thrust table: the six linear thrust directions.
// enum-table: ShipTypeThruster prefix=THRUSTER_
enum ShipTypeThruster : int32_t {
	THRUSTER_REVERSE = 0,
	THRUSTER_FORWARD = 1,
	THRUSTER_UP = 2,
	THRUSTER_DOWN = 3,
	THRUSTER_LEFT = 4,
	THRUSTER_RIGHT = 5,
};
inline constexpr int kThrusterMax = 6; // number of directions

// A definition that cannot be read; the reason has been logged (with the file) before it is
// thrown, so it carries no text of its own.
class ShipTypeLoadError {};

// Masses in tonnes, thrusts in newtons, accelerations in m/s^2, velocities in m/s.
struct ShipType {
	using Tag = ShipTypeTag;

	ShipType() = default;
	// Reads one definition file (with its ".patch" overlays) from the game data; throws
	// ShipTypeLoadError after logging why it cannot.
	ShipType(const std::string &id, const std::string &path);

	ShipTypeTag tag = ShipTypeTag::NONE;
	std::string id;
	std::string name;
	std::string i18n_key;
	std::string shipClass;
	std::string manufacturer;
	std::string modelName;
	std::string cockpitName; // empty: the player's default cockpit
	std::string shieldModelName;
	std::array<float, kThrusterMax> linearThrust {};
	float angularThrust = 0.0f; // half the file's value
	std::array<float, kThrusterMax> linAccelerationCap {};
	std::map<std::string, bool> roles;
	Color globalThrusterColor = Color(0, 0, 0, 255);
	bool isGlobalThrusterColorDefined = false;
	std::array<Color, kThrusterMax> directionThrusterColor {};
	std::array<bool, kThrusterMax> isDirectionThrusterColorDefined {};
	std::array<double, 4> thrusterUpgrades { 1.0, 1.1, 1.2, 1.3 }; // multiplier per upgrade level
	double atmosphericPressureLimit = 0.0;
	float equipCapacity = 0.0f;
	int32_t cargo = 0;
	int32_t hullMass = 0;
	float effectiveExhaustVelocity = 0.0f;
	int32_t fuelTankMass = 0;
	double topCrossSec = 0.0, sideCrossSec = 0.0, frontCrossSec = 0.0;
	double topDragCoeff = 0.0, sideDragCoeff = 0.0, frontDragCoeff = 0.0;
	double liftCoeff = 0.0;
	double aeroStability = 0.0;
	double basePrice = 0.0; // 0: the player cannot buy it
	int32_t hyperdriveClass = 0;
	int32_t minCrew = 0, maxCrew = 0;
	std::string path;

	// Percentage of a full tank that one second of full forward thrust uses.
	float GetFuelUseRate() const;

	// Fills the registry from "ships" once per process; a definition that cannot be read, or no
	// ship the player can buy, ends the program with a fatal error.
	static void Init();
	// The reading behind Init: empties the registry and reads every definition again. False, with
	// the reason logged naming the file, when one cannot be read; the registry then holds what was
	// read before it. Records handed out earlier are gone once this runs.
	static bool Load();

	// Drops each definition whose model cannot stand for it, logged naming its file and key: a
	// "model" that finds no model (the ship would show the placeholder, which has no thrusters),
	// or thruster colours on a model without thrusters (colouring them would throw whenever such
	// a ship is made). findModel gives null for an unknown name. The game runs this once its
	// model cache exists; returns the ids dropped.
	static std::vector<std::string> DropDefinitionsWithBrokenModels(const std::function<const SceneGraph::Model *(const std::string &)> &findModel);

	static std::map<std::string, ShipType> types; // the first record read under an id stays
	static std::vector<std::string> playerShips; // ids in reading order, only those with a price
	static std::vector<std::string> staticShips;
	static std::vector<std::string> missileShips;
};
