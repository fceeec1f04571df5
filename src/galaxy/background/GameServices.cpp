#include "galaxy/background/GameServices.h"

namespace Background {

	GameServices &GameServices::Get()
	{
		static GameServices services;
		return services;
	}

} // namespace Background
