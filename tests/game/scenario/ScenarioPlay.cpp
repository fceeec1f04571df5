#include "ScenarioPlay.h"
#include "ScenarioOutputSweep.h"
#include "../KxGameChild.h"

#include "core/KeplerOrbit.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "game/KxDriver.h"
#include "game/GameLoop.h"
#include "ship/Player.h"
#include "world/Frame.h"
#include "graphics/Renderer.h"
#include "graphics/Screenshot.h"
#include "filesystem/FileSystem.h"
#include "lua/LuaConsole.h"
#include "lua/LuaManager.h"
#include "support/GraphicsDriver.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <imgui/imgui.h>
#include <lua.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace {
	// The frame time of the driver's test mode that the scenarios run in: 60 frames a second of
	// game time, however long the machine takes to draw them.
	constexpr const char *kFixedFrameTime = "--fixed-frame-time=0.0166666666666667";
	// Where the parent tells the child to put its frames.
	constexpr const char *kOutputVariable = "KX_SCENARIO_OUTPUT";
	// Set to 1 by the build for the tests whose frames are not looked at.
	constexpr const char *kUndrawnVariable = "KX_SCENARIO_UNDRAWN";
	// While no game runs (the loading, the menus) a step waits on worker threads as well, whose
	// pace against the frames is the machine's: such a step has this much wall time besides its
	// frames before it counts as not coming. It only tells a hang from a slow start, so it is
	// generous: a loaded machine starts slowly (the test's own time limit is 300 s).
	constexpr double kOffGameSeconds = 200.0;

	std::string OutputRoot() { return std::string(KX_BINARY_DIR) + "/tests/game/scenario-output"; }

	// <root>/<name>.<pid> for the test process of that id: two runs at once on one build keep
	// apart, and the last run's frames stay to be looked at.
	std::string OutputDir(const std::string &name, pid_t pid)
	{
		return OutputRoot() + "/" + name + "." + std::to_string(pid);
	}

} // namespace

int Scenario::Image::Count(int x0, int y0, int x1, int y1, const std::function<bool(const uint8_t *)> &test) const
{
	int n = 0;
	for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
		for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
			n += test(At(x, y)) ? 1 : 0;
	return n;
}

int Scenario::Image::Lit(int x0, int y0, int x1, int y1, int threshold) const
{
	return Count(x0, y0, x1, y1, [threshold](const uint8_t *p) { return std::max({ p[0], p[1], p[2] }) > threshold; });
}

int Scenario::Image::Colours(int x0, int y0, int x1, int y1) const
{
	std::vector<bool> seen(4096);
	int n = 0;
	Count(x0, y0, x1, y1, [&](const uint8_t *p) {
		const int key = (p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4);
		if (!seen[key]) {
			seen[key] = true;
			++n;
		}
		return false;
	});
	return n;
}

int Scenario::Image::Differing(const Image &other, int x0, int y0, int x1, int y1, int threshold) const
{
	if (other.width != width || other.height != height)
		return width * height;
	int n = 0;
	for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
		for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
			const uint8_t *a = At(x, y), *b = other.At(x, y);
			n += (std::abs(a[0] - b[0]) > threshold || std::abs(a[1] - b[1]) > threshold || std::abs(a[2] - b[2]) > threshold) ? 1 : 0;
		}
	return n;
}

bool Scenario::PanelColour(const uint8_t *p)
{
	return p[1] >= p[0] + 4 && p[2] >= p[1] + 8 && p[2] <= 60 && p[0] <= 40;
}

Scenario::Play::Play(std::string name) :
	m_name(std::move(name))
{
	// Run by RunScenario, the parent names the folder; run by hand, the child's own id does.
	const char *given = std::getenv(kOutputVariable);
	m_out = given && *given ? given : OutputDir(m_name, getpid());
}

void Scenario::Play::Step(const std::string &name, std::function<bool()> until, std::function<void()> then, int maxFrames)
{
	m_steps.push_back({ name, std::move(until), std::move(then), maxFrames });
}

void Scenario::Play::Frames(int count)
{
	auto left = std::make_shared<int>(count);
	Step(
		"wait " + std::to_string(count) + " frames", [left] { return --*left <= 0; }, {}, count + 1);
}

SDL_Window *Scenario::Play::Window() const
{
	return Kx::renderer ? Kx::renderer->GetSDLWindow() : nullptr;
}

void Scenario::Play::ClickButton(const std::string &what, const std::string &module, const std::string &id, int maxFrames)
{
	Click(
		what + " button " + id,
		[this, module, id](float &x, float &y) {
			const std::string at = Lua("local b = require('" + module + "').buttons['" + id +
				"'] return b and string.format('%d %d', math.floor(b.x + b.w / 2), math.floor(b.y + b.h / 2)) or ''");
			if (at.empty() || at.rfind("error", 0) == 0)
				return false;
			std::istringstream in(at);
			in >> x >> y;
			return true;
		},
		maxFrames);
}

void Scenario::Play::Click(const std::string &what, std::function<bool(float &x, float &y)> where, int maxFrames)
{
	Step(
		what + " drawn",
		[this, where] {
			if (!where(m_pointerX, m_pointerY))
				return false;
			SDL_WarpMouseInWindow(Window(), int(m_pointerX), int(m_pointerY));
			return true;
		},
		{}, maxFrames);
	// The display server reports the move in its own time.
	Step("pointer over " + what, [this] {
		const ImVec2 m = ImGui::GetIO().MousePos;
		return std::abs(m.x - m_pointerX) <= 1.0f && std::abs(m.y - m_pointerY) <= 1.0f;
	});
	for (bool down : { true, false }) {
		Do(std::string(down ? "press " : "release ") + what, [this, down] {
			SDL_Event e {};
			e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
			e.button.windowID = SDL_GetWindowID(Window());
			e.button.button = SDL_BUTTON_LEFT;
			e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
			e.button.clicks = 1;
			e.button.x = int(m_pointerX);
			e.button.y = int(m_pointerY);
			SDL_PushEvent(&e);
		});
		Frames(2);
	}
}

void Scenario::Play::NewGameFromMenu()
{
	Step(
		"main menu", [] { return Kx::app && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); }, {}, 3000);
	ClickMenu("new");
	Step("a new game runs", [] { return Kx::game && Kx::player && dynamic_cast<GameLoop *>(Kx::app->GetActiveLifecycle()); });
	Step("docked at the start station", [] { return Kx::player->GetFlightState() == ShipFlightState::DOCKED; });
}

void Scenario::Play::Key(SDL_Scancode code, Uint16 mods)
{
	for (bool down : { true, false }) {
		KeyDown(code, down, mods);
		Frames(2);
	}
}

void Scenario::Play::KeyDown(SDL_Scancode code, bool down, Uint16 mods)
{
	{
		Do(std::string(down ? "key down " : "key up ") + SDL_GetScancodeName(code), [this, code, mods, down] {
			SDL_SetModState(SDL_Keymod(down ? mods : Uint16(KMOD_NONE)));
			SDL_Event e {};
			e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
			e.key.windowID = SDL_GetWindowID(Window());
			e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
			e.key.keysym.scancode = code;
			e.key.keysym.sym = SDL_GetKeyFromScancode(code);
			e.key.keysym.mod = down ? mods : Uint16(KMOD_NONE);
			SDL_PushEvent(&e);
		});
	}
}

double Scenario::Play::Checked(const std::string &name, double value)
{
	std::printf("CHECKED %s=%.6g\n", name.c_str(), value);
	std::fflush(stdout);
	return value;
}

bool Scenario::Play::Check(bool ok, const std::string &what)
{
	if (!ok) {
		++m_failures;
		std::printf("FAILED: %s (step %zu, frame %d)\n", what.c_str(), m_next + 1, m_frame);
		std::fflush(stdout);
	}
	return ok;
}

std::string Scenario::Play::Lua(const std::string &code)
{
	// Exactly as a line typed at the game's console runs: its environment, its loading rules.
	if (!Kx::luaConsole)
		return "error: no console";
	std::vector<std::string> lines;
	switch (Kx::luaConsole->Run(code, lines)) {
	case LuaConsole::RunStatus::Ran: break;
	case LuaConsole::RunStatus::Incomplete: return "error: incomplete statement";
	default: return "error: " + (lines.empty() ? std::string() : lines.front());
	}
	if (lines.empty())
		return "";
	std::string first = lines.front();
	if (lines.size() > 1 && first.rfind("[1] ", 0) == 0)
		first.erase(0, 4);
	return first;
}

bool Scenario::Play::Undrawn()
{
	const char *undrawn = std::getenv(kUndrawnVariable);
	return undrawn && std::string(undrawn) == "1";
}

Scenario::Image Scenario::Play::Shot(const std::string &name)
{
	Image image;
	if (!Check(!Undrawn(), std::string("the frame ") + name + " is drawn: this run's frames are not (" + kUndrawnVariable + "=1)"))
		return image;
	Graphics::ScreendumpState sd;
	if (!Check(Kx::renderer && Kx::renderer->Screendump(sd), "the frame " + name + " could be read back"))
		return image;
	image.width = sd.width;
	image.height = sd.height;
	image.rgb.resize(size_t(sd.width) * sd.height * 3);
	for (int y = 0; y < sd.height; ++y) // the dump's first row is the window's bottom
		for (int x = 0; x < sd.width; ++x)
			for (int c = 0; c < 3; ++c)
				image.rgb[(size_t(y) * sd.width + x) * 3 + c] = sd.pixels[size_t(sd.height - 1 - y) * sd.stride + x * sd.bpp + c];
	const std::string file = name + ".png";
	if (Check(Graphics::WriteScreenshot(sd, file.c_str()), "the frame " + name + " was saved")) {
		std::error_code ec;
		std::filesystem::copy_file(FileSystem::JoinPath(FileSystem::userFiles.GetRoot(), "screenshots/" + file),
			m_out + "/" + file, std::filesystem::copy_options::overwrite_existing, ec);
		Check(!ec, "the frame " + name + " was copied to " + m_out + ": " + ec.message());
	}
	return image;
}

void Scenario::Play::Frame()
{
	if (++m_frame == 1) {
		// Which driver drew (or only took) the frames, for whoever reads the log.
		std::ostringstream info;
		if (Kx::renderer)
			Kx::renderer->WriteRendererInfo(info);
		const std::string driver = info.str().substr(0, info.str().find('\n'));
		std::printf("frames %s: %s\n", Undrawn() ? "taken undrawn" : "drawn", driver.c_str());
		std::fflush(stdout);
		// A Mesa that no longer knows the no-op driver would draw after all: slowly, and taking
		// rasteriser threads beside the drawing tests. The run ends with a failed status here, as
		// not every parent reads the failures a scenario counts.
		if (Undrawn() && !Check(driver.find("NOOP") != std::string::npos, "an undrawn run's frames go to Mesa's no-op driver: " + driver)) {
			std::fflush(stdout);
			std::_Exit(4);
		}
	}
	if (m_finished)
		return;
	try {
		while (m_next < m_steps.size()) {
			StepDef &step = m_steps[m_next];
			if (step.until && !step.until()) {
				if (m_stepFrames++ == 0)
					m_stepStart = std::chrono::steady_clock::now();
				const bool offGame = !Kx::game;
				// An undrawn frame costs next to nothing, so a frame loop waiting on worker threads
				// would spin and take their processor: it gives them a moment instead.
				if (offGame && Undrawn())
					std::this_thread::sleep_for(std::chrono::milliseconds(1));
				if (m_stepFrames > step.maxFrames &&
					(!offGame || std::chrono::duration<double>(std::chrono::steady_clock::now() - m_stepStart).count() > kOffGameSeconds)) {
					Check(false, "\"" + step.name + "\" did not come within " + std::to_string(step.maxFrames) + " frames" + (m_diagnosis ? "; " + m_diagnosis() : std::string()));
					Finish();
				}
				return;
			}
			std::printf("step %zu: %s (frame %d)\n", m_next + 1, step.name.c_str(), m_frame);
			std::fflush(stdout);
			++m_next;
			m_waited = m_stepFrames;
			m_stepFrames = 0;
			if (step.then)
				step.then();
			if (step.until || m_finished)
				return; // a step that waited acts alone in its frame
		}
		Finish();
	} catch (const std::exception &e) {
		Check(false, std::string("a step threw: ") + e.what());
		Finish();
	}
}

void Scenario::Play::Finish()
{
	if (m_finished)
		return;
	m_finished = true;
	if (m_next >= m_steps.size())
		std::printf("scenario finished: %d failures\n", m_failures);
	std::fflush(stdout);
	Kx::RequestQuit();
}

void Scenario::Play::Run(const std::vector<std::string> &moreArgs)
{
	std::error_code ec;
	std::filesystem::remove_all(m_out, ec);
	std::filesystem::create_directories(m_out, ec);
	std::printf("frames go to %s\n", m_out.c_str());
	if (Undrawn()) {
		// Read by Mesa when the window's context is made, here before the game starts a thread.
		// The rasteriser threads are kept to none besides, in case a driver ignores the first.
		setenv("GALLIUM_NOOP", "1", 1);
		setenv("LP_NUM_THREADS", "0", 1);
	}
	TestSupport::PinGraphicsDriver();
	if (!m_diagnosis)
		m_diagnosis = [this] {
			return "menu: " + Lua("require('kxgui.views.mainmenu').message") + "; view: " +
				Lua("Game.CurrentView()");
		};
	// Texture compression off: Mesa's software driver compresses the mip levels it generates from
	// texels that are not there, so compressed frames differ from run to run.
	std::vector<std::string> args = { kFixedFrameTime, "ScrWidth=480", "ScrHeight=360", "DisableSound=1",
		"AntiAliasingMode=0", "VSync=0", "UseTextureCompression=0" };
	args.insert(args.end(), moreArgs.begin(), moreArgs.end());
	const int code = KxDriver::Start("kestrix", args, [this] { Frame(); });
	std::fflush(stdout);
	std::_Exit(code == 0 ? 3 : code); // the driver ends the process itself after a game
}

void Scenario::AutopilotToHighOrbit(Play &play, const std::string &body)
{
	const std::string flying = play.Lua("local target for _, b in ipairs(Space.GetBodies()) do if b:GetLabel() == '" + body +
		"' then target = b end end Game.player:SetFlightControlState('CONTROL_AUTOPILOT') "
		"Game.player:AIEnterHighOrbit(target) return Game.player:GetCurrentAICommand()");
	play.Check(flying != "nil" && flying.rfind("error", 0) != 0, "the autopilot takes the ship to " + body + ": " + flying);
}

void Scenario::OntoBoundOrbit(Play &play, const std::string &body)
{
	play.Do("the autopilot to an orbit of " + body, [&play, body] { AutopilotToHighOrbit(play, body); });
	for (int i = 0; i < 3; ++i)
		play.Key(SDL_SCANCODE_PAGEUP);
	play.Step(
		"on a bound orbit about " + body,
		[&play, body] {
			return Frame::GetFrame(Kx::player->GetFrame())->GetLabel() == body &&
				play.Lua("Game.player:GetCurrentAICommand()") == "nil" && Kx::player->ComputeOrbit().GetEccentricity() < 0.2;
		},
		{}, 12000);
	for (int i = 0; i < 3; ++i)
		play.Key(SDL_SCANCODE_PAGEDOWN);
}

std::string Scenario::OrbitDiagnosis(Play &play)
{
	const KeplerOrbit orbit = Kx::player->ComputeOrbit();
	return "frame " + Frame::GetFrame(Kx::player->GetFrame())->GetLabel() + ", e " + std::to_string(orbit.GetEccentricity()) +
		", command " + play.Lua("Game.player:GetCurrentAICommand()");
}

Scenario::ScenarioRun Scenario::RunScenario(const std::string &name, const std::string &folder)
{
	TestSupport::TempDir home;
	const std::string stem = folder.empty() ? name : folder;
	Scenario::SweepOutput(OutputRoot(), stem);
	const std::string out = OutputDir(stem, getpid());
	ScenarioRun run;
	run.frames = out;
	const TestSupport::ProcessResult r =
		KxGameChild::RunChild("ScenarioChild", "DISABLED_" + name, home.Path(), { { kOutputVariable, out } });
	const std::string all = r.out + r.err;
	run.output = all;
	// The figures the scenario checked, for comparing runs.
	std::istringstream lines(r.out);
	for (std::string line; std::getline(lines, line);)
		if (line.rfind("CHECKED ", 0) == 0) {
			std::printf("%s: %s\n", name.c_str(), line.c_str());
			run.figures.push_back(line);
		}
	EXPECT_EQ(r.exitCode, 0) << all;
	EXPECT_NE(r.out.find("scenario finished: 0 failures"), std::string::npos) << all;
	EXPECT_EQ(r.out.find("FAILED: "), std::string::npos) << all;
	std::printf("frames saved in %s\n", out.c_str());
	return run;
}
