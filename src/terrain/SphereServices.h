#pragma once
// What the planet spheres take from the program around them, filled by the game's start-up
// (Kx::InstallServices) before the first sphere is made. The planet detail level comes from
// DetailSettings. Main thread only.

#include "core/Seam.h"

class IniConfig;
class JobQueue;

struct SphereServices {
	// The background queue the patch jobs run on.
	SeamObject<JobQueue> jobQueue { "SphereServices.jobQueue", Seams::Game };
	// The main-thread queue of the gas giants' shader job.
	SeamObject<JobQueue> syncJobQueue { "SphereServices.syncJobQueue", Seams::Game };
	// "SortGeoPatches", "RealisticScattering"; without it both read as 0.
	SeamObject<const IniConfig> config { "SphereServices.config", Seams::Game };

	void Clear();

	static SphereServices &Get();
};
