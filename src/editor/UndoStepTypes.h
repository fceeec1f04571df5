#pragma once
// Generic undo steps: one value, one value with a follow-up closure, insertion or removal of a
// vector element, and one element of a vector.

#include "editor/UndoStep.h"
#include "editor/UndoSystem.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace Editor {

	// Records a value before it changes: construct it first, then change the live value.
	template <typename T>
	class UndoSingleValueStep : public UndoStep {
	public:
		explicit UndoSingleValueStep(T *data) :
			m_data(data), m_state(*data) {}
		UndoSingleValueStep(T *data, const T &newValue) :
			UndoSingleValueStep(data) { *m_data = newValue; }

		void Swap() override { std::swap(*m_data, m_state); }
		bool HasChanged() const override { return !(*m_data == m_state); }

	private:
		T *m_data;
		T m_state;
	};

	// A single-value step whose exchange is followed by a call, for data derived from the value.
	template <typename F, typename T>
	class UndoClosure : public UndoSingleValueStep<T> {
	public:
		UndoClosure(T *data, F closure) :
			UndoSingleValueStep<T>(data), m_closure(std::move(closure)) {}
		UndoClosure(T *data, const T &newValue, F closure) :
			UndoSingleValueStep<T>(data, newValue), m_closure(std::move(closure)) {}

		void Swap() override
		{
			UndoSingleValueStep<T>::Swap();
			m_closure();
		}

	private:
		F m_closure;
	};

	// Insertion (insert flag set) or removal (clear) of one element; each exchange inverts it.
	template <typename V>
	class UndoVectorStep : public UndoStep {
	public:
		using value_type = typename V::value_type;

		UndoVectorStep(V *data, size_t index, bool insert, value_type state = value_type()) :
			m_data(data), m_state(std::move(state)), m_index(index), m_insert(insert) {}

		void Swap() override
		{
			if (m_insert) {
				size_t at = std::min(m_index, m_data->size());
				m_data->insert(m_data->begin() + at, std::move(m_state));
				m_state = value_type();
			} else if (m_index < m_data->size()) {
				m_state = std::move((*m_data)[m_index]);
				m_data->erase(m_data->begin() + m_index);
			} else {
				return; // nothing at the index to remove: the step stays a removal
			}
			m_insert = !m_insert;
		}
		bool HasChanged() const override { return true; }

	private:
		V *m_data;
		value_type m_state;
		size_t m_index;
		bool m_insert;
	};

	// One element of a vector, recorded before it changes.
	template <typename V>
	class UndoVectorSingleValueStep : public UndoStep {
	public:
		UndoVectorSingleValueStep(V *data, size_t index) :
			m_data(data), m_index(index), m_state((*data)[index]) {}

		void Swap() override { std::swap((*m_data)[m_index], m_state); }
		bool HasChanged() const override { return !((*m_data)[m_index] == m_state); }

	private:
		V *m_data;
		size_t m_index;
		typename V::value_type m_state;
	};

	// Records the insertion of an empty element at index; the caller swaps the step once to insert.
	template <typename V>
	UndoVectorStep<V> *AddUndoVectorInsert(UndoSystem *undo, V *data, size_t index)
	{
		return undo->AddStep<UndoVectorStep<V>>(data, index, true);
	}

} // namespace Editor
