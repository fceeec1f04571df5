#pragma once
// Turns the brightness values of one record of sampled stars into sizes and brightened colours,
// against a reference value shared by all records. Runs on a task-graph worker.

#include "core/Task.h"
#include "galaxy/background/SampleStarsTask.h"

namespace Background {

	class SortStarsTask : public Task {
	public:
		SortStarsTask(StarRecord *record, double reference, float sizeFactor) :
			m_record(record), m_reference(reference), m_sizeFactor(sizeFactor) {}

		void OnExecute(TaskRange range) override;

		// The star's size factor p = (value / reference)^7.5; 0 where that is not a number.
		static double Brightness(double value, double reference);

	private:
		StarRecord *m_record;
		double m_reference;
		float m_sizeFactor;
	};

} // namespace Background
