/*
 * Turns SVG bytes into pixels on a worker and publishes them through the shared result, storing
 * done with release order after the pixels are written.
 */
#include "ui/RasterizeSVGTask.h"

#include "ui/SVGRasterizer.h"

namespace KxGui {

	RasterizeSVGTask::RasterizeSVGTask(std::string name, std::vector<char> data, int width, int height, std::shared_ptr<Result> result) :
		m_name(std::move(name)), m_data(std::move(data)), m_width(width), m_height(height), m_result(std::move(result))
	{
	}

	RasterizeSVGTask::~RasterizeSVGTask()
	{
		// After OnExecute this repeats a store already made; it matters for a dropped task.
		if (m_result) m_result->done.store(true, std::memory_order_release);
	}

	void RasterizeSVGTask::OnExecute(TaskRange)
	{
		if (!m_result->cancelled.load(std::memory_order_acquire))
			m_result->pixels = RasterizeSVGData(m_data.data(), m_data.size(), m_name, m_width, m_height);
		m_data.clear();
		m_data.shrink_to_fit();
		m_result->done.store(true, std::memory_order_release);
	}

} // namespace KxGui
