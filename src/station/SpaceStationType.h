#pragma once
// Kinds of space station, one JSON file each in the data folder "stations": the model, whether
// the station stands on a surface or orbits, its spin and parking geometry, and the docking
// geometry built from the model's tags (entrances grouped into ports, pads as bays with a target
// transform per docking stage, approach waypoints in front of each entrance). The registry is
// filled once at start-up by SpaceStation::Init and read by stations and the docking code.
// Main thread only.

#include "core/matrix4x4.h"
#include "core/vector3.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class Random;

namespace SceneGraph {
	class Model;
}

// The stages a bay's record goes through; scripts see the same numbers in the enum table
// "DockStage".
enum class DockStage : int32_t {
	NONE = 0,
	MANUAL = 1,
	DOCK_STAGES_BEGIN = 2,
	CLEARANCE_GRANTED = 3,
	DOCK_ANIMATION_NONE = 4,
	DOCK_ANIMATION_1 = 5,
	DOCK_ANIMATION_2 = 6,
	DOCK_ANIMATION_3 = 7,
	DOCK_ANIMATION_MAX = 8,
	TOUCHDOWN = 9,
	LEVELING = 10,
	REPOSITION = 11,
	JUST_DOCK = 12,
	DOCK_STAGES_END = 13,
	DOCKED = 14,
	UNDOCK_STAGES_BEGIN = 15,
	UNDOCK_BEGIN = 16,
	UNDOCK_ANIMATION_NONE = 17,
	UNDOCK_ANIMATION_1 = 18,
	UNDOCK_ANIMATION_2 = 19,
	UNDOCK_ANIMATION_3 = 20,
	UNDOCK_ANIMATION_MAX = 21,
	UNDOCK_END = 22,
	LEAVE = 23,
	UNDOCK_STAGES_END = 24,
	APPROACH1 = 25,
	APPROACH2 = 26,
};

// A station definition that cannot be used; the message names the file (or the folder
// "stations" when a kind of station is missing altogether).
class StationTypeLoadError : public std::runtime_error {
public:
	explicit StationTypeLoadError(const std::string &what) :
		std::runtime_error(what) {}
};

class SpaceStationType {
public:
	enum class DockMethod : int32_t {
		SURFACE = 0,
		ORBITAL = 1,
	};

	// An entrance and the bays reached through it.
	struct Port {
		int32_t portId = -1;
		int32_t minShipSize = 5000; // the smallest ship size of its pads
		int32_t maxShipSize = -1; // the largest
		bool inUse = false; // a ship passes the entrance; kept per station
		std::vector<std::pair<int32_t, std::string>> bayIDs; // (bay index, pad name)
		std::string name;
		std::map<DockStage, matrix4x4f> approach; // APPROACH1 and APPROACH2
	};

	// A waypoint for flight code, the axes of unit length.
	struct PositionOrient {
		vector3d pos;
		vector3d xaxis;
		vector3d yaxis;
		vector3d zaxis;
	};

	using StageTransforms = std::map<DockStage, matrix4x4f>;

	// Reads "<path>" as the type id; throws StationTypeLoadError (after logging) when the file
	// is missing, not an object, names an unknown kind or model, or holds a malformed tag.
	SpaceStationType(const std::string &id, const std::string &path);

	static const SpaceStationType *FindByName(const std::string &id);
	// One 32-bit draw picks from the surface or the orbital list; null when that list is empty.
	static const SpaceStationType *RandomStationType(Random &random, bool surface);

	// The first port listing the bay, or null.
	const Port *FindPortByBay(int bayIndex) const;
	// The bay's transform for the stage; std::out_of_range when the bay or the stage is missing.
	const matrix4x4f &GetStageTransform(int bayIndex, DockStage stage) const;
	// The same, or null when the bay or the stage is missing.
	const matrix4x4f *FindStageTransform(int bayIndex, DockStage stage) const;
	// The port's APPROACH1 or APPROACH2 waypoint of the bay; false (out untouched) without one.
	bool GetApproachWaypoint(int bayIndex, DockStage stage, PositionOrient &out) const;
	// 0: the ship flies itself; 1: it is held in its pad pose; else the stage whose transform
	// the ship is moved towards.
	static int32_t DockStageMotion(int32_t stage);

	bool IsSurface() const { return dockMethod == DockMethod::SURFACE; }

	std::string id;
	SceneGraph::Model *model = nullptr; // the cached model, not owned
	std::string modelName;
	float angVel = 0.0f;
	DockMethod dockMethod = DockMethod::SURFACE;
	uint32_t numDockingPorts = 0;
	int32_t lastDockStage = int32_t(DockStage::DOCK_ANIMATION_NONE);
	int32_t lastUndockStage = int32_t(DockStage::UNDOCK_ANIMATION_NONE);
	float parkDistance = 0.0f;
	float parkGapSize = 0.0f;
	std::map<uint32_t, StageTransforms> bays; // pad number (from 1) to its stage transforms
	std::vector<Port> ports;
	float padOffset = 150.0f;
	bool customOnly = false;

	// The registry: every type by id, and the types a random pick chooses from, in reading order.
	static std::map<std::string, SpaceStationType> types;
	static std::vector<const SpaceStationType *> surfaceTypes;
	static std::vector<const SpaceStationType *> orbitalTypes;

private:
	void BuildDockingPorts(const std::string &path);
};
