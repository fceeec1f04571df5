#include "core/EnumNameTable.h"

#include "core/EnumTables.h"

#include <map>
#include <string>

namespace {

	// Transparent comparators, so that lookups by string_view build no temporary strings.
	using ByValue = std::map<std::string, std::map<int, const char *>, std::less<>>;
	using ByName = std::map<std::string, std::map<std::string, int, std::less<>>, std::less<>>;

	ByValue s_byValue;
	ByName s_byName;

} // namespace

void EnumNameTable::Init()
{
	for (const EnumTable *table = ENUM_TABLES; table->name; ++table) {
		auto &byValue = s_byValue[table->name];
		auto &byName = s_byName[table->name];
		for (const EnumItem *item = table->first; item->name; ++item) {
			// Where two names share a value, the first in table order names it.
			byValue.emplace(item->value, item->name);
			byName.emplace(item->name, item->value);
		}
	}
}

const char *EnumNameTable::GetString(std::string_view enumName, int value)
{
	auto e = s_byValue.find(enumName);
	if (e == s_byValue.end())
		return nullptr;
	auto v = e->second.find(value);
	return v == e->second.end() ? nullptr : v->second;
}

int EnumNameTable::GetValue(std::string_view enumName, std::string_view valueName)
{
	auto e = s_byName.find(enumName);
	if (e == s_byName.end())
		return -1;
	auto v = e->second.find(valueName);
	return v == e->second.end() ? -1 : v->second;
}
