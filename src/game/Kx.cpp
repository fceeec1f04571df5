#include "game/Kx.h"

#include "core/DetailSettings.h"
#include "core/Random.h"
#include "sound/MusicPlayer.h"
#include "terrain/GeoPatch.h"

GameConfig *Kx::config = nullptr;
Player *Kx::player = nullptr;
Game *Kx::game = nullptr;
MusicPlayer Kx::musicPlayer;
Graphics::Renderer *Kx::renderer = nullptr;
DetailSettings &Kx::detail = DetailSettings::Process();
int &Kx::statNumPatches = patchDrawCount;
int &Kx::statSceneTris = patchTriangleCount;

Random &Kx::GetRandom()
{
	return Random::Process();
}
