/*
 * Holds one running meter and identity map, shared by the calls made between Begin and End. Each
 * check first adds its cost and then compares the total with the allowance. Load and Save report a
 * refusal themselves, by exception and by Lua error, while the others return false and leave the
 * report to their caller. Outside Begin and End, Load and Save measure with fresh local state, and
 * the other checks pass without counting.
 */
#include "lua/LuaPickleMeter.h"

#include "core/SavedGameCorruptException.h"
#include "lua/LuaHashModel.h"
#include "lua/LuaPickleCost.h"

#include <lua.hpp>
#include <nlohmann/json.hpp>

#include <set>

namespace {

	// The running total of the save or load in progress.
	LuaHashModel::Meter s_meter;
	LuaPickleCost::RefIds s_refs;
	bool s_metering = false;

	std::string Message(const LuaHashModel::Meter &meter)
	{
		return "script data whose keys would crowd the script engine's hash chains (" + std::to_string(meter.Steps()) +
			" steps to enter, more than the " + std::to_string(LuaHashModel::Meter::kAllowance) + " any save may take)";
	}

} // namespace

void LuaPickleMeter::Begin()
{
	// Starting afresh here keeps out totals left by a save or load that never reached End.
	s_meter = LuaHashModel::Meter();
	s_refs = LuaPickleCost::RefIds();
	s_metering = true;
}

void LuaPickleMeter::End()
{
	s_meter = LuaHashModel::Meter();
	s_refs = LuaPickleCost::RefIds();
	s_metering = false;
}

bool LuaPickleMeter::Running()
{
	return s_metering;
}

std::string LuaPickleMeter::OverAllowance()
{
	// Reads the running meter, so it has to be called before End clears the step count.
	return Message(s_meter);
}

size_t LuaPickleMeter::Load(const Json &in)
{
	LuaHashModel::Meter aloneMeter;
	LuaPickleCost::RefIds aloneRefs;
	LuaHashModel::Meter &meter = s_metering ? s_meter : aloneMeter;
	LuaPickleCost::RefIds &refs = s_metering ? s_refs : aloneRefs;
	LuaPickleCost::Measure(in, meter, refs);
	if (meter.Exceeded())
		throw SavedGameCorruptException("saved script data: " + Message(meter));
	// Outside Begin and End this is the size for the given value alone.
	return refs.Nodes();
}

void LuaPickleMeter::Save(lua_State *l, const Json &out)
{
	LuaHashModel::Meter aloneMeter;
	LuaPickleCost::RefIds aloneRefs;
	LuaHashModel::Meter &meter = s_metering ? s_meter : aloneMeter;
	LuaPickleCost::RefIds &refs = s_metering ? s_refs : aloneRefs;
	LuaPickleCost::Measure(out, meter, refs);
	if (meter.Exceeded())
		luaL_error(l, "Lua serializer: %s", Message(meter).c_str());
}

bool LuaPickleMeter::PersistentIds(const std::vector<std::string> &ids)
{
	if (!s_metering)
		return true;
	// Each id is pushed once where it is met; the distinct ones are keys of one table.
	LuaHashModel::Table table;
	// Ids "a", "a", "b" are charged as three strings but only two table keys.
	std::set<std::string> distinct;
	for (const std::string &id : ids) {
		s_meter.AddString(id);
		if (distinct.insert(id).second)
			table.AddString(id);
	}
	s_meter.AddTable(table);
	return !s_meter.Exceeded();
}

bool LuaPickleMeter::PersistentRef(const Json &ref)
{
	if (!s_metering || !LuaPickleCost::RefIds::IsId(ref))
		return true;
	// No id is defined here, so the map keeps its size and only the lookup is charged.
	s_refs.Enter({}, { ref.get<double>() }, s_meter);
	return !s_meter.Exceeded();
}

bool LuaPickleMeter::ComponentNames(const Json &components)
{
	if (!s_metering || !components.is_object())
		return true;
	// Names in a JSON object are unique, so no set is needed to drop repeats.
	LuaHashModel::Table table;
	for (const auto &item : components.items()) {
		table.AddString(item.key());
		s_meter.AddString(item.key());
	}
	s_meter.AddTable(table);
	return !s_meter.Exceeded();
}
