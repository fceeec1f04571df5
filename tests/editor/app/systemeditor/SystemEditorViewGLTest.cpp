// What the star-system editor shows of a wide system under Xvfb: every orbit in view when it
// opens, one label per group of bodies close together, the selected body marked on the map, the
// Edit menu's undo and redo (a Ctrl+Z tapped between two frames undoes once), the shortcut list
// wide enough for its shortcuts, and Escape closing the New System dialog.

#include "../EditorProcess.h"
#include "../EditorRun.h"
#include "editor/ActionRegistry.h"
#include "editor/CommandLine.h"
#include "editor/app/StartOptions.h"
#include "editor/UndoSystem.h"
#include "editor/app/EditorApp.h"
#include "editor/app/systemeditor/SystemEditor.h"
#include "editor/app/systemeditor/SystemEditorViewport.h"
#include "filesystem/FileSystem.h"
#include "galaxy/StarSystem.h"
#include "galaxy/systemmap/SystemMapViewport.h"
#include "graphics/Renderer.h"
#include "graphics/ScreendumpState.h"
#include "support/ChildScenario.h"
#include "support/TempDir.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

	// Two stars 200 and 400 AU from their barycentre, each with a planet close by.
	const char FAR_PAIR[] = R"({
	"name": "Farpair", "stars": ["STAR_G", "STAR_M"], "sector": [3, -2, 1], "pos": [0.5, 0.5, 0.5], "seed": 99,
	"explored": true, "root": 0,
	"bodies": [
		{ "name": "Farpair", "type": "GRAVPOINT", "seed": 1, "mass": 1.5, "children": [1, 2] },
		{ "name": "Nearstar", "type": "STAR_G", "seed": 2, "radius": 1, "aspectRatio": 1, "mass": 1, "averageTemp": 5700,
		  "semiMajorAxis": 200, "eccentricity": 0.1, "children": [3] },
		{ "name": "Farstar", "type": "STAR_M", "seed": 3, "radius": 0.5, "aspectRatio": 1, "mass": 0.5, "averageTemp": 3200,
		  "semiMajorAxis": 400, "eccentricity": 0.1, "children": [4] },
		{ "name": "Nearworld", "type": "PLANET_TERRESTRIAL", "seed": 4, "radius": 1, "aspectRatio": 1, "mass": 1,
		  "semiMajorAxis": 1, "eccentricity": 0.01, "averageTemp": 280 },
		{ "name": "Farworld", "type": "PLANET_TERRESTRIAL", "seed": 5, "radius": 0.5, "aspectRatio": 1, "mass": 0.3,
		  "semiMajorAxis": 0.5, "eccentricity": 0.01, "averageTemp": 250 }
	]
})";

	class ViewEditor : public Editor::EditorApp {
	public:
		int frame = 0;

	protected:
		Editor::SystemEditor *Editor() { return dynamic_cast<Editor::SystemEditor *>(GetActiveLifecycle()); }
		SDL_Window *Window() { return GetRenderer()->GetSDLWindow(); }

		void Key(SDL_Scancode code, Uint16 mods, bool down)
		{
			SDL_Event e {};
			e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
			e.key.windowID = SDL_GetWindowID(Window());
			e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
			e.key.keysym.scancode = code;
			e.key.keysym.sym = SDL_GetKeyFromScancode(code);
			e.key.keysym.mod = mods;
			SDL_PushEvent(&e);
		}

		ImGuiWindow *ViewportImage()
		{
			for (ImGuiWindow *w : GImGui->Windows)
				if (std::string(w->Name).find("ViewportContainer") != std::string::npos)
					return w;
			return nullptr;
		}

		// Pixels of the viewport's image below its time strip: the editor's orbit green, and the
		// amber that marks the selection.
		void CountPixels(const std::string &step)
		{
			ImGuiWindow *image = ViewportImage();
			Graphics::ScreendumpState sd;
			GetRenderer()->FlushCommandBuffers();
			if (!image || !GetRenderer()->Screendump(sd))
				return;
			int green = 0, amber = 0;
			const int x0 = int(image->Pos.x), y0 = int(image->Pos.y) + 60, x1 = int(image->Pos.x + image->Size.x), y1 = int(image->Pos.y + image->Size.y);
			for (int y = y0; y < y1 && y < sd.height; ++y)
				for (int x = x0; x < x1 && x < sd.width; ++x) {
					const uint8_t *px = sd.pixels.get() + size_t(sd.height - 1 - y) * sd.stride + size_t(x) * sd.bpp;
					green += (px[1] > 120 && px[0] < px[1] - 40 && px[2] < 80) ? 1 : 0;
					amber += (px[0] > 200 && px[1] > 150 && px[1] < 230 && px[2] < 100) ? 1 : 0;
				}
			Report(step + ".orbitPixels", std::to_string(green));
			Report(step + ".amberPixels", std::to_string(amber));
		}

		std::string Labels(Editor::SystemEditor *ed)
		{
			std::string names;
			for (const SystemBody *body : ed->GetViewport()->GetLabelledBodies())
				names += body->name + ";";
			return names;
		}

		SystemBody *Body(Editor::SystemEditor *ed, const std::string &name)
		{
			for (const RefCountedPtr<SystemBody> &b : ed->GetSystem()->GetBodies())
				if (b->name == name)
					return b.Get();
			return nullptr;
		}

		void PreUpdate() override
		{
			if (Editor::SystemEditor *ed = Editor()) {
				++frame;
				switch (frame) {
				case 6: ed->SetSelectedBody(Body(ed, "Farstar")); break;
				// An edit, then Ctrl+Z tapped between two frames: down and up both arrive before
				// the next frame is drawn.
				case 10:
					ed->SetSelectedBody(Body(ed, "Nearstar"));
					ed->GetActions()->TriggerAction("Edit.Body.AddChild");
					break;
				case 13:
					Key(SDL_SCANCODE_LCTRL, KMOD_LCTRL, true);
					Key(SDL_SCANCODE_Z, KMOD_LCTRL, true);
					Key(SDL_SCANCODE_Z, KMOD_LCTRL, false);
					Key(SDL_SCANCODE_LCTRL, KMOD_NONE, false);
					break;
				// Redo from the menu's action.
				case 17: ed->GetActions()->TriggerAction("Edit.Redo"); break;
				// The New System dialog, then Escape.
				case 20: ed->GetActions()->TriggerAction("File.New"); break;
				case 24:
					Key(SDL_SCANCODE_ESCAPE, KMOD_NONE, true);
					Key(SDL_SCANCODE_ESCAPE, KMOD_NONE, false);
					break;
				default: break;
				}
			}
			Editor::EditorApp::PreUpdate();
		}

		void PostUpdate() override
		{
			Editor::SystemEditor *ed = Editor();
			// The shortcut list as the Windows menu shows it, with every group opened.
			static bool shortcutsOpen = true;
			if (ed && frame >= 26 && frame <= 29) {
				ed->GetActions()->DrawShortcutWindow("Shortcut List", &shortcutsOpen);
				if (ImGuiWindow *w = ImGui::FindWindowByName("Shortcut List")) {
					for (const char *group : { "File", "Edit" })
						w->StateStorage.SetInt(w->GetID(group), 1);
					w->StateStorage.SetInt(ImHashStr("System", 0, w->GetID("Edit")), 1);
				}
			}
			if (ed && frame == 29) {
				ImGuiWindow *w = ImGui::FindWindowByName("Shortcut List");
				if (w) {
					Report("shortcuts.width", std::to_string(w->Size.x));
					Report("shortcuts.contentWidth", std::to_string(w->ContentSize.x + 2.0f * w->WindowPadding.x));
				}
			}
			Editor::EditorApp::PostUpdate();
			if (!ed)
				return;
			const size_t bodies = ed->GetSystem() ? ed->GetSystem()->GetNumBodies() : 0;
			switch (frame) {
			case 3:
				Report("opened.labels", Labels(ed));
				Report("opened.zoom", std::to_string(ed->GetViewport()->GetMap()->GetOrreryZoom()));
				CountPixels("opened");
				break;
			case 8:
				Report("selected.labels", Labels(ed));
				CountPixels("selected");
				break;
			case 9:
				Report("menu.items", [&] {
					std::string items;
					if (const Editor::ActionGroup *edit = ed->GetActions()->GetGroup("Edit"))
						for (const Editor::ActionGroup::Item &item : edit->items)
							items += item.kind == Editor::ActionGroup::ItemKind::Action ? static_cast<const Editor::ActionEntry *>(item.ptr)->label + ";" : std::string("[group];");
					return items;
				}());
				break;
			case 12: Report("edited.bodies", std::to_string(bodies)); break;
			case 15: Report("undone.bodies", std::to_string(bodies)); break;
			case 16: Report("undone2.bodies", std::to_string(bodies)); break;
			case 19: Report("redone.bodies", std::to_string(bodies)); break;
			case 22: Report("dialog.modals", std::to_string(GetModals().Size())); break;
			case 28: Report("escaped.modals", std::to_string(GetModals().Size())); break;
			case 30: RequestQuit(); break;
			default: break;
			}
		}
	};

	TestSupport::Scenario systemEditorView("system-editor-view", [] {
		ViewEditor app;
		return RunEditorApp(app, Editor::StartOptions::Mode::SystemEditor, &Editor::SystemEditor::CreateMode, { "editor", "--system", "systems/farpair.json" });
	});

	// A system whose names hold characters beyond the fonts' first baked range.
	const char ACCENTED[] = R"({
	"name": "M\u0101ra", "stars": ["STAR_G"], "sector": [3, -2, 1], "pos": [0.5, 0.5, 0.5], "seed": 7,
	"explored": true, "root": 0,
	"bodies": [
		{ "name": "M\u0101ra", "type": "STAR_G", "seed": 1, "radius": 1, "aspectRatio": 1, "mass": 1, "averageTemp": 5700, "children": [1] },
		{ "name": "\u20acxchange", "type": "PLANET_TERRESTRIAL", "seed": 2, "radius": 1, "aspectRatio": 1, "mass": 1,
		  "semiMajorAxis": 1, "eccentricity": 0.01, "averageTemp": 280 }
	]
})";

	// Reports, after a few frames, how many of the UI's fonts have glyphs for "ā" and "€".
	class GlyphEditor : public Editor::EditorApp {
		int m_frame = 0;

	protected:
		void PostUpdate() override
		{
			Editor::EditorApp::PostUpdate();
			if (!dynamic_cast<Editor::SystemEditor *>(GetActiveLifecycle()) || ++m_frame < 8)
				return;
			int fonts = 0, withBoth = 0;
			for (ImFont *font : ImGui::GetIO().Fonts->Fonts) {
				++fonts;
				withBoth += font->FindGlyphNoFallback(0x0101) && font->FindGlyphNoFallback(0x20AC) ? 1 : 0;
			}
			Report("glyphs.fonts", std::to_string(fonts));
			Report("glyphs.withBoth", std::to_string(withBoth));
			RequestQuit();
		}
	};

	TestSupport::Scenario systemEditorGlyphs("system-editor-glyphs", [] {
		GlyphEditor app;
		return RunEditorApp(app, Editor::StartOptions::Mode::SystemEditor, &Editor::SystemEditor::CreateMode, { "editor", "--system", "systems/accented.json" });
	});

	int Int(const std::map<std::string, std::string> &v, const std::string &key)
	{
		const auto it = v.find(key);
		return it == v.end() ? -1 : std::atoi(it->second.c_str());
	}

} // namespace

TEST(SystemEditorViewGL, WideSystemSelectionUndoShortcutsAndEscape)
{
	TestSupport::TempDir home, work;
	MakeDataWithSystem(work, "farpair.json", FAR_PAIR);

	const TestSupport::ProcessResult r = TestSupport::RunScenario("system-editor-view", EditorProcessOptions(home.Path(), work.Path()));
	ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
	const std::map<std::string, std::string> v = ParseReport(r.out);
	ASSERT_TRUE(v.count("opened.labels")) << r.out << r.err;

	// Both stars are labelled and their orbits drawn; each planet, a few pixels from its star,
	// shares its star's label.
	const std::string &labels = v.at("opened.labels");
	EXPECT_NE(labels.find("Nearstar;"), std::string::npos) << labels;
	EXPECT_NE(labels.find("Farstar;"), std::string::npos) << labels;
	EXPECT_EQ(labels.find("world;"), std::string::npos) << labels;
	EXPECT_GT(Int(v, "opened.orbitPixels"), 1000) << r.out;

	// The selected star is marked in amber; nothing was before.
	EXPECT_LT(Int(v, "opened.amberPixels"), 5);
	EXPECT_GT(Int(v, "selected.amberPixels"), 40);

	// The Edit menu starts with Undo and Redo.
	EXPECT_EQ(v.at("menu.items").substr(0, 10), "Undo;Redo;") << v.at("menu.items");
	// A tapped Ctrl+Z undoes the added body once; Redo brings it back.
	EXPECT_EQ(Int(v, "edited.bodies"), 6);
	EXPECT_EQ(Int(v, "undone.bodies"), 5);
	EXPECT_EQ(Int(v, "undone2.bodies"), 5);
	EXPECT_EQ(Int(v, "redone.bodies"), 6);

	// The shortcut list is wide enough for its labels and shortcuts.
	ASSERT_TRUE(v.count("shortcuts.width")) << r.out;
	EXPECT_GE(std::stof(v.at("shortcuts.width")), std::stof(v.at("shortcuts.contentWidth")));
	EXPECT_GT(std::stof(v.at("shortcuts.width")), 200.0f);

	// Escape closes the New System dialog.
	EXPECT_EQ(Int(v, "dialog.modals"), 1);
	EXPECT_EQ(Int(v, "escaped.modals"), 0);
}

// Names with characters beyond the baked range ("ā", "€") show as themselves, not as "?": every
// font of the UI is given their glyphs within a few frames.
TEST(SystemEditorViewGL, NamesBeyondTheBakedRangeGetTheirGlyphs)
{
	TestSupport::TempDir home, work;
	MakeDataWithSystem(work, "accented.json", ACCENTED);
	const TestSupport::ProcessResult r = TestSupport::RunScenario("system-editor-glyphs", EditorProcessOptions(home.Path(), work.Path()));
	ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
	const std::map<std::string, std::string> v = ParseReport(r.out);
	ASSERT_GT(Int(v, "glyphs.fonts"), 0) << r.out << r.err;
	EXPECT_EQ(Int(v, "glyphs.withBoth"), Int(v, "glyphs.fonts")) << r.out;
}
