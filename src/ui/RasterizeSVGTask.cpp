#include "ui/RasterizeSVGTask.h"

#include "ui/SVGRasterizer.h"

namespace KxGui {

	RasterizeSVGTask::RasterizeSVGTask(std::string name, std::vector<char> data, int width, int height, std::vector<uint8_t> *out) :
		m_name(std::move(name)), m_data(std::move(data)), m_width(width), m_height(height), m_out(out)
	{
	}

	void RasterizeSVGTask::OnExecute(TaskRange)
	{
		m_pixels = RasterizeSVGData(m_data.data(), m_data.size(), m_name, m_width, m_height);
		m_data.clear();
		m_data.shrink_to_fit();
	}

	void RasterizeSVGTask::OnComplete()
	{
		if (m_out) *m_out = std::move(m_pixels);
	}

} // namespace KxGui
