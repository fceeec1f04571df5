#include "galaxy/background/GameServices.h"

namespace Background {

	namespace {
		// At namespace scope, so that the seams are listed from the start of the process.
		GameServices s_services;
	} // namespace

	GameServices &GameServices::Get()
	{
		return s_services;
	}

} // namespace Background
