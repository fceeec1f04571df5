#pragma once
// Rasterises one SVG document on a task-graph worker. The file's bytes are read on the queuing
// thread (the data file system is the main thread's); the worker only parses and draws them.
// Queued alone: the graph owns the task, and the result is shared with the creator, who may
// walk away from it (shut-down) without waiting for the worker.

#include "core/Task.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KxGui {

	class RasterizeSVGTask : public Task {
	public:
		struct Result {
			std::atomic<bool> cancelled { false }; // set by the creator: skip the work if not begun
			std::atomic<bool> done { false }; // set last; pixels may be read from then on
			// Straight-alpha RGBA, rows top to bottom; empty when the document could not be
			// drawn (an Error names the file), or the task was cancelled or dropped.
			std::vector<uint8_t> pixels;
		};

		// name: the file, for messages.
		RasterizeSVGTask(std::string name, std::vector<char> data, int width, int height, std::shared_ptr<Result> result);
		~RasterizeSVGTask() override; // a task dropped unexecuted still reports itself done

		void OnExecute(TaskRange range) override;

		const std::string &GetName() const { return m_name; }
		int GetWidth() const { return m_width; }
		int GetHeight() const { return m_height; }

	private:
		std::string m_name;
		std::vector<char> m_data;
		int m_width;
		int m_height;
		std::shared_ptr<Result> m_result;
	};

} // namespace KxGui
