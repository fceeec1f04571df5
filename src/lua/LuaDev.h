#pragma once
// The developer module "Dev": galaxy statistics over a cube of sectors (Dev.GalaxyStats) and
// moving the active ship camera (Dev.SetCameraOffset). The galaxy and the views live in layers
// above this one; the game's start-up fills the seams below, which answer while a game runs.

#include "core/vector3.h"

#include "core/Seam.h"

#include <functional>
#include <string>
#include <vector>

class LuaDev {
public:
	// One star-system record of a sector.
	struct SystemRecord {
		std::string name;
		bool explored = false;
		int index = 0; // within its sector, for the galaxy's own lookups
	};
	// A body of a generated system with at least one surface starport among its children.
	struct StarportBody {
		std::string name;
		double mass = 0.0; // Earth masses
		double radius = 1.0; // Earth radii
		int sectorX = 0, sectorY = 0, sectorZ = 0;
	};

	// The running game's galaxy; sectors and systems are generated when not cached.
	class Galaxy {
	public:
		virtual ~Galaxy() = default;
		virtual void GetSystems(int sx, int sy, int sz, std::vector<SystemRecord> &out) = 0;
		// Total population of the generated system, in billions.
		virtual double GetPopulation(int sx, int sy, int sz, const SystemRecord &system) = 0;
		virtual void GetStarportBodies(int sx, int sy, int sz, const SystemRecord &system, std::vector<StarportBody> &out) = 0;
	};

	// Filled by the game's start-up.
	struct Hooks {
		Seam<Galaxy *()> galaxy { "LuaDev.galaxy", Seams::Game }; // null: no game runs
		Seam<bool(const vector3d &)> setCameraOffset { "LuaDev.setCameraOffset", Seams::Game }; // false: no game or no world view

		void Clear();
	};
	static Hooks &GetHooks();

	// The widest cube GalaxyStats walks: radius 0 to this (every sector of the cube may have to be
	// generated, so the work grows with the cube of the radius).
	static constexpr int kMaxRadius = 16;

	// The module "Dev" in "CoreImports" (main state).
	static void Register();
	// The report of Dev.GalaxyStats for the listed processors.
	static std::string GalaxyStats(Galaxy &galaxy, int x, int y, int z, int radius, const std::string &processors);
};
