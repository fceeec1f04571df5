#include "game/Kx.h"

#include "core/Random.h"
#include "sound/MusicPlayer.h"

GameConfig *Kx::config = nullptr;
Input::Manager *Kx::input = nullptr;
Player *Kx::player = nullptr;
Game *Kx::game = nullptr;
MusicPlayer Kx::musicPlayer;

Random &Kx::GetRandom()
{
	return Random::Process();
}
