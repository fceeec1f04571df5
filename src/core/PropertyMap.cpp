/*
 * Stores typed values in a hash table of two parallel arrays, slot hashes and entries, and
 * converts them to and from tagged JSON. Set, Unset and FromJson all write through SetProperty,
 * which hands over to Insert, and that calls Grow when the table is too full. Get and Insert probe
 * alike, from the masked hash onwards until the hash or a free slot turns up. For nested maps
 * PropertyValueFromJson and FromJson call each other, with a per-thread counter bounding the
 * depth.
 */
#include "core/PropertyMap.h"

#include "core/JsonForms.h"
#include "core/Log.h"
#include "core/SavedGameCorruptException.h"

#include <nlohmann/json.hpp>

namespace {

	const PropertyMap::Entry &EmptyEntry()
	{
		static const PropertyMap::Entry empty;
		return empty;
	}

	constexpr uint32_t kFirstSlotCount = 32;

	// Maps nest a level or two in practice; a saved game nesting them deeper is damaged or
	// hostile, and reading it must not exhaust the stack.
	constexpr int kMaxMapDepth = 64;
	thread_local int t_mapDepth = 0;

} // namespace

// At the slot count it stays put. The position is a slot number, so a Grow during a loop
// rearranges the entries under it.
PropertyMap::iterator &PropertyMap::iterator::operator++()
{
	const uint32_t n = m_map->SlotCount();
	if (m_slot < n)
		++m_slot;
	while (m_slot < n && m_map->m_keys[m_slot] == 0)
		++m_slot;
	return *this;
}

PropertyMap::iterator PropertyMap::begin() const
{
	uint32_t slot = 0;
	while (slot < SlotCount() && m_keys[slot] == 0)
		++slot;
	return iterator(this, slot);
}

const PropertyMap::Entry &PropertyMap::Get(uint32_t hash) const
{
	// A map never written to has no slots, so the mask below would wrap and index an empty array.
	if (m_count == 0 || hash == 0)
		return EmptyEntry();
	const uint32_t mask = SlotCount() - 1;
	uint32_t i = hash & mask;
	while (m_keys[i] != hash && m_keys[i] != 0)
		i = (i + 1) & mask;
	// A miss ends on a free slot, whose entry holds the empty value because Clear resets it.
	return m_entries[i];
}

double PropertyMap::GetNumber(std::string_view key) const
{
	const PropertyValue &v = Get(key).value;
	if (const double *d = std::get_if<double>(&v))
		return *d;
	if (const int64_t *i = std::get_if<int64_t>(&v))
		return double(*i);
	return 0.0;
}

void PropertyMap::SetProperty(const InternedString &key, const PropertyValue &value)
{
	// Hash 0 marks a free slot, so such a key (the empty one, or a rare text like "abo5.v2") would
	// be lost at the next growth: refuse it where the caller can see.
	if (key.GetHash() == 0) {
		Log::Error("PropertyMap: key \"{}\" hashes to 0 and cannot be stored\n", key.ToString());
		return;
	}
	// The entry is a copy, so a value that refers into this map survives Grow moving the entries.
	Insert(key.GetHash(), Entry { key, value });
}

void PropertyMap::Set(std::string_view key, std::string_view value)
{
	SetProperty(InternedString(key), PropertyValue(InternedString(value)));
}

void PropertyMap::Unset(std::string_view key)
{
	// Freeing the slot would cut probe runs: with 32 slots, hashes 5 and 37 both start at slot 5,
	// so 37 sits in 6 and a free 5 would hide it.
	SetProperty(InternedString(key), PropertyValue());
}

void PropertyMap::Clear()
{
	for (uint32_t i = 0; i < SlotCount(); ++i) {
		if (m_keys[i] != 0) {
			m_keys[i] = 0;
			m_entries[i] = Entry();
		}
	}
	m_count = 0;
}

// Without slots the limit is 0, so the first insert allocates. With 32 slots it is 25 (25.6 cut
// down), so an insert that finds 25 keys grows to 64 first, and probes still meet a free slot.
void PropertyMap::Insert(uint32_t hash, const Entry &entry)
{
	// The load test runs before the probe, also when the key is already present.
	if (m_count >= uint32_t(double(SlotCount()) * 0.8))
		Grow();
	const uint32_t mask = SlotCount() - 1;
	uint32_t i = hash & mask;
	while (m_keys[i] != hash && m_keys[i] != 0)
		i = (i + 1) & mask;
	if (m_keys[i] == 0)
		++m_count;
	m_keys[i] = hash;
	// Two texts with the same hash share a slot: the later one replaces both key and value.
	m_entries[i].key = entry.key;
	m_entries[i].value = entry.value;
}

void PropertyMap::Grow()
{
	const uint32_t n = SlotCount() == 0 ? kFirstSlotCount : SlotCount() * 2;
	std::vector<uint32_t> keys(n, 0);
	std::vector<Entry> entries(n);
	const uint32_t mask = n - 1;
	for (uint32_t old = 0; old < SlotCount(); ++old) {
		if (m_keys[old] == 0)
			continue;
		// The wider mask moves entries: hash 37 starts at slot 5 of 32 but at slot 37 of 64, so
		// iteration order can change.
		uint32_t i = m_keys[old] & mask;
		while (keys[i] != 0)
			i = (i + 1) & mask;
		keys[i] = m_keys[old];
		entries[i] = std::move(m_entries[old]);
	}
	m_keys = std::move(keys);
	m_entries = std::move(entries);
}

void PropertyMap::ToJson(Json &out) const
{
	out = Json::object();
	for (const Entry &e : *this) {
		Json value;
		PropertyValueToJson(value, e.value);
		out[e.key.ToString()] = std::move(value);
	}
}

void PropertyMap::FromJson(const Json &in)
{
	Clear();
	if (!in.is_object())
		return;
	for (auto it = in.begin(); it != in.end(); ++it)
		SetProperty(InternedString(it.key()), PropertyValueFromJson(it.value()));
}

void PropertyValueToJson(Json &out, const PropertyValue &value)
{
	auto tagged = [&out](const char *tag, Json inner) {
		// The tag keeps number types apart: 5 as an integer is ["int", 5], as a double ["num",
		// 5.0].
		out = Json::array({ tag, std::move(inner) });
	};
	std::visit([&](const auto &v) {
		using V = std::decay_t<decltype(v)>;
		Json inner;
		if constexpr (std::is_same_v<V, std::monostate>) {
			out = nullptr;
		} else if constexpr (std::is_same_v<V, bool>) {
			tagged("bool", v);
		} else if constexpr (std::is_same_v<V, double>) {
			tagged("num", v);
		} else if constexpr (std::is_same_v<V, int64_t>) {
			tagged("int", v);
		} else if constexpr (std::is_same_v<V, vector2d>) {
			JsonUtils::VectorToJson(inner, v);
			tagged("vec2", std::move(inner));
		} else if constexpr (std::is_same_v<V, vector3d>) {
			JsonUtils::VectorToJson(inner, v);
			tagged("vec3", std::move(inner));
		} else if constexpr (std::is_same_v<V, Color>) {
			JsonUtils::ColorToJson(inner, v);
			tagged("color", std::move(inner));
		} else if constexpr (std::is_same_v<V, Quaternionf>) {
			JsonUtils::QuaternionToJson(inner, v);
			tagged("quat", std::move(inner));
		} else if constexpr (std::is_same_v<V, InternedString>) {
			tagged("str", v.ToString());
		} else {
			// A null pointer is saved as an empty map and reads back as one.
			if (v)
				v->ToJson(inner);
			else
				inner = Json::object();
			tagged("map", std::move(inner));
		}
	},
		value);
}

PropertyValue PropertyValueFromJson(const Json &in)
{
	if (!in.is_array() || in.size() != 2 || !in[0].is_string())
		return {};
	const std::string &tag = in[0].get_ref<const std::string &>();
	const Json &v = in[1];
	if (tag == "bool")
		return v.get<bool>();
	if (tag == "num")
		return v.get<double>();
	if (tag == "int")
		return v.get<int64_t>();
	if (tag == "vec2") {
		vector2d out(0.0);
		JsonUtils::JsonToVector(out, v);
		return out;
	}
	if (tag == "vec3") {
		vector3d out(0.0);
		JsonUtils::JsonToVector(out, v);
		return out;
	}
	if (tag == "color") {
		Color out(0, 0, 0, 255);
		JsonUtils::JsonToColor(out, v);
		return out;
	}
	if (tag == "quat") {
		Quaternionf out(1.f, 0.f, 0.f, 0.f);
		JsonUtils::JsonToQuaternion(out, v);
		return out;
	}
	if (tag == "str")
		return InternedString(v.get<std::string>());
	if (tag == "map") {
		if (t_mapDepth >= kMaxMapDepth)
			throw SavedGameCorruptException("property map: maps nested deeper than " + std::to_string(kMaxMapDepth));
		RefCountedPtr<PropertyMap> map(new PropertyMap());
		++t_mapDepth;
		try {
			map->FromJson(v);
		} catch (...) {
			// The counter outlives this call, so a throw must undo it or later reads on this
			// thread would start too deep.
			--t_mapDepth;
			throw;
		}
		--t_mapDepth;
		return map;
	}
	return {};
}
