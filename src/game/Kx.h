#pragma once
// The game's process-wide services, reachable from anywhere in the game code.
//
// Every pointer is null until the subsystem that owns the service exists and fills it: the
// configuration is set once by the game application's start-up and never replaced (the editor
// creates none); the player and the running game exist only while a game runs. Core code never
// names Kx: where it needs a process-wide service it owns the seam and Kx refers to it.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace Graphics {
	class Renderer;
}
namespace Input {
	class Manager;
} // namespace Input
namespace KxGui {
	class Instance;
}
namespace SceneGraph {
	class Model;
}

class Game;
class Intro;
class LuaConsole;
class LuaNameGen;
class LuaSerializer;
class LuaTimer;
class TransferPlanner;
class PerfInfo;
class GameConfig;
struct DetailSettings;
class ModelCache;
class MusicPlayer;
class Player;
class Random;
class View;

class Kx {
public:
	class App; // the game application shell, defined with it

	// What scripts and other code ask the application to do between frames.
	enum class RequestType : uint32_t {
		EndGame = 0,
		QuitGame = 1,
		DetailLevelChanged = 2,
	};

	Kx() = delete;

	static GameConfig *config; // "config.ini" with its defaults; null in the editor
	static App *app; // the running application; null in the editor
	static Graphics::Renderer *renderer; // the game's renderer; null until video starts
	static Input::Manager *input; // the game's input manager; null in the editor
	static KxGui::Instance *ui;
	static ModelCache *modelCache;
	static Player *player; // the player's ship; null outside a game
	static Game *game; // the running game; null outside a game
	static View *currentView; // the view shown; null outside a game
	static LuaConsole *luaConsole;
	static PerfInfo *perfInfo;
	static TransferPlanner *planner; // the system map's transfer planner, made at start-up
	static Intro *intro; // the cutscene behind the main menu; null outside the menu
	// The Lua layer's saved-game serializer, game-time timers and name generator: made by
	// Lua::InitModules (also in the editor) and gone after Lua::UninitModules.
	static LuaSerializer *&luaSerializer;
	static LuaTimer *&luaTimer;
	static LuaNameGen *luaNameGen;
	static MusicPlayer musicPlayer; // the game's one music player, built before main
	static DetailSettings &detail; // the process-wide detail settings (DetailSettings::Process())

	// Frame counters of drawn terrain patches and their triangles, kept by the patches; the game
	// loop resets them each frame.
	static int &statNumPatches;
	static int &statSceneTris;

	static float frameTime; // the last frame's duration, seconds
	static float gameTickAlpha; // share of a physics step accumulated but not simulated yet, 0..1
	static bool drawGUI;
	static bool showDebugInfo; // the debug window, toggled with Ctrl+I
	// Display switches from "DisplayNavTunnel", "SpeedLines" and "HudTrails" (read at start-up).
	static bool navTunnelDisplayed;
	static bool speedLinesDisplayed;
	static bool hudTrailsDisplayed;
	// Share of background stars shown and the starfield's point size factor, each in [0, 1]; set
	// with them, the refresh flag asks the main menu and the world to fill their starfields again.
	static float backgroundStarAmount;
	static float starFieldStarSizeFactor;
	static bool backgroundRefreshNeeded;

	// The process-wide generator that MathUtil's random points draw from and scripts receive as
	// "rand"; the same object as Random::Process().
	static Random &GetRandom();

	// Deactivates the current view, makes view (possibly null) current, activates it, and queues
	// "onViewChanged" with the new and the old view's names ("" for none).
	static void SetView(View *view);
	// Switches to the running game's view of that name; false (nothing changed) for an unknown
	// name or when no game runs.
	static bool SetViewByName(const std::string &name);

	// The cached model of that name. A missing one is logged; then null, or the placeholder
	// "error" when allowed. A missing placeholder is fatal.
	static SceneGraph::Model *FindModel(const std::string &name, bool allowPlaceholder = true);

	// With "EnableGPUJobs" on, checks that the renderer builds the gas-giant colour shader: at 8
	// noise octaves, else at 5 (then "AMD_MESA_HACKS" is set in memory); when neither builds, the
	// GPU jobs are switched off in the saved configuration with a warning.
	static void TestGPUJobsSupport();

	// Queue a request for the end of the frame (nothing without an application).
	static void RequestEndGame();
	static void RequestQuit();
	static void RequestDetailLevelChange();
	// Carries out and empties the request list.
	static void HandleRequests();

	// Makes game current, ends the active lifecycle and queues the game loop.
	static void StartGame(Game *game);

	// Builds the configuration (with the overrides) and the application with its lifecycles, and
	// starts it. startupOnly: no sound and no main menu, so a run ends after the loading.
	// Exceptions out of the start-up (no "savefiles") reach the caller.
	static void Init(const std::map<std::string, std::string> &options, bool startupOnly);
	// Shuts down, releases the application and ends the process with status 0.
	[[noreturn]] static void Quit();
	// What a driver of the game runs: Init, the application's main loop, then Quit (the process
	// ends with 0). An exception out of the start-up or the loop is reported on the error stream
	// with its message and the status 1 returned, instead of ending the process unexplained.
	// eachFrame, when given, runs at the end of every frame (after the requests are handled).
	// fixedFrameTime above 0: every frame advances the clock by that many seconds (the test mode,
	// Application::SetFixedFrameTime); 0: the wall clock.
	static int RunApplication(const std::map<std::string, std::string> &options, bool startupOnly,
		const std::function<void()> &eachFrame = {}, double fixedFrameTime = 0.0);
	// Quit without ending the process: for the driver and tests that go on afterwards.
	static void Shutdown();

	// What the layers below reach of the application (models, renderer, clocks, background
	// settings), installed for the whole run by Init; a running game puts its own in front.
	static void InstallServices();
	static void UninstallServices();
};
