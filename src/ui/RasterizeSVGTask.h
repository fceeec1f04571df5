#pragma once
// Rasterises one SVG document on a task-graph worker. The file's bytes are read on the queuing
// thread (the data file system is the main thread's); the worker only parses and draws them.
// Run in a task set: completing the set hands the pixels to the creator's buffer.

#include "core/Task.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KxGui {

	class RasterizeSVGTask : public Task {
	public:
		// name: the file, for messages. out receives the straight-alpha RGBA pixels (rows top to
		// bottom) when the set completes; it stays empty when the document could not be drawn
		// (an Error names the file) or the task never ran.
		RasterizeSVGTask(std::string name, std::vector<char> data, int width, int height, std::vector<uint8_t> *out);

		void OnExecute(TaskRange range) override;
		void OnComplete() override;

		const std::string &GetName() const { return m_name; }
		int GetWidth() const { return m_width; }
		int GetHeight() const { return m_height; }

	private:
		std::string m_name;
		std::vector<char> m_data;
		int m_width;
		int m_height;
		std::vector<uint8_t> m_pixels;
		std::vector<uint8_t> *m_out;
	};

} // namespace KxGui
