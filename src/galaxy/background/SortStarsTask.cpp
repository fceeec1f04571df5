/*
 * Scales each star's size and colour by its brightness relative to the shared reference, working
 * in place on one record whose values and colours must have equal length.
 */
#include "galaxy/background/SortStarsTask.h"

#include <algorithm>
#include <cmath>

namespace Background {

	double SortStarsTask::Brightness(double value, double reference)
	{
		const double p = std::pow(value / reference, 7.5);
		return std::isfinite(p) ? p : 0.0;
	}

	void SortStarsTask::OnExecute(TaskRange)
	{
		StarRecord &rec = *m_record;
		rec.sizes.resize(rec.values.size());
		for (size_t i = 0; i < rec.values.size(); ++i) {
			const double p = Brightness(rec.values[i], m_reference);
			rec.sizes[i] = float(std::max(0.0, double(m_sizeFactor) * p));
			Color &c = rec.colors[i];
			const double m = double(std::max({ c.r, c.g, c.b })) / 255.0;
			// A black star has no channel to scale, and m would be a zero divisor below.
			if (m <= 0.0) continue;
			// One factor for the three channels keeps the hue until a channel saturates: (200,
			// 100, 50) with p = 1.5 becomes (255, 150, 75).
			const double k = std::min(255.0, p * m) / m;
			// Brightened channels saturate at 255 each.
			c = Color(uint8_t(std::min(255.0, c.r * k)), uint8_t(std::min(255.0, c.g * k)), uint8_t(std::min(255.0, c.b * k)), 255);
		}
	}

} // namespace Background
