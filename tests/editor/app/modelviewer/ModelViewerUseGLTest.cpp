// The model viewer as a person meets it, under Xvfb in a fresh editor process each: every shipped
// model framed whole when it opens, the viewport's keys answering while the pointer is over it,
// the tags of a station and the shield of a shield model on show. The child prints "key=value"
// lines; the test reads them. With KX_VIEWER_SHOTS set to a folder the frames are written there
// as PNG files, for looking at them by eye.

#include "../EditorProcess.h"
#include "../EditorRun.h"
#include "../WindowImage.h"
#include "core/Log.h"
#include "editor/CommandLine.h"
#include "editor/app/EditorApp.h"
#include "editor/app/modelviewer/ModelViewer.h"
#include "editor/app/modelviewer/ModelViewerWidget.h"
#include "graphics/Renderer.h"
#include "graphics/ScreendumpState.h"
#include "input/InputManager.h"
#include "scenegraph/Model.h"
#include "support/ChildScenario.h"
#include "support/TempDir.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

	using EditorTest::CountDiffering;
	using EditorTest::Differs;
	using EditorTest::Grab;
	using EditorTest::Image;
	using EditorTest::Rect;
	using EditorTest::Rgb;

	void SaveForEye(const Image &img, const std::string &name) { EditorTest::SaveForEye(img, "KX_VIEWER_SHOTS", name); }

	// The viewport's image in window pixels, as the viewport window laid it out this frame.
	Rect ImageRect(Editor::ModelViewerWidget *w)
	{
		ImGuiWindow *win = ImGui::FindWindowByName("Model Viewer");
		if (!win)
			return {};
		const int x0 = int(win->DC.CursorStartPos.x), y0 = int(win->DC.CursorStartPos.y);
		return { x0, y0, x0 + w->GetViewportWidth(), y0 + w->GetViewportHeight() };
	}

	// The box round the pixels of a that differ from b inside r; empty (x0 >= x1) when none do.
	Rect DifferingBox(const Image &a, const Image &b, Rect r)
	{
		Rect box { r.x1, r.y1, r.x0, r.y0 };
		for (int y = r.y0; y < r.y1; ++y)
			for (int x = r.x0; x < r.x1; ++x)
				if (Differs(a.At(x, y), b.At(x, y))) {
					box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
					box.x1 = std::max(box.x1, x + 1), box.y1 = std::max(box.y1, y + 1);
				}
		return box;
	}

	// A viewer app that runs a script of steps, one per frame after the viewer started; each step
	// runs before the frame (pre) or after it (post).
	class ScriptApp : public Editor::EditorApp {
	public:
		int frame = 0;
		std::map<std::string, std::string> out;

		Editor::ModelViewer *Viewer() { return dynamic_cast<Editor::ModelViewer *>(GetActiveLifecycle()); }
		template <typename T>
		void Put(const std::string &key, const T &value)
		{
			std::ostringstream s;
			s << value;
			out[key] = s.str();
		}
		void Print() const
		{
			for (const auto &[k, v] : out)
				std::printf("%s=%s\n", k.c_str(), v.c_str());
			std::fflush(stdout);
		}

	protected:
		virtual void Pre(Editor::ModelViewer *, Editor::ModelViewerWidget *) {}
		virtual void Post(Editor::ModelViewer *, Editor::ModelViewerWidget *) {}

		void PreUpdate() override
		{
			Editor::EditorApp::PreUpdate();
			Editor::ModelViewer *v = Viewer();
			if (!v) return;
			++frame;
			Pre(v, v->GetWidget());
		}
		void PostUpdate() override
		{
			Editor::EditorApp::PostUpdate();
			Editor::ModelViewer *v = Viewer();
			if (!v) return;
			Post(v, v->GetWidget());
			if (frame > 2000) RequestQuit(); // the script went wrong: stop anyway
		}
	};

	// Opens each model of the list in turn with the grid hidden, and measures where its pixels lie
	// against the empty viewport (overlay hidden) and where the overlay's bars lie (the same view
	// with and without the overlay).
	class FramingApp : public ScriptApp {
	public:
		std::vector<std::string> models;
		size_t current = 0;
		int step = 0;
		Image empty, bare;

	protected:
		void Pre(Editor::ModelViewer *v, Editor::ModelViewerWidget *w) override
		{
			if (frame == 1) {
				w->overlayHidden = true;
				w->showGrid = false;
				for (const std::string &name : v->GetModelNames())
					if (name.find(".sgm") == std::string::npos)
						models.push_back(name);
				Put("models", models.size());
			}
			// Frame 2 shows the empty viewport.
			if (frame < 3)
				return;
			// Step 0 asks for the model, which loads in this frame; animations then stand still so
			// that the frames show the model's first look.
			if (step == 0 && current < models.size())
				v->RequestModel(models[current]);
			if (step == 1)
				if (SceneGraph::Model *m = v->GetModel())
					for (unsigned i = 0; i < m->GetAnimations().size(); ++i) m->SetAnimationActive(i, false);
		}
		void Post(Editor::ModelViewer *v, Editor::ModelViewerWidget *w) override
		{
			if (frame == 2) {
				empty = Grab(GetRenderer());
				return;
			}
			if (frame < 2)
				return;
			if (current >= models.size()) {
				RequestQuit();
				return;
			}
			++step;
			const std::string &name = models[current];
			if (step == 3) {
				bare = Grab(GetRenderer());
				w->overlayHidden = false;
			}
			if (step < 5)
				return;
			step = 0;
			++current;
			w->overlayHidden = true;
			const Image shown = Grab(GetRenderer());
			SaveForEye(shown, "open-" + name);
			const Rect image = ImageRect(w);
			const Rect box = DifferingBox(bare, empty, image);
			// The overlay's bars: what the overlay changed in the top and bottom sixth.
			const int band = (image.y1 - image.y0) / 6;
			const Rect top = DifferingBox(shown, bare, Rect { image.x0, image.y0, image.x1, image.y0 + band });
			const Rect bottom = DifferingBox(shown, bare, Rect { image.x0, image.y1 - band, image.x1, image.y1 });
			auto text = [](const Rect &r) {
				return std::to_string(r.x0) + " " + std::to_string(r.y0) + " " + std::to_string(r.x1) + " " + std::to_string(r.y1);
			};
			Put("image", text(image));
			Put(name + ".loaded", v->GetCurrentModelName() == name);
			Put(name + ".pixels", CountDiffering(bare, empty, image));
			Put(name + ".box", text(box));
			// Below the toolbar and above the animation bar (when there is one).
			Put(name + ".free", std::to_string(top.y1 > top.y0 ? top.y1 : image.y0) + " " + std::to_string(bottom.y1 > bottom.y0 ? bottom.y0 : image.y1));
		}
	};

	TestSupport::Scenario framingRun("model-viewer-framing", [] {
		FramingApp app;
		return RunEditorApp(app, Editor::StartOptions::Mode::ModelViewer, &Editor::ModelViewer::Create, { "editor", "-mv" }, [&] { app.Print(); });
	});

} // namespace

TEST(ModelViewerUseGL, EveryModelOpensFramedWhole)
{
	TestSupport::TempDir home;
	const TestSupport::ProcessResult r = TestSupport::RunScenario("model-viewer-framing", EditorProcessOptions(home.Path()));
	ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
	std::map<std::string, std::string> v = ParseReport(r.out);
	Rect image;
	ASSERT_EQ(std::sscanf(v["image"].c_str(), "%d %d %d %d", &image.x0, &image.y0, &image.x1, &image.y1), 4) << r.out;
	ASSERT_GT(image.x1 - image.x0, 400);
	ASSERT_GT(std::stoi(v["models"]), 10) << r.out;
	int checked = 0;
	for (const auto &[key, value] : v) {
		if (key.size() < 4 || key.compare(key.size() - 4, 4, ".box") != 0)
			continue;
		const std::string name = key.substr(0, key.size() - 4);
		++checked;
		EXPECT_EQ(v[name + ".loaded"], "1") << name;
		EXPECT_GT(std::stoi(v[name + ".pixels"]), 500) << name << " shows on the screen";
		Rect box;
		ASSERT_EQ(std::sscanf(value.c_str(), "%d %d %d %d", &box.x0, &box.y0, &box.x1, &box.y1), 4) << name;
		int freeTop = 0, freeBottom = 0;
		ASSERT_EQ(std::sscanf(v[name + ".free"].c_str(), "%d %d", &freeTop, &freeBottom), 2) << name;
		EXPECT_GT(freeTop, image.y0 + 10) << name << ": the toolbar";
		// Whole: no pixel of the model on the image's edge or under the overlay's bars.
		const int margin = 2;
		EXPECT_GE(box.x0, image.x0 + margin) << name << " cut off on the left: " << value;
		EXPECT_GE(box.y0, freeTop + margin) << name << " under the toolbar: " << value << " / " << freeTop;
		EXPECT_LE(box.x1, image.x1 - margin) << name << " cut off on the right: " << value;
		EXPECT_LE(box.y1, freeBottom - margin) << name << " under the bottom bar: " << value << " / " << freeBottom;
	}
	EXPECT_EQ(checked, std::stoi(v["models"])) << r.out;
}

namespace {

	// Opens a model by clicking its name in the list, as a person does, then the outpost; moves the
	// pointer over the viewport without clicking there and types T, then O. The pointer, the
	// buttons and the keys go through the display server like a person's.
	class KeysApp : public ScriptApp {
	public:
		Image before;
		int waitFrames = 0;
		ImVec2 target { -1, -1 };

	protected:
		SDL_Window *Window() { return GetRenderer()->GetSDLWindow(); }
		void MoveTo(ImVec2 p)
		{
			target = ImVec2(float(int(p.x)), float(int(p.y)));
			SDL_WarpMouseInWindow(Window(), int(target.x), int(target.y));
			waitFrames = 300;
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
		void Key(SDL_Keycode key, bool down)
		{
			SDL_Event e {};
			e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
			e.key.windowID = SDL_GetWindowID(Window());
			e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
			e.key.keysym.sym = key;
			e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
			SDL_PushEvent(&e);
		}

		void PreUpdate() override
		{
			// Until the interface has seen the pointer where it was sent, the script waits.
			if (waitFrames > 0) {
				const ImVec2 m = ImGui::GetIO().MousePos;
				if (std::abs(m.x - target.x) > 1.0f || std::abs(m.y - target.y) > 1.0f) {
					--waitFrames;
					Editor::EditorApp::PreUpdate();
					return;
				}
				waitFrames = 0;
			}
			ScriptApp::PreUpdate();
		}

		void Pre(Editor::ModelViewer *v, Editor::ModelViewerWidget *w) override
		{
			switch (frame) {
			case 6:
				// The list's first entry.
				for (ImGuiWindow *win : GImGui->Windows)
					if (std::string(win->Name).find("FileList") != std::string::npos)
						MoveTo(ImVec2(win->Pos.x + 30.0f, win->Pos.y + 8.0f));
				break;
			case 7: Button(true); break;
			case 8: Button(false); break;
			// The click asks for the model, which loads in the next frame.
			case 11: v->RequestModel("outpost"); break;
			case 12: {
				w->showGrid = false;
				if (SceneGraph::Model *m = v->GetModel())
					for (unsigned i = 0; i < m->GetAnimations().size(); ++i) m->SetAnimationActive(i, false);
				const Rect image = ImageRect(w);
				MoveTo(ImVec2(float((image.x0 + image.x1) / 2), float((image.y0 + image.y1) / 2)));
				break;
			}
			case 16: Key(SDLK_t, true); break;
			case 17: Key(SDLK_t, false); break;
			case 20: Key(SDLK_o, true); break;
			case 21: Key(SDLK_o, false); break;
			default: break;
			}
		}
		void Post(Editor::ModelViewer *v, Editor::ModelViewerWidget *w) override
		{
			switch (frame) {
			case 10: Put("clicked_model", v->GetCurrentModelName()); break;
			case 15:
				before = Grab(GetRenderer());
				Put("hovered", w->IsHovered());
				break;
			case 19: {
				const Image after = Grab(GetRenderer());
				SaveForEye(before, "outpost-before-t");
				SaveForEye(after, "outpost-after-t");
				Put("show_tags", w->showTags);
				Put("tag_pixels", CountDiffering(after, before, ImageRect(w)));
				break;
			}
			case 23:
				Put("orthographic", w->orthographic);
				RequestQuit();
				break;
			default: break;
			}
		}
	};

	TestSupport::Scenario keysRun("model-viewer-keys", [] {
		KeysApp app;
		return RunEditorApp(app, Editor::StartOptions::Mode::ModelViewer, &Editor::ModelViewer::Create, { "editor", "-mv" }, [&] { app.Print(); });
	});

} // namespace

TEST(ModelViewerUseGL, KeysActOverTheViewportWithoutAClickAndTShowsTheStationsTags)
{
	TestSupport::TempDir home;
	const TestSupport::ProcessResult r = TestSupport::RunScenario("model-viewer-keys", EditorProcessOptions(home.Path()));
	ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
	std::map<std::string, std::string> v = ParseReport(r.out);
	EXPECT_EQ(v["clicked_model"], "beacon") << r.out;
	EXPECT_EQ(v["hovered"], "1") << r.out;
	EXPECT_EQ(v["show_tags"], "1") << "T over the viewport, never clicked";
	EXPECT_EQ(v["orthographic"], "1") << "O over the viewport, never clicked";
	// The outpost's docking and bay tags show as axis crosses big enough to see.
	EXPECT_GT(std::stoi(v["tag_pixels"]), 300) << r.out;
}

namespace {

	// Looks at each ship of the ship definitions from above: its outline against the empty view.
	class ShipsApp : public ScriptApp {
	public:
		std::vector<std::string> ships { "kestrel", "skiff" };
		size_t current = 0;
		int step = 0;
		Image empty;

	protected:
		void Pre(Editor::ModelViewer *v, Editor::ModelViewerWidget *w) override
		{
			if (frame == 1) {
				w->overlayHidden = true;
				w->showGrid = false;
				w->lightPreset = Editor::ModelViewerWidget::LIGHT_TWO_POINT;
			}
			if (frame < 3)
				return;
			if (step == 0 && current < ships.size())
				v->RequestModel(ships[current]);
			if (step == 1) {
				if (SceneGraph::Model *m = v->GetModel())
					for (unsigned i = 0; i < m->GetAnimations().size(); ++i) m->SetAnimationActive(i, false);
				w->SetViewPreset(Editor::ModelViewerWidget::VIEW_TOP);
			}
		}
		void Post(Editor::ModelViewer *v, Editor::ModelViewerWidget *w) override
		{
			if (frame == 2)
				empty = Grab(GetRenderer());
			if (frame < 3)
				return;
			if (current >= ships.size()) {
				RequestQuit();
				return;
			}
			if (++step < 4)
				return;
			step = 0;
			const std::string &name = ships[current++];
			const Image img = Grab(GetRenderer());
			SaveForEye(img, "top-" + name);
			const Rect image = ImageRect(w);
			const Rect box = DifferingBox(img, empty, image);
			const int area = std::max(1, (box.x1 - box.x0) * (box.y1 - box.y0));
			Put(name + ".loaded", v->GetCurrentModelName() == name);
			Put(name + ".fill", double(CountDiffering(img, empty, image)) / double(area));
			Put(name + ".canopy", v->GetModel() && v->GetModel()->GetRoot()->FindNode("canopy") ? 1 : 0);
		}
	};

	TestSupport::Scenario shipsRun("model-viewer-ships", [] {
		ShipsApp app;
		return RunEditorApp(app, Editor::StartOptions::Mode::ModelViewer, &Editor::ModelViewer::Create, { "editor", "-mv" }, [&] { app.Print(); });
	});

} // namespace

TEST(ModelViewerUseGL, TheShipsReadAsShipsFromAbove)
{
	TestSupport::TempDir home;
	const TestSupport::ProcessResult r = TestSupport::RunScenario("model-viewer-ships", EditorProcessOptions(home.Path()));
	ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
	std::map<std::string, std::string> v = ParseReport(r.out);
	for (const char *ship : { "kestrel", "skiff" }) {
		const std::string name = ship;
		EXPECT_EQ(v[name + ".loaded"], "1") << r.out;
		EXPECT_EQ(v[name + ".canopy"], "1") << name;
		// A box fills its outline; a hull with wings leaves the corners between them empty.
		const double fill = std::atof(v[name + ".fill"].c_str());
		EXPECT_GT(fill, 0.3) << name;
		EXPECT_LT(fill, 0.8) << name << " is seen from above as a block";
	}
}
