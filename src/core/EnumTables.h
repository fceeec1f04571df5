#pragma once
// The generated master table of enumeration names and values (src/core/EnumTables.cpp, written
// by scripts/generate/make-enum-tables.py). Each list ends with a record whose name is null.

struct EnumItem {
	const char *name;
	int value;
};

struct EnumTable {
	const char *name; // enumeration name, e.g. "ShipFlightState"
	const EnumItem *first; // its values
};

extern const EnumTable ENUM_TABLES[];
