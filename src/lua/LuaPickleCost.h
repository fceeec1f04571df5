#pragma once
// What entering a pickled script value (LuaSerializer's form) costs the script engine, as
// LuaHashModel counts it: the shape the loader gives each table, and a walk over the value that
// adds its tables' keys, the strings the load pushes and the ids it enters into its identity map
// to a meter. The save measures what it writes and the load what it reads with the same walk, in
// the same order, so both come to the same total.

#include "core/Json.h"
#include "lua/LuaHashModel.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class LuaPickleCost {
public:
	LuaPickleCost() = delete;

	// A table as the loader makes it: its array part (keys 1 to m, all present), and the number
	// of keys beside.
	struct TableShape {
		size_t arrayPart = 0;
		size_t hashPart = 0;
	};
	// The shape of a table with entries (the pickled key, value pairs).
	static TableShape ShapeOf(const Json &entries);
	static bool InArrayPart(const Json &key, const TableShape &shape);

	// The loader's identity map over one save or load: every table of the script data is entered
	// under its "ref" id, and every reference looks its id up. A save writes ids that count up from
	// 1, but a file may hold any integers (older saves wrote addresses), so a crafted file can put
	// its ids on one chain. The map is a table the loader sizes itself, to Nodes() before each
	// value is entered, and never lets the engine grow: where each id lands is then known exactly.
	class RefIds {
	public:
		// A table's id as the loader takes it: an integer (a JSON number with no fraction).
		static bool IsId(const Json &ref);

		size_t Nodes() const { return m_nodes; }
		// Adds to meter what entering the ids of the tables a value defines and looking up the ids
		// it refers to costs, and sizes the map for them: when it grows, the node count doubles at
		// least, and the ids it held move to the new array.
		void Enter(const std::vector<double> &defined, const std::vector<double> &referred, LuaHashModel::Meter &meter);

	private:
		size_t m_nodes = 0;
		std::vector<double> m_ids;
		std::unordered_map<size_t, uint64_t> m_slots; // ids per slot at m_nodes
	};

	// Adds the engine's work for entering the pickled value in to meter, the identity map's
	// included (refs: the map of the save or load the value is part of). The value is walked
	// without recursing; the nested form of older saves is measured like the flat one.
	static void Measure(const Json &in, LuaHashModel::Meter &meter, RefIds &refs);
	// The value measured alone, with an identity map of its own.
	static void Measure(const Json &in, LuaHashModel::Meter &meter);
};
