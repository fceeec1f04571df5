#pragma once
// Samples the galaxy's stars of one z slice of the sectors around a centre, as seen from the
// centre: their directions, luminosity-weighted colours and apparent brightness values. Runs on a
// task-graph worker; writes only its own record and value.

#include "core/Color.h"
#include "core/RefCounted.h"
#include "core/Task.h"
#include "core/vector3.h"
#include "galaxy/Galaxy.h"
#include "galaxy/SystemPath.h"

#include <vector>

namespace Background {

	struct StarRecord {
		std::vector<vector3f> positions;
		std::vector<Color> colors;
		std::vector<double> values; // log of luminosity over distance squared
		std::vector<float> sizes; // set by SortStarsTask
	};

	class SampleStarsTask : public Task {
	public:
		struct Params {
			RefCountedPtr<Galaxy> galaxy;
			SystemPath centre;
			int radius = 0; // sectors each way
			double cutoffSqr = 0.0; // light years squared
			Color colorMin, colorMax;
			int quota = 0;
			int sliceBegin = 0, sliceEnd = 0; // z offsets from -radius, end excluded
		};

		SampleStarsTask(const Params &params, StarRecord *out, double *value70) :
			m_params(params), m_out(out), m_value70(value70) {}

		void OnExecute(TaskRange range) override;

	private:
		Params m_params;
		StarRecord *m_out;
		double *m_value70;
	};

} // namespace Background
