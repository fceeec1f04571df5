// The star-system editor as a person meets it, under Xvfb with synthetic pointer and keys: the
// map's labels at many zooms never drawn over each other, and Ctrl+A typed in the name field
// selects its text instead of adding a body. The child prints "key=value" lines; the test reads
// them. With KX_EDITOR_SHOTS set to a folder the frames looked at are written there.

#include "../EditorProcess.h"
#include "../EditorRun.h"
#include "../WindowImage.h"
#include "editor/CommandLine.h"
#include "editor/EditorFonts.h"
#include "editor/app/EditorApp.h"
#include "editor/app/StartOptions.h"
#include "editor/app/systemeditor/SystemEditor.h"
#include "editor/app/systemeditor/SystemEditorViewport.h"
#include "galaxy/StarSystem.h"
#include "galaxy/systemmap/SystemMapViewport.h"
#include "graphics/Renderer.h"
#include "graphics/ScreendumpState.h"
#include "support/ChildScenario.h"
#include "support/TempDir.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

	// With KX_EDITOR_SHOTS naming a folder, the frame is written there for looking at by eye.
	void SaveForEye(Graphics::Renderer *r, const std::string &name)
	{
		if (std::getenv("KX_EDITOR_SHOTS"))
			EditorTest::SaveForEye(EditorTest::Grab(r), "KX_EDITOR_SHOTS", name);
	}

	// An editor run that moves the system pointer: MoveTo warps it and the frames wait (up to 300)
	// until it has arrived.
	class PointerScript : public Editor::EditorApp {
	public:
		int frame = 0;
		int waitFrames = 0;
		ImVec2 target { -1, -1 };

	protected:
		Editor::SystemEditor *Editor() { return dynamic_cast<Editor::SystemEditor *>(GetActiveLifecycle()); }
		SDL_Window *Window() { return GetRenderer()->GetSDLWindow(); }
		void MoveTo(float x, float y)
		{
			target = ImVec2(float(int(x)), float(int(y)));
			SDL_WarpMouseInWindow(Window(), int(target.x), int(target.y));
			waitFrames = 300;
		}
		bool PointerArrived() const
		{
			const ImVec2 m = ImGui::GetIO().MousePos;
			return std::abs(m.x - target.x) <= 1.0f && std::abs(m.y - target.y) <= 1.0f;
		}
	};

	class UseScript : public PointerScript {
	public:
		float baseZoom = 0.0f;
		int zoomStep = 0;
		int overlapsTotal = 0, labelsMost = 0;
		ImGuiID nameId = 0;
		int probe = 0;
		int typingFrame = -1;

	protected:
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
		void Type(const char *text)
		{
			SDL_Event e {};
			e.type = SDL_TEXTINPUT;
			e.text.windowID = SDL_GetWindowID(Window());
			std::strncpy(e.text.text, text, sizeof(e.text.text) - 1);
			SDL_PushEvent(&e);
		}
		void Button(bool down)
		{
			SDL_Event e {};
			e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
			e.button.windowID = SDL_GetWindowID(Window());
			e.button.button = SDL_BUTTON_LEFT;
			e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
			e.button.clicks = 1;
			e.button.x = int(target.x);
			e.button.y = int(target.y);
			SDL_PushEvent(&e);
		}
		ImVec2 RootRow()
		{
			for (ImGuiWindow *w : GImGui->Windows)
				if (std::string(w->Name).find("OutlinerList") != std::string::npos)
					return ImVec2(w->Pos.x + 60.0f, w->Pos.y + ImGui::GetFrameHeight() * 0.5f);
			return ImVec2(-1, -1);
		}

		// The zooms: from eight times the loaded view's out to a twentieth of it, where the bodies
		// crowd.
		static constexpr int kZooms = 16;
		float ZoomAt(int step) const { return baseZoom * 8.0f * std::pow(0.05f / 8.0f, float(step) / float(kZooms - 1)); }

		void PreUpdate() override
		{
			Editor::SystemEditor *ed = Editor();
			if (!ed || (waitFrames > 0 && !PointerArrived() && --waitFrames > 0)) {
				Editor::EditorApp::PreUpdate();
				return;
			}
			waitFrames = 0;
			++frame;
			SystemMapViewport *map = ed->GetViewport()->GetMap();
			// Frames 10 to 10 + 2 x kZooms: one zoom every other frame, the time standing still.
			if (frame == 10)
				baseZoom = map->GetOrreryZoom();
			if (frame >= 10 && frame < 10 + 2 * kZooms && frame % 2 == 0)
				map->SetOrreryZoom(ZoomAt((frame - 10) / 2));
			if (frame == 10 + 2 * kZooms)
				map->SetOrreryZoom(baseZoom);
			// Then the root is selected from the outliner and the name field found and clicked.
			const int s = 12 + 2 * kZooms;
			if (frame == s)
				MoveTo(RootRow().x, RootRow().y);
			if (frame == s + 2)
				Button(true);
			if (frame == s + 3)
				Button(false);
			if (frame >= s + 5 && frame < s + 40 && typingFrame < 0) {
				// Down the properties pane a few pixels at a time until the name field is under the
				// pointer.
				ImGuiWindow *pane = ImGui::FindWindowByName("Properties");
				const SystemBody *body = ed->GetSelectedBody();
				if (pane && body && nameId == 0) {
					const ImGuiID bodyId = ImHashData(&body, sizeof(body), pane->ID);
					nameId = ImHashStr("Name", 0, bodyId);
				}
				if (nameId && GImGui->HoveredId == nameId) {
					typingFrame = frame + 1;
				} else if (pane) {
					MoveTo(pane->DC.CursorStartPos.x + 40.0f, pane->DC.CursorStartPos.y + 10.0f + 4.0f * float(probe++));
				}
			}
			if (typingFrame > 0) {
				const int t = frame - typingFrame;
				if (t == 0) Button(true);
				if (t == 1) Button(false);
				if (t == 3) Key(SDL_SCANCODE_LCTRL, KMOD_LCTRL, true);
				if (t == 4) Key(SDL_SCANCODE_A, KMOD_LCTRL, true);
				if (t == 5) Key(SDL_SCANCODE_A, KMOD_LCTRL, false);
				if (t == 6) Key(SDL_SCANCODE_LCTRL, KMOD_NONE, false);
				if (t == 8) Type("Quayside");
			}
			Editor::EditorApp::PreUpdate();
		}

		void PostUpdate() override
		{
			Editor::EditorApp::PostUpdate();
			Editor::SystemEditor *ed = Editor();
			if (!ed)
				return;
			if (frame >= 11 && frame < 11 + 2 * kZooms && frame % 2 == 1) {
				const std::vector<ImRect> &rects = ed->GetViewport()->GetLabelRects();
				int overlaps = 0;
				for (size_t i = 0; i < rects.size(); ++i)
					for (size_t j = i + 1; j < rects.size(); ++j)
						overlaps += rects[i].Overlaps(rects[j]) ? 1 : 0;
				overlapsTotal += overlaps;
				labelsMost = std::max(labelsMost, int(rects.size()));
				const int step = (frame - 11) / 2;
				SaveForEye(GetRenderer(), "labels-" + std::to_string(step));
				Report("labels.zoom" + std::to_string(step), std::to_string(rects.size()) + " " + std::to_string(overlaps));
			}
			if (frame == 11 + 2 * kZooms) {
				Report("labels.overlaps", std::to_string(overlapsTotal));
				Report("labels.most", std::to_string(labelsMost));
			}
			if (typingFrame > 0) {
				const int t = frame - typingFrame;
				if (t == 2) {
					ImGuiContext &g = *GImGui;
					Report("name.editing", g.ActiveId == nameId && g.InputTextState.ID == nameId ? "yes" : "no");
					Report("name.before", ed->GetSelectedBody() ? ed->GetSelectedBody()->name : "none");
				}
				if (t == 7) {
					SaveForEye(GetRenderer(), "ctrl-a");
					Report("name.bodiesAfterCtrlA", std::to_string(ed->GetSystem()->GetNumBodies()));
				}
				if (t == 10) {
					SaveForEye(GetRenderer(), "typed");
					Report("name.after", ed->GetSelectedBody() ? ed->GetSelectedBody()->name : "none");
					Report("name.bodies", std::to_string(ed->GetSystem()->GetNumBodies()));
					RequestQuit();
				}
			}
			if (frame > 200)
				RequestQuit();
		}
	};

	TestSupport::Scenario useScript("system-editor-use", [] {
		UseScript app;
		const char *file = std::getenv("KX_USE_SYSTEM");
		return RunEditorApp(app, Editor::StartOptions::Mode::SystemEditor, &Editor::SystemEditor::CreateMode, { "editor", "--system", file ? file : "systems/harbour.json" },
			[&] { Report("ended.frame", std::to_string(app.frame)); });
	});

	// The body's unit inputs in the properties pane at the editor's own size: for each row, the
	// pointer is put on the last letter of the picker's word and of the value's text (found by
	// moving it along the row), and the item under it is read back.
	class UnitsScript : public PointerScript {
	public:
		struct Row {
			const char *label, *unit, *value;
		};
		static constexpr Row kRows[] = { { "Mass", "Earth", "0.8000 Earth" }, { "Radius", "Earth", "0.9000 Earth" } };
		size_t row = 0;
		int step = 0; // 0 find the row, 1 on the word, 2 along to the value's field, 3 on the value
		float rowY = 0.0f, probeX = 0.0f, fieldX = 0.0f;

	protected:
		static float TextWidth(const char *text)
		{
			ImFont *font = Editor::GetFont("orvalline", 13);
			return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text).x;
		}

		void PreUpdate() override
		{
			Editor::SystemEditor *ed = Editor();
			if (ed && (waitFrames <= 0 || PointerArrived() || --waitFrames <= 0)) {
				waitFrames = 0;
				++frame;
				// A planet of 0.8 Earth masses and 0.9 Earth radii, shown in Earth units.
				if (frame == 5)
					ed->SetSelectedBody(ed->GetSystem()->GetBodies()[1].Get());
			}
			Editor::EditorApp::PreUpdate();
		}

		void PostUpdate() override
		{
			Editor::EditorApp::PostUpdate();
			Editor::SystemEditor *ed = Editor();
			if (!ed || waitFrames > 0 || frame < 8)
				return;
			if (frame > 2000 || row >= std::size(kRows)) {
				RequestQuit();
				return;
			}
			ImGuiWindow *pane = ImGui::FindWindowByName("Properties");
			const SystemBody *body = ed->GetSelectedBody();
			if (!pane || !body)
				return;
			const Row &r = kRows[row];
			const ImGuiID bodyId = ImHashData(&body, sizeof(body), pane->ID);
			const ImGuiID rowId = ImHashStr(r.label, 0, bodyId);
			const ImGuiID comboId = ImHashStr("##Unit", 0, rowId);
			const ImGuiID fieldId = ImHashStr("", 0, ImHashStr(r.label, 0, rowId));
			const ImGuiID hovered = GImGui->HoveredId;
			const float pad = ImGui::GetStyle().FramePadding.x;
			const std::string key = std::string("units.") + r.label;
			if (step == 0) {
				// Down the pane a few pixels at a time, near the line's start, until the picker is
				// under the pointer.
				if (hovered == comboId) {
					rowY = target.y;
					Report(key + ".pane", std::to_string(int(pane->Size.x)));
					step = 1;
					MoveTo(pane->DC.CursorStartPos.x + pad + TextWidth(r.unit) - 1.0f, rowY);
				} else if (rowY < pane->Pos.y + pane->Size.y) {
					rowY = rowY == 0.0f ? pane->DC.CursorStartPos.y : rowY + 3.0f;
					MoveTo(pane->DC.CursorStartPos.x + 3.0f, rowY);
					rowY = target.y;
				} else {
					Report(key + ".row", "not found");
					++row;
					rowY = 0.0f;
				}
			} else if (step == 1) {
				Report(key + ".word", hovered == comboId ? "on the picker" : "off the picker");
				step = 2;
				probeX = target.x;
				MoveTo(probeX + 1.0f, rowY);
			} else if (step == 2) {
				// Along the row to the first pixel of the value's field.
				if (hovered == fieldId) {
					fieldX = target.x;
					step = 3;
					MoveTo(fieldX + pad + TextWidth(r.value) - 1.0f, rowY);
				} else if (target.x < pane->Pos.x + pane->Size.x) {
					MoveTo(target.x + 1.0f, rowY);
				} else {
					Report(key + ".value", "no field");
					++row;
					step = 0;
					rowY = 0.0f;
				}
			} else {
				Report(key + ".value", hovered == fieldId ? "in its field" : "cut");
				++row;
				step = 0;
				rowY = 0.0f;
			}
		}
	};

	TestSupport::Scenario unitsScript("system-editor-units", [] {
		UnitsScript app;
		const char *file = std::getenv("KX_USE_SYSTEM");
		return RunEditorApp(app, Editor::StartOptions::Mode::SystemEditor, &Editor::SystemEditor::CreateMode,
			{ "editor", "--system", file ? file : "systems/harbour.json" }, [&] { Report("units.frames", std::to_string(app.frame)); });
	});

} // namespace

TEST(SystemEditorUseGL, LabelsOfACrowdedSystemNeverOverlap)
{
	// Six planets in a row, all starting on the same side of their star, a few pixels apart at
	// some zoom on the way out: each label as long as the gap to the next body or longer.
	TestSupport::TempDir home, work;
	MakeDataWithShippedSystem(work, "harbour.json");
	std::string bodies = "{ \"name\": \"Crowd\", \"type\": \"STAR_K\", \"seed\": 1, \"radius\": 0.8, \"aspectRatio\": 1, "
						 "\"mass\": 0.7, \"averageTemp\": 4400, \"children\": [1, 2, 3, 4, 5, 6] }";
	const char *names[] = { "Ashfall", "Brimstone", "Cinderfield", "Duskmoor", "Emberlode", "Flintreach" };
	for (int i = 0; i < 6; ++i)
		bodies += ", { \"name\": \"" + std::string(names[i]) + "\", \"type\": \"PLANET_TERRESTRIAL\", \"seed\": " + std::to_string(20 + i) +
			", \"radius\": 0.9, \"aspectRatio\": 1, \"mass\": 0.8, \"semiMajorAxis\": " + std::to_string(1.0 + 0.15 * i) +
			", \"eccentricity\": 0, \"orbitalPhase\": 0, \"averageTemp\": 281 }";
	work.Write("data/systems/crowd.json",
		"{ \"name\": \"Crowd\", \"stars\": [\"STAR_K\"], \"sector\": [-17, 23, 2], \"pos\": [2.5, 4.0, 6.25], \"seed\": 5, "
		"\"explored\": true, \"root\": 0, \"bodies\": [" +
			bodies + "] }");
	TestSupport::ProcessOptions options = EditorProcessOptions(home.Path(), work.Path());
	options.env["KX_USE_SYSTEM"] = "systems/crowd.json";
	const TestSupport::ProcessResult r = TestSupport::RunScenario("system-editor-use", options);
	ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
	std::map<std::string, std::string> v = ParseReport(r.out);
	EXPECT_EQ(v["labels.overlaps"], "0") << r.out;
	// The star and the planets at the two ends of the row keep their words at least; a label
	// with no room left shows its icon alone.
	EXPECT_GE(std::atoi(v["labels.most"].c_str()), 3) << r.out;
}

TEST(SystemEditorUseGL, LabelsNeverOverlapAndCtrlAInTheNameFieldSelectsItsText)
{
	TestSupport::TempDir home, work;
	MakeDataWithShippedSystem(work, "harbour.json");
	const TestSupport::ProcessResult r = TestSupport::RunScenario("system-editor-use", EditorProcessOptions(home.Path(), work.Path()));
	ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
	std::map<std::string, std::string> v = ParseReport(r.out);

	// At every zoom, from near in to where the bodies crowd, no label is drawn over another;
	// near in every group is labelled.
	EXPECT_EQ(v["labels.overlaps"], "0") << r.out;
	EXPECT_GE(std::atoi(v["labels.most"].c_str()), 3) << r.out;

	// The name field is being edited; Ctrl+A selects its text (typing replaces it) and adds no body.
	EXPECT_EQ(v["name.editing"], "yes") << r.out;
	EXPECT_EQ(v["name.before"], "Harbour");
	EXPECT_EQ(v["name.bodiesAfterCtrlA"], "4");
	EXPECT_EQ(v["name.after"], "Quayside");
	EXPECT_EQ(v["name.bodies"], "4");
}

// A planet's mass and radius in the properties pane at the editor's own size: the unit picker's
// word and the value beside it are both there to read, neither cut by the other.
TEST(SystemEditorUseGL, UnitPickersAndTheirValuesAreBothReadable)
{
	TestSupport::TempDir home, work;
	MakeDataWithShippedSystem(work, "harbour.json");
	work.Write("data/systems/units.json",
		"{ \"name\": \"Units\", \"stars\": [\"STAR_K\"], \"sector\": [-17, 23, 2], \"pos\": [2.5, 4.0, 6.25], \"seed\": 5, "
		"\"explored\": true, \"root\": 0, \"bodies\": ["
		"{ \"name\": \"Units\", \"type\": \"STAR_K\", \"seed\": 1, \"radius\": 0.8, \"aspectRatio\": 1, \"mass\": 0.7, "
		"\"averageTemp\": 4400, \"children\": [1] }, "
		"{ \"name\": \"Ashfall\", \"type\": \"PLANET_TERRESTRIAL\", \"seed\": 20, \"radius\": 0.9, \"aspectRatio\": 1, "
		"\"mass\": 0.8, \"semiMajorAxis\": 1.0, \"eccentricity\": 0, \"orbitalPhase\": 0, \"averageTemp\": 281 }] }");
	TestSupport::ProcessOptions options = EditorProcessOptions(home.Path(), work.Path());
	options.env["KX_USE_SYSTEM"] = "systems/units.json";
	const TestSupport::ProcessResult r = TestSupport::RunScenario("system-editor-units", options);
	ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
	std::map<std::string, std::string> v = ParseReport(r.out);
	for (const char *row : { "Mass", "Radius" }) {
		const std::string key = std::string("units.") + row;
		EXPECT_EQ(v[key + ".row"], "") << r.out;
		EXPECT_EQ(v[key + ".word"], "on the picker") << r.out;
		EXPECT_EQ(v[key + ".value"], "in its field") << r.out;
	}
}
