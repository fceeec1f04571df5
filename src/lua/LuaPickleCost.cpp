/*
 * Prices the loading of a pickled value without running Lua. Measure walks the value from an
 * explicit stack, charging strings and table keys as it meets them and setting ids aside;
 * RefIds::Enter charges those ids in one batch after the walk. ShapeOf and InArrayPart together
 * decide which keys stay out of the hash count. RefIds keeps its chain lengths between calls, so a
 * value's cost depends on the ids entered before it.
 */
#include "lua/LuaPickleCost.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

bool LuaPickleCost::InArrayPart(const Json &key, const TableShape &shape)
{
	if (!key.is_number())
		return false;
	const double n = key.get<double>();
	return n >= 1.0 && n <= double(shape.arrayPart) && n == std::floor(n);
}

LuaPickleCost::TableShape LuaPickleCost::ShapeOf(const Json &entries)
{
	TableShape shape;
	const size_t keys = entries.size() / 2;
	// Index 0 stays unused and index keys + 1 stays false, which ends the scan below even when
	// every key is present. Keys 1, 2, 4 and "x" give an array part of 2 and a hash part of 2.
	std::vector<bool> present(keys + 2, false);
	for (size_t e = 0; e < entries.size(); e += 2) {
		const Json &key = entries[e];
		if (!key.is_number())
			continue;
		const double n = key.get<double>();
		// The range is tested before the cast, since a negative, huge or NaN key has no valid
		// index.
		if (n >= 1.0 && n <= double(keys) && n == std::floor(n))
			present[size_t(n)] = true;
	}
	while (present[shape.arrayPart + 1])
		++shape.arrayPart;
	for (size_t e = 0; e < entries.size(); e += 2)
		if (!InArrayPart(entries[e], shape))
			++shape.hashPart;
	return shape;
}

bool LuaPickleCost::RefIds::IsId(const Json &ref)
{
	if (ref.is_number_integer())
		return true;
	if (!ref.is_number_float())
		return false;
	const double id = ref.get<double>();
	return std::isfinite(id) && id == std::floor(id);
}

void LuaPickleCost::RefIds::Enter(const std::vector<double> &defined, const std::vector<double> &referred,
	LuaHashModel::Meter &meter)
{
	uint64_t steps = 0;
	if (m_ids.size() + defined.size() > m_nodes) {
		// The loader moves the ids to a table of the new size: entering them there costs their
		// chains.
		m_nodes = std::max(LuaHashModel::NodeCount(m_ids.size() + defined.size()), 2 * m_nodes);
		// A slot number holds for one node count only, so the chains are counted afresh from the
		// ids kept.
		m_slots.clear();
		for (double id : m_ids)
			++m_slots[LuaHashModel::NumberSlot(id, m_nodes)];
		for (const auto &slot : m_slots)
			steps += LuaHashModel::ChainComparisons(slot.second);
	}
	// Each new id is looked up (a table written twice is refused) and entered: it walks its chain
	// twice.
	for (double id : defined) {
		// The chain is charged at its length before the id joins it: three ids on one empty slot
		// cost 0, 2 and 4 steps.
		uint64_t &chain = m_slots[LuaHashModel::NumberSlot(id, m_nodes)];
		steps += 2 * chain;
		++chain;
		m_ids.push_back(id);
	}
	// A reference walks at most the whole chain of its slot.
	for (double id : referred) {
		const auto slot = m_slots.find(LuaHashModel::NumberSlot(id, m_nodes));
		if (slot != m_slots.end())
			steps += slot->second;
	}
	meter.AddSteps(steps);
}

void LuaPickleCost::Measure(const Json &in, LuaHashModel::Meter &meter)
{
	RefIds refs;
	Measure(in, meter, refs);
}

void LuaPickleCost::Measure(const Json &in, LuaHashModel::Meter &meter, RefIds &refs)
{
	std::vector<double> defined, referred;
	std::vector<const Json *> open { &in };
	while (!open.empty()) {
		const Json &value = *open.back();
		open.pop_back();
		if (value.is_string()) {
			meter.AddString(value.get_ref<const std::string &>());
			continue;
		}
		if (!value.is_object())
			continue;
		const Json *object = &value;
		if (const auto ud = value.find("userdata"); ud != value.end())
			object = &*ud;
		// For these objects only the class name is charged; nothing beneath them is walked.
		if (object != &value || value.contains("cpp_class")) {
			if (!object->is_object())
				continue;
			if (const auto cls = object->find("cpp_class"); cls != object->end() && cls->is_string())
				meter.AddString(cls->get_ref<const std::string &>()); // looked up by name
			continue;
		}
		const auto entries = value.find("table");
		const auto cls = value.find("lua_class");
		if (cls != value.end() && cls->is_string())
			meter.AddString(cls->get_ref<const std::string &>());
		if (const auto ref = value.find("ref"); ref != value.end() && RefIds::IsId(*ref)) {
			// A table is entered under its id; a class instance replaces it there when made.
			if (entries != value.end())
				defined.push_back(ref->get<double>());
			if (entries == value.end() || cls != value.end())
				referred.push_back(ref->get<double>());
		}
		if (const auto list = value.find("lua_tables"); list != value.end() && list->is_array())
			for (const Json &def : *list)
				open.push_back(&def);
		if (entries == value.end() || !entries->is_array())
			continue;
		const TableShape shape = ShapeOf(*entries);
		LuaHashModel::Table table;
		for (size_t e = 0; e + 1 < entries->size(); e += 2) {
			const Json &key = (*entries)[e];
			if (InArrayPart(key, shape))
				continue;
			if (key.is_number())
				table.AddNumber(key.get<double>());
			else if (key.is_string())
				table.AddString(key.get_ref<const std::string &>());
			else
				table.AddOther();
		}
		meter.AddTable(table);
		// Keys are walked as well as values: a string key counts in the table above and again as a
		// string once popped.
		for (const Json &entry : *entries)
			open.push_back(&entry);
	}
	// The walk may meet a reference before the table it names, so references are looked up only
	// after the whole batch is entered.
	refs.Enter(defined, referred, meter);
}
