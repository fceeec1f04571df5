#pragma once
// What the planet spheres take from the program around them, filled in by the program that owns
// them (the game application at start-up, tests) before the first sphere is made. The planet
// detail level comes from DetailSettings. Main thread only.

class IniConfig;
class JobQueue;

struct SphereServices {
	JobQueue *jobQueue = nullptr; // the background queue the patch jobs run on
	JobQueue *syncJobQueue = nullptr; // the main-thread queue of the gas giants' shader job
	const IniConfig *config = nullptr; // "SortGeoPatches", "RealisticScattering"; none reads both as 0

	static SphereServices &Get();
};
