/*
 * Collects the stars around a centre sector for one slice of a cube of sectors. Each sector is
 * generated, and its systems within the cutoff are appended to m_out as a position, a colour and a
 * brightness value, until the quota is reached. A final ranking of the values yields the
 * brightness threshold written to m_value70. With no galaxy or generator, or no values, that
 * threshold is left untouched.
 */
#include "galaxy/background/SampleStarsTask.h"

#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/Sector.h"
#include "galaxy/background/Starfield.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Background {

	void SampleStarsTask::OnExecute(TaskRange)
	{
		const Params &p = m_params;
		if (!p.galaxy) return;
		RefCountedPtr<GalaxyGenerator> generator = p.galaxy->GetGenerator();
		if (!generator) return;
		const vector3d centre(double(p.centre.sectorX) * 8.0, double(p.centre.sectorY) * 8.0, double(p.centre.sectorZ) * 8.0);
		int count = 0;
		bool full = false;
		// Only z is sliced, with an exclusive end: radius 10 and slice 0 to 5 cover z from -10 to
		// -6, so adjoining slices share no sector. The full flag ends all the loops at the quota.
		for (int x = -p.radius; x <= p.radius && !full; ++x)
			for (int y = -p.radius; y <= p.radius && !full; ++y)
				for (int z = -p.radius + p.sliceBegin; z < -p.radius + p.sliceEnd && !full; ++z) {
					// Sectors are 8 units wide, hence the 64: an offset of (3,0,0) gives 576.
					if (double(x * x + y * y + z * z) * 64.0 >= p.cutoffSqr) continue;
					// Generated without the caches, so that sampling does not flood them.
					const SystemPath sp(p.centre.sectorX + x, p.centre.sectorY + y, p.centre.sectorZ + z);
					RefCountedPtr<Sector> sector = generator->GenerateSector(p.galaxy.Get(), sp, nullptr);
					if (!sector) continue;
					for (const Sector::System &sys : sector->m_systems) {
						if (count >= p.quota) {
							full = true;
							break;
						}
						const vector3d sysPos(double(sys.sx) * 8.0 + sys.pos.x, double(sys.sy) * 8.0 + sys.pos.y, double(sys.sz) * 8.0 + sys.pos.z);
						const vector3d rel = centre - sysPos;
						const double distSqr = rel.LengthSqr();
						// A system exactly at the centre has no direction, and its distance would
						// be a zero divisor below.
						if (distSqr >= p.cutoffSqr || distSqr <= 0.0) continue;
						// The colour is a mean weighted by luminosity: red 100 at luminosity 3 and
						// red 200 at 1 give 125.
						double total = 0.0, r = 0.0, g = 0.0, b = 0.0;
						for (uint32_t i = 0; i < sys.numStars && i < 4; ++i) {
							const StarTypeData &d = GetStarTypeData(sys.starType[i]);
							total += d.luminosity;
							r += d.color.r * d.luminosity;
							g += d.color.g * d.luminosity;
							b += d.color.b * d.luminosity;
						}
						if (total > 0.0) {
							r /= total;
							g /= total;
							b /= total;
						}
						const Color c(uint8_t(std::clamp(r, double(p.colorMin.r), double(p.colorMax.r))),
							uint8_t(std::clamp(g, double(p.colorMin.g), double(p.colorMax.g))),
							uint8_t(std::clamp(b, double(p.colorMin.b), double(p.colorMax.b))), 255);
						const double value = total > 0.0 ? std::log(total / (4.0 * M_PI * distSqr)) : 0.0;
						// Every star lands at distance 1000; its real distance survives only in
						// value.
						m_out->positions.push_back(vector3f(rel / std::sqrt(distSqr) * 1000.0));
						m_out->colors.push_back(c);
						m_out->values.push_back(value);
						++count;
					}
				}

		const size_t n = m_out->values.size();
		if (n == 0) return;
		std::vector<size_t> order(n);
		std::iota(order.begin(), order.end(), size_t(0));
		// Indices are sorted, not the stars, so the three output lists stay in step. With 10
		// values the threshold is order[7], the eighth brightest.
		std::sort(order.begin(), order.end(), [this](size_t a, size_t b) { return m_out->values[a] > m_out->values[b]; });
		*m_value70 = m_out->values[order[std::min(n - 1, size_t(0.7 * double(n)))]];
	}

} // namespace Background
