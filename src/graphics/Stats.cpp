/*
 * Counts rendering work and keeps a ring of per-frame records. Each counter is found through a
 * hash of its name, and m_keys maps a StatType index to that hash. Adding and setting change
 * atomic values; NextFrame collects them into a by-name snapshot and an indexed record, then moves
 * to the next slot of the ring.
 */
#include "graphics/Stats.h"

#include "core/Log.h"

#include <functional>
#include <stdexcept>

namespace Graphics {

	namespace {
		struct StatDef {
			const char *name;
			Stats::CounterKind kind;
		};
		constexpr Stats::CounterKind F = Stats::CounterKind::PerFrame;
		constexpr Stats::CounterKind L = Stats::CounterKind::Level;
		// Indexed directly by StatType, so the order must match that enum. F counters restart at 0
		// each frame, while L counters carry their value over.
		constexpr StatDef s_statDefs[Stats::MAX_STAT] = {
			{ "DrawMesh Calls", F },
			{ "DrawMesh Instance Calls", F },
			{ "DrawMesh Instanced Calls", F },
			{ "Num Points Drawn", F },
			{ "Num Lines Drawn", F },
			{ "Num Tris Drawn", F },
			{ "Buffers Created", F },
			{ "Buffers Destroyed", F },
			{ "Buffers In Use", L },
			{ "Num Uniform Draw Buffers", F },
			{ "Num Uniform Draw Buffer Suballocs", F },
			{ "Dynamic Draw Buffers In Use", F },
			{ "Dynamic Draw Buffers Created", L },
			{ "Num Cached Render States", F },
			{ "Num Cached Shader Programs", F },
			{ "Num CommandList Flushes", F },
			{ "Num Buildings", F },
			{ "Num Cities", F },
			{ "Num Ground Stations", F },
			{ "Num Space Stations", F },
			{ "Num Atmospheres", F },
			{ "Num GeoPatches", F },
			{ "Num Planets", F },
			{ "Num Gas Giants", F },
			{ "Num Stars", F },
			{ "Num Ships", F },
			{ "Num Billboards", F },
			{ "Texture2D Count", L },
			{ "Texture2D Memory Used", L },
			{ "TextureCube Count", L },
			{ "TextureCube Memory Used", L },
			{ "TextureArray2D Count", L },
			{ "TextureArray2D Memory Used", L },
		};
	} // namespace

	Stats::Stats()
	{
		// Registering in table order is what makes m_keys[stat] the key of that stat.
		for (const StatDef &def : s_statDefs)
			RegisterCounter(def.name, def.kind);
	}

	const char *Stats::GetStatName(StatType stat) { return s_statDefs[stat].name; }
	Stats::CounterKind Stats::GetStatKind(StatType stat) { return s_statDefs[stat].kind; }

	void Stats::RegisterCounter(const std::string &name, CounterKind kind)
	{
		const uint64_t key = std::hash<std::string>()(name);
		if (key == 0)
			throw std::runtime_error("Hash of string " + name + " equals zero. This should never happen.");
		{
			std::lock_guard<std::mutex> lock(m_mutex);
			m_names[key] = name;
			// A name registered again keeps its existing value and kind, though m_keys still gains
			// another index leading to the same counter.
			auto [it, inserted] = m_counters.try_emplace(key);
			if (inserted) it->second.kind = kind;
		}
		m_keys.push_back(key);
	}

	void Stats::AddToStatCount(StatType stat, uint32_t count)
	{
		const uint64_t key = m_keys.at(size_t(stat));
		// The conversion to a signed value lets a caller count down: adding uint32_t(-1) to a
		// level of 5 leaves 4. An index that was not registered makes at() throw.
		m_counters.at(key).value.fetch_add(int32_t(count));
	}

	void Stats::SetStatCount(StatType stat, uint32_t value)
	{
		const uint64_t key = m_keys.at(size_t(stat));
		m_counters.at(key).value.store(int32_t(value));
	}

	void Stats::NextFrame()
	{
		std::map<std::string, uint32_t> lastFrame;
		{
			std::lock_guard<std::mutex> lock(m_mutex);
			try {
				for (auto &[key, counter] : m_counters) {
					// Exchange reads and clears in one atomic step, so an addition from another
					// thread falls into this frame or the next and is not lost. A per-frame
					// counter at 7 reports 7 and restarts at 0; a level at 7 reports 7 and stays
					// there.
					const int32_t value = counter.kind == CounterKind::PerFrame ? counter.value.exchange(0) : counter.value.load();
					lastFrame[m_names.at(key)] = uint32_t(value);
				}
				m_lastFrame.swap(lastFrame);
			} catch (const std::runtime_error &e) {
				Log::LogPrintf(Log::Severity::Info, "Error updating stats for frame: %s\n", e.what());
			}
		}

		TFrameData &record = m_frames[m_currentFrame];
		for (size_t i = 0; i < m_keys.size(); ++i) {
			auto it = m_lastFrame.find(m_names.at(m_keys[i]));
			// Records follow the order of m_keys, so they can be read by StatType.
			record[i] = it != m_lastFrame.end() ? it->second : 0;
		}
		// m_currentFrame now names the slot for the coming frame, cleared of what it held one
		// round earlier.
		m_currentFrame = (m_currentFrame + 1) % kMaxFramesStore;
		m_frames[m_currentFrame].fill(0);
	}

	const Stats::TFrameData &Stats::FrameStatsPrevious() const
	{
		// Index 0 minus one wraps as unsigned and is limited to the last record.
		size_t previous = m_currentFrame - 1;
		// With m_currentFrame at 3 this yields record 2; at 0 it yields the last record of the
		// ring. The returned reference is to a slot that gets overwritten once the ring comes
		// round.
		if (previous > kMaxFramesStore - 1) previous = kMaxFramesStore - 1;
		return m_frames[previous];
	}

	uint32_t Stats::GetLastFrameValue(const std::string &name) const
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		auto it = m_lastFrame.find(name);
		// An unknown name gives 0, as does any name before the first NextFrame.
		return it != m_lastFrame.end() ? it->second : 0;
	}

} // namespace Graphics
