#pragma once
// The in-game debug tools: sample histories of frame, update, UI and memory figures, and the
// performance window with its plots and tabs, the texture cache viewer, the texture inspector and
// ImGui's own metrics and stack tool windows.
//
// The game application feeds it every frame (Update, UpdateCounter) and, with the debug tools on,
// calls Draw inside the UI frame. What it knows of a running game comes through SetWorldView: the
// game says whether its world view can be shown and draws that tab's body itself; the buttons
// that dump a star system call DumpSystemJson. Main thread only.

#include "core/vector2.h"
#include "core/vector3.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct ImVec4;

namespace Graphics {
	class Renderer;
}
namespace FileSystem {
	class FileSourceFS;
}

class PerfInfo {
public:
	static constexpr int kNumSamples = 300;
	// The performance window's size the first time it opens (at most 90% and 80% of the display).
	static constexpr float kFirstWidth = 520.0f, kFirstHeight = 420.0f;

	enum CounterIndex {
		COUNTER_FRAME_TIME,
		COUNTER_UPDATE_TIME,
		COUNTER_UI_TIME,
		COUNTER_PROCESS_MEMORY,
		COUNTER_LUA_MEMORY,
		NUM_COUNTERS
	};

	struct Counter {
		float samples[kNumSamples] = {}; // oldest first
		float average = 0.0f; // of all samples
		float recentAverage = 0.0f; // of the last `recent` samples
		float min = 0.0f;
		float max = 0.0f;
		const char *name = "";
		const char *unit = "";
		int32_t recent = 1; // 1 to NUM_SAMPLES
	};

	// renderer may be null: the renderer's figures and the texture tools are left out.
	explicit PerfInfo(Graphics::Renderer *renderer);
	~PerfInfo();
	PerfInfo(const PerfInfo &) = delete;
	PerfInfo &operator=(const PerfInfo &) = delete;

	// Frame time in seconds: a frame-time sample, and the memory figures every half second.
	void Update(float dt);
	// Adds a sample (nothing while paused; an unknown index is ignored).
	void UpdateCounter(int index, float value);
	void UpdateFrameInfo(int framesPerSecond, int physicsStepsPerSecond);
	void ClearCounter(int index);
	void Draw();

	// available: whether the "WorldView Stats" tab shows (a game runs, not in hyperspace);
	// draw: the tab's body. Either may be empty (no tab).
	void SetWorldView(std::function<bool()> available, std::function<void()> draw);

	const Counter &GetCounter(int index) const;
	bool IsPaused() const;
	void SetPaused(bool paused);
	float GetFramesPerSecond() const { return m_fps; }
	// The colour of the frame-time line: white, orange above 16.8 ms, red above 33.4 ms.
	ImVec4 GetFrameTextColor() const;
	bool IsPerformanceWindowOpen() const;

	// A system name made fit to be a file name in one folder: no path separators, no control
	// characters, no leading dot, at most 100 bytes; "system" when nothing is left.
	static std::string SanitiseFileName(const std::string &name);
	// Writes json as "<sanitised name>.json" directly in folder (the user folder), atomically;
	// the name written is returned in fileName. False (logged) when the file cannot be written.
	static bool DumpSystemJson(FileSystem::FileSourceFS &folder, const std::string &systemName, const std::string &json, std::string &fileName);
	// Latitude and longitude in degrees of a position relative to its frame's centre: asin(y) and
	// atan2(x, z) of its direction, the direction (1, 0, 0) when it lies at the centre.
	static vector2d LatLonDegrees(const vector3d &position);

private:
	struct WindowState;

	void DrawPerformanceWindow();
	void DrawRendererStats();
	void DrawImGuiStats();
	void DrawFrameStats();
	void DrawCounter(int index, const char *label, float scaleMin, float scaleMax, float height = 45.0f);
	void DrawTextureCacheViewer();
	void DrawTextureInspector();

	Graphics::Renderer *m_renderer;
	Counter m_counters[NUM_COUNTERS];
	uint64_t m_processMemory = 0;
	uint64_t m_luaMemory = 0;
	float m_fps = 0.0f;
	float m_physicsFps = 0.0f;
	float m_halfSecondTimer = 0.0f;
	float m_lastFrameTime = 0.0f;
	std::unique_ptr<WindowState> m_state;
	std::function<bool()> m_worldViewAvailable;
	std::function<void()> m_drawWorldView;
};
