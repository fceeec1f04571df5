#pragma once
// What entering a pickled script value (LuaSerializer's form) costs the script engine, as
// LuaHashModel counts it: the shape the loader gives each table, and a walk over the value that
// adds its tables' keys and the strings the load pushes to a meter. The save measures what it
// writes and the load what it reads with the same walk, so both come to the same total.

#include "core/Json.h"
#include "lua/LuaHashModel.h"

#include <cstddef>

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

	// Adds the engine's work for entering the pickled value in to meter. The value is walked
	// without recursing; the nested form of older saves is measured like the flat one.
	static void Measure(const Json &in, LuaHashModel::Meter &meter);
};
