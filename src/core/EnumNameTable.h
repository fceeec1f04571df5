#pragma once
// Lookup of enumeration value names both ways, over the generated master table.
//
// Init builds the maps once at start-up, before any lookup (lookups before it find nothing);
// afterwards the maps are only read, so any thread may look names up.

#include <string_view>

class EnumNameTable {
public:
	static void Init();
	// The value's name, owned by the table; null when the enumeration or the value is unknown.
	static const char *GetString(std::string_view enumName, int value);
	// The value of a name; -1 when the enumeration or the name is unknown (no listed value is -1).
	static int GetValue(std::string_view enumName, std::string_view valueName);
};
