#include "terrain/SphereServices.h"

namespace {
	// At namespace scope: its seams are listed from the start, before anyone asks for them.
	SphereServices s_services;
} // namespace

SphereServices &SphereServices::Get()
{
	return s_services;
}

void SphereServices::Clear()
{
	jobQueue.Clear();
	syncJobQueue.Clear();
	config.Clear();
}
