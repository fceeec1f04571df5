#include "lua/LuaPickleCost.h"

#include <nlohmann/json.hpp>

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
	std::vector<bool> present(keys + 2, false);
	for (size_t e = 0; e < entries.size(); e += 2) {
		const Json &key = entries[e];
		if (!key.is_number())
			continue;
		const double n = key.get<double>();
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

void LuaPickleCost::Measure(const Json &in, LuaHashModel::Meter &meter)
{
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
		if (object != &value || value.contains("cpp_class")) {
			if (!object->is_object())
				continue;
			if (const auto cls = object->find("cpp_class"); cls != object->end() && cls->is_string())
				meter.AddString(cls->get_ref<const std::string &>()); // looked up by name
			continue;
		}
		if (const auto cls = value.find("lua_class"); cls != value.end() && cls->is_string())
			meter.AddString(cls->get_ref<const std::string &>());
		if (const auto list = value.find("lua_tables"); list != value.end() && list->is_array())
			for (const Json &def : *list)
				open.push_back(&def);
		const auto entries = value.find("table");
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
		for (const Json &entry : *entries)
			open.push_back(&entry);
	}
}
