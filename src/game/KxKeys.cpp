// The application's Ctrl shortcuts: they work in every lifecycle, and those that need a running
// game do nothing without one.

#include "game/KxApp.h"

#include "core/FormatString.h"
#include "core/Log.h"
#include "filesystem/Paths.h"
#include "game/Game.h"
#include "game/GameLog.h"
#include "game/GameSave.h"
#include "game/GameViews.h"
#include "game/SaveGameManager.h"
#include "graphics/Renderer.h"
#include "graphics/ScreendumpState.h"
#include "graphics/Screenshot.h"
#include "input/InputManager.h"
#include "lang/Lang.h"
#include "lua/LuaSerializer.h"
#include "ship/Player.h"
#include "views/View.h"
#include "world/Body.h"
#include "world/Sfx.h"

#include <SDL_keycode.h>

#include <exception>
#include <string>

namespace {

	// One fixed name means one quick-save slot; QuickSave uses it both for the save itself and for
	// the path in its messages.
	constexpr const char *kQuickSaveName = "_quicksave";

	// Looks Ctrl up in the input manager's own key table, where a key counts as down while its
	// entry is marked pressed or held. Without an input manager the answer is false, which turns
	// all the shortcuts off.
	bool CtrlDown()
	{
		if (!Kx::input)
			return false;
		for (SDL_Keycode ctrl : { SDLK_LCTRL, SDLK_RCTRL }) {
			// A lookup with find adds no entry for a Ctrl key that the table does not hold yet.
			auto it = Kx::input->keyState.find(ctrl);
			if (it != Kx::input->keyState.end() &&
				(it->second & (Input::STATE_PRESSED | Input::STATE_HELD)) != 0)
				return true;
		}
		return false;
	}

	// The outcome of a quick save, as the comms log tells it.
	std::string QuickSave(Game &game)
	{
		// Refused before any save is attempted; the matching handler below covers the same refusal
		// when GameSave itself raises it.
		if (game.GetState() == Game::State::Hyperspace)
			return Lang::CANT_SAVE_IN_HYPERSPACE;
		// The full path serves only the messages: GameSave::Save is given the bare name.
		const std::string path = FileSystem::JoinPath(SaveGameManager::GetSaveFolder(), kQuickSaveName);
		// Handlers are tried in order, so the one for std::exception has to stay last or it would
		// take the failures that have a message of their own.
		try {
			GameSave::Save(kQuickSaveName, game);
			return std::string(Lang::GAME_SAVED_TO) + path;
		} catch (const CannotSaveInHyperspace &) {
			return Lang::CANT_SAVE_IN_HYPERSPACE;
		} catch (const CannotSaveDeadPlayer &) {
			return Lang::CANT_SAVE_DEAD_PLAYER;
		} catch (const CannotSaveCurrentGameState &) {
			return Lang::GAME_SAVE_CANNOT_WRITE; // another save is being written
		} catch (const CouldNotOpenFileException &) {
			const FormatArgT<std::string> arg("path", path);
			const FormatArg *args[] = { &arg };
			return FormatString(Lang::COULD_NOT_OPEN_FILENAME, 1, args);
		} catch (const CouldNotWriteToFileException &) {
			return Lang::GAME_SAVE_CANNOT_WRITE;
		} catch (const std::exception &e) {
			// A script value that cannot be saved, or anything else: the old save stays.
			Log::Warning("Quick save failed: {}\n", e.what());
			return Lang::GAME_SAVE_CANNOT_WRITE;
		}
	}

	// Leaving the viewer needs no target, but entering it does: without a navigation target the
	// shortcut does nothing.
	void ToggleObjectViewer(Game &game)
	{
		View *viewer = game.GetObjectViewerView();
		if (!viewer || !game.GetViews())
			return;
		if (Kx::currentView == viewer) {
			Kx::SetView(game.GetViews()->Get(GameViews::Index::World));
			return;
		}
		if (Kx::player && Kx::player->GetNavTarget())
			Kx::SetView(viewer);
	}

} // namespace

std::string Kx::App::ScreenshotName(std::time_t when)
{
	std::tm local {};
	localtime_r(&when, &local);
	char name[256];
	// strftime returns 0 when the text does not fit and leaves the buffer's contents undefined,
	// hence the fixed name. Normally a time of 07:08:09 ends the name in "-070809.png".
	if (std::strftime(name, sizeof(name), "screenshot-%Y%m%d-%H%M%S.png", &local) == 0)
		return "screenshot.png";
	return name;
}

bool Kx::App::TakeScreenshot()
{
	const std::string name = ScreenshotName(std::time(nullptr));
	try {
		Graphics::ScreendumpState sd;
		if (!Kx::renderer || !Kx::renderer->Screendump(sd)) {
			Log::Warning("Screenshot {} not saved: the renderer gave no picture\n", name);
			return false;
		}
		// Logs "saved" or why not itself.
		return Graphics::WriteScreenshot(sd, name.c_str());
	} catch (const std::exception &e) {
		Log::Warning("Screenshot {} not saved: {}\n", name, e.what());
		return false;
	}
}

void Kx::App::HandleKeyPress(const SDL_Keysym *key)
{
	if (!key || !CtrlDown())
		return;
	// A key handler runs inside the input manager's event dispatch: nothing may leave it.
	try {
		switch (key->sym) {
		case SDLK_i:
			Kx::showDebugInfo = !Kx::showDebugInfo;
			break;
		case SDLK_F8:
			if (Kx::game && Kx::game->GetPlayer())
				SfxManager::AddExplosion(Kx::game->GetPlayer());
			break;
		case SDLK_F9:
			if (Kx::game)
				Kx::game->AddCommsLogLine(QuickSave(*Kx::game));
			break;
		case SDLK_F10:
			if (Kx::game)
				ToggleObjectViewer(*Kx::game);
			break;
		case SDLK_F11:
			if (Kx::renderer)
				Kx::renderer->ReloadShaders();
			break;
		case SDLK_PRINTSCREEN:
		case SDLK_KP_MULTIPLY:
			// Only the request is noted here; no picture is taken inside the event dispatch.
			m_screenshotRequested = true;
			break;
		default:
			break;
		}
	} catch (const std::exception &e) {
		Log::Warning("Shortcut {}: {}\n", SDL_GetKeyName(key->sym), e.what());
	}
}
