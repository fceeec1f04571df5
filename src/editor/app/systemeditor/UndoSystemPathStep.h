#pragma once
// The single-value step of a SystemPath exchanges only the address fields, never the object's
// scripting identity.

#include "editor/UndoStepTypes.h"
#include "galaxy/SystemPath.h"

namespace Editor {

	template <>
	class UndoSingleValueStep<SystemPath> : public UndoStep {
	public:
		explicit UndoSingleValueStep(SystemPath *data) :
			m_data(data) { CopyAddress(m_state, *data); }
		UndoSingleValueStep(SystemPath *data, const SystemPath &newValue) :
			UndoSingleValueStep(data)
		{
			CopyAddress(*m_data, newValue);
		}

		void Swap() override
		{
			SystemPath live;
			CopyAddress(live, *m_data);
			CopyAddress(*m_data, m_state);
			CopyAddress(m_state, live);
		}
		bool HasChanged() const override { return *m_data != m_state; }

	private:
		static void CopyAddress(SystemPath &to, const SystemPath &from)
		{
			to.sectorX = from.sectorX;
			to.sectorY = from.sectorY;
			to.sectorZ = from.sectorZ;
			to.systemIndex = from.systemIndex;
			to.bodyIndex = from.bodyIndex;
		}

		SystemPath *m_data;
		SystemPath m_state;
	};

} // namespace Editor
