#pragma once
// The named, typed values an engine object publishes to scripts and the user interface, keyed by
// the 32-bit FNV-1a hash of the key text (InternedString's hash), so engine code looks values up
// without comparing strings.
//
// An open-addressed table with linear probing: a power-of-two number of slots (at least 32 once
// written), key hash 0 marking a free slot, and at most 80 percent of the slots in use. Entries are
// never erased one by one: unsetting a key stores the empty value and keeps its slot, so the key
// is still listed (with no value) by iteration and in saved games.

#include "core/Color.h"
#include "core/InternedString.h"
#include "core/Json.h"
#include "core/Quaternion.h"
#include "core/RefCounted.h"
#include "core/vector2.h"
#include "core/vector3.h"

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

class PropertyMap;

// The alternatives in this order are part of the saved-game form (see PropertyValueToJson).
using PropertyValue = std::variant<std::monostate, bool, double, int64_t, vector2d, vector3d, Color, Quaternionf,
	InternedString, RefCountedPtr<PropertyMap>>;

class PropertyMap : public RefCounted {
public:
	struct Entry {
		InternedString key;
		PropertyValue value;
	};

	class iterator {
	public:
		iterator(const PropertyMap *map, uint32_t slot) :
			m_map(map), m_slot(slot) {}
		const Entry &operator*() const { return m_map->m_entries[m_slot]; }
		const Entry *operator->() const { return &m_map->m_entries[m_slot]; }
		// To the next occupied slot, or to the number of slots.
		iterator &operator++();
		bool operator==(const iterator &other) const { return m_map == other.m_map && m_slot == other.m_slot; }
		bool operator!=(const iterator &other) const { return !(*this == other); }
		uint32_t GetSlot() const { return m_slot; }

	private:
		const PropertyMap *m_map;
		uint32_t m_slot;
	};

	PropertyMap() = default;

	// The entry stored under the key hash; for an absent key, an entry with the empty value.
	const Entry &Get(uint32_t hash) const;
	const Entry &Get(std::string_view key) const { return Get(InternedString::Hash(key.data(), key.size())); }
	// A number a script set under the key: a number as it is, an integer converted; anything else
	// (absent, empty, another type) is 0.
	double GetNumber(std::string_view key) const;
	// Inserts or replaces. A key whose hash is 0 (the free-slot mark: the empty key, and the rare
	// text whose FNV-1a hash is 0) cannot be stored: it is refused with an error in the log.
	void SetProperty(const InternedString &key, const PropertyValue &value);
	void Set(std::string_view key, std::string_view value);
	void Unset(std::string_view key);
	// Every entry is dropped; the number of slots stays.
	void Clear();

	uint32_t Count() const { return m_count; }
	uint32_t SlotCount() const { return uint32_t(m_keys.size()); }

	// Occupied slots in slot order.
	iterator begin() const;
	iterator end() const { return iterator(this, SlotCount()); }
	iterator IteratorAt(uint32_t slot) const { return iterator(this, slot); }

	// One member per occupied slot, in slot order, named by the key text.
	void ToJson(Json &out) const;
	// Clears, then reads every member of a JSON object; anything else leaves the map empty.
	// A member value of the wrong JSON type for its tag throws the library's type error; maps
	// nested more than 64 deep throw SavedGameCorruptException.
	void FromJson(const Json &in);

private:
	void Insert(uint32_t hash, const Entry &entry);
	void Grow();

	std::vector<uint32_t> m_keys;
	std::vector<Entry> m_entries;
	uint32_t m_count = 0;
};

// [tag, value]; the empty value as null.
void PropertyValueToJson(Json &out, const PropertyValue &value);
// The value of a [tag, value] array; anything else, and an unknown tag, gives the empty value.
PropertyValue PropertyValueFromJson(const Json &in);

// Base of the engine objects that carry a property map.
class PropertiedObject {
public:
	PropertyMap &Properties() { return m_properties; }
	const PropertyMap &Properties() const { return m_properties; }

private:
	PropertyMap m_properties;
};
