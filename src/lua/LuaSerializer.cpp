#include "lua/LuaSerializer.h"

#include "core/Log.h"
#include "core/SavedGameCorruptException.h"
#include "lua/LuaManager.h"
#include "lua/LuaObjectBase.h"
#include "lua/LuaPickleMeter.h"
#include "lua/LuaRef.h"
#include "lua/LuaUnpickler.h"
#include "lua/LuaUtils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

LuaSerializer *Lua::serializer = nullptr;

namespace {

	const char *const SerializerKey = "KxSerializer";
	// Table -> its "ref" during a save, and under "next" the next id: ids count up from 1 in the
	// order the tables are met, so that the same data saves to the same bytes.
	const char *const TableIds = "KxSerializerTableIds";
	const char *const RefLoadTable = "KxLuaRefLoadTable";
	const char *const Persistent = "KxSerializerPersistent";
	const char *const Classes = LuaUnpickler::kClasses;
	const char *const Callbacks = "KxSerializerCallbacks";

	lua_State *MainState()
	{
		return Lua::manager->GetLuaState();
	}

	// [ ] -> [registry[name]], created as a table when missing.
	void GetRegistryTable(lua_State *l, const char *name)
	{
		luaL_getsubtable(l, LUA_REGISTRYINDEX, name);
	}

	// The class name of the value at index when it is a class instance (its metatable has a
	// non-nil "class"); stack unchanged.
	bool GetClassName(lua_State *l, int index, std::string &name)
	{
		if (!lua_getmetatable(l, index))
			return false;
		lua_getfield(l, -1, "class");
		const bool isClass = !lua_isnil(l, -1);
		if (isClass) {
			size_t length;
			const char *text = luaL_tolstring(l, -1, &length);
			name.assign(text, length);
			lua_pop(l, 1);
		}
		lua_pop(l, 2);
		return isClass;
	}

	std::string KeyText(lua_State *l, int index)
	{
		const int type = lua_type(l, index);
		if (type == LUA_TSTRING || type == LUA_TNUMBER) {
			lua_pushvalue(l, index); // lua_tolstring converts in place; the key itself must stay
			size_t length;
			const char *text = lua_tolstring(l, -1, &length);
			std::string out(text, length);
			lua_pop(l, 1);
			return out;
		}
		return std::string("<") + lua_typename(l, type) + ">";
	}

	// Puts a table's pickle (or a class instance's) into out: out keeps what the caller put there
	// already (a persistent table's "persistId"), unless it is no object.
	void Merge(Json &out, Json &&object)
	{
		if (!out.is_object()) {
			out = std::move(object);
			return;
		}
		for (auto &item : object.items())
			out[item.key()] = std::move(item.value());
	}

	// The writer walks nested tables with a list of its own instead of recursing, so that a
	// script's long linked list saves; each level keeps a few slots of the Lua stack. Its output
	// is flat: every table goes, once, into the list "lua_tables" of the value being written, in
	// the order the walk finishes them (a table after the tables it holds, but for cycles), and
	// is referred to by its "ref" everywhere, so the document nests no deeper however deep the
	// data is. The reader takes that form and the older one, which nests each table where it is
	// first met.

	// Where a table's walk stands: about to take the next entry, waiting for the key's (the
	// value's) nested table, or holding the key's (the value's) pickle.
	enum class Step {
		Next,
		PickingKey,
		KeyDone,
		PickingValue,
		ValueDone,
	};

	// The walk's bound: far beyond any script's data, well within the Lua stack.
	constexpr size_t kMaxPickleDepth = 100000;

	// A table key in the order entries are written: booleans, numbers, strings, then keys of
	// other kinds in the order the table gives them. A save of the same data gives the same
	// bytes, whatever the history of its tables.
	struct OrderedKey {
		int rank;
		double number;
		std::string text;
		int slot; // in the frame's key list, from 1
	};

	bool operator<(const OrderedKey &a, const OrderedKey &b)
	{
		if (a.rank != b.rank)
			return a.rank < b.rank;
		if (a.rank <= 1 && a.number != b.number)
			return a.number < b.number;
		if (a.rank == 2 && a.text != b.text)
			return a.text < b.text;
		return a.slot < b.slot;
	}

	// One table being written: it lies at stack index table, its keys in the list at stack index
	// keys; base is the stack top to restore when it is done. keyText is the key of the entry
	// being written, for messages.
	struct PickleFrame {
		int table;
		int keys;
		int base;
		Json object;
		Json entries;
		std::vector<OrderedKey> order;
		size_t next;
		std::string keyText;
		Json key;
		Json value;
		Step step;
	};

	// The message path of the value being written: the caller's path and the key of each
	// enclosing table. Made only for a message, as it grows with the nesting.
	std::string MessagePath(const std::string &root, const std::vector<PickleFrame> &frames)
	{
		std::string path = root;
		for (const PickleFrame &frame : frames)
			path += "." + frame.keyText;
		return path;
	}

	// Writes the value at index into out, or, for a table met for the first time, starts a frame
	// for it and returns true (the frame's result arrives when the table has been walked).
	bool BeginPickle(lua_State *l, int index, Json &out, const std::string &root, std::vector<PickleFrame> &frames)
	{
		if (!lua_checkstack(l, 20))
			luaL_error(l, "The Lua stack couldn't be extended (out of memory?)");
		index = lua_absindex(l, index);
		const int base = lua_gettop(l);
		Json object;

		std::string className;
		int instance = 0;
		if (GetClassName(l, index, className)) {
			// An instance met before refers to what its first meeting wrote, which loads as the
			// instance: held twice, it reads back as one, as a plain table does.
			if (lua_istable(l, index)) {
				GetRegistryTable(l, TableIds);
				lua_pushvalue(l, index);
				lua_rawget(l, -2);
				if (!lua_isnil(l, -1)) {
					Json reference = Json::object();
					reference["ref"] = int64_t(lua_tonumber(l, -1));
					Merge(out, std::move(reference));
					lua_settop(l, base);
					return false;
				}
				lua_settop(l, base);
				instance = index;
			}
			object["lua_class"] = className;
			GetRegistryTable(l, Classes);
			lua_getfield(l, -1, className.c_str());
			if (lua_isnil(l, -1))
				luaL_error(l, "Class '%s' not registered for serialization\n", className.c_str());
			lua_getfield(l, -1, "Serialize");
			if (lua_isnil(l, -1))
				luaL_error(l, "No Serialize method found for class '%s'\n", className.c_str());
			lua_pushvalue(l, index);
			kx_lua_protected_call(l, 1, 1);
			// An instance stored as its class name alone cannot be read back: refuse it now
			// rather than write a save that will not load.
			if (lua_isnil(l, -1))
				luaL_error(l, "The Serialize method for class '%s' didn't return a value\n", className.c_str());
			index = lua_gettop(l);
		}

		switch (lua_type(l, index)) {
		case LUA_TNIL:
			out = nullptr;
			break;
		case LUA_TBOOLEAN:
			out = bool(lua_toboolean(l, index));
			break;
		case LUA_TNUMBER:
			out = double(lua_tonumber(l, index));
			break;
		case LUA_TSTRING: {
			size_t length;
			const char *text = lua_tolstring(l, index, &length);
			out = std::string(text, length);
			break;
		}
		case LUA_TTABLE: {
			GetRegistryTable(l, TableIds);
			lua_pushvalue(l, index);
			lua_rawget(l, -2);
			if (!lua_isnil(l, -1)) {
				object["ref"] = int64_t(lua_tonumber(l, -1));
				Merge(out, std::move(object));
				break;
			}
			lua_pop(l, 1);
			if (frames.size() >= kMaxPickleDepth)
				luaL_error(l, "Lua serializer '%s': tables nested deeper than %d", root.c_str(), int(kMaxPickleDepth));
			lua_getfield(l, -1, "next");
			const int64_t id = lua_isnumber(l, -1) ? int64_t(lua_tonumber(l, -1)) : 1;
			lua_pop(l, 1);
			lua_pushnumber(l, lua_Number(id + 1));
			lua_setfield(l, -2, "next");
			lua_pushvalue(l, index);
			lua_pushnumber(l, lua_Number(id));
			lua_rawset(l, -3);
			if (instance) {
				lua_pushvalue(l, instance);
				lua_pushnumber(l, lua_Number(id));
				lua_rawset(l, -3);
			}
			lua_pop(l, 1);
			object["ref"] = id;

			// The keys, in the order they are written.
			lua_newtable(l);
			const int keys = lua_gettop(l);
			std::vector<OrderedKey> order;
			lua_pushnil(l);
			while (lua_next(l, index)) {
				lua_pop(l, 1);
				OrderedKey key { 3, 0.0, {}, int(order.size()) + 1 };
				switch (lua_type(l, -1)) {
				case LUA_TBOOLEAN:
					key.rank = 0;
					key.number = lua_toboolean(l, -1) ? 1.0 : 0.0;
					break;
				case LUA_TNUMBER:
					key.rank = 1;
					key.number = double(lua_tonumber(l, -1));
					break;
				case LUA_TSTRING: {
					size_t length;
					const char *text = lua_tolstring(l, -1, &length);
					key.rank = 2;
					key.text.assign(text, length);
					break;
				}
				default:
					break;
				}
				lua_pushvalue(l, -1);
				lua_rawseti(l, keys, key.slot);
				order.push_back(std::move(key));
			}
			std::sort(order.begin(), order.end());
			frames.push_back(PickleFrame { index, keys, base, std::move(object), Json::array(), std::move(order), 0, {}, {}, {},
				Step::Next });
			return true;
		}
		case LUA_TUSERDATA: {
			Json engineObject = Json::object();
			lua_pushvalue(l, index);
			const bool ok = LuaObjectBase::SerializeToJson(l, engineObject);
			lua_pop(l, 1);
			if (ok)
				out = std::move(engineObject);
			else
				Log::Error("Lua serializer '{}' tried to serialize an invalid object; it is saved as nil",
					MessagePath(root, frames));
			break;
		}
		default:
			// A class instance that its Serialize makes into such a value is written as nil too:
			// its class name alone, without a table, is a pickle the reader refuses.
			Log::Error("Lua serializer '{}' tried to serialize {} value", MessagePath(root, frames), luaL_typename(l, index));
			break;
		}
		lua_settop(l, base);
		return false;
	}

	void PickleValue(lua_State *l, int index, Json &out, const std::string &path)
	{
		const int top = lua_gettop(l);
		std::vector<PickleFrame> frames;
		if (!BeginPickle(l, index, out, path, frames))
			return;
		const Json rootRef = frames.front().object["ref"];
		Json tables = Json::array();
		while (!frames.empty()) {
			const size_t i = frames.size() - 1;
			switch (frames[i].step) {
			case Step::Next: {
				PickleFrame &f = frames[i];
				if (f.next < f.order.size()) {
					lua_rawgeti(l, f.keys, f.order[f.next].slot);
					f.keyText = KeyText(l, -1);
					f.step = Step::PickingKey;
					Json key;
					if (!BeginPickle(l, -1, key, path, frames)) {
						// A key is never nil: null is a key the writer cannot write (logged). Its
						// entry is left out, as the reader could not enter it in the table.
						if (key.is_null()) {
							lua_pop(l, 1);
							++frames[i].next;
							frames[i].step = Step::Next;
							break;
						}
						frames[i].key = std::move(key);
						frames[i].step = Step::KeyDone;
					}
					break;
				}
				// Done: the table goes to the list, its place gets the reference.
				PickleFrame &done = frames[i];
				Json reference = Json::object();
				reference["ref"] = done.object["ref"];
				done.object["table"] = std::move(done.entries);
				tables.push_back(std::move(done.object));
				lua_settop(l, done.base);
				frames.pop_back();
				if (frames.empty())
					break;
				if (frames.back().step == Step::PickingKey) {
					frames.back().key = std::move(reference);
					frames.back().step = Step::KeyDone;
				} else {
					frames.back().value = std::move(reference);
					frames.back().step = Step::ValueDone;
				}
				break;
			}
			case Step::KeyDone: {
				PickleFrame &f = frames[i];
				f.step = Step::PickingValue;
				lua_pushvalue(l, -1);
				lua_rawget(l, f.table);
				Json value;
				if (!BeginPickle(l, -1, value, path, frames)) {
					frames[i].value = std::move(value);
					frames[i].step = Step::ValueDone;
				}
				break;
			}
			case Step::ValueDone:
				frames[i].entries.push_back(std::move(frames[i].key));
				frames[i].entries.push_back(std::move(frames[i].value));
				frames[i].key = nullptr;
				frames[i].value = nullptr;
				lua_pop(l, 2); // the value and the key
				++frames[i].next;
				frames[i].step = Step::Next;
				break;
			case Step::PickingKey:
			case Step::PickingValue:
				break; // a child frame is on top
			}
		}
		Json object = Json::object();
		object["ref"] = rootRef;
		object["lua_tables"] = std::move(tables);
		Merge(out, std::move(object));
		lua_settop(l, top);
	}

	[[noreturn]] void Corrupt(const std::string &what)
	{
		LuaUnpickler::Corrupt(what);
	}

	// Pushes a value of a save's script data: measured against the load's allowance, the identity
	// map sized for its tables, then read.
	void LoadValue(lua_State *l, const Json &in)
	{
		LuaUnpickler::SizeIdentityMap(l, LuaPickleMeter::Load(in));
		LuaUnpickler::Unpickle(l, in);
	}

	// The persistent tables a load restores because no script registered their ids: registry
	// "KxSerializerRestored" lists them (id, table, id, table, ...), s_restored gives each id's
	// place in the list. They join the registered ones only when the load has succeeded, so that
	// a refused file leaves nothing in the running game.
	const char *const Restored = "KxSerializerRestored";
	std::map<std::string, int> s_restored;

	void DropRestored(lua_State *l)
	{
		lua_pushnil(l);
		lua_setfield(l, LUA_REGISTRYINDEX, Restored);
		s_restored.clear();
	}

	// The load succeeded: the restored tables are kept (a script may have registered an id since,
	// which keeps its table).
	void KeepRestored(lua_State *l)
	{
		const int top = lua_gettop(l);
		GetRegistryTable(l, Persistent);
		const int persistent = top + 1;
		GetRegistryTable(l, Restored);
		const int restored = top + 2;
		for (int i = 1; i <= int(2 * s_restored.size()); i += 2) {
			lua_rawgeti(l, restored, i);
			lua_pushvalue(l, -1);
			lua_rawget(l, persistent);
			if (lua_isnil(l, -1)) {
				Log::Warning("Restoring missing persistent object '{}' from savefile", lua_tostring(l, -2));
				lua_pop(l, 1);
				lua_rawgeti(l, restored, i + 1);
				lua_rawset(l, persistent);
			}
			lua_settop(l, restored);
		}
		lua_settop(l, top);
		DropRestored(l);
	}

	// Runs fn(l) in protected mode; a Lua error becomes SaveError. The stack is restored.
	template <typename Fn>
	void RunProtected(lua_State *l, Fn &&fn)
	{
		const int top = lua_gettop(l);
		lua_pushcfunction(l, [](lua_State *ls) -> int {
			(*static_cast<Fn *>(lua_touserdata(ls, 1)))(ls);
			return 0;
		});
		lua_pushlightuserdata(l, &fn);
		if (lua_pcall(l, 1, 0, 0) != LUA_OK) {
			std::string message = lua_isstring(l, -1) ? lua_tostring(l, -1) : "unknown error";
			lua_settop(l, top);
			throw LuaSerializer::SaveError(message);
		}
		lua_settop(l, top);
	}

	// Who holds each registered name, by kind ("Register", "RegisterClass", "RegisterPersistent"):
	// true for the game's own scripts, false for others (mods, the console).
	const char *const Owners = "KxSerializerOwners";

	// Takes name of kind for the caller, or raises an error naming it when it is taken: a second
	// registration would drop the first one's data from every save. The game's own scripts take a
	// name from a script that is not (a mod that ran first), which loses it with a logged error.
	void TakeName(lua_State *l, const char *kind, const char *name)
	{
		const std::string key = std::string(kind) + ":" + name;
		const bool trusted = kx_lua_caller_is_trusted(l);
		GetRegistryTable(l, Owners);
		lua_getfield(l, -1, key.c_str());
		const bool taken = !lua_isnil(l, -1);
		const bool takenByGame = lua_toboolean(l, -1);
		lua_pop(l, 1);
		if (taken && (takenByGame || !trusted))
			luaL_error(l, "Serializer:%s: the name '%s' is already registered", kind, name);
		if (taken)
			Log::Error("Serializer:{}: the game's scripts take the name '{}' from a script that registered it first; its "
					   "data is not saved",
				kind, name);
		lua_pushboolean(l, trusted);
		lua_setfield(l, -2, key.c_str());
		lua_pop(l, 1);
	}

	// [ ] -> [a list of the registered modules: name, {save, load}, name, ...]; returns its length.
	// A save or load walks this copy: a module's function may register further modules (a part of
	// a mod that registers itself when first used), which would change the registry's table while
	// it is walked and make the walk skip or repeat others. Those take part from the next save or
	// load.
	int PushRegisteredModules(lua_State *l)
	{
		GetRegistryTable(l, Callbacks);
		const int callbacks = lua_gettop(l);
		lua_newtable(l);
		int length = 0;
		lua_pushnil(l);
		while (lua_next(l, callbacks)) {
			lua_pushvalue(l, -2);
			lua_rawseti(l, callbacks + 1, ++length);
			lua_rawseti(l, callbacks + 1, ++length);
		}
		lua_remove(l, callbacks);
		return length;
	}

	int l_register(lua_State *l)
	{
		const char *name = luaL_checkstring(l, 2);
		luaL_checktype(l, 3, LUA_TFUNCTION);
		luaL_checktype(l, 4, LUA_TFUNCTION);
		TakeName(l, "Register", name);
		GetRegistryTable(l, Callbacks);
		lua_createtable(l, 2, 0);
		lua_pushvalue(l, 3);
		lua_rawseti(l, -2, 1);
		lua_pushvalue(l, 4);
		lua_rawseti(l, -2, 2);
		lua_setfield(l, -2, name);
		return 0;
	}

	int l_register_class(lua_State *l)
	{
		const char *name = luaL_checkstring(l, 2);
		luaL_checktype(l, 3, LUA_TTABLE);
		lua_getfield(l, 3, "Serialize");
		if (lua_isnil(l, -1))
			return luaL_error(l, "Serializer class '%s' has no 'Serialize' method", name);
		lua_getfield(l, 3, "Unserialize");
		if (lua_isnil(l, -1))
			return luaL_error(l, "Serializer class '%s' has no 'Unserialize' method", name);
		lua_pop(l, 2);
		TakeName(l, "RegisterClass", name);
		GetRegistryTable(l, Classes);
		lua_pushvalue(l, 3);
		lua_setfield(l, -2, name);
		return 0;
	}

	int l_register_persistent(lua_State *l)
	{
		const char *id = luaL_checkstring(l, 2);
		luaL_checktype(l, 3, LUA_TTABLE);
		TakeName(l, "RegisterPersistent", id);
		GetRegistryTable(l, Persistent);
		lua_pushvalue(l, 3);
		lua_setfield(l, -2, id);
		return 0;
	}

} // namespace

void LuaSerializer::Pickle(lua_State *l, int index, Json &out, const std::string &path)
{
	PickleValue(l, index, out, path);
	LuaPickleMeter::Save(l, out);
}

void LuaSerializer::Unpickle(lua_State *l, const Json &in)
{
	if (LuaPickleMeter::Running()) {
		LoadValue(l, in);
		return;
	}
	// Measured alone, with an identity map of its own.
	LuaUnpickler::NewIdentityMap(l);
	try {
		LoadValue(l, in);
	} catch (...) {
		LuaUnpickler::DropIdentityMap(l);
		throw;
	}
	LuaUnpickler::DropIdentityMap(l);
}

void LuaSerializer::InitTableRefs()
{
	lua_State *l = MainState();
	lua_pushlightuserdata(l, this);
	lua_setfield(l, LUA_REGISTRYINDEX, SerializerKey);
	LuaUnpickler::NewIdentityMap(l);
	lua_newtable(l);
	lua_setfield(l, LUA_REGISTRYINDEX, TableIds);
	lua_newtable(l);
	lua_setfield(l, LUA_REGISTRYINDEX, RefLoadTable);
	DropRestored(l);
	LuaRef::DropDeferred();
	LuaPickleMeter::Begin();
}

void LuaSerializer::UninitTableRefs()
{
	lua_State *l = MainState();
	for (const char *name : { SerializerKey, TableIds, RefLoadTable }) {
		lua_pushnil(l);
		lua_setfield(l, LUA_REGISTRYINDEX, name);
	}
	LuaUnpickler::DropIdentityMap(l);
	DropRestored(l);
	LuaRef::DropDeferred();
	LuaPickleMeter::End();
}

void LuaSerializer::DeferReferences()
{
	LuaRef::BeginDeferredLoads();
}

void LuaSerializer::SavePersistentObjects(Json &root)
{
	lua_State *l = MainState();
	Json objects = Json::array();
	RunProtected(l, [&objects](lua_State *ls) {
		GetRegistryTable(ls, Persistent);
		const int persistent = lua_gettop(ls);
		// By id, so that the same tables save to the same bytes.
		std::vector<std::string> ids;
		lua_pushnil(ls);
		while (lua_next(ls, persistent)) {
			lua_pop(ls, 1);
			if (lua_type(ls, -1) == LUA_TSTRING)
				ids.push_back(KeyText(ls, -1));
		}
		std::sort(ids.begin(), ids.end());
		if (!LuaPickleMeter::PersistentIds(ids))
			luaL_error(ls, "Lua serializer: %s", LuaPickleMeter::OverAllowance().c_str());
		for (const std::string &id : ids) {
			lua_pushlstring(ls, id.data(), id.size());
			lua_rawget(ls, persistent);
			Json object = Json::object();
			object["persistId"] = id;
			PickleValue(ls, -1, object, id);
			// Its load takes tables only: a class whose Serialize gives something else.
			if (!object.is_object() || !object.contains("ref") || object.contains("cpp_class"))
				luaL_error(ls, "Lua serializer '%s': a persistent table that would not be saved as a table", id.c_str());
			LuaPickleMeter::Save(ls, object);
			if (!LuaPickleMeter::PersistentRef(object["ref"]))
				luaL_error(ls, "Lua serializer: %s", LuaPickleMeter::OverAllowance().c_str());
			objects.push_back(std::move(object));
			lua_pop(ls, 1);
		}
	});
	root["lua_persistent_json"] = std::move(objects);
}

void LuaSerializer::LoadPersistentObjects(const Json &root)
{
	LoadPersistentTables(root);
	// The save wrote the world's references after the persistent tables: they may name tables
	// of those by id.
	LuaRef::LoadDeferred();
}

void LuaSerializer::LoadPersistentTables(const Json &root)
{
	if (!root.is_object() || !root.contains("lua_persistent_json"))
		return;
	const Json &objects = root["lua_persistent_json"];
	if (!objects.is_array())
		Corrupt("\"lua_persistent_json\" is not an array");
	std::vector<std::string> ids;
	ids.reserve(objects.size());
	for (const Json &object : objects) {
		if (!object.is_object() || !object.contains("persistId") || !object["persistId"].is_string() || !object.contains("ref") || !object["ref"].is_number())
			Corrupt("a persistent table without its id");
		// Each element is a persistent table, as scripts register only tables: an engine object
		// in its place would be kept as one and its "ref" entered in the identity map beside the
		// tables the load measures.
		if (object.contains("cpp_class") || object.contains("userdata"))
			Corrupt("the persistent entry '" + object["persistId"].get<std::string>() + "' is not a table");
		ids.push_back(object["persistId"].get<std::string>());
	}
	// Every id is measured before any is entered.
	if (!LuaPickleMeter::PersistentIds(ids))
		Corrupt(LuaPickleMeter::OverAllowance());
	lua_State *l = MainState();
	const int top = lua_gettop(l);
	try {
		GetRegistryTable(l, Persistent);
		const int persistent = top + 1;
		GetRegistryTable(l, Restored);
		const int restored = top + 2;
		for (size_t i = 0; i < objects.size(); ++i) {
			const Json &object = objects[i];
			LoadValue(l, object);
			const int value = lua_gettop(l);
			// A class whose Unserialize gives something else than a table.
			if (!lua_istable(l, value))
				Corrupt("the persistent entry '" + ids[i] + "' is not a table");
			// The value is a table of the identity map under its "ref" (entered, or looked up,
			// there): pointing the id at the table kept replaces that entry and enters none.
			if (!LuaPickleMeter::PersistentRef(object["ref"]))
				Corrupt(LuaPickleMeter::OverAllowance());
			lua_pushlstring(l, ids[i].data(), ids[i].size());
			lua_pushvalue(l, -1);
			lua_rawget(l, persistent);
			// The live table, or the one this load restores under the id.
			if (lua_isnil(l, -1)) {
				lua_pop(l, 1);
				const auto [place, added] = s_restored.emplace(ids[i], int(2 * s_restored.size() + 1));
				if (added) {
					lua_pushvalue(l, value + 1);
					lua_rawseti(l, restored, place->second);
					lua_pushvalue(l, value);
					lua_rawseti(l, restored, place->second + 1);
				}
				lua_rawgeti(l, restored, place->second + 1);
			}
			// refs[ref] = that table: later references in the save resolve to it.
			GetRegistryTable(l, LuaUnpickler::kTableRefs);
			lua_pushnumber(l, object["ref"].get<lua_Number>());
			lua_pushvalue(l, -3);
			lua_rawset(l, -3);
			lua_settop(l, restored);
		}
	} catch (...) {
		lua_settop(l, top);
		throw;
	}
	lua_settop(l, top);
}

void LuaSerializer::ToJson(Json &root)
{
	lua_State *l = MainState();
	Json modules;
	RunProtected(l, [&modules](lua_State *ls) {
		lua_newtable(ls);
		const int data = lua_gettop(ls);
		const int registered = PushRegisteredModules(ls);
		for (int i = 1; i <= registered; i += 2) {
			lua_rawgeti(ls, -1, i);
			lua_rawgeti(ls, -2, i + 1);
			lua_rawgeti(ls, -1, 1);
			lua_remove(ls, -2);
			kx_lua_protected_call(ls, 0, 1);
			lua_rawset(ls, data); // data[name] = the module's data
		}
		lua_pop(ls, 1);
		PickleValue(ls, data, modules, "");
		LuaPickleMeter::Save(ls, modules);
	});
	root["lua_modules_json"] = std::move(modules);
}

void LuaSerializer::FromJson(const Json &root)
{
	if (!root.is_object() || !root.contains("lua_modules_json") || !root["lua_modules_json"].is_object())
		Corrupt("no \"lua_modules_json\" object");
	lua_State *l = MainState();
	const int top = lua_gettop(l);
	try {
		LoadValue(l, root["lua_modules_json"]);
	} catch (...) {
		lua_settop(l, top);
		throw;
	}
	if (!lua_istable(l, -1)) {
		lua_settop(l, top);
		Corrupt("\"lua_modules_json\" is not a table");
	}
	const int data = lua_gettop(l);
	const int registered = PushRegisteredModules(l);
	const int list = lua_gettop(l);
	for (int i = 1; i <= registered; i += 2) {
		lua_rawgeti(l, list, i + 1);
		lua_rawgeti(l, -1, 2);
		lua_rawgeti(l, list, i);
		lua_rawget(l, data);
		if (lua_isnil(l, -1)) {
			lua_pop(l, 1);
			lua_newtable(l);
		}
		kx_lua_protected_call(l, 1, 0);
		lua_settop(l, list);
	}
	lua_settop(l, top);
	KeepRestored(l);
}

void LuaSerializer::SaveComponents(Json &root, Bodies &bodies)
{
	if (!root.is_object() || !root.contains("space") || !root["space"].is_object() || !root["space"].contains("bodies") || !root["space"]["bodies"].is_array())
		return;
	Json &saved = root["space"]["bodies"];
	lua_State *l = MainState();
	RunProtected(l, [&](lua_State *ls) {
		for (size_t i = 0; i < saved.size(); ++i) {
			LuaWrappable *body = bodies.GetBodyByIndex(uint32_t(i + 1));
			Json components;
			if (!body || !LuaObjectBase::SaveComponents(body, components))
				continue;
			if (!LuaPickleMeter::ComponentNames(components))
				luaL_error(ls, "Lua serializer: %s", LuaPickleMeter::OverAllowance().c_str());
			if (components.is_null() || (components.is_structured() && components.empty()))
				continue;
			if (saved[i].is_object())
				saved[i]["lua_components"] = std::move(components);
		}
	});
}

void LuaSerializer::LoadComponents(const Json &root, Bodies &bodies)
{
	if (!root.is_object() || !root.contains("space") || !root["space"].is_object() || !root["space"].contains("bodies") || !root["space"]["bodies"].is_array())
		return;
	const Json &saved = root["space"]["bodies"];
	for (size_t i = 0; i < saved.size(); ++i) {
		const Json &element = saved[i];
		if (!element.is_object() || !element.contains("lua_components"))
			continue;
		const Json &components = element["lua_components"];
		if (!components.is_object() || components.empty())
			continue;
		LuaWrappable *body = bodies.GetBodyByIndex(uint32_t(i + 1));
		if (!body)
			Corrupt("script components of a body that does not exist");
		if (!LuaPickleMeter::ComponentNames(components))
			Corrupt(LuaPickleMeter::OverAllowance());
		if (LuaObjectBase::PushRegistered(body))
			lua_pop(MainState(), 1);
		else
			bodies.CreateLuaObject(body);
		LuaObjectBase::LoadComponents(body, components);
	}
}

void LuaSerializer::Register()
{
	lua_State *l = MainState();
	GetRegistryTable(l, Persistent);
	GetRegistryTable(l, Classes);
	lua_pop(l, 2);
	static const luaL_Reg functions[] = {
		{ "Register", l_register },
		{ "RegisterClass", l_register_class },
		{ "RegisterPersistent", l_register_persistent },
		{ nullptr, nullptr },
	};
	GetRegistryTable(l, "CoreImports");
	lua_newtable(l);
	kx_lua_set_guarded_funcs(l, functions, "Serializer");
	lua_setfield(l, -2, "Serializer");
	lua_pop(l, 1);
}
