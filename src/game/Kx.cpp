#include "game/Kx.h"

#include "core/Random.h"

GameConfig *Kx::config = nullptr;
Player *Kx::player = nullptr;
Game *Kx::game = nullptr;

Random &Kx::GetRandom()
{
	return Random::Process();
}
