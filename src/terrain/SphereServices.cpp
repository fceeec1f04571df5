#include "terrain/SphereServices.h"

SphereServices &SphereServices::Get()
{
	static SphereServices services;
	return services;
}
