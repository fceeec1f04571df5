// The model viewer under Xvfb, driven frame by frame in a fresh editor process: the model on its
// grid, the debug toggles, animation, test guns, Print Screen, the compile key, reloading a
// changed definition and the two Escapes that end the program. The child prints "key value"
// lines; the test reads them.

#include "../EditorProcess.h"
#include "../WindowImage.h"
#include "editor/CommandLine.h"
#include "editor/app/EditorApp.h"
#include "editor/app/modelviewer/ModelViewer.h"
#include "editor/app/modelviewer/ModelViewerWidget.h"
#include "core/Log.h"
#include "filesystem/FileSystem.h"
#include "graphics/Renderer.h"
#include "graphics/ScreendumpState.h"
#include "input/InputManager.h"
#include "scenegraph/Animation.h"
#include "scenegraph/Model.h"
#include "scenegraph/loader/BinaryConverter.h"
#include "ship/Shields.h"
#include "support/ChildScenario.h"
#include "support/TempDir.h"

#include <SDL_image.h>
#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

	using EditorTest::Count;
	using EditorTest::CountDiffering;
	using EditorTest::Grab;
	using EditorTest::Image;
	using EditorTest::Rect;
	using EditorTest::Rgb;

	// Where things are drawn, in proportion to the window (as large as the screen lets it be up to
	// 1600 by 900). The viewport's image: the left 80% of the window below the toolbar.
	Rect Viewport(const Image &img) { return { 4, 40, img.width * 1270 / 1600, img.height - 5 }; }
	// The middle of the viewport, where the model is (it is framed to the window's height).
	Rect Centre(const Image &img)
	{
		const int x = img.width * 2 / 5, y = img.height / 2, half = img.height / 18;
		return { x - half, y - half, x + half, y + half };
	}
	// The panel at the right.
	Rect Side(const Image &img) { return { img.width * 13 / 16, 0, img.width, img.height }; }

	bool Bright(Rgb p) { return p[0] + p[1] + p[2] > 3 * 120; }

	// Mean colour of a rectangle.
	Rgb Mean(const Image &img, Rect r)
	{
		long s[3] = {};
		for (int y = r.y0; y < r.y1; ++y)
			for (int x = r.x0; x < r.x1; ++x)
				for (int c = 0; c < 3; ++c) s[c] += img.At(x, y)[c];
		const long n = long(r.x1 - r.x0) * (r.y1 - r.y0);
		return { int(s[0] / n), int(s[1] / n), int(s[2] / n) };
	}

	const char PROBE_MODEL[] = "version 2\nmaterial 'paint' {\n\tdiffuse %s\n}\nlod 50 {\n\tmesh 'probe.obj'\n}\n";
	const char PROBE_MESH[] =
		"o probe\nv -2 -2 -2\nv -2 -2 2\nv -2 2 -2\nv -2 2 2\nv 2 -2 -2\nv 2 -2 2\nv 2 2 -2\nv 2 2 2\n"
		"vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl paint\n"
		"f 1/1 2/2 4/3 3/4\nf 5/1 7/2 8/3 6/4\nf 1/1 5/2 6/3 2/4\nf 3/1 4/2 8/3 7/4\nf 1/1 3/2 7/3 5/4\nf 2/1 6/2 8/3 4/4\n";

	void WriteProbe(const char *diffuse)
	{
		char text[256];
		std::snprintf(text, sizeof(text), PROBE_MODEL, diffuse);
		FileSystem::userFiles.MakeDirectory("data/models/probe");
		FileSystem::userFiles.WriteFileAtomic("data/models/probe/probe.model", text);
		FileSystem::userFiles.WriteFileAtomic("data/models/probe/probe.obj", PROBE_MESH);
	}

	// Runs the viewer on "kestrel" and plays a script over the frames of the viewer.
	class ViewerApp : public Editor::EditorApp {
	public:
		std::map<std::string, std::string> out;
		std::map<std::string, Image> shots;
		int frame = 0;
		matrix4x4f orbitView;
		std::vector<SDL_Keycode> pressed;
		bool ended = false;

		Editor::ModelViewer *Viewer() { return dynamic_cast<Editor::ModelViewer *>(GetActiveLifecycle()); }

		void Press(SDL_Keycode key)
		{
			GetInput()->keyState[key] = Input::STATE_PRESSED;
			pressed.push_back(key);
		}
		template <typename T>
		void Put(const std::string &key, const T &value)
		{
			std::ostringstream s;
			s << value;
			out[key] = s.str();
		}

	protected:
		void PreUpdate() override
		{
			Editor::EditorApp::PreUpdate();
			Editor::ModelViewer *v = Viewer();
			if (!v) return;
			++frame;
			Editor::ModelViewerWidget *w = v->GetWidget();
			switch (frame) {
			case 2:
				// A still scene: no animation running.
				if (SceneGraph::Model *m = v->GetModel())
					for (unsigned i = 0; i < m->GetAnimations().size(); ++i) m->SetAnimationActive(i, false);
				break;
			case 6: w->showGrid = false; break;
			case 8: w->showGrid = true, w->showTags = true; break;
			case 10: w->showTags = false, w->showCollisionMesh = true; break;
			case 12: w->showCollisionMesh = false, v->SetDrawBVH(true, true, true); break;
			case 14:
				v->SetDrawBVH(false, false, false);
				Put("is_ship", v->IsShip());
				Put("has_shields", v->HasShields());
				v->SetShowShields(true);
				break;
			case 16:
				v->SetShowShields(false);
				v->TestShieldHit();
				Put("shield_hits", v->GetShields()->GetHits().size());
				break;
			case 18:
				// From the side, where the flame of the thruster under the hull shows.
				w->SetViewPreset(Editor::ModelViewerWidget::VIEW_LEFT);
				break;
			case 20: {
				const float lin[3] = { 0.0f, 0.0f, -1.0f }, ang[3] = { 0.0f, 0.0f, 0.0f };
				v->SetThrust(lin, ang);
				Put("model_thrust_z", v->GetModel()->GetRenderData().linthrust.z);
				break;
			}
			case 28: {
				const float zero[3] = { 0.0f, 0.0f, 0.0f };
				v->SetThrust(zero, zero);
				w->ResetCamera();
				SceneGraph::Animation *a = w->GetCurrentAnimation();
				Put("animation", a ? a->GetName() : std::string("none"));
				if (a) {
					a->SetProgress(0.0);
					v->GetModel()->SetAnimationActive(unsigned(v->GetModel()->FindAnimationIndex(a)), true);
				}
				break;
			}
			case 30:
				// Fly mode starts where the orbit camera is: the next frame's view is the same.
				orbitView = w->GetViewMatrix();
				w->ToggleFlyMode();
				break;
			case 31: {
				w->ToggleFlyMode();
				Put("fly_after_toggle", w->flyMode);
				Put("pitch_after_fly", w->pitch);
				// The view actions, Ctrl choosing the opposite view.
				GetInput()->keyModifiers = KMOD_LCTRL;
				w->GetInputs().viewTop->onPressed.emit();
				Put("ctrl_top_pitch", w->pitch);
				GetInputs0();
				w->GetInputs().viewFront->onPressed.emit();
				Put("front_pitch_yaw", std::to_string(int(w->pitch)) + " " + std::to_string(int(w->yaw)));
				// Zoom stays within [-10, 10].
				w->GetInputs().zoomAxis->value = 1.0f;
				for (int i = 0; i < 200; ++i) w->UpdateCamera(0.1f);
				w->GetInputs().zoomAxis->value = 0.0f;
				Put("zoom_max", w->zoom);
				w->ResetCamera();
				break;
			}
			case 32: Press(SDLK_PRINTSCREEN); break;
			case 33:
				if (SceneGraph::Model *m = v->GetModel())
					for (unsigned i = 0; i < m->GetAnimations().size(); ++i) m->SetAnimationActive(i, false);
				break;
			case 34: Press(SDLK_F6); break;
			case 35: {
				Put("decals_supported", v->DecalsSupported());
				std::string names;
				for (const std::string &n : v->GetDecalNames()) names += n + ",";
				Put("decal_names", names);
				w->SetDecal("stripe");
				break;
			}
			case 36: Press(SDLK_TAB); break;
			case 38: Press(SDLK_TAB), v->RequestModel("skiff"); break;
			case 40:
				v->ToggleTestGuns();
				Put("guns_attached", v->GunsAttached());
				Put("gun_children", GunChildren(v));
				v->ToggleTestGuns();
				Put("gun_children_after", GunChildren(v));
				Put("skiff_landing", w->landingHeight);
				v->RequestModel("probe");
				break;
			case 43:
				WriteProbe("0.1 0.9 0.1");
				v->ReloadModel();
				break;
			case 46: Press(SDLK_ESCAPE); break;
			case 48: Press(SDLK_ESCAPE); break;
			default: break;
			}
		}

		void PostUpdate() override
		{
			Editor::EditorApp::PostUpdate();
			for (SDL_Keycode k : pressed) GetInput()->keyState[k] = Input::STATE_UP;
			pressed.clear();
			Editor::ModelViewer *v = Viewer();
			if (!v) return;
			Graphics::Renderer *r = GetRenderer();
			Editor::ModelViewerWidget *w = v->GetWidget();
			switch (frame) {
			case 4:
				Put("model", v->GetCurrentModelName());
				Put("radius", w->modelRadius);
				shots["model"] = Grab(r);
				break;
			case 5: shots["still"] = Grab(r); break;
			case 7: shots["nogrid"] = Grab(r); break;
			case 9: shots["tags"] = Grab(r); break;
			case 11: shots["collision"] = Grab(r); break;
			case 13:
				shots["bvh"] = Grab(r);
				Put("bvh_boxes", v->GetLastBVHBoxCount());
				break;
			case 15:
				shots["shields"] = Grab(r);
				Put("shields_enabled", v->GetShields()->IsEnabled());
				break;
			case 17:
				Put("hit_running", v->IsShieldHitRunning());
				Put("hit_phase", v->GetShieldHitPhase());
				Put("hit_shields_enabled", v->GetShields()->IsEnabled());
				break;
			case 19: shots["rear"] = Grab(r); break;
			case 30: {
				const matrix4x4f &fly = w->GetViewMatrix();
				float d = 0.0f;
				for (int i = 0; i < 16; ++i) d = std::max(d, std::abs(fly[i] - orbitView[i]));
				Put("fly_view_change", d);
				Put("fly_mode", w->flyMode);
				break;
			}
			case 29: Put("progress1", w->GetCurrentAnimation() ? w->GetCurrentAnimation()->GetProgress() : -1.0); break;
			case 31: Put("progress2", w->GetCurrentAnimation() ? w->GetCurrentAnimation()->GetProgress() : -1.0); break;
			case 32: shots["printscreen"] = Grab(r); break;
			case 33: shots["decal_kestrix"] = Grab(r); break;
			case 35: shots["decal_stripe"] = Grab(r); break;
			case 36:
				Put("ui_visible_after_tab", v->IsUIVisible());
				Put("overlay_hidden_after_tab", w->overlayHidden);
				shots["tab"] = Grab(r);
				break;
			case 42:
				Put("probe_model", v->GetCurrentModelName());
				shots["probe_red"] = Grab(r);
				break;
			case 45:
				Put("reloaded_model", v->GetCurrentModelName());
				shots["probe_green"] = Grab(r);
				break;
			case 46:
				Put("model_after_escape", v->GetModel() ? "loaded" : "none");
				Put("list_after_escape", v->GetModelNames().size());
				break;
			default: break;
			}
			// The flame fades in over a few frames and flickers with the model's clock, so any one
			// frame may be nearly dark: every frame with thrust is kept.
			if (frame >= 20 && frame < 28) shots["thrust" + std::to_string(frame - 19)] = Grab(r);
			if (frame == 45) // a message from another thread reaches the log window too
				std::thread([] { Log::Info("a message from a worker"); }).join();
			if (frame == 47) {
				std::string list;
				for (const std::string &n : v->GetModelNames()) list += n + ",";
				Put("model_list", list);
				int shown = 0, verbose = 0, worker = 0;
				for (const std::string &line : v->GetLogLines()) {
					shown += line.find("Loading model kestrel...") != std::string::npos;
					verbose += line.find("Screenshot modelviewer-") != std::string::npos;
					worker += line.find("a message from a worker") != std::string::npos;
				}
				Put("log_loading_lines", shown);
				Put("log_screenshot_lines", verbose);
				Put("log_worker_lines", worker);
			}
			if (frame > 80) RequestQuit(); // the script went wrong: stop anyway
		}

	private:
		void GetInputs0() { GetInput()->keyModifiers = 0; }
		static int GunChildren(Editor::ModelViewer *v)
		{
			int n = 0;
			SceneGraph::Model::TagContainer tags;
			v->GetModel()->FindTagsByStartOfName("tag_gun", tags);
			for (SceneGraph::MatrixTransform *t : tags) n += int(t->GetNumChildren());
			return n;
		}
	};

	TestSupport::Scenario viewerRun("model-viewer", [] {
		ViewerApp app;
		const CommandLine cmd(std::vector<std::string> { "editor", "-mv", "-mv=kestrel" });
		app.RegisterModeFactory(Editor::StartOptions::Mode::ModelViewer, &Editor::ModelViewer::Create);
		app.Initialize(cmd);
		app.Startup();
		if (!app.GetRenderer()) return 1;
		WriteProbe("0.9 0.1 0.1");
		if (!app.HandleCommandLine(cmd)) return 1;
		app.Run();
		app.Put("frames", app.frame);

		// Measurements over the frames.
		auto &s = app.shots;
		if (const char *dir = std::getenv("KX_VIEWER_SHOTS")) // for looking at the frames by eye
			for (const auto &[name, img] : s) {
				if (std::FILE *f = std::fopen((std::string(dir) + "/" + name + ".ppm").c_str(), "wb")) {
					std::fprintf(f, "P6 %d %d 255\n", img.width, img.height);
					std::fwrite(img.rgb.data(), 1, img.rgb.size(), f);
					std::fclose(f);
				}
			}
		if (s.count("model") && s.count("still")) {
			const Image &m = s["model"];
			app.Put("size", std::to_string(m.width) + "x" + std::to_string(m.height));
			SDL_Rect display {};
			SDL_GetDisplayBounds(0, &display);
			app.Put("display", std::to_string(display.w) + "x" + std::to_string(display.h));
			app.Put("centre_bright", Count(m, Centre(m), Bright));
			app.Put("centre_area", (Centre(m).x1 - Centre(m).x0) * (Centre(m).y1 - Centre(m).y0));
			app.Put("still_differ", CountDiffering(m, s["still"], Viewport(m)));
			app.Put("grid_differ", CountDiffering(m, s["nogrid"], Viewport(m)));
			app.Put("grid_centre_differ", CountDiffering(m, s["nogrid"], Centre(m)));
			app.Put("tags_differ", CountDiffering(m, s["tags"], Viewport(m)));
			app.Put("collision_differ", CountDiffering(m, s["collision"], Viewport(m)));
			app.Put("bvh_differ", CountDiffering(m, s["bvh"], Viewport(m)));
			app.Put("shields_differ", CountDiffering(m, s["shields"], Viewport(m)));
			app.Put("decal_differ", CountDiffering(s["decal_kestrix"], s["decal_stripe"], Viewport(m)));
			int thrustDiffer = 0;
			for (int i = 1; i <= 8; ++i) thrustDiffer = std::max(thrustDiffer, CountDiffering(s["rear"], s["thrust" + std::to_string(i)], Viewport(m)));
			app.Put("thrust_differ", thrustDiffer);
			app.Put("side_bright", Count(m, Side(m), Bright));
			app.Put("printscreen_side_bright", Count(s["printscreen"], Side(m), Bright));
			app.Put("tab_side_bright", Count(s["tab"], Side(m), Bright));
			const Rgb red = Mean(s["probe_red"], Centre(m)), green = Mean(s["probe_green"], Centre(m));
			app.Put("probe_red", std::to_string(red[0]) + " " + std::to_string(red[1]));
			app.Put("probe_green", std::to_string(green[0]) + " " + std::to_string(green[1]));
		}
		// The screenshot holds the viewport's scene: the lit hull at its centre.
		std::error_code ec;
		for (const auto &e : std::filesystem::directory_iterator(FileSystem::userFiles.GetRoot() + "/screenshots", ec)) {
			SDL_Surface *loaded = IMG_Load(e.path().c_str());
			SDL_Surface *shot = loaded ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0) : nullptr;
			if (shot) {
				int bright = 0;
				const auto *px = static_cast<const uint8_t *>(shot->pixels);
				for (int y = shot->h / 2 - 50; y < shot->h / 2 + 50; ++y)
					for (int x = shot->w / 2 - 50; x < shot->w / 2 + 50; ++x) {
						const uint8_t *p = px + size_t(y) * shot->pitch + size_t(x) * 3;
						bright += p[0] + p[1] + p[2] > 3 * 120;
					}
				app.Put("screenshot_size", std::to_string(shot->w) + "x" + std::to_string(shot->h));
				app.Put("screenshot_centre_bright", bright);
				SDL_FreeSurface(shot);
			}
			if (loaded) SDL_FreeSurface(loaded);
		}
		// The compiled model reads back as a model.
		if (auto data = FileSystem::userFiles.ReadFile("binarymodels/kestrel.sgm")) {
			SceneGraph::BinaryConverter bc(app.GetRenderer());
			std::unique_ptr<SceneGraph::Model> m(bc.LoadFromData("kestrel.sgm", data->AsStringView()));
			app.Put("compiled_tags", m ? m->GetNumTags() : 0u);
		}
		for (const auto &[k, v] : app.out)
			std::printf("%s=%s\n", k.c_str(), v.c_str());
		app.Shutdown();
		return 0;
	});

	// A model whose only mesh is a 1 m cube far out at (60, 0, 60): its bounding radius of about
	// 85 m gives a grid of 100 m half size, and the grid around the origin is left uncovered.
	const char GRID_PROBE_MODEL[] = "version 2\nmaterial 'paint' {\n\tdiffuse 0.8 0.2 0.2\n}\nlod 50 {\n\tmesh 'gridprobe.obj'\n}\n";
	const char GRID_PROBE_MESH[] =
		"o gridprobe\nv 60 0 60\nv 60 0 61\nv 60 1 60\nv 60 1 61\nv 61 0 60\nv 61 0 61\nv 61 1 60\nv 61 1 61\n"
		"vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl paint\n"
		"f 1/1 2/2 4/3 3/4\nf 5/1 7/2 8/3 6/4\nf 1/1 5/2 6/3 2/4\nf 3/1 4/2 8/3 7/4\nf 1/1 3/2 7/3 5/4\nf 2/1 6/2 8/3 4/4\n";

	// Positions (centres of runs of lit lines) where the grid shows: rows (horizontal lines) or
	// columns (vertical lines) of the viewport in which at least a fifth of the pixels differ from
	// the same view without the grid.
	std::vector<int> LinePositions(const Image &grid, const Image &none, bool rows)
	{
		const Rect v = Viewport(grid);
		const int outer0 = rows ? v.y0 : v.x0, outer1 = rows ? v.y1 : v.x1;
		const int inner0 = rows ? v.x0 : v.y0, inner1 = rows ? v.x1 : v.y1;
		std::vector<int> centres;
		int runStart = -1;
		for (int o = outer0; o <= outer1; ++o) {
			int n = 0;
			if (o < outer1)
				for (int i = inner0; i < inner1; ++i) {
					const int x = rows ? i : o, y = rows ? o : i;
					const Rgb p = grid.At(x, y), q = none.At(x, y);
					n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30 ? 1 : 0;
				}
			const bool line = n * 5 > inner1 - inner0;
			if (line && runStart < 0) runStart = o;
			if (!line && runStart >= 0) {
				centres.push_back((runStart + o - 1) / 2);
				runStart = -1;
			}
		}
		return centres;
	}

	std::string Gaps(const std::vector<int> &centres)
	{
		std::string s;
		for (size_t i = 1; i < centres.size(); ++i) s += std::to_string(centres[i] - centres[i - 1]) + ",";
		return s;
	}

	// Looks straight down on the grid with the orthographic camera, which shows 10 / zoom pixels
	// per metre, at spacings of 10 m and 1 m.
	class GridApp : public Editor::EditorApp {
	public:
		std::map<std::string, Image> shots;
		std::map<std::string, std::string> out;
		int frame = 0;
		Editor::ModelViewer *Viewer() { return dynamic_cast<Editor::ModelViewer *>(GetActiveLifecycle()); }

	protected:
		void PreUpdate() override
		{
			Editor::EditorApp::PreUpdate();
			Editor::ModelViewer *v = Viewer();
			if (!v) return;
			++frame;
			Editor::ModelViewerWidget *w = v->GetWidget();
			if (frame == 2) {
				if (SceneGraph::Model *m = v->GetModel())
					for (unsigned i = 0; i < m->GetAnimations().size(); ++i) m->SetAnimationActive(i, false);
				out["radius"] = std::to_string(w->modelRadius);
				out["model"] = v->GetCurrentModelName();
			}
			// 4 pixels per metre: 10 m lines 40 pixels apart.
			if (frame == 3) w->orthographic = true, w->SetViewPreset(Editor::ModelViewerWidget::VIEW_TOP), w->gridSpacing = 10.0f, w->zoom = 2.5f;
			// 40 pixels per metre: 1 m lines 40 pixels apart.
			if (frame == 6) w->gridSpacing = 1.0f, w->zoom = 0.25f;
			if (frame == 9) w->showGrid = false;
			if (frame == 12) w->zoom = 2.5f;
		}
		void PostUpdate() override
		{
			Editor::EditorApp::PostUpdate();
			if (!Viewer()) return;
			Graphics::Renderer *r = GetRenderer();
			if (frame == 5) shots["10m"] = Grab(r);
			if (frame == 8) shots["1m"] = Grab(r);
			if (frame == 11) shots["none_near"] = Grab(r);
			if (frame == 14) {
				shots["none_far"] = Grab(r);
				RequestQuit();
			}
			if (frame > 40) RequestQuit();
		}
	};

	TestSupport::Scenario gridRun("model-viewer-grid", [] {
		GridApp app;
		const CommandLine cmd(std::vector<std::string> { "editor", "-mv", "-mv=gridprobe" });
		app.RegisterModeFactory(Editor::StartOptions::Mode::ModelViewer, &Editor::ModelViewer::Create);
		app.Initialize(cmd);
		app.Startup();
		if (!app.GetRenderer()) return 1;
		FileSystem::userFiles.MakeDirectory("data/models/gridprobe");
		FileSystem::userFiles.WriteFileAtomic("data/models/gridprobe/gridprobe.model", GRID_PROBE_MODEL);
		FileSystem::userFiles.WriteFileAtomic("data/models/gridprobe/gridprobe.obj", GRID_PROBE_MESH);
		if (!app.HandleCommandLine(cmd)) return 1;
		app.Run();
		auto &s = app.shots;
		if (s.size() == 4) {
			app.out["rows_10m"] = Gaps(LinePositions(s["10m"], s["none_far"], true));
			app.out["cols_10m"] = Gaps(LinePositions(s["10m"], s["none_far"], false));
			app.out["rows_1m"] = Gaps(LinePositions(s["1m"], s["none_near"], true));
			app.out["cols_1m"] = Gaps(LinePositions(s["1m"], s["none_near"], false));
		}
		for (const auto &[k, v] : app.out)
			std::printf("%s=%s\n", k.c_str(), v.c_str());
		app.Shutdown();
		return 0;
	});

	std::map<std::string, std::string> Parse(const std::string &text)
	{
		std::map<std::string, std::string> m;
		std::istringstream in(text);
		std::string line;
		while (std::getline(in, line)) {
			const size_t eq = line.find('=');
			if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
		}
		return m;
	}

	double Num(const std::map<std::string, std::string> &m, const std::string &key)
	{
		const auto it = m.find(key);
		return it == m.end() ? -1e9 : std::atof(it->second.c_str());
	}

} // namespace

TEST(ModelViewerGL, ShowsToggleCompilesReloadsAndExits)
{
	TestSupport::TempDir home;
	const TestSupport::ProcessOptions options = EditorProcessOptions(home.Path());
	const TestSupport::ProcessResult r = TestSupport::RunScenario("model-viewer", options);
	ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
	const auto m = Parse(r.out);

	// Two Escapes end the program: the first unloads the model, the second the viewer.
	EXPECT_EQ(Num(m, "frames"), 48) << r.out;
	EXPECT_EQ(m.at("model_after_escape"), "none");
	EXPECT_GT(Num(m, "list_after_escape"), 3);

	// The model on its grid: the hull fills the centre, the grid shows around it, and an
	// unchanged scene renders the same.
	EXPECT_EQ(m.at("model"), "kestrel");
	// The editor's window: 1600 by 900, or as large as a smaller screen lets it be.
	int width = 0, height = 0, displayW = 0, displayH = 0;
	ASSERT_EQ(std::sscanf(m.at("size").c_str(), "%dx%d", &width, &height), 2);
	ASSERT_EQ(std::sscanf(m.at("display").c_str(), "%dx%d", &displayW, &displayH), 2);
	EXPECT_EQ(width, std::min(1600, displayW));
	EXPECT_EQ(height, std::min(900, displayH));
	EXPECT_GT(Num(m, "centre_bright"), Num(m, "centre_area") / 2) << "the lit hull at the centre";
	EXPECT_EQ(Num(m, "still_differ"), 0);
	EXPECT_GT(Num(m, "grid_differ"), 500) << "grid lines around the model";
	EXPECT_EQ(Num(m, "grid_centre_differ"), 0) << "the hull hides the grid behind it";
	EXPECT_GT(Num(m, "side_bright"), 50) << "text of the side windows";

	// Debug drawing and thrust change the picture.
	EXPECT_GT(Num(m, "tags_differ"), 20);
	EXPECT_GT(Num(m, "collision_differ"), 20);
	EXPECT_GT(Num(m, "bvh_boxes"), 0);
	EXPECT_GT(Num(m, "bvh_differ"), 20);
	EXPECT_EQ(Num(m, "model_thrust_z"), -1.0) << "the sliders' thrust reaches the model";
	EXPECT_GT(Num(m, "thrust_differ"), 20) << "thruster flames";

	// The kestrel is a ship with a shield model: "Show Shields" draws it; a test hit queues a hit
	// and runs the flash, which keeps the shields on while it lasts.
	EXPECT_EQ(m.at("is_ship"), "1");
	EXPECT_EQ(m.at("has_shields"), "1");
	EXPECT_EQ(m.at("shields_enabled"), "1");
	EXPECT_GT(Num(m, "shields_differ"), 500);
	EXPECT_EQ(Num(m, "shield_hits"), 1);
	EXPECT_EQ(m.at("hit_running"), "1");
	EXPECT_EQ(m.at("hit_shields_enabled"), "1");
	EXPECT_GT(Num(m, "hit_phase"), -1.48);

	// Decals: the list holds the decal textures, and choosing another changes the hull's top.
	EXPECT_EQ(m.at("decals_supported"), "1");
	EXPECT_NE(m.at("decal_names").find("kestrix,"), std::string::npos);
	EXPECT_NE(m.at("decal_names").find("stripe,"), std::string::npos);
	EXPECT_GT(Num(m, "decal_differ"), 100);

	// The landing-gear animation advances while active (by real frame time, so it may wrap
	// around between the two readings, but stays in [0, 1)).
	EXPECT_EQ(m.at("animation"), "gear_down");
	EXPECT_GT(Num(m, "progress1"), 0.0);
	EXPECT_NE(Num(m, "progress2"), Num(m, "progress1"));
	EXPECT_GE(Num(m, "progress2"), 0.0);
	EXPECT_LT(Num(m, "progress2"), 1.0);

	// Camera: entering fly mode keeps the view, leaving resets the orbit; the view actions (Ctrl
	// for the opposite side); the zoom's upper bound.
	EXPECT_EQ(m.at("fly_mode"), "1");
	EXPECT_LT(Num(m, "fly_view_change"), 1e-3);
	EXPECT_EQ(m.at("fly_after_toggle"), "0");
	EXPECT_EQ(Num(m, "pitch_after_fly"), 30);
	EXPECT_EQ(Num(m, "ctrl_top_pitch"), -90);
	EXPECT_EQ(m.at("front_pitch_yaw"), "0 180");
	EXPECT_EQ(Num(m, "zoom_max"), 10);

	// Print Screen: a PNG named after the local time in "screenshots", and the side windows are
	// left out of that frame; Tab hides them too.
	std::vector<std::string> shots;
	for (const auto &e : std::filesystem::directory_iterator(home / "kestrix/screenshots"))
		shots.push_back(e.path().filename().string());
	ASSERT_EQ(shots.size(), 1u);
	EXPECT_TRUE(std::regex_match(shots[0], std::regex(R"(modelviewer-\d{8}-\d{6}\.png)"))) << shots[0];
	EXPECT_EQ(home.Read("kestrix/screenshots/" + shots[0]).value_or("").substr(1, 3), "PNG");
	EXPECT_EQ(Num(m, "printscreen_side_bright"), 0);
	// It shows the viewport's scene, taken when the frame's window holds nothing drawn yet.
	int shotW = 0, shotH = 0;
	ASSERT_EQ(std::sscanf(m.at("screenshot_size").c_str(), "%dx%d", &shotW, &shotH), 2);
	// The viewport alone: 80% of the window's width, most of its height.
	EXPECT_GT(shotW, width * 3 / 4);
	EXPECT_LT(shotW, width * 13 / 16);
	EXPECT_GT(shotH, height * 8 / 9);
	EXPECT_GT(Num(m, "screenshot_centre_bright"), 5000);
	EXPECT_EQ(m.at("ui_visible_after_tab"), "0");
	EXPECT_EQ(m.at("overlay_hidden_after_tab"), "1");
	EXPECT_EQ(Num(m, "tab_side_bright"), 0);

	// F6 wrote the compiled model into the user folder, and it loads.
	EXPECT_TRUE(home.Exists("kestrix/binarymodels/kestrel.sgm"));
	EXPECT_GT(Num(m, "compiled_tags"), 0);

	// Test guns hang on the two gun tags and the gun mount, and come off again.
	EXPECT_EQ(m.at("guns_attached"), "1");
	EXPECT_EQ(Num(m, "gun_children"), 3);
	EXPECT_EQ(Num(m, "gun_children_after"), 0);
	EXPECT_FLOAT_EQ(float(Num(m, "skiff_landing")), -0.75f);

	// Reload reads the changed definition: the red probe turns green.
	EXPECT_EQ(m.at("probe_model"), "probe");
	EXPECT_EQ(m.at("reloaded_model"), "probe");
	int r1 = 0, g1 = 0, r2 = 0, g2 = 0;
	ASSERT_EQ(std::sscanf(m.at("probe_red").c_str(), "%d %d", &r1, &g1), 2);
	ASSERT_EQ(std::sscanf(m.at("probe_green").c_str(), "%d %d", &r2, &g2), 2);
	EXPECT_GT(r1, g1 + 40);
	EXPECT_GT(g2, r2 + 40);

	// The model list and the log window's lines.
	for (const char *name : { "kestrel,", "outpost,", "skiff,", "test_gun,", "probe," })
		EXPECT_NE(m.at("model_list").find(name), std::string::npos) << name;
	EXPECT_EQ(Num(m, "log_loading_lines"), 1);
	EXPECT_EQ(Num(m, "log_screenshot_lines"), 0) << "Verbose messages stay out of the log window";
	EXPECT_EQ(Num(m, "log_worker_lines"), 1);
	if (HasFailure())
		std::printf("%s\n%s\n", r.out.c_str(), r.err.c_str());
}

// The grid's lines lie at the chosen spacing: 10 m lines at 4 pixels per metre and 1 m lines at 40
// pixels per metre both stand 40 pixels apart, across the view and in both directions.
TEST(ModelViewerGL, GridLinesAtTheChosenSpacing)
{
	TestSupport::TempDir home;
	const TestSupport::ProcessResult r = TestSupport::RunScenario("model-viewer-grid", EditorProcessOptions(home.Path()));
	ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
	const auto m = Parse(r.out);
	ASSERT_EQ(m.count("model"), 1u) << r.out << r.err;
	EXPECT_EQ(m.at("model"), "gridprobe");
	EXPECT_GT(Num(m, "radius"), 10.0);
	EXPECT_LT(Num(m, "radius"), 100.0);
	for (const char *key : { "rows_10m", "cols_10m", "rows_1m", "cols_1m" }) {
		ASSERT_EQ(m.count(key), 1u) << key << "\n"
									<< r.out;
		std::vector<int> gaps;
		std::istringstream in(m.at(key));
		for (std::string g; std::getline(in, g, ',');) gaps.push_back(std::atoi(g.c_str()));
		EXPECT_GE(gaps.size(), 6u) << key << ": " << m.at(key);
		for (int g : gaps) {
			EXPECT_GE(g, 38) << key << ": " << m.at(key);
			EXPECT_LE(g, 42) << key << ": " << m.at(key);
		}
	}
}
