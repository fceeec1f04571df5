#pragma once
// Playing the game as a user would, for the scenario tests: the game is started through the
// driver's own start function (KxDriver::Start) with the shipped data and scripts, in a process
// of its own, and a script of steps runs at the end of every frame. A step waits (a number of
// frames at most) until its condition holds, then acts: clicks, keys and Lua chunks, as a player
// or the console would give them. Key frames are saved as PNG in the test's output folder and
// their pixels checked.
//
// The game runs in the driver's test mode: every frame advances it by a fixed 1/60 s however long
// the frame took, so that the same frame of a scenario sees the same world on any machine and
// load. A step waits for the state it needs, never for a count of frames that happens to be
// enough; its frame budget only bounds a wait that would not end. While no game runs (loading,
// menus) the budget also allows wall time, for the worker threads the step waits on.
//
// The child prints "FAILED: ..." for each failed check, "CHECKED name=value" for each figure it
// checks (Checked; two runs give the same), and "scenario finished" when every step ran; the
// parent test (RunScenario) asserts on those and the exit status. Each test process writes its
// frames to a folder of its own, build/tests/game/scenario-output/<scenario>.<process id>; the
// folders of older ended runs are swept (ScenarioOutputSweep.h).
//
// A scenario whose frames nobody looks at (the sweeps) runs undrawn when its test's environment
// says KX_SCENARIO_UNDRAWN=1, as the build sets it for those tests (tests/game/CMakeLists.txt):
// the child then has Mesa take every drawing command and discard it (its no-op driver,
// GALLIUM_NOOP), so that the game runs each frame as it would, views, interface scripts and the
// renderer's own work included, but no pixel is rasterised. On Mesa's software rasteriser that
// is over half of such a run's processor time (a part of the save sweep: 127 s drawn, 51 s
// undrawn), and a run with no rasteriser threads needs no turn at the display (the drawing tests take theirs one at a time). An undrawn run checks at its
// first frame that the no-op driver took it (a Mesa without one would draw after all), and a Shot
// of an undrawn run fails, naming why.

#include "graphics/ScreendumpState.h"

#include <SDL.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Scenario {

	// A window dump, rows from the top.
	struct Image {
		int width = 0, height = 0;
		std::vector<uint8_t> rgb;
		const uint8_t *At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
		// Pixels of the rectangle (clipped to the image) for which test holds.
		int Count(int x0, int y0, int x1, int y1, const std::function<bool(const uint8_t *)> &test) const;
		// Pixels brighter than the threshold (the largest channel).
		int Lit(int x0, int y0, int x1, int y1, int threshold = 40) const;
		// Distinct colours (quantised to 4 bits a channel) in the rectangle.
		int Colours(int x0, int y0, int x1, int y1) const;
		// Pixels of the rectangle where the other image of the same size differs by more than
		// the threshold in some channel.
		int Differing(const Image &other, int x0, int y0, int x1, int y1, int threshold = 30) const;
	};

	// A pixel of a window of the game's interface (HUD panel, menus, console): the theme's dark
	// blue background, greener than the purple sky behind it and bluer than the grey of hulls.
	bool PanelColour(const uint8_t *p);

	class Play {
	public:
		explicit Play(std::string name);

		// The steps. until: checked every frame (none: at once); maxFrames: frames it may take.
		void Step(const std::string &name, std::function<bool()> until, std::function<void()> then = {},
			int maxFrames = 600);
		void Do(const std::string &name, std::function<void()> then) { Step(name, {}, std::move(then)); }
		// A number of frames with nothing done.
		void Frames(int count);
		// Clicks the button of that id of an interface script (module: its name for require), once
		// the script has drawn it: each such script keeps its buttons' rectangles, as drawn, in
		// its table `buttons`. The click is named "<what> button <id>".
		void ClickButton(const std::string &what, const std::string &module, const std::string &id, int maxFrames = 600);
		// Clicks the main menu's button of that id.
		void ClickMenu(const std::string &id) { ClickButton("menu", "kxgui.views.mainmenu", id, 1200); }
		// Clicks the left button where `where` says (window coordinates), once it says so (true).
		void Click(const std::string &what, std::function<bool(float &x, float &y)> where, int maxFrames = 600);
		// From the main menu's "New game" to the player docked at the start station.
		void NewGameFromMenu();
		// Presses and releases a key (with modifiers) on two frames.
		void Key(SDL_Scancode code, Uint16 mods = KMOD_NONE);
		// Presses a key, or lets it go (held keys in between).
		void KeyDown(SDL_Scancode code, bool down = true, Uint16 mods = KMOD_NONE);

		// Starts the game through the driver with these configuration overrides (a small window,
		// no sound) and plays the steps; ends the process.
		[[noreturn]] void Run(const std::vector<std::string> &moreArgs = {});

		// Checks: a failure is printed and counted; the scenario goes on.
		bool Check(bool ok, const std::string &what);
		// Prints "CHECKED name=value" for a figure a check is made on, and returns it.
		double Checked(const std::string &name, double value);
		// Runs a Lua chunk through the game's console as a typed line runs ("return ..." first,
		// then as statements, in the console's environment). The first result as text (nothing
		// when there is none); "error: <message>" when it raised or did not load.
		std::string Lua(const std::string &code);
		// Dumps the frame just drawn to <output>/<name>.png (through the game's screenshot
		// writer) and returns it. A failed check in an undrawn run.
		Image Shot(const std::string &name);
		// Whether this run's frames go undrawn (KX_SCENARIO_UNDRAWN=1, above).
		static bool Undrawn();

		// Printed when a step does not come: what the game says about itself.
		void SetDiagnosis(std::function<std::string()> diagnosis) { m_diagnosis = std::move(diagnosis); }

		int GetFrame() const { return m_frame; }
		// Frames the last step that came waited for its condition (in its `then`: that step's).
		int GetWaited() const { return m_waited; }
		const std::string &GetOutputDir() const { return m_out; }

	private:
		struct StepDef {
			std::string name;
			std::function<bool()> until;
			std::function<void()> then;
			int maxFrames;
		};
		void Frame();
		void Finish();
		SDL_Window *Window() const;

		std::string m_name;
		std::string m_out;
		std::vector<StepDef> m_steps;
		size_t m_next = 0;
		int m_stepFrames = 0;
		int m_waited = 0;
		std::chrono::steady_clock::time_point m_stepStart;
		int m_frame = 0;
		int m_failures = 0;
		bool m_finished = false;
		float m_pointerX = -1, m_pointerY = -1;
		std::function<std::string()> m_diagnosis;
	};

	// Puts the player's ship on the autopilot to a high orbit of the body of that label, through
	// the game's Lua as the console would, and checks that it took the order.
	void AutopilotToHighOrbit(Play &play, const std::string &body);
	// The steps that put the ship on the autopilot to a high orbit of that body and wait, at 100x
	// and back at 1x, until it is on a bound orbit there with the autopilot done.
	void OntoBoundOrbit(Play &play, const std::string &body);
	// For a step waiting on an orbit: the ship's frame, its orbit's eccentricity and the
	// autopilot's command.
	std::string OrbitDiagnosis(Play &play);

	// What a run of a scenario left: its "CHECKED name=value" lines in order, and the folder its
	// frames went to.
	struct ScenarioRun {
		std::vector<std::string> figures;
		std::string frames;
		std::string output; // the child's standard output and error, whole
	};

	// The parent's side: runs ScenarioChild.DISABLED_<name> in a child process with a fresh user
	// folder, in the project's folder, and checks that it finished without failures. The frames
	// go to <folder>.<process id> (folder: the scenario's name when empty), so that one test can
	// keep the frames of two runs.
	ScenarioRun RunScenario(const std::string &name, const std::string &folder = {});

} // namespace Scenario
