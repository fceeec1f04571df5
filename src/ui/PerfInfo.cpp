/*
 * Collects timing and memory samples in fixed-length histories and draws them in ImGui windows,
 * along with renderer figures and cached textures. Update and UpdateCounter feed the histories,
 * and Draw reads them and shows the windows whose flags in WindowState are set. Buttons set those
 * flags and the windows' close boxes clear them. The texture cache viewer also leaves the type and
 * name of a clicked texture there, by which the inspector looks it up again. The static helpers at
 * the end, which make file names and angles, use none of this state.
 */
#include "ui/PerfInfo.h"

#include "core/Log.h"
#include "filesystem/FileSourceFS.h"
#include "graphics/Renderer.h"
#include "graphics/Stats.h"
#include "graphics/Texture.h"
#include "lua/LuaManager.h"
#include "ui/FrameTextures.h"
#include "ui/Lua.h"
#include "ui/compat/ImGuiCompat.h"

#include <fmt/format.h>
#include <imgui/imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

// ImGui is given the addresses of several of these flags and clears them when the user closes the
// window, so they must outlive the calls that draw.
struct PerfInfo::WindowState {
	bool performanceWindowOpen = true;
	bool paused = false;
	bool metricsWindowOpen = false;
	bool stackToolOpen = false;
	int32_t playerModelDebugFlags = 0;
	bool textureCacheViewerOpen = false;
	// Refilled at each drawing of the viewer. Only the lists are emptied, not the map, so a type
	// once seen keeps its tab even when it has no textures left.
	std::map<std::string, std::vector<std::string>> textureNames; // by cache type
	bool textureInspectorOpen = false;
	// A type and name rather than a texture pointer: if the texture leaves the cache, the lookup
	// in Draw fails instead of a stale pointer being used.
	std::string inspectedType;
	std::string inspectedName;
};

namespace {

	constexpr const char *TAB_RENDERER = "\xef\x82\x82"; // U+F082
	constexpr const char *TAB_PERFORMANCE = "\xef\x83\xb0"; // U+F0F0
	constexpr const char *TAB_WORLD_VIEW = "\xef\x82\x92"; // U+F092
	constexpr float kBytesToMb = 1.0f / (1024.0f * 1024.0f);

	uint32_t Stat(const Graphics::Stats &stats, Graphics::Stats::StatType type)
	{
		return stats.GetLastFrameValue(Graphics::Stats::GetStatName(type));
	}

	// A tab whose label is one icon glyph, with its name as the tooltip and a child region below.
	bool BeginIconTab(const char *icon, const char *name)
	{
		// ImGui makes the tab's ID from the part after "###" alone, so the icon does not matter to
		// the tab's identity.
		const bool open = ImGui::BeginTabItem(fmt::format("{}###{}", icon, name).c_str());
		// This asks about the last item, the tab itself, so it has to come before the child region
		// begins.
		if (ImGui::IsItemHovered())
			ImGui::SetTooltip("%s", name);
		if (open)
			ImGui::BeginChild(name, ImVec2(0, 0), false,
				ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
		return open;
	}

	// To be called only after BeginIconTab returned true, since a closed tab has begun neither of
	// these. They end in the reverse order of their beginning.
	void EndIconTab()
	{
		ImGui::EndChild();
		ImGui::EndTabItem();
	}

} // namespace

PerfInfo::PerfInfo(Graphics::Renderer *renderer) :
	m_renderer(renderer),
	m_state(std::make_unique<WindowState>())
{
	// The rows must stand in the order of CounterIndex, because the loop below copies them by
	// position. The last number is how many samples recentAverage covers: 15 smooths the times,
	// while 1 makes the memory figures show the latest sample.
	const struct {
		const char *name;
		const char *unit;
		int32_t recent;
	} setup[NUM_COUNTERS] = {
		{ "Frame Time", "ms", 15 },
		{ "Update Time", "ms", 15 },
		{ "KxGui Time", "ms", 15 },
		{ "Process memory usage", "MB", 1 },
		{ "Lua memory usage", "MB", 1 },
	};
	for (int i = 0; i < NUM_COUNTERS; ++i) {
		m_counters[i].name = setup[i].name;
		m_counters[i].unit = setup[i].unit;
		m_counters[i].recent = setup[i].recent;
	}
}

PerfInfo::~PerfInfo() = default;

void PerfInfo::SetWorldView(std::function<bool()> available, std::function<void()> draw)
{
	m_worldViewAvailable = std::move(available);
	m_drawWorldView = std::move(draw);
}

// An index out of range is clamped, not refused: -1 gives the frame time and 99 the Lua memory.
const PerfInfo::Counter &PerfInfo::GetCounter(int index) const
{
	return m_counters[std::clamp(index, 0, NUM_COUNTERS - 1)];
}

bool PerfInfo::IsPaused() const { return m_state->paused; }
void PerfInfo::SetPaused(bool paused) { m_state->paused = paused; }
bool PerfInfo::IsPerformanceWindowOpen() const { return m_state->performanceWindowOpen; }

void PerfInfo::UpdateCounter(int index, float v)
{
	if (m_state->paused || index < 0 || index >= NUM_COUNTERS)
		return;
	Counter &c = m_counters[index];
	// Keeps the division by n and the index below valid, whatever recent holds.
	const int n = std::clamp(c.recent, 1, kNumSamples);
	const float old = c.samples[0];
	// The oldest sample of the recent span: for n = 15 it is samples[285]. Both this and old must
	// be read before the shift below moves or overwrites them.
	const float out = c.samples[kNumSamples - n];
	// The history starts as zeros, which count as samples: a first value of 30 gives an average of
	// 0.1, and 2 for a recent span of 15.
	c.average = c.average - old / kNumSamples + v / kNumSamples;
	c.recentAverage = v / n + (c.recentAverage - out / n);
	// Shifts the history one place towards the front. The ranges overlap, which std::copy allows
	// here because the destination starts before the source.
	std::copy(c.samples + 1, c.samples + kNumSamples, c.samples);
	c.samples[kNumSamples - 1] = v;
	// If the leaving sample was neither extreme, both extremes are still in the history and
	// comparing them with v is enough. With min 8, max 20 and a leaving 12, no rescan is needed.
	if (old != c.min && old != c.max) {
		c.min = std::min(c.min, v);
		c.max = std::max(c.max, v);
	} else {
		// The sample that left may have been the extreme: look again.
		c.min = FLT_MAX;
		c.max = FLT_MIN;
		for (float s : c.samples) {
			c.min = std::min(c.min, s);
			c.max = std::max(c.max, s);
		}
	}
}

// Works while paused too. The averages must be reset together with the samples, since
// UpdateCounter derives each new average from the one before and would carry the old sum along.
void PerfInfo::ClearCounter(int index)
{
	if (index < 0 || index >= NUM_COUNTERS)
		return;
	Counter &c = m_counters[index];
	std::fill(std::begin(c.samples), std::end(c.samples), 0.0f);
	c.average = c.recentAverage = c.min = c.max = 0.0f;
}

void PerfInfo::UpdateFrameInfo(int framesPerSecond, int physicsStepsPerSecond)
{
	m_fps = float(framesPerSecond);
	m_physicsFps = float(physicsStepsPerSecond);
}

void PerfInfo::Update(float dt)
{
	m_lastFrameTime = dt;
	UpdateCounter(COUNTER_FRAME_TIME, dt * 1000.0f);
	m_halfSecondTimer += dt;
	// The remainder is kept so that the interval does not drift: 0.52 leaves 0.02. A long frame of
	// 1.7 s leaves 0.2 and still adds one memory sample, not three.
	if (m_halfSecondTimer > 0.5f) {
		m_halfSecondTimer = std::fmod(m_halfSecondTimer, 0.5f);
		// A negative figure is raised to 0 before the cast, which would otherwise turn it into a
		// huge unsigned number. Without a Lua manager the figure is 0.
		m_luaMemory = ::Lua::manager ? uint64_t(std::max<int64_t>(::Lua::manager->GetMemoryUsage(), 0)) : 0;
		m_processMemory = 0; // no process-memory query on this platform
		UpdateCounter(COUNTER_PROCESS_MEMORY, 0.0f);
		UpdateCounter(COUNTER_LUA_MEMORY, float(double(m_luaMemory) / (1024.0 * 1024.0)));
	}
}

// Judges by the average of the whole history, so one slow frame hardly counts: 299 frames of 16 ms
// and one of 100 ms average 16.28 and stay white. The higher limit is tested first, as values
// above it also pass the lower one.
ImVec4 PerfInfo::GetFrameTextColor() const
{
	const float average = m_counters[COUNTER_FRAME_TIME].average;
	if (average > 33.4f)
		return ImVec4(1.0f, 0.4f, 0.4f, 1.0f);
	if (average > 16.8f)
		return ImVec4(1.0f, 0.6f, 0.4f, 1.0f);
	return ImVec4(1.0f, 1.0f, 1.0f, 1.0f);
}

// The performance window comes first, so a tool opened by one of its buttons appears within the
// same call. The other windows have flags of their own and stay open when the performance window
// is closed.
void PerfInfo::Draw()
{
	if (m_state->performanceWindowOpen)
		DrawPerformanceWindow();
	if (m_state->textureCacheViewerOpen && m_renderer)
		DrawTextureCacheViewer();
	// DrawTextureInspector uses the texture without a null test and relies on this lookup. A
	// texture that is gone hides the inspector but leaves its flag set, so the window comes back
	// if the texture does.
	if (m_state->textureInspectorOpen && m_renderer && m_renderer->GetCachedTexture(m_state->inspectedType, m_state->inspectedName))
		DrawTextureInspector();
	if (m_state->metricsWindowOpen)
		ImGui::ShowMetricsWindow(&m_state->metricsWindowOpen);
	if (m_state->stackToolOpen)
		ImGui::ShowStackToolWindow(&m_state->stackToolOpen);
}

void PerfInfo::DrawPerformanceWindow()
{
	const Counter &frame = m_counters[COUNTER_FRAME_TIME];
	// The figures change the title from frame to frame; the fixed part after "###" keeps it the
	// same window to ImGui, with its position and size.
	const std::string title = fmt::format("Debug Tools | {:.1f} fps ({:.1f} ms)###Performance", m_fps, frame.recentAverage);
	// The tabs' bodies take the room left below the plot: a window fitted to its first frame's
	// contents would leave them none. Once the user sizes it, the saved size holds.
	const ImVec2 display = ImGui::GetIO().DisplaySize;
	// On a display 500 wide the first width is min(520, 450) = 450.
	ImGui::SetNextWindowSize(ImVec2(std::min(kFirstWidth, display.x * 0.9f), std::min(kFirstHeight, display.y * 0.8f)),
		ImGuiCond_FirstUseEver);
	if (ImGui::Begin(title.c_str(), &m_state->performanceWindowOpen, ImGuiWindowFlags_NoNav)) {
		ImGui::TextColored(GetFrameTextColor(), "frame: %.1f ms | physics: %.1f ms | gui: %.1f ms", frame.recentAverage,
			m_counters[COUNTER_UPDATE_TIME].recentAverage, m_counters[COUNTER_UI_TIME].recentAverage);
		// The scale is fixed at 8 to 33.3 ms, so the curve's height can be compared from one
		// moment to the next.
		ImGui::PlotLines("#ft1", frame.samples, kNumSamples, 0, nullptr, 8.0f, 33.3f, ImVec2(ImGui::GetContentRegionAvail().x, 30.0f));
		ImGui::Spacing();

		if (ImGui::BeginTabBar("PerfInfoTabs")) {
			if (BeginIconTab(TAB_RENDERER, "Renderer Stats")) {
				DrawRendererStats();
				ImGui::Spacing();
				DrawImGuiStats();
				EndIconTab();
			}
			if (BeginIconTab(TAB_PERFORMANCE, "Performance")) {
				DrawFrameStats();
				EndIconTab();
			}
			// The order of the tests matters: the functions are checked for being empty before one
			// is called, and BeginIconTab comes last so that no tab is begun when the world view
			// is unavailable.
			if (m_drawWorldView && m_worldViewAvailable && m_worldViewAvailable() && BeginIconTab(TAB_WORLD_VIEW, "WorldView Stats")) {
				m_drawWorldView();
				EndIconTab();
			}
			// Runs while the tab bar is still open, so tab items begun by the "debug-tabs"
			// handlers join this bar.
			KxGui::RunHandler(m_lastFrameTime, "debug-tabs");
			ImGui::EndTabBar();
		}
	}
	// ImGui requires End after each Begin, even one that returned false for a collapsed window, so
	// it stands outside the test.
	ImGui::End();
}

// Without a renderer this draws nothing, not even its heading, and the ImGui figures are then
// alone in the tab.
void PerfInfo::DrawRendererStats()
{
	if (!m_renderer)
		return;
	using S = Graphics::Stats;
	const S &st = m_renderer->GetStats();
	ImGuiCompat::SeparatorText("Renderer");
	ImGui::Text("%u Draw calls, %u Instances (%u Draw calls), %u CommandList flushes", Stat(st, S::STAT_DRAW_MESH_CALLS),
		Stat(st, S::STAT_DRAW_MESH_INSTANCED_CALLS), Stat(st, S::STAT_DRAW_MESH_INSTANCE_CALLS), Stat(st, S::STAT_NUM_COMMAND_LIST_FLUSHES));
	ImGui::Indent();
	ImGui::Text("%u points", Stat(st, S::STAT_NUM_POINTS_DRAWN));
	ImGui::Text("%u lines", Stat(st, S::STAT_NUM_LINES_DRAWN));
	const uint32_t tris = Stat(st, S::STAT_NUM_TRIS_DRAWN);
	// Triangles of one frame times frames per second, in millions: 500000 at 60 fps shows as
	// 30.00M.
	ImGui::Text("%u tris (%.2fM tris/sec)", tris, double(tris) * m_fps * 1e-6);
	ImGui::Unindent();
	ImGui::Spacing();
	ImGui::Text("%u Buildings, %u Cities, %u Gd.Stations, %u Sp.Stations", Stat(st, S::STAT_BUILDINGS), Stat(st, S::STAT_CITIES),
		Stat(st, S::STAT_GROUNDSTATIONS), Stat(st, S::STAT_SPACESTATIONS));
	ImGui::Text("%u Atmospheres, %u Planets, %u Gas Giants, %u Stars, %u Ships", Stat(st, S::STAT_ATMOSPHERES), Stat(st, S::STAT_PLANETS),
		Stat(st, S::STAT_GASGIANTS), Stat(st, S::STAT_STARS), Stat(st, S::STAT_SHIPS));
	// Terrain patches are counted by the terrain, which reports them as a renderer statistic.
	ImGui::Text("%u Billboards, %u GeoPatches (%d tris)", Stat(st, S::STAT_BILLBOARD), Stat(st, S::STAT_PATCHES), 0);
	ImGui::Text("%u Buffers Created (%u in use)", Stat(st, S::STAT_BUFFERS_CREATED), Stat(st, S::STAT_BUFFERS_IN_USE));
	ImGui::Text("%u Dynamic Draw Buffers Created (%u in use)", Stat(st, S::STAT_DYNAMIC_DRAW_BUFFERS_CREATED),
		Stat(st, S::STAT_DYNAMIC_DRAW_BUFFERS_IN_USE));
	ImGui::Text("%u Draw Uniform Buffers (%u allocations)", Stat(st, S::STAT_NUM_UNIFORM_DRAW_BUFFERS),
		Stat(st, S::STAT_NUM_UNIFORM_DRAW_BUFFER_ALLOCS));
	ImGui::Spacing();
	ImGui::Text("%u cached shader programs", Stat(st, S::STAT_NUM_CACHED_SHADER_PROGRAMS));
	ImGui::Text("%u cached render states", Stat(st, S::STAT_NUM_CACHED_RENDER_STATES));

	const uint32_t n2d = Stat(st, S::STAT_NUM_TEXTURE2D), nCube = Stat(st, S::STAT_NUM_TEXTURECUBEMAP), nArray = Stat(st, S::STAT_NUM_TEXTUREARRAY2D);
	const float m2d = float(Stat(st, S::STAT_MEM_TEXTURE2D)) * kBytesToMb, mCube = float(Stat(st, S::STAT_MEM_TEXTURECUBEMAP)) * kBytesToMb,
				mArray = float(Stat(st, S::STAT_MEM_TEXTUREARRAY2D)) * kBytesToMb;
	ImGui::Text("%u cached textures, using %.3f MB VRAM", n2d + nCube + nArray, double(m2d + mCube + mArray));
	// Only sets the flag; Draw tests it after this window is done and then shows the viewer.
	if (ImGui::Button("Open Texture Cache Viewer"))
		m_state->textureCacheViewerOpen = true;
	if (ImGui::Button("Reload Shaders"))
		m_renderer->ReloadShaders();
	ImGui::Text("%u Texture2D in cache (%.3f MB)", n2d, double(m2d));
	ImGui::Text("%u Cubemaps in cache (%.3f MB)", nCube, double(mCube));
	ImGui::Text("%u TextureArray2D in cache (%.3f MB)", nArray, double(mArray));
}

void PerfInfo::DrawImGuiStats()
{
	const ImGuiIO &io = ImGui::GetIO();
	ImGuiCompat::SeparatorText("ImGui Stats");
	ImGui::Text("%d verts, %d tris", io.MetricsRenderVertices, io.MetricsRenderIndices / 3);
	ImGui::Text("%d active windows (%d visible)", io.MetricsActiveWindows, io.MetricsRenderWindows);
	if (ImGui::Button("Toggle Metrics Window"))
		m_state->metricsWindowOpen = !m_state->metricsWindowOpen;
	if (ImGui::Button("Toggle Stack Tool"))
		m_state->stackToolOpen = !m_state->stackToolOpen;
}

// The index is not checked here, so callers must pass a valid CounterIndex. A scale of 0 to 0 asks
// for one fitted to the history.
void PerfInfo::DrawCounter(int index, const char *label, float scaleMin, float scaleMax, float height)
{
	const Counter &c = m_counters[index];
	if (scaleMin == 0.0f && scaleMax == 0.0f) {
		// Powers of two around the range; an empty history (0) gives no bound of its own.
		scaleMin = c.min > 0.0f ? std::exp2(std::floor(std::log2(c.min))) : 0.0f;
		scaleMax = c.max > 0.0f ? std::exp2(std::ceil(std::log2(c.max))) : 1.0f;
	}
	// The text is complete already, so it is printed as it stands and not read as a printf format.
	ImGui::TextUnformatted(fmt::format("{}: {:.1f} {}", c.name, c.recentAverage, c.unit).c_str());
	ImGui::TextUnformatted(fmt::format("Min: {:.1f} {} | Avg: {:.1f} {} | Max: {:.1f} {}", c.min, c.unit, c.average, c.unit, c.max, c.unit).c_str());
	ImGui::PlotLines(label, c.samples, kNumSamples, 0, nullptr, scaleMin, scaleMax, ImVec2(ImGui::GetContentRegionAvail().x, height));
}

void PerfInfo::DrawFrameStats()
{
	ImGuiCompat::SeparatorText("Frame Stats");
	ImGui::Text("Average FPS: %.1f", double(m_fps));
	// A label that starts with "##" shows no text but still gives each plot an ID of its own.
	DrawCounter(COUNTER_FRAME_TIME, "##framet", 2.0f, 33.0f);
	ImGui::Spacing();
	ImGui::Text("Average UPS: %.1f", double(m_physicsFps));
	DrawCounter(COUNTER_UPDATE_TIME, "##physt", 0.0f, 10.0f);
	ImGui::Spacing();
	DrawCounter(COUNTER_UI_TIME, "##guit", 0.0f, 5.0f);
	ImGui::Spacing();
	// Pausing stops UpdateCounter for all the counters, memory included, so the plots freeze while
	// the fps figures go on changing.
	if (ImGui::Button(m_state->paused ? "Unpause" : "Pause"))
		m_state->paused = !m_state->paused;
	ImGui::Spacing();
	ImGuiCompat::SeparatorText("Memory Usage");
	DrawCounter(COUNTER_PROCESS_MEMORY, "##procmem", 0.0f, 0.0f);
	ImGui::Spacing();
	DrawCounter(COUNTER_LUA_MEMORY, "##luamem", 0.0f, 0.0f, 25.0f);
}

// Gathers the names of the 2D textures by cache type first, then draws one tab for each type with
// a grid of thumbnails, looking each texture up again by name.
void PerfInfo::DrawTextureCacheViewer()
{
	for (auto &entry : m_state->textureNames)
		entry.second.clear();
	m_renderer->ForEachCachedTextureEntry([&](const std::string &type, const std::string &name, Graphics::Texture *t) {
		if (t && t->GetDescriptor().type == Graphics::TEXTURE_2D)
			m_state->textureNames[type].push_back(name);
	});

	if (ImGui::Begin("Texture Cache Viewer", &m_state->textureCacheViewerOpen, ImGuiWindowFlags_NoNav)) {
		if (ImGui::BeginTabBar("Texture List")) {
			for (const auto &[type, names] : m_state->textureNames) {
				// EndTabItem belongs only to a tab item that returned true, so closed tabs are
				// skipped whole.
				if (!ImGui::BeginTabItem(type.c_str()))
					continue;
				ImGui::BeginChild("##Texture List Scroll");
				const float column = 128.0f + ImGui::GetStyle().ItemSpacing.x;
				// An available width of 600 with a spacing of 8 gives 600 / 136, so 4 columns. A
				// window narrower than one column still gets one.
				const int columns = std::max(1, int(ImGui::GetContentRegionAvail().x / column));
				ImGui::Columns(columns, nullptr, false);
				if (columns >= 2)
					for (int i = 0; i < columns; ++i)
						ImGui::SetColumnWidth(i, column);
				for (const std::string &name : names) {
					Graphics::Texture *t = m_renderer->GetCachedTexture(type, name);
					// Skipped before the ID is pushed and the column advanced, so the push and pop
					// stay balanced and no gap is left in the grid.
					if (!t)
						continue;
					const Graphics::TextureDescriptor &d = t->GetDescriptor();
					ImGui::PushID(name.c_str());
					ImGui::BeginGroup();
					const ImVec2 corner = ImGui::GetCursorScreenPos();
					// texSize is the used share of the stored image, so taking it as the far
					// corner leaves out any padding.
					ImGui::Image(KxGui::FrameTexture(t), ImVec2(128, 128), ImVec2(0, 0), ImVec2(d.texSize.x, d.texSize.y));
					// Text added to the draw list lies over the thumbnail and takes no room in the
					// layout.
					ImDrawList *dl = ImGui::GetWindowDrawList();
					dl->AddText(corner, IM_COL32_WHITE, fmt::format("{}x{}", uint32_t(d.dataSize.x), uint32_t(d.dataSize.y)).c_str());
					dl->AddText(ImVec2(corner.x, corner.y + ImGui::GetTextLineHeight()), IM_COL32_WHITE,
						fmt::format("{:.1f} KB", t->GetTextureMemSize() / 1024.0).c_str());
					ImGui::EndGroup();
					// Refers to the whole group just ended. Draw tests the inspector's flag after
					// this window, so a click shows the texture in the same call.
					if (ImGui::IsItemClicked()) {
						m_state->inspectedType = type;
						m_state->inspectedName = name;
						m_state->textureInspectorOpen = true;
					}
					if (ImGui::IsItemHovered())
						ImGui::SetTooltip("%s", name.c_str());
					ImGui::PopID();
					ImGui::NextColumn();
				}
				// Returns to a single column before the child region that holds the columns is
				// ended.
				ImGui::Columns(1);
				ImGui::EndChild();
				ImGui::EndTabItem();
			}
			ImGui::EndTabBar();
		}
	}
	ImGui::End();
}

// The caller must have made sure that the texture is still in the cache, as Draw does. The fixed
// ID in the title lets one window serve whichever texture was clicked last.
void PerfInfo::DrawTextureInspector()
{
	Graphics::Texture *t = m_renderer->GetCachedTexture(m_state->inspectedType, m_state->inspectedName);
	const Graphics::TextureDescriptor &d = t->GetDescriptor();
	ImGui::SetNextWindowSize(ImVec2(300, 400), ImGuiCond_Appearing);
	const std::string title = m_state->inspectedName + "###Texture Inspector";
	if (ImGui::Begin(title.c_str(), &m_state->textureInspectorOpen)) {
		ImGui::Image(KxGui::FrameTexture(t), ImVec2(256, 256), ImVec2(0, 0), ImVec2(d.texSize.x, d.texSize.y));
		ImGui::Text("Dimensions: %ux%u", uint32_t(d.dataSize.x), uint32_t(d.dataSize.y));
		ImGui::Text("%s: %d", "Mipmap Count", int(d.numberOfMipMaps));
		ImGui::Text("%s: %d", "VRAM Size", int(t->GetTextureMemSize()));
		// Shown only for padded textures: 256 stored pixels with a share of 0.75 give an original
		// width of 192.
		if (d.texSize.x < 1.0f || d.texSize.y < 1.0f)
			ImGui::Text("Original Size: %ux%u", uint32_t(d.dataSize.x * d.texSize.x), uint32_t(d.texSize.y * d.dataSize.y));
		ImGui::Spacing();
		ImGui::Text("%s: %s", "Cache Bucket", m_state->inspectedType.c_str());
		ImGui::Text("%s: %s", "Cache ID", m_state->inspectedName.c_str());
		ImGui::Text("%s: %d", "TextureID", int(t->GetTextureID()));
		ImGui::Text("%s: %d", "RefCount", int(t->GetRefCount()));
	}
	ImGui::End();
}

// Works byte by byte and replaces only ASCII characters, so multi-byte UTF-8 characters pass
// unchanged. "../a:b" first becomes ".._a_b", and then its leading dots turn it into "___a_b".
std::string PerfInfo::SanitiseFileName(const std::string &name)
{
	constexpr size_t kMaxBytes = 100;
	std::string out;
	for (unsigned char c : name) {
		const bool unsafe = c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
			c == '"' || c == '<' || c == '>' || c == '|';
		out.push_back(unsafe ? '_' : char(c));
	}
	// No hidden file, and never "." or "..".
	for (char &c : out) {
		if (c != '.')
			break;
		c = '_';
	}
	if (out.size() > kMaxBytes) {
		size_t cut = kMaxBytes;
		// out[cut] is the first byte to be dropped; while it continues a character, the cut moves
		// back to that character's start. A three-byte character at bytes 99 to 101 moves the cut
		// from 100 to 99 and is dropped whole.
		while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
			--cut; // keep whole UTF-8 characters
		out.resize(cut);
	}
	const bool blank = out.find_first_not_of(" _") == std::string::npos;
	return blank ? "system" : out;
}

// Different system names can share a file name: "a:b" and "a?b" both give "a_b.json". fileName is
// set even when the write fails.
bool PerfInfo::DumpSystemJson(FileSystem::FileSourceFS &folder, const std::string &systemName, const std::string &json, std::string &fileName)
{
	fileName = SanitiseFileName(systemName) + ".json";
	if (!folder.WriteFileAtomic(fileName, json)) {
		Log::Warning("Could not write the system dump {} in {}", fileName, folder.GetRoot());
		return false;
	}
	return true;
}

vector2d PerfInfo::LatLonDegrees(const vector3d &position)
{
	const double lengthSqr = position.x * position.x + position.y * position.y + position.z * position.z;
	// Within 1e-9 of the centre there is no usable direction and the division could be by zero.
	// The fixed direction gives latitude 0 and longitude 90.
	const vector3d d = lengthSqr < 1e-18 ? vector3d(1.0, 0.0, 0.0) : position * (1.0 / std::sqrt(lengthSqr));
	constexpr double kDegreesPerRadian = 57.29577951308232;
	// The clamp keeps a y that rounding has pushed just past 1 from making asin return NaN. The y
	// axis points to the pole: (0, 3, 0) gives latitude 90, and (0, 0, 5) gives 0 and 0.
	return vector2d(std::asin(std::clamp(d.y, -1.0, 1.0)) * kDegreesPerRadian, std::atan2(d.x, d.z) * kDegreesPerRadian);
}
