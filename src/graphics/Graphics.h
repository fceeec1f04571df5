#pragma once
// Graphics start-up: the renderer registry, Graphics::Init with its settings record, the
// field-of-view globals and screen projection.

#include "core/vector3.h"

#include <cstdint>
#include <vector>

namespace Graphics {

	class Renderer;

	enum RendererType : int32_t {
		RENDERER_DUMMY = 0, // "Dummy"
		RENDERER_OPENGL = 1, // "Opengl 3.x"
		MAX_RENDERER_TYPE
	};

	// The start-up record handed to Init and to a renderer's create function.
	struct Settings {
		RendererType rendererType = RENDERER_OPENGL;
		bool fullscreen = false;
		bool hidden = false;
		bool useTextureCompression = false;
		bool useAnisotropicFiltering = false;
		bool enableDebugMessages = false;
		bool gl3ForwardCompatible = false;
		bool resizable = false;
		bool vsync = false;
		int32_t requestedSamples = 0;
		int32_t height = 0; // 0 or less: the first display mode's size
		int32_t width = 0;
		const char *iconFile = nullptr;
		const char *title = nullptr;
	};

	struct VideoMode {
		VideoMode() = default;
		VideoMode(int32_t w, int32_t h) :
			width(w), height(h) {}
		bool operator==(const VideoMode &o) const { return width == o.width && height == o.height; }
		int32_t width = 0;
		int32_t height = 0;
	};

	// Returns a new renderer, or null when it cannot be made.
	using RendererCreateFunc = Renderer *(*)(const Settings &settings);

	void RegisterRenderer(RendererType type, RendererCreateFunc func);
	// "Dummy", "Opengl 3.x"; null for a type outside the table.
	const char *RendererNameFromType(RendererType type);

	// Creates the renderer of settings.rendererType once per process, logs its name and writes
	// its report to "opengl.txt" in the user folder. The caller owns the renderer. A missing or
	// failing create function is fatal; a second call throws std::logic_error, also after Uninit.
	Renderer *Init(Settings settings);
	// Called at shut-down after the renderer is deleted; does nothing.
	void Uninit();
	bool IsInitialised();

	// The distinct display sizes in SDL's order; {800, 600} with no display, empty on an SDL error.
	std::vector<VideoMode> GetAvailableVideoModes();

	void SetFov(float degrees);
	float GetFov();
	// 2 tan(fov / 2); 1.0 until SetFov is first called.
	float GetFovFactor();

	// Window coordinates (x, y) and depth of a point in the current model-view space.
	vector3f ProjectToScreen(const Renderer *r, const vector3f &in);
	vector3d ProjectToScreen(const Renderer *r, const vector3d &in);

} // namespace Graphics
