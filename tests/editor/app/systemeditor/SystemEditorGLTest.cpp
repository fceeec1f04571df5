// The star-system editor in its window under Xvfb, driven by synthetic mouse and keyboard events:
// the three panes over the map, an edit marking the title, undo and redo by shortcut, Ctrl+S, and
// Ctrl+Q asking about unsaved edits before the editor ends.

#include "../EditorProcess.h"
#include "../EditorRun.h"
#include "editor/CommandLine.h"
#include "editor/app/StartOptions.h"
#include "editor/app/EditorApp.h"
#include "editor/app/systemeditor/SystemEditor.h"
#include "editor/app/systemeditor/SystemEditorViewport.h"
#include "filesystem/FileSystem.h"
#include "galaxy/StarSystem.h"
#include "galaxy/systemmap/SystemMapViewport.h"
#include "graphics/Renderer.h"
#include "graphics/ScreendumpState.h"
#include "graphics/Screenshot.h"
#include "support/ChildScenario.h"
#include "support/TempDir.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

	std::string Rect(const char *window)
	{
		ImGuiWindow *w = ImGui::FindWindowByName(window);
		if (!w || !w->WasActive)
			return "none";
		char text[96];
		std::snprintf(text, sizeof(text), "%d %d %d %d", int(w->Pos.x), int(w->Pos.y), int(w->Size.x), int(w->Size.y));
		return text;
	}

	// Counts pixels of a window dump (bottom row first) in a rectangle given from the top.
	int CountBright(const Graphics::ScreendumpState &sd, int x0, int y0, int x1, int y1)
	{
		int n = 0;
		for (int y = y0; y < y1; ++y)
			for (int x = x0; x < x1; ++x) {
				const uint8_t *p = sd.pixels.get() + size_t(sd.height - 1 - y) * sd.stride + size_t(x) * sd.bpp;
				n += (p[0] > 150 && p[1] > 150 && p[2] > 150) ? 1 : 0;
			}
		return n;
	}

	// Plays a script of synthetic input against the system editor, frame by frame.
	class ScriptedEditor : public Editor::EditorApp {
	public:
		int frame = 0; // frames with the system editor active
		ImVec2 moveTarget { -1, -1 };
		int waitFrames = 0;
		ImVec2 labelPos { -1, -1 };
		bool editorSeen = false;

	protected:
		Editor::SystemEditor *Editor() { return dynamic_cast<Editor::SystemEditor *>(GetActiveLifecycle()); }
		SDL_Window *Window() { return GetRenderer()->GetSDLWindow(); }

		void Key(SDL_Scancode code, Uint16 mods, bool down)
		{
			SDL_SetModState(SDL_Keymod(down ? mods : Uint16(KMOD_NONE)));
			SDL_Event e {};
			e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
			e.key.windowID = SDL_GetWindowID(Window());
			e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
			e.key.keysym.scancode = code;
			e.key.keysym.sym = SDL_GetKeyFromScancode(code);
			e.key.keysym.mod = down ? mods : Uint16(KMOD_NONE);
			SDL_PushEvent(&e);
		}
		void Button(bool down)
		{
			int x = 0, y = 0;
			SDL_GetMouseState(&x, &y);
			SDL_Event e {};
			e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
			e.button.windowID = SDL_GetWindowID(Window());
			e.button.button = SDL_BUTTON_LEFT;
			e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
			e.button.clicks = 1;
			e.button.x = x;
			e.button.y = y;
			SDL_PushEvent(&e);
		}
		// Moves the pointer; the script waits (up to 300 frames) until the interface has seen it
		// there, since the display server reports the move in its own time.
		void MoveTo(float x, float y)
		{
			SDL_WarpMouseInWindow(Window(), int(x), int(y));
			moveTarget = ImVec2(float(int(x)), float(int(y)));
			waitFrames = 300;
		}
		bool PointerArrived() const
		{
			const ImVec2 m = ImGui::GetIO().MousePos;
			return std::abs(m.x - moveTarget.x) <= 1.0f && std::abs(m.y - moveTarget.y) <= 1.0f;
		}

		// Where to click: the root body's row of the outliner, the "No" button of the question.
		ImVec2 RootRow()
		{
			for (ImGuiWindow *w : GImGui->Windows)
				if (std::string(w->Name).find("OutlinerList") != std::string::npos)
					return ImVec2(w->Pos.x + 60.0f, w->Pos.y + ImGui::GetFrameHeight() * 0.5f);
			return ImVec2(-1, -1);
		}
		ImVec2 NoButton()
		{
			ImGuiWindow *w = ImGui::FindWindowByName("Unsaved Changes");
			if (!w)
				return ImVec2(-1, -1);
			return ImVec2(w->Pos.x + w->Size.x * 0.25f, w->Pos.y + w->Size.y - w->WindowPadding.y - ImGui::GetFrameHeight() * 0.5f);
		}

		// Just right of Breakwater's icon, on its label's text.
		void LabelPosition(Editor::SystemEditor *ed)
		{
			Editor::SystemEditorViewport *vp = ed->GetViewport();
			for (ImGuiWindow *w : GImGui->Windows)
				if (vp && std::string(w->Name).find("ViewportContainer") != std::string::npos)
					for (const Projectable &p : vp->GetMap()->GetProjected())
						if (p.type == Projectable::OBJECT && p.GetSystemBody() && p.GetSystemBody()->name == "Breakwater")
							labelPos = ImVec2(w->Pos.x + p.screenpos.x + 16.0f, w->Pos.y + p.screenpos.y);
		}

		// The map in the viewport: its orbit lines (the editor's orbit green) and the labelled
		// bodies; remembers where Breakwater's label is.
		void ReportViewport(Editor::SystemEditor *ed)
		{
			Editor::SystemEditorViewport *vp = ed->GetViewport();
			ImGuiWindow *image = nullptr;
			for (ImGuiWindow *w : GImGui->Windows)
				if (std::string(w->Name).find("ViewportContainer") != std::string::npos)
					image = w;
			if (!vp || !image)
				return;
			std::string names;
			for (const SystemBody *body : vp->GetLabelledBodies())
				names += body->name + ";";
			Report("viewport.labels", names);

			Graphics::ScreendumpState sd;
			GetRenderer()->FlushCommandBuffers();
			if (!GetRenderer()->Screendump(sd))
				return;
			int green = 0, bright = 0;
			const int x0 = int(image->Pos.x), y0 = int(image->Pos.y) + 60, x1 = int(image->Pos.x + image->Size.x), y1 = int(image->Pos.y + image->Size.y);
			for (int y = y0; y < y1 && y < sd.height; ++y)
				for (int x = x0; x < x1 && x < sd.width; ++x) {
					const uint8_t *px = sd.pixels.get() + size_t(sd.height - 1 - y) * sd.stride + size_t(x) * sd.bpp;
					green += (px[1] > 120 && px[0] < px[1] - 40 && px[2] < 80) ? 1 : 0;
					bright += (px[0] > 150 && px[1] > 150 && px[2] > 150) ? 1 : 0;
				}
			Report("viewport.orbitPixels", std::to_string(green));
			Report("viewport.brightPixels", std::to_string(bright));
		}

		void Screendump(const char *name)
		{
			Graphics::ScreendumpState sd;
			GetRenderer()->FlushCommandBuffers();
			if (!GetRenderer()->Screendump(sd))
				return;
			Graphics::WriteScreenshot(sd, (std::string(name) + ".png").c_str());
			const int w = sd.width, h = sd.height;
			Report(std::string(name) + ".size", std::to_string(w) + " " + std::to_string(h));
			Report(std::string(name) + ".outlineText", std::to_string(CountBright(sd, 0, 20, w / 5, h / 3)));
			Report(std::string(name) + ".propertiesText", std::to_string(CountBright(sd, w - w / 4, 20, w, h / 3)));
		}

		void PreUpdate() override
		{
			if (Editor::SystemEditor *ed = Editor()) {
				editorSeen = true;
				if (waitFrames > 0 && !PointerArrived()) {
					--waitFrames;
					Editor::EditorApp::PreUpdate();
					return;
				}
				waitFrames = 0;
				++frame;
				switch (frame) {
				// The map may still be easing towards its view: follow the label.
				// The press comes a frame after the last move, once the pointer is known to be there:
				// a press pushed with the move would carry the pointer's old place.
				case 4:
				case 5:
				case 6:
					LabelPosition(ed);
					MoveTo(labelPos.x, labelPos.y);
					break;
				case 7: Button(true); break;
				case 8: Button(false); break;
				// "Advance time by 5 days / second" pressed with the left Ctrl key held.
				case 9: {
					const ImRect r = ed->GetViewport()->GetTimeControlRect(5);
					MoveTo(r.GetCenter().x, r.GetCenter().y);
					break;
				}
				case 11:
					Key(SDL_SCANCODE_LCTRL, KMOD_LCTRL, true);
					Button(true);
					break;
				case 12:
					Key(SDL_SCANCODE_LCTRL, KMOD_LCTRL, false);
					Button(false);
					break;
				case 20: {
					const ImVec2 p = RootRow();
					MoveTo(p.x, p.y);
					break;
				}
				case 22: Button(true); break;
				case 23: Button(false); break;
				case 25: Key(SDL_SCANCODE_A, KMOD_LCTRL, true); break; // add a child of the selected root
				case 26: Key(SDL_SCANCODE_A, KMOD_LCTRL, false); break;
				case 28: Key(SDL_SCANCODE_Z, KMOD_LCTRL, true); break;
				case 29: Key(SDL_SCANCODE_Z, KMOD_LCTRL, false); break;
				case 31: Key(SDL_SCANCODE_Z, KMOD_LCTRL | KMOD_LSHIFT, true); break;
				case 32: Key(SDL_SCANCODE_Z, KMOD_LCTRL | KMOD_LSHIFT, false); break;
				case 34: Key(SDL_SCANCODE_S, KMOD_LCTRL, true); break;
				case 35: Key(SDL_SCANCODE_S, KMOD_LCTRL, false); break;
				case 38: Key(SDL_SCANCODE_A, KMOD_LCTRL, true); break;
				case 39: Key(SDL_SCANCODE_A, KMOD_LCTRL, false); break;
				case 41: Key(SDL_SCANCODE_Q, KMOD_LCTRL, true); break;
				case 42: Key(SDL_SCANCODE_Q, KMOD_LCTRL, false); break;
				case 45: {
					const ImVec2 p = NoButton();
					MoveTo(p.x, p.y);
					break;
				}
				case 47: Button(true); break;
				case 48: Button(false); break;
				default: break;
				}
				(void)ed;
			}
			Editor::EditorApp::PreUpdate();
		}

		void PostUpdate() override
		{
			Editor::EditorApp::PostUpdate();
			Editor::SystemEditor *ed = Editor();
			if (!ed)
				return;
			const std::string title = SDL_GetWindowTitle(Window());
			const std::string bodies = ed->GetSystem() ? std::to_string(ed->GetSystem()->GetNumBodies()) : "0";
			auto clock = [&](const std::string &step) {
				Report(step + ".mapTime", std::to_string(ed->GetViewport()->GetMap()->mapTime));
				Report(step + ".timeStep", std::to_string(ed->GetViewport()->GetMap()->GetTimeStep()));
			};
			auto state = [&](const std::string &step) {
				Report(step + ".title", title);
				Report(step + ".bodies", bodies);
			};
			switch (frame) {
			case 3:
				state("loaded");
				Report("loaded.outline", Rect("Outline"));
				Report("loaded.properties", Rect("Properties"));
				Report("loaded.viewport", Rect("Viewport"));
				Report("loaded.window", std::to_string(GetRenderer()->GetWindowWidth()));
				Screendump("panes");
				ReportViewport(ed);
				break;
			case 10: clock("before"); break;
			case 11: clock("held"); break;
			case 13: clock("released"); break;
			case 17: clock("later"); break;
			case 9: Report("labelSelected", ed->GetSelectedBody() ? ed->GetSelectedBody()->name : "none"); break;
			case 24: Report("selected", ed->GetSelectedBody() == (ed->GetSystem() ? ed->GetSystem()->GetRootBody() : nullptr) ? "root" : "other"); break;
			case 27: state("added"); break;
			case 30: state("undone"); break;
			case 33: state("redone"); break;
			case 37: state("saved"); break;
			case 40: state("edited"); break;
			case 44:
				state("asked");
				Report("asked.modals", std::to_string(GetModals().Size()));
				Report("asked.pending", std::to_string(int(ed->GetPendingFileAction())));
				break;
			case 76:
				Report("still.running", "yes");
				RequestQuit();
				break;
			default: break;
			}
		}
	};

	// Runs "editor --system systems/harbour.json" in a working folder whose "data" holds the
	// project's data and a copy of the system to edit.
	TestSupport::Scenario systemEditorScript("system-editor-script", [] {
		ScriptedEditor app;
		// The loop ends when the editor's lifecycle ends (no other is queued) or at frame 76.
		return RunEditorApp(app, Editor::StartOptions::Mode::SystemEditor, &Editor::SystemEditor::CreateMode, { "editor", "--system", "systems/harbour.json" },
			[&] { Report("ended.frame", std::to_string(app.frame)); });
	});

} // namespace

TEST(SystemEditorGL, PanesShortcutsSaveAndTheUnsavedQuestion)
{
	TestSupport::TempDir home, work;
	MakeDataWithShippedSystem(work, "harbour.json");
	const std::string file = "data/systems/harbour.json";
	auto readSaved = [&] { return nlohmann::json::parse(work.Read(file).value_or("null")); };

	const TestSupport::ProcessOptions options = EditorProcessOptions(home.Path(), work.Path());
	const TestSupport::ProcessResult r = TestSupport::RunScenario("system-editor-script", options);
	ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
	std::map<std::string, std::string> v = ParseReport(r.out);

	// Loaded: the three panes tile the window below the menu bar, outline left, properties right.
	const std::string clean = "System Editor - " + work.Path() + "/" + file;
	EXPECT_EQ(v["loaded.title"], clean);
	EXPECT_EQ(v["loaded.bodies"], "4");
	int ox, oy, ow, oh, px, py, pw, ph, vx, vy, vw, vh;
	ASSERT_EQ(std::sscanf(v["loaded.outline"].c_str(), "%d %d %d %d", &ox, &oy, &ow, &oh), 4) << r.out;
	ASSERT_EQ(std::sscanf(v["loaded.properties"].c_str(), "%d %d %d %d", &px, &py, &pw, &ph), 4) << r.out;
	ASSERT_EQ(std::sscanf(v["loaded.viewport"].c_str(), "%d %d %d %d", &vx, &vy, &vw, &vh), 4) << r.out;
	// As wide as the screen lets the window be (the editor holds it to a smaller one).
	const int width = std::atoi(v["loaded.window"].c_str());
	EXPECT_GE(width, 1024) << r.out;
	EXPECT_EQ(ox, 0);
	EXPECT_NEAR(ow, width * 0.2, 2);
	EXPECT_NEAR(vx, ox + ow, 2);
	EXPECT_NEAR(px, vx + vw, 2);
	EXPECT_NEAR(px + pw, width, 2);
	EXPECT_GT(oy, 10) << "below the menu bar";
	EXPECT_GT(std::stoi(v["panes.outlineText"]), 50) << "the outliner's rows";
	EXPECT_GT(std::stoi(v["panes.propertiesText"]), 50) << "the system's properties";

	// The viewport shows the map: both orbits drawn in the editor's orbit green, the bodies as
	// bright discs and labels (Quay and its station close together share one label), and a click
	// on a label selects its body.
	EXPECT_GT(std::stoi(v["viewport.orbitPixels"]), 1000) << r.out;
	EXPECT_GT(std::stoi(v["viewport.brightPixels"]), 100);
	EXPECT_NE(v["viewport.labels"].find("Breakwater;"), std::string::npos) << v["viewport.labels"];
	EXPECT_NE(v["viewport.labels"].find("Harbour;"), std::string::npos) << v["viewport.labels"];
	EXPECT_EQ(v["labelSelected"], "Breakwater");

	// The clock: pressing "Advance time by 5 days / second" with Ctrl runs it at a tenth of
	// that; released, the clock stands still.
	EXPECT_EQ(std::stod(v["before.mapTime"]), 0.0);
	EXPECT_EQ(std::stod(v["held.timeStep"]), 43200.0) << r.out;
	EXPECT_EQ(std::stod(v["released.timeStep"]), 0.0);
	EXPECT_GT(std::stod(v["released.mapTime"]), 0.0);
	EXPECT_EQ(v["later.mapTime"], v["released.mapTime"]);

	// A click on the root's row selects it; Ctrl+A adds a child and marks the title.
	EXPECT_EQ(v["selected"], "root");
	EXPECT_EQ(v["added.bodies"], "5");
	EXPECT_EQ(v["added.title"], clean + " *");
	EXPECT_EQ(v["undone.bodies"], "4");
	EXPECT_EQ(v["undone.title"], clean);
	EXPECT_EQ(v["redone.bodies"], "5");
	EXPECT_EQ(v["redone.title"], clean + " *");

	// Ctrl+S wrote the file, which holds the added body.
	EXPECT_EQ(v["saved.title"], clean);
	const nlohmann::json saved = readSaved();
	ASSERT_TRUE(saved.is_object());
	EXPECT_EQ(saved["bodies"].size(), 5u);

	// Ctrl+Q with an unsaved edit asks first and the editor keeps running; "No" ends it.
	EXPECT_EQ(v["edited.title"], clean + " *");
	EXPECT_EQ(v["asked.modals"], "1");
	EXPECT_EQ(v["asked.pending"], "3");
	EXPECT_EQ(v["asked.bodies"], "6");
	EXPECT_FALSE(v.count("still.running")) << "the editor did not end after \"No\"";
	EXPECT_LT(std::stoi(v["ended.frame"]), 56);
	// "No" discarded the edit: the file keeps what Ctrl+S wrote.
	EXPECT_EQ(readSaved()["bodies"].size(), 5u);
}
