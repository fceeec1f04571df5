/*
 * Gathers the per-class set-up and clean-up calls of the body kinds into three entry points, so
 * that callers need not know the single classes; it keeps no state of its own.
 */
#include "game/GameBodies.h"

#include "ship/HyperspaceCloud.h"
#include "ship/Missile.h"
#include "ship/Player.h"
#include "ship/Ship.h"
#include "station/CityOnPlanet.h"
#include "world/CargoBody.h"
#include "world/Planet.h"
#include "world/Projectile.h"
#include "world/Star.h"

void GameBodies::RegisterLoaders()
{
	Star::RegisterLoader();
	Planet::RegisterLoader();
	CargoBody::RegisterLoader();
	Ship::RegisterLoader();
	Player::RegisterLoader();
	Missile::RegisterLoader();
	HyperspaceCloud::RegisterLoader();
	Projectile::RegisterLoader();
}

void GameBodies::FreeGraphics()
{
	Projectile::FreeMaterials();
	HyperspaceCloud::FreeGraphics();
}

void GameBodies::PrepareSystem(const SystemPath &path)
{
	CityOnPlanet::SetCityModelPatterns(path);
}
