#include "lua/LuaUnpickler.h"

#include "core/SavedGameCorruptException.h"
#include "lua/LuaObjectBase.h"
#include "lua/LuaPickleCost.h"
#include "lua/LuaUtils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace {

	// [ ] -> [registry[name]], created as a table when missing.
	void GetRegistryTable(lua_State *l, const char *name)
	{
		luaL_getsubtable(l, LUA_REGISTRYINDEX, name);
	}

	[[noreturn]] void Corrupt(const std::string &what)
	{
		LuaUnpickler::Corrupt(what);
	}

	// The node count of the identity map's table (0: the table lua_newtable makes).
	size_t s_identityMapNodes = 0;

	// Where a table's walk stands: about to take the next entry, waiting for the key's (the
	// value's) nested table, or holding the key (the value) on the stack.
	enum class Step {
		Next,
		PickingKey,
		KeyDone,
		PickingValue,
		ValueDone,
	};

	// [ ] -> [a new table sized for entries (the pickled key, value pairs, or null)]. Sized up
	// front, the table is never rebuilt while it is filled, and where each number key lands is
	// the place the load's measure counted.
	void NewTableFor(lua_State *l, const Json *entries)
	{
		if (!entries || entries->empty()) {
			lua_newtable(l);
			return;
		}
		const LuaPickleCost::TableShape shape = LuaPickleCost::ShapeOf(*entries);
		constexpr size_t kMostSizedUpFront = size_t(1) << 26;
		lua_createtable(l, int(std::min(shape.arrayPart, kMostSizedUpFront)), int(std::min(shape.hashPart, kMostSizedUpFront)));
	}

	// One table being read: its entries array (null for none), the next element, its stack index.
	struct UnpickleFrame {
		const Json *in;
		const Json *entries;
		size_t next;
		int table;
		lua_Number id;
		Step step;
		bool skip = false; // the entry being read has a nil key
	};

	// The key on top of the stack: true when it is nil, an entry to leave out (older writers put
	// a key they could not write, a function say, as null); a NaN key is corrupt.
	bool CheckKey(lua_State *l)
	{
		const int keyType = lua_type(l, -1);
		if (keyType == LUA_TNUMBER && lua_tonumber(l, -1) != lua_tonumber(l, -1))
			Corrupt("a table key that is not a number (NaN)");
		return keyType == LUA_TNIL;
	}

	void UnpickleValue(lua_State *l, const Json &in);
	void FinishTable(lua_State *l, const UnpickleFrame &frame);

	// A table's "ref": an integer, which any table of one save may have (older saves wrote
	// addresses), but no other of the same save.
	lua_Number RefId(const Json &object)
	{
		const auto ref = object.find("ref");
		if (ref == object.end() || !ref->is_number())
			Corrupt("a table without \"ref\"");
		if (!LuaPickleCost::RefIds::IsId(*ref))
			Corrupt("a table whose \"ref\" is not an integer");
		return ref->get<lua_Number>();
	}

	// [ ] -> [ ]: refs[id] = the value at index, a table not entered before.
	void EnterTable(lua_State *l, int refs, lua_Number id, int index)
	{
		lua_pushnumber(l, id);
		lua_rawget(l, refs);
		if (!lua_isnil(l, -1))
			Corrupt("a table written twice");
		lua_pop(l, 1);
		lua_pushnumber(l, id);
		lua_pushvalue(l, index);
		lua_rawset(l, refs);
	}

	// Set while a "lua_tables" list is restored: a list inside one is not written by the game and
	// would make the reader recurse.
	bool s_restoringList = false;

	// Restores the tables of a "lua_tables" list: all of them first (empty), so that any entry can
	// refer to any table of the list, then each filled in the list's order, where a table comes
	// after the tables it holds (but for cycles) and so meets them restored, class instances
	// included, as the nested form does.
	void RestoreTableList(lua_State *l, const Json &tables)
	{
		if (s_restoringList)
			Corrupt("a \"lua_tables\" list inside another");
		if (!tables.is_array())
			Corrupt("\"lua_tables\" is not an array");
		if (!lua_checkstack(l, 20))
			Corrupt("The Lua stack couldn't be extended (not enough memory?)");
		const int top = lua_gettop(l);
		s_restoringList = true;
		try {
			lua_createtable(l, int(std::min<size_t>(tables.size(), 1u << 20)), 0);
			const int pending = lua_gettop(l);
			GetRegistryTable(l, LuaUnpickler::kTableRefs);
			const int refs = lua_gettop(l);
			std::vector<lua_Number> ids;
			ids.reserve(tables.size());
			for (const Json &def : tables) {
				if (!def.is_object())
					Corrupt("an entry of \"lua_tables\" that is not an object");
				// The list holds tables only; an engine object's keys beside would make the
				// measure of the load take it for one and leave its id uncounted.
				if (def.contains("cpp_class") || def.contains("userdata"))
					Corrupt("an entry of \"lua_tables\" that is an engine object");
				const lua_Number id = RefId(def);
				const auto entries = def.find("table");
				if (entries == def.end() || !(entries->is_null() || (entries->is_array() && entries->size() % 2 == 0)))
					Corrupt("a table whose entries are not pairs");
				NewTableFor(l, entries->is_array() ? &*entries : nullptr);
				EnterTable(l, refs, id, lua_gettop(l));
				lua_rawseti(l, pending, int(ids.size()) + 1);
				ids.push_back(id);
			}
			for (size_t i = 0; i < tables.size(); ++i) {
				const Json &def = tables[i];
				const Json &entries = def["table"];
				lua_rawgeti(l, pending, int(i) + 1);
				const int t = lua_gettop(l);
				for (size_t e = 0; entries.is_array() && e < entries.size(); e += 2) {
					UnpickleValue(l, entries[e]);
					const bool skip = CheckKey(l);
					UnpickleValue(l, entries[e + 1]);
					if (skip)
						lua_pop(l, 2);
					else
						lua_rawset(l, t);
				}
				FinishTable(l, UnpickleFrame { &def, entries.is_array() ? &entries : nullptr, 0, t, ids[i], Step::Next, false });
				lua_settop(l, refs);
			}
		} catch (...) {
			s_restoringList = false;
			lua_settop(l, top);
			throw;
		}
		s_restoringList = false;
		lua_settop(l, top);
	}

	// Pushes the value, or, for a table with entries, pushes the new table and starts a frame to
	// fill it, returning true.
	bool BeginUnpickle(lua_State *l, const Json &in, std::vector<UnpickleFrame> &frames)
	{
		if (!lua_checkstack(l, 20))
			Corrupt("The Lua stack couldn't be extended (not enough memory?): tables nested too deeply");
		switch (in.type()) {
		case Json::value_t::null:
			lua_pushnil(l);
			return false;
		case Json::value_t::boolean:
			lua_pushboolean(l, in.get<bool>());
			return false;
		case Json::value_t::number_integer:
		case Json::value_t::number_unsigned:
		case Json::value_t::number_float:
			lua_pushnumber(l, in.get<lua_Number>());
			return false;
		case Json::value_t::string: {
			const std::string &text = in.get_ref<const std::string &>();
			lua_pushlstring(l, text.data(), text.size());
			return false;
		}
		case Json::value_t::object:
			break;
		default:
			Corrupt("a value of an unknown kind");
		}
		const Json *object = &in;
		if (const auto ud = in.find("userdata"); ud != in.end())
			object = &*ud;
		if (object != &in || in.contains("cpp_class")) {
			const int top = lua_gettop(l);
			if (!LuaObjectBase::DeserializeFromJson(l, *object)) {
				lua_settop(l, top);
				Corrupt("an engine object of an unknown class");
			}
			return false;
		}

		if (const auto list = in.find("lua_tables"); list != in.end()) {
			if (in.contains("table"))
				Corrupt("a table both listed and nested");
			RestoreTableList(l, *list);
		}
		const lua_Number id = RefId(in);
		const auto table = in.find("table");
		if (table == in.end()) {
			GetRegistryTable(l, LuaUnpickler::kTableRefs);
			lua_pushnumber(l, id);
			lua_rawget(l, -2);
			lua_remove(l, -2);
			if (lua_isnil(l, -1)) {
				lua_pop(l, 1);
				Corrupt("a reference to a table that was not restored");
			}
			return false;
		}
		if (!table->is_null() && !(table->is_array() && table->size() % 2 == 0))
			Corrupt("a table whose entries are not pairs");

		NewTableFor(l, table->is_array() ? &*table : nullptr);
		const int t = lua_gettop(l);
		GetRegistryTable(l, LuaUnpickler::kTableRefs);
		EnterTable(l, t + 1, id, t);
		lua_pop(l, 1);
		frames.push_back(UnpickleFrame { &in, table->is_array() ? &*table : nullptr, 0, t, id, Step::Next, false });
		return true;
	}

	// The table of the frame is complete and on top of the stack: a registered class turns it
	// into its instance, in place.
	void FinishTable(lua_State *l, const UnpickleFrame &frame)
	{
		const Json &in = *frame.in;
		const auto cls = in.find("lua_class");
		if (cls == in.end())
			return;
		if (!cls->is_string())
			Corrupt("a class name that is not a string");
		const std::string className = cls->get<std::string>();
		GetRegistryTable(l, LuaUnpickler::kClasses);
		lua_getfield(l, -1, className.c_str());
		lua_remove(l, -2);
		if (lua_isnil(l, -1)) {
			lua_pop(l, 1); // an unregistered class keeps the plain table
			return;
		}
		lua_getfield(l, -1, "Unserialize");
		lua_remove(l, -2);
		if (lua_isnil(l, -1))
			Corrupt("No Unserialize method found for class '" + className + "'");
		lua_pushvalue(l, frame.table);
		kx_lua_protected_call(l, 1, 1);
		if (lua_isnil(l, -1))
			Corrupt("The Unserialize method for class '" + className + "' didn't return a value");
		lua_replace(l, frame.table);
		GetRegistryTable(l, LuaUnpickler::kTableRefs);
		lua_pushnumber(l, frame.id);
		lua_pushvalue(l, frame.table);
		lua_rawset(l, -3);
		lua_pop(l, 1);
	}

	// Pushes the value, or throws with the stack as it was.
	void UnpickleValue(lua_State *l, const Json &in)
	{
		const int top = lua_gettop(l);
		std::vector<UnpickleFrame> frames;
		try {
			if (!BeginUnpickle(l, in, frames))
				return;
			while (!frames.empty()) {
				const size_t i = frames.size() - 1;
				UnpickleFrame &f = frames[i];
				switch (f.step) {
				case Step::Next:
					if (!f.entries || f.next >= f.entries->size()) {
						FinishTable(l, f);
						frames.pop_back();
						if (!frames.empty())
							frames.back().step = frames.back().step == Step::PickingKey ? Step::KeyDone : Step::ValueDone;
						break;
					}
					f.step = Step::PickingKey;
					if (!BeginUnpickle(l, (*f.entries)[f.next], frames))
						frames[i].step = Step::KeyDone;
					break;
				case Step::KeyDone: {
					f.skip = CheckKey(l);
					f.step = Step::PickingValue;
					if (!BeginUnpickle(l, (*f.entries)[f.next + 1], frames))
						frames[i].step = Step::ValueDone;
					break;
				}
				case Step::ValueDone:
					if (f.skip)
						lua_pop(l, 2);
					else
						lua_rawset(l, f.table);
					f.next += 2;
					f.step = Step::Next;
					break;
				case Step::PickingKey:
				case Step::PickingValue:
					break; // a child frame is on top
				}
			}
		} catch (...) {
			lua_settop(l, top);
			throw;
		}
	}

} // namespace

void LuaUnpickler::Corrupt(const std::string &what)
{
	throw SavedGameCorruptException("saved script data: " + what);
}

void LuaUnpickler::Unpickle(lua_State *l, const Json &in)
{
	UnpickleValue(l, in);
}

void LuaUnpickler::NewIdentityMap(lua_State *l)
{
	lua_newtable(l);
	lua_setfield(l, LUA_REGISTRYINDEX, kTableRefs);
	s_identityMapNodes = 0;
}

void LuaUnpickler::DropIdentityMap(lua_State *l)
{
	lua_pushnil(l);
	lua_setfield(l, LUA_REGISTRYINDEX, kTableRefs);
	s_identityMapNodes = 0;
}

void LuaUnpickler::SizeIdentityMap(lua_State *l, size_t nodes)
{
	if (nodes == s_identityMapNodes)
		return;
	if (!lua_checkstack(l, 5))
		Corrupt("The Lua stack couldn't be extended (not enough memory?)");
	lua_createtable(l, 0, int(nodes));
	const int map = lua_gettop(l);
	GetRegistryTable(l, kTableRefs);
	lua_pushnil(l);
	while (lua_next(l, map + 1)) {
		lua_pushvalue(l, -2);
		lua_insert(l, -2);
		lua_rawset(l, map);
	}
	lua_pop(l, 1);
	lua_setfield(l, LUA_REGISTRYINDEX, kTableRefs);
	s_identityMapNodes = nodes;
}
