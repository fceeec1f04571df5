#pragma once
// The renderer statistics: named counters, some reset after every frame (per-frame counts) and
// some kept (levels such as buffers in use), and a ring of the last 30 frames' values.
// AddToStatCount may be called from any thread; NextFrame runs on the main thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Graphics {

	class Stats {
	public:
		enum StatType {
			STAT_DRAW_MESH_CALLS = 0, // "DrawMesh Calls"
			STAT_DRAW_MESH_INSTANCE_CALLS, // "DrawMesh Instance Calls"
			STAT_DRAW_MESH_INSTANCED_CALLS, // "DrawMesh Instanced Calls"
			STAT_NUM_POINTS_DRAWN, // "Num Points Drawn"
			STAT_NUM_LINES_DRAWN, // "Num Lines Drawn"
			STAT_NUM_TRIS_DRAWN, // "Num Tris Drawn"
			STAT_BUFFERS_CREATED, // "Buffers Created"
			STAT_BUFFERS_DESTROYED, // "Buffers Destroyed"
			STAT_BUFFERS_IN_USE, // "Buffers In Use" (level)
			STAT_NUM_UNIFORM_DRAW_BUFFERS, // "Num Uniform Draw Buffers"
			STAT_NUM_UNIFORM_DRAW_BUFFER_ALLOCS, // "Num Uniform Draw Buffer Suballocs"
			STAT_DYNAMIC_DRAW_BUFFERS_IN_USE, // "Dynamic Draw Buffers In Use"
			STAT_DYNAMIC_DRAW_BUFFERS_CREATED, // "Dynamic Draw Buffers Created" (level)
			STAT_NUM_CACHED_RENDER_STATES, // "Num Cached Render States"
			STAT_NUM_CACHED_SHADER_PROGRAMS, // "Num Cached Shader Programs"
			STAT_NUM_COMMAND_LIST_FLUSHES, // "Num CommandList Flushes"
			STAT_BUILDINGS, // "Num Buildings"
			STAT_CITIES, // "Num Cities"
			STAT_GROUNDSTATIONS, // "Num Ground Stations"
			STAT_SPACESTATIONS, // "Num Space Stations"
			STAT_ATMOSPHERES, // "Num Atmospheres"
			STAT_PATCHES, // "Num GeoPatches"
			STAT_PLANETS, // "Num Planets"
			STAT_GASGIANTS, // "Num Gas Giants"
			STAT_STARS, // "Num Stars"
			STAT_SHIPS, // "Num Ships"
			STAT_BILLBOARD, // "Num Billboards"
			STAT_NUM_TEXTURE2D, // "Texture2D Count" (level)
			STAT_MEM_TEXTURE2D, // "Texture2D Memory Used" (level)
			STAT_NUM_TEXTURECUBEMAP, // "TextureCube Count" (level)
			STAT_MEM_TEXTURECUBEMAP, // "TextureCube Memory Used" (level)
			STAT_NUM_TEXTUREARRAY2D, // "TextureArray2D Count" (level)
			STAT_MEM_TEXTUREARRAY2D, // "TextureArray2D Memory Used" (level)
			MAX_STAT
		};

		// Kinds of counter.
		enum class CounterKind : int32_t {
			Level, // kept across frames
			PerFrame, // reset after each frame
		};

		static constexpr size_t kMaxFramesStore = 30;
		using TFrameData = std::array<uint32_t, MAX_STAT>;

		Stats();
		Stats(const Stats &) = delete;
		Stats &operator=(const Stats &) = delete;

		// Adds atomically; an index that was never registered throws std::out_of_range.
		void AddToStatCount(StatType stat, uint32_t count);
		// Replaces the counter's value (for counts taken whole each frame, such as textures).
		void SetStatCount(StatType stat, uint32_t value);
		// Closes the current frame: takes every counter's value into the last-frame values and
		// the current ring record, resets the per-frame counters and starts the next record.
		void NextFrame();
		// The last completed frame record (record 29 follows record 0 in the ring).
		const TFrameData &FrameStatsPrevious() const;

		// The value a counter had at the last frame end (0 for a name never seen).
		uint32_t GetLastFrameValue(const std::string &name) const;
		static const char *GetStatName(StatType stat);
		static CounterKind GetStatKind(StatType stat);

	private:
		struct Counter {
			std::atomic<int32_t> value { 0 };
			CounterKind kind = CounterKind::Level;
		};

		void RegisterCounter(const std::string &name, CounterKind kind);

		std::map<uint64_t, Counter> m_counters;
		std::map<uint64_t, std::string> m_names;
		std::map<std::string, uint32_t> m_lastFrame;
		mutable std::mutex m_mutex;
		std::array<TFrameData, kMaxFramesStore> m_frames {};
		size_t m_currentFrame = 0;
		std::vector<uint64_t> m_keys; // in StatType order
	};

} // namespace Graphics
