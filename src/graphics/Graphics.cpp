/*
 * Creates the process's one renderer through a table of create functions, and holds the field of
 * view and the projection of points to the window. RegisterRenderer has to fill the table entry
 * before Init looks it up. The state is kept in unguarded file-level variables.
 */
#include "graphics/Graphics.h"

#include "core/Log.h"
#include "filesystem/FileSystem.h"
#include "graphics/Renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace Graphics {

	namespace {
		RendererCreateFunc s_createFuncs[MAX_RENDERER_TYPE] = {};
		// Indexed by RendererType, so the order must follow the enum.
		const char *const s_rendererNames[MAX_RENDERER_TYPE] = { "Dummy", "Opengl 3.x" };
		bool s_initialised = false;
		float s_fov = 85.0f;
		float s_fovFactor = 1.0f;
	} // namespace

	void RegisterRenderer(RendererType type, RendererCreateFunc func)
	{
		if (type < 0 || type >= MAX_RENDERER_TYPE)
			throw std::out_of_range("RegisterRenderer: no renderer type " + std::to_string(int(type)));
		s_createFuncs[type] = func;
	}

	const char *RendererNameFromType(RendererType type)
	{
		if (type < 0 || type >= MAX_RENDERER_TYPE) return nullptr;
		return s_rendererNames[type];
	}

	bool IsInitialised() { return s_initialised; }

	Renderer *Init(Settings settings)
	{
		// A second renderer would share the process-wide texture-cache lock and window state
		// with the first; refuse it loudly instead of handing back a null renderer.
		if (s_initialised)
			throw std::logic_error("Graphics::Init: the renderer was already initialised");

		// One side of 0 or less replaces both, so a width given alone is dropped. The settings
		// were passed by value, so the caller's copy keeps its numbers.
		if (settings.width <= 0 || settings.height <= 0) {
			const std::vector<VideoMode> modes = GetAvailableVideoModes();
			if (!modes.empty()) {
				settings.width = modes.front().width;
				settings.height = modes.front().height;
			} else {
				// SDL could not list the displays; the window takes the size of a display-less
				// system rather than none at all.
				Log::Info("No display modes available ({}); using 800x600\n", SDL_GetError());
				settings.width = 800;
				settings.height = 600;
			}
		}

		Renderer *renderer = nullptr;
		if (settings.rendererType >= 0 && settings.rendererType < MAX_RENDERER_TYPE && s_createFuncs[settings.rendererType])
			renderer = s_createFuncs[settings.rendererType](settings);
		// A type out of range, an unregistered type and a create function returning null all end
		// here. The pointer is used right after, so this relies on the fatal call not returning.
		if (!renderer)
			Log::FatalPrintf("Failed to set video mode: %s", SDL_GetError());

		Log::LogPrintf(Log::Severity::Info, "Initialized %s\n", renderer->GetName());

		std::ostringstream report;
		renderer->WriteRendererInfo(report);
		// The report is only informative: failing to write it is logged and start-up goes on.
		if (!FileSystem::userFiles.WriteFileAtomic("opengl.txt", report.str()))
			Log::LogPrintf(Log::Severity::Info, "Could not open 'opengl.txt'\n");

		// Set last, so an Init that throws before this point does not block another attempt.
		s_initialised = true;
		return renderer;
	}

	// One renderer per process: a later Init is refused even after this.
	void Uninit() {}

	std::vector<VideoMode> GetAvailableVideoModes()
	{
		std::vector<VideoMode> modes;
		const int numDisplays = SDL_GetNumVideoDisplays();
		// A negative count is an SDL error; the empty list makes Init choose its own fallback
		// size.
		if (numDisplays < 0) return modes;
		if (numDisplays == 0) {
			modes.emplace_back(800, 600);
			return modes;
		}
		for (int d = 0; d < numDisplays; ++d) {
			const int numModes = SDL_GetNumDisplayModes(d);
			// An error on one display discards the modes already collected from the others.
			if (numModes < 0) return {};
			for (int m = 0; m < numModes; ++m) {
				SDL_DisplayMode mode;
				if (SDL_GetDisplayMode(d, m, &mode) != 0) return {};
				const VideoMode vm(mode.w, mode.h);
				// SDL lists a size once per refresh rate and pixel format, and displays may share
				// sizes; 1920x1080 at 60 and 144 Hz becomes one entry.
				if (std::find(modes.begin(), modes.end(), vm) == modes.end())
					modes.push_back(vm);
			}
		}
		return modes;
	}

	void SetFov(float degrees)
	{
		s_fov = degrees;
		// The constant converts degrees to radians: 90 degrees gives 2 tan(45°) = 2.
		s_fovFactor = 2.0f * std::tan(degrees * 0.017453292f * 0.5f);
	}

	float GetFov() { return s_fov; }
	float GetFovFactor() { return s_fovFactor; }

	namespace {
		template <typename T>
		vector3<T> Project(const Renderer *r, const vector3<T> &p)
		{
			const ViewportExtents v = r->GetViewport();
			const matrix4x4<T> t(r->GetTransform());
			const matrix4x4<T> proj(r->GetProjection());
			// Position in eye space; the transform's bottom row is ignored, as it is taken to be
			// affine.
			const vector3<T> e(
				t[0] * p.x + t[4] * p.y + t[8] * p.z + t[12],
				t[1] * p.x + t[5] * p.y + t[9] * p.z + t[13],
				t[2] * p.x + t[6] * p.y + t[10] * p.z + t[14]);
			// Only the z term: the projection is taken to be perspective-shaped.
			const T w = proj[11] * e.z + proj[15];
			// A point with w = 0 gives results that are not finite, and a negative w mirrors x and
			// y, so callers must check for points behind the viewer themselves.
			const T inv = T(1) / w;
			const T cx = proj[0] * e.x + proj[4] * e.y + proj[8] * e.z + proj[12];
			const T cy = proj[1] * e.x + proj[5] * e.y + proj[9] * e.z + proj[13];
			// Maps -1..1 onto the viewport: 0.5 across a viewport 800 wide starting at 0 gives
			// 600. The depth is the projected z with its sign reversed.
			return vector3<T>(
				T(v.x) + T(v.w) * (cx * inv * T(0.5) + T(0.5)),
				T(v.y) + T(v.h) * (cy * inv * T(0.5) + T(0.5)),
				-inv * (proj[2] * e.x + proj[6] * e.y + proj[10] * e.z + proj[14]));
		}
	} // namespace

	vector3f ProjectToScreen(const Renderer *r, const vector3f &in) { return Project(r, in); }
	vector3d ProjectToScreen(const Renderer *r, const vector3d &in) { return Project(r, in); }

} // namespace Graphics
