#include "lua/LuaObjectBase.h"

#include "core/LuaWrappable.h"
#include "core/PropertyMap.h"
#include "core/SavedGameCorruptException.h"
#include "lua/LuaImport.h"
#include "lua/LuaManager.h"
#include "lua/LuaMetaType.h"
#include "lua/LuaPropertyMap.h"
#include "lua/LuaSerializer.h"
#include "lua/LuaTrustForms.h"
#include "lua/LuaUtils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

std::map<std::string, std::map<std::string, bool (*)(LuaWrappable *)>> LuaObjectBase::s_promotions;
LuaObjectBase::Watch *LuaObjectBase::s_watches = nullptr;

namespace {

	const char *const Registry = "LuaObjectRegistry";
	const char *const PersistentRegistry = "LuaObjectPersistentRegistry";
	const char *const Serializers = "LuaObjectSerializers";

	// Key in class metatables that marks their userdata as wrappers.
	const char WrapperMarker = 0;
	// Registry key of the string "__properties", kept there so that the string stays interned:
	// Deregister pushes it without allocating.
	const char PropertiesKeyAnchor = 0;

	// Stack slots the registration uses before the metatable is set.
	constexpr int kRegisterStack = 8;

	// What a wrapper becomes once its finaliser has run: the userdata may still be reached (a
	// script finaliser run later in the same cycle, one that kept it), and it then answers as a
	// wrapper whose object was deleted: exists() false, "Object is no longer valid" elsewhere.
	class FinalisedWrapper final : public LuaObjectBase {
	public:
		explicit FinalisedWrapper(const char *type) :
			LuaObjectBase(type) {}
		LuaWrappable *GetObject() const override { return nullptr; }
	};

	lua_State *MainState()
	{
		return Lua::manager->GetLuaState();
	}

	const char *ValueTypeName(lua_State *l, int index)
	{
		if (lua_getmetatable(l, index)) {
			lua_getfield(l, -1, "type");
			const char *name = lua_type(l, -1) == LUA_TSTRING ? lua_tostring(l, -1) : nullptr;
			lua_pop(l, 2); // the name stays alive in the metatable
			if (name && *name)
				return name;
		}
		return luaL_typename(l, index);
	}

	void MarkAsClass(lua_State *l, int metatable)
	{
		lua_pushboolean(l, 1);
		lua_rawsetp(l, metatable, &WrapperMarker);
	}

} // namespace

void LuaObjectBase::InitRegistries(lua_State *l)
{
	lua_getfield(l, LUA_REGISTRYINDEX, Registry);
	if (lua_isnil(l, -1)) {
		lua_newtable(l);
		lua_createtable(l, 0, 1);
		lua_pushliteral(l, "v");
		lua_setfield(l, -2, "__mode");
		lua_setmetatable(l, -2);
		lua_setfield(l, LUA_REGISTRYINDEX, Registry);
		lua_pushliteral(l, "__properties");
		lua_rawsetp(l, LUA_REGISTRYINDEX, &PropertiesKeyAnchor);
	}
	lua_pop(l, 1);
	luaL_getsubtable(l, LUA_REGISTRYINDEX, PersistentRegistry);
	lua_pop(l, 1);
}

void LuaObjectBase::CreateClass(const char *typeName, const char *parentName, const luaL_Reg *methods,
	const luaL_Reg *attrs, const luaL_Reg *meta, const luaL_Reg *untrusted, LuaCallableIn where)
{
	lua_State *l = MainState();
	InitRegistries(l);
	LuaMetaType metaType(typeName);
	metaType.SetParent(parentName);
	metaType.CreateMetaType(l, true);
	// Every entry guarded: a C++ exception from the engine becomes a Lua error naming it.
	if (attrs) {
		lua_getfield(l, -1, "attrs");
		kx_lua_set_guarded_funcs(l, attrs, typeName, where);
		lua_pop(l, 1);
	}
	if (methods) {
		lua_getfield(l, -1, "methods");
		kx_lua_set_guarded_funcs(l, methods, typeName, where);
		for (const luaL_Reg *limited = untrusted; limited && limited->name; ++limited) {
			for (const luaL_Reg *full = methods; full->name; ++full) {
				if (std::strcmp(full->name, limited->name) != 0)
					continue;
				const std::string name = std::string(typeName) + "." + full->name;
				kx_lua_push_split(l, full->func, limited->func, name.c_str());
				lua_setfield(l, -2, full->name);
			}
		}
		lua_pop(l, 1);
	}
	if (meta)
		kx_lua_set_guarded_funcs(l, meta, typeName, where);
	lua_pop(l, 1);
	CreateClassFromMetaType(metaType);
}

void LuaObjectBase::CreateClassFromMetaType(const LuaMetaType &metaType)
{
	lua_State *l = metaType.GetLuaState();
	InitRegistries(l);
	const int top = lua_gettop(l);
	if (metaType.GetTypeName().empty() || !kx_lua_split_table_path(l, metaType.GetTypeName())) {
		lua_settop(l, top);
		luaL_error(l, "a class needs a type name");
	}
	// [parent table, last component]
	metaType.GetMetatable();
	const int mt = lua_gettop(l);
	lua_getfield(l, mt, "methods");
	static const luaL_Reg common[] = {
		{ "exists", l_exists },
		{ "isa", l_isa },
		{ "setprop", l_setprop },
		{ "unsetprop", l_unsetprop },
		{ "hasprop", l_hasprop },
		{ nullptr, nullptr },
	};
	// They read, push and raise on the thread they are handed alone.
	kx_lua_set_guarded_funcs(l, common, metaType.GetTypeName().c_str(), LuaCallableIn::AnyThread);
	// parent[component] = methods
	lua_pushvalue(l, mt - 1);
	lua_pushvalue(l, -2);
	lua_settable(l, mt - 2);
	lua_pop(l, 1);

	lua_getfield(l, mt, "__tostring");
	if (lua_isnil(l, -1)) {
		lua_pushcfunction(l, l_tostring);
		lua_setfield(l, mt, "__tostring");
	}
	lua_pop(l, 1);
	lua_pushcfunction(l, l_gc);
	lua_setfield(l, mt, "__gc");
	// Scripts never see a class metatable: through it they could run a wrapper's finaliser by
	// hand, clear it so that the state's close frees a wrapper unfinalised, or copy the mark onto
	// a userdata of theirs and have it taken for a wrapper.
	lua_pushboolean(l, 0);
	lua_setfield(l, mt, "__metatable");
	MarkAsClass(l, mt);
	lua_settop(l, top);
}

void LuaObjectBase::CreateObject(const char *name, const luaL_Reg *methods, const luaL_Reg *attrs, const luaL_Reg *meta,
	bool protect, const luaL_Reg *untrusted)
{
	lua_State *l = MainState();
	LuaMetaType metaType("");
	metaType.CreateMetaType(l, true);
	auto untrustedForm = [untrusted](const char *name) -> lua_CFunction {
		for (const luaL_Reg *reg = untrusted; reg && reg->name; ++reg)
			if (std::strcmp(reg->name, name) == 0)
				return reg->func;
		return nullptr;
	};
	auto addAll = [&](const luaL_Reg *regs, int table) {
		for (; regs && regs->name; ++regs) {
			const std::string full = name && *name ? std::string(name) + "." + regs->name : std::string(regs->name);
			if (lua_CFunction limited = untrustedForm(regs->name); limited && !protect)
				kx_lua_push_split(l, regs->func, limited, full.c_str());
			else if (protect)
				kx_lua_push_protected(l, regs->func, full.c_str());
			else
				kx_lua_push_guarded(l, regs->func, full.c_str());
			lua_setfield(l, table, regs->name);
		}
	};
	lua_getfield(l, -1, "methods");
	addAll(methods, lua_gettop(l));
	lua_pop(l, 1);
	lua_getfield(l, -1, "attrs");
	addAll(attrs, lua_gettop(l));
	lua_pop(l, 1);
	addAll(meta, lua_gettop(l));
	// A module's metatable holds its functions as they are, protected ones included: a script
	// holding them could hand them to trusted code or to the engine to call. Scripts reach the
	// functions through the module only, and cannot swap its metatable for trusted code either.
	lua_pushboolean(l, 0);
	lua_setfield(l, -2, "__metatable");
	lua_pop(l, 1);
	metaType.CreateModuleTable();
}

bool LuaObjectBase::PushRegistered(LuaWrappable *o)
{
	return PushRegistered(MainState(), o);
}

bool LuaObjectBase::PushRegistered(lua_State *l, LuaWrappable *o)
{
	if (!o) {
		lua_pushnil(l);
		return true;
	}
	InitRegistries(l);
	lua_getfield(l, LUA_REGISTRYINDEX, Registry);
	lua_rawgetp(l, -1, o);
	if (lua_isuserdata(l, -1)) {
		lua_remove(l, -2);
		return true;
	}
	lua_pop(l, 2);
	return false;
}

void *LuaObjectBase::Allocate(size_t n)
{
	return Allocate(MainState(), n);
}

void *LuaObjectBase::Allocate(lua_State *l, size_t n)
{
	// What the registration needs before the metatable is on the userdata (stack room, the
	// registries) is made now: from the wrapper's construction to the metatable that lets the
	// collector destroy it, nothing may allocate, or an error raised there (a memory error) would
	// leave a constructed wrapper that no finaliser ever reaches.
	luaL_checkstack(l, kRegisterStack + 1, "making an object's userdata");
	InitRegistries(l);
	return lua_newuserdata(l, n);
}

void LuaObjectBase::Register(LuaObjectBase *wrapper)
{
	RegisterWith(MainState(), wrapper, false);
}

void LuaObjectBase::Register(lua_State *l, LuaObjectBase *wrapper)
{
	RegisterWith(l, wrapper, false);
}

void LuaObjectBase::RegisterPersistent(LuaObjectBase *wrapper)
{
	RegisterWith(MainState(), wrapper, true);
}

void LuaObjectBase::RegisterPersistent(lua_State *l, LuaObjectBase *wrapper)
{
	RegisterWith(l, wrapper, true);
}

void LuaObjectBase::RegisterWith(lua_State *l, LuaObjectBase *wrapper, bool persistent)
{
	// Allocate made the room and the registries: neither step allocates here.
	luaL_checkstack(l, kRegisterStack, "registering an object");
	InitRegistries(l);
	const int ud = lua_gettop(l);
	LuaWrappable *o = wrapper->GetObject();

	// Promotion to the most derived class whose test accepts the object.
	for (int guard = 0; guard < 64; ++guard) {
		auto base = s_promotions.find(wrapper->m_type);
		if (base == s_promotions.end())
			break;
		const char *promoted = nullptr;
		for (const auto &[derived, test] : base->second)
			if (test(o))
				promoted = derived.c_str();
		if (!promoted)
			break;
		wrapper->m_type = promoted;
	}

	// The metatable (which marks the userdata as a wrapper) and both registries come before
	// anything below that allocates, and so may run a finaliser that deletes the object:
	// Deregister must find and invalidate this wrapper then. None of these steps allocates.
	if (!LuaMetaType::GetMetatableFromName(l, wrapper->m_type)) {
		lua_pushnil(l); // a wrapper of a class that was never created: no members at all
	}
	lua_setmetatable(l, ud);
	lua_getfield(l, LUA_REGISTRYINDEX, Registry);
	lua_pushvalue(l, ud);
	lua_rawsetp(l, -2, o);
	lua_pop(l, 1);
	if (persistent) {
		lua_getfield(l, LUA_REGISTRYINDEX, PersistentRegistry);
		lua_pushvalue(l, ud);
		lua_rawsetp(l, -2, o);
		lua_pop(l, 1);
	}

	// The class's own initialiser, found along the parent chain.
	lua_pushcfunction(l, LuaMetaType::l_index);
	lua_pushvalue(l, ud);
	lua_pushliteral(l, "Constructor");
	kx_lua_protected_call(l, 2, 1);
	if (lua_isnil(l, -1)) {
		lua_pop(l, 1);
		lua_pushcfunction(l, LuaMetaType::l_index);
		lua_pushvalue(l, ud);
		lua_pushliteral(l, "__init");
		kx_lua_protected_call(l, 2, 1);
	}
	// The lookups may have run script code: the object is taken again, and one that went has
	// no properties and nothing to initialise.
	o = wrapper->GetObject();
	if (!o) {
		lua_settop(l, ud);
		return;
	}
	// The property map is attached after the constructor lookup, which therefore sees only the
	// class's members.
	if (dynamic_cast<PropertiedObject *>(o)) {
		lua_createtable(l, 0, 1);
		// Taken after the table's allocation: a map of an object gone by then would be kept in
		// the user value where nothing clears it.
		if (auto *propertied = dynamic_cast<PropertiedObject *>(wrapper->GetObject())) {
			lua_pushlightuserdata(l, &propertied->Properties());
			lua_setfield(l, -2, "__properties");
			lua_setuservalue(l, ud);
		} else {
			lua_pop(l, 1);
		}
	}
	if (lua_isfunction(l, -1) && wrapper->GetObject()) {
		lua_pushvalue(l, ud);
		lua_call(l, 1, 0);
	} else {
		lua_pop(l, 1);
	}
	lua_settop(l, ud);
}

LuaObjectBase::Watch::Watch(LuaWrappable *o) :
	m_object(o),
	m_next(s_watches)
{
	s_watches = this;
}

LuaObjectBase::Watch::~Watch()
{
	for (Watch **at = &s_watches; *at; at = &(*at)->m_next) {
		if (*at == this) {
			*at = m_next;
			break;
		}
	}
}

namespace {

	// Clears t[key] (t at index) without allocating: only a key that is there is set to nil, since
	// setting an absent key, even to nil, inserts it and may grow the table.
	void ClearKeyInPlace(lua_State *l, int t, int key)
	{
		t = lua_absindex(l, t);
		key = lua_absindex(l, key);
		lua_pushvalue(l, key);
		lua_rawget(l, t);
		const bool present = !lua_isnil(l, -1);
		lua_pop(l, 1);
		if (present) {
			lua_pushvalue(l, key);
			lua_pushnil(l);
			lua_rawset(l, t);
		}
	}

	// Forgets the property map in the user value of the userdata at ud (the map may go with its
	// object), without allocating.
	void ForgetPropertyMap(lua_State *l, int ud)
	{
		lua_getuservalue(l, ud);
		if (lua_istable(l, -1)) {
			lua_rawgetp(l, LUA_REGISTRYINDEX, &PropertiesKeyAnchor);
			if (lua_isstring(l, -1))
				ClearKeyInPlace(l, -2, -1);
			lua_pop(l, 1);
		}
		lua_pop(l, 1);
	}

} // namespace

// Called from destructors (a core object's deletion signal, a body's components), also while an
// error raised by Lua unwinds through them and when Lua is out of memory: nothing here allocates,
// since a Lua error raised inside a destructor ends the program.
void LuaObjectBase::Deregister(LuaWrappable *o)
{
	for (Watch *w = s_watches; w; w = w->m_next)
		if (w->m_object == o)
			w->m_gone = true;
	if (!Lua::manager)
		return;
	lua_State *l = MainState();
	lua_pushlightuserdata(l, o);
	const int key = lua_gettop(l);
	lua_getfield(l, LUA_REGISTRYINDEX, Registry);
	if (!lua_istable(l, -1)) { // no object was ever pushed
		lua_pop(l, 2);
		return;
	}
	ClearKeyInPlace(l, -1, key);
	lua_pop(l, 1);

	lua_getfield(l, LUA_REGISTRYINDEX, PersistentRegistry);
	lua_rawgetp(l, -1, o);
	if (LuaObjectBase *wrapper = GetWrapper(l, -1)) {
		wrapper->Invalidate();
		ForgetPropertyMap(l, -1);
	}
	lua_pop(l, 1);
	ClearKeyInPlace(l, -1, key);
	lua_pop(l, 2);
}

void LuaObjectBase::RegisterPromotion(const char *baseType, const char *derivedType, bool (*test)(LuaWrappable *))
{
	s_promotions[baseType][derivedType] = test;
}

void LuaObjectBase::RegisterSerializer(const char *type, Serializer serializer, Deserializer deserializer)
{
	lua_State *l = MainState();
	luaL_getsubtable(l, LUA_REGISTRYINDEX, Serializers);
	lua_createtable(l, 0, 2);
	lua_pushlightuserdata(l, reinterpret_cast<void *>(serializer));
	lua_setfield(l, -2, "serializer");
	lua_pushlightuserdata(l, reinterpret_cast<void *>(deserializer));
	lua_setfield(l, -2, "deserializer");
	lua_setfield(l, -2, type);
	lua_pop(l, 1);
}

bool LuaObjectBase::SerializeToJson(lua_State *l, Json &out)
{
	if (!lua_getmetatable(l, -1))
		return false;
	if (!lua_istable(l, -1)) {
		lua_pop(l, 1);
		return false;
	}
	lua_getfield(l, -1, "type");
	const std::string type = lua_isstring(l, -1) ? lua_tostring(l, -1) : "";
	lua_pop(l, 2);
	out["cpp_class"] = type;

	luaL_getsubtable(l, LUA_REGISTRYINDEX, Serializers);
	lua_getfield(l, -1, type.c_str());
	Serializer serializer = nullptr;
	if (lua_istable(l, -1)) {
		lua_getfield(l, -1, "serializer");
		serializer = reinterpret_cast<Serializer>(lua_touserdata(l, -1));
		lua_pop(l, 1);
	}
	lua_pop(l, 2);
	if (!serializer)
		return false;
	out["inner"] = Json::object();
	return serializer(l, out["inner"]);
}

bool LuaObjectBase::DeserializeFromJson(lua_State *l, const Json &in)
{
	if (!in.is_object())
		throw SavedGameCorruptException("a saved script object is not a JSON object");
	const auto cls = in.find("cpp_class");
	const auto inner = in.find("inner");
	if (cls == in.end() || !cls->is_string() || inner == in.end() || inner->is_null())
		return false;
	const std::string type = cls->get<std::string>();

	luaL_getsubtable(l, LUA_REGISTRYINDEX, Serializers);
	lua_getfield(l, -1, type.c_str());
	Deserializer deserializer = nullptr;
	if (lua_istable(l, -1)) {
		lua_getfield(l, -1, "deserializer");
		deserializer = reinterpret_cast<Deserializer>(lua_touserdata(l, -1));
		lua_pop(l, 1);
	}
	lua_pop(l, 2);
	if (!deserializer)
		return false;
	const int top = lua_gettop(l);
	try {
		return deserializer(l, *inner);
	} catch (const nlohmann::json::exception &e) {
		lua_settop(l, top);
		throw SavedGameCorruptException(std::string("saved ") + type + " value: " + e.what());
	}
}

LuaObjectBase *LuaObjectBase::GetWrapper(lua_State *l, int index)
{
	if (lua_type(l, index) != LUA_TUSERDATA || !lua_getmetatable(l, index))
		return nullptr;
	lua_rawgetp(l, -1, &WrapperMarker);
	const bool isWrapper = lua_toboolean(l, -1);
	lua_pop(l, 2);
	return isWrapper ? static_cast<LuaObjectBase *>(lua_touserdata(l, index)) : nullptr;
}

LuaWrappable *LuaObjectBase::CheckFromLua(int index, const char *type)
{
	return CheckFromLua(MainState(), index, type);
}

LuaWrappable *LuaObjectBase::CheckFromLua(lua_State *l, int index, const char *type)
{
	luaL_checktype(l, index, LUA_TUSERDATA);
	LuaObjectBase *wrapper = GetWrapper(l, index);
	if (!wrapper)
		luaL_argerror(l, index, lua_pushfstring(l, "%s expected, got %s", type, ValueTypeName(l, index)));
	LuaWrappable *o = wrapper->GetObject();
	if (!o)
		luaL_error(l, "Object is no longer valid");
	if (!Isa(l, wrapper, type))
		luaL_error(l, "Object on stack has type %s which can not be used as type %s\n", wrapper->m_type, type);
	return o;
}

LuaWrappable *LuaObjectBase::GetFromLua(int index, const char *type)
{
	return GetFromLua(MainState(), index, type);
}

LuaWrappable *LuaObjectBase::GetFromLua(lua_State *l, int index, const char *type)
{
	LuaObjectBase *wrapper = GetWrapper(l, index);
	if (!wrapper)
		return nullptr;
	LuaWrappable *o = wrapper->GetObject();
	if (!o || !Isa(l, wrapper, type))
		return nullptr;
	return o;
}

bool LuaObjectBase::Isa(const LuaObjectBase *wrapper, const char *type)
{
	return Isa(MainState(), wrapper, type);
}

bool LuaObjectBase::Isa(lua_State *l, const LuaObjectBase *wrapper, const char *type)
{
	if (std::strcmp(wrapper->m_type, type) == 0)
		return true;
	luaL_checkstack(l, 2, "following the parent classes");
	std::string name = wrapper->m_type;
	for (int guard = 0; guard < 64; ++guard) {
		if (name == type)
			return true;
		if (!LuaMetaType::GetMetatableFromName(l, name.c_str()))
			return false;
		lua_getfield(l, -1, "parent");
		if (!lua_isstring(l, -1)) {
			lua_pop(l, 2);
			return false;
		}
		name = lua_tostring(l, -1);
		lua_pop(l, 2);
	}
	return false;
}

int LuaObjectBase::l_exists(lua_State *l)
{
	luaL_checktype(l, 1, LUA_TUSERDATA);
	LuaObjectBase *wrapper = GetWrapper(l, 1);
	lua_pushboolean(l, wrapper && wrapper->GetObject());
	return 1;
}

int LuaObjectBase::l_isa(lua_State *l)
{
	luaL_checktype(l, 1, LUA_TUSERDATA);
	LuaObjectBase *wrapper = GetWrapper(l, 1);
	if (!wrapper || !wrapper->GetObject())
		return luaL_error(l, "Object is no longer valid");
	const char *type = luaL_checkstring(l, 2);
	lua_pushboolean(l, Isa(l, wrapper, type));
	return 1;
}

PropertyMap *LuaObjectBase::GetPropertiesFromObject(lua_State *l, int index)
{
	if (lua_type(l, index) != LUA_TUSERDATA)
		return nullptr;
	lua_getuservalue(l, index);
	PropertyMap *map = nullptr;
	if (lua_istable(l, -1)) {
		lua_getfield(l, -1, "__properties");
		map = static_cast<PropertyMap *>(lua_islightuserdata(l, -1) ? lua_touserdata(l, -1) : nullptr);
		lua_pop(l, 1);
	}
	lua_pop(l, 1);
	return map;
}

namespace {

	// The map of the object at argument 1 for the property methods; "Object is no longer valid"
	// for a gone object, null when it has no map.
	PropertyMap *PropertiesForMethod(lua_State *l)
	{
		luaL_checktype(l, 1, LUA_TUSERDATA);
		LuaObjectBase *wrapper = LuaObjectBase::GetWrapper(l, 1);
		if (wrapper && !wrapper->GetObject())
			luaL_error(l, "Object is no longer valid");
		return LuaObjectBase::GetPropertiesFromObject(l, 1);
	}

} // namespace

int LuaObjectBase::l_hasprop(lua_State *l)
{
	luaL_checktype(l, 1, LUA_TUSERDATA);
	luaL_checktype(l, 2, LUA_TSTRING);
	PropertyMap *map = PropertiesForMethod(l);
	size_t length;
	const char *name = lua_tolstring(l, 2, &length);
	lua_pushboolean(l, map && !std::holds_alternative<std::monostate>(map->Get(InternedString::Hash(name, length)).value));
	return 1;
}

int LuaObjectBase::l_setprop(lua_State *l)
{
	luaL_checktype(l, 1, LUA_TUSERDATA);
	size_t length;
	const char *name = luaL_checklstring(l, 2, &length);
	const int t = lua_type(l, 3);
	if (t == LUA_TTABLE || t == LUA_TFUNCTION || t == LUA_TTHREAD)
		return luaL_error(l, "Bad argument #2 to 'setprop', got %s", lua_typename(l, t));
	PropertyMap *map = PropertiesForMethod(l);
	if (!map)
		return luaL_error(l, "Object has no property map");
	PropertyValue value;
	LuaPropertyMap::PullValue(l, 3, value);
	map->SetProperty(InternedString(name, uint32_t(length)), value);
	return 0;
}

int LuaObjectBase::l_unsetprop(lua_State *l)
{
	luaL_checktype(l, 1, LUA_TUSERDATA);
	size_t length;
	const char *name = luaL_checklstring(l, 2, &length);
	PropertyMap *map = PropertiesForMethod(l);
	if (!map)
		return luaL_error(l, "Object has no property map");
	map->SetProperty(InternedString(name, uint32_t(length)), PropertyValue());
	return 0;
}

int LuaObjectBase::l_tostring(lua_State *l)
{
	// Called through the operator it has the object; called as a function, anything or nothing.
	const char *type = nullptr;
	if (lua_getmetatable(l, 1)) {
		lua_pushliteral(l, "type");
		lua_rawget(l, -2);
		type = lua_tostring(l, -1); // stays alive in the metatable
	}
	lua_pushfstring(l, "userdata [%s]: %p", type ? type : luaL_typename(l, 1), lua_touserdata(l, 1));
	return 1;
}

int LuaObjectBase::l_gc(lua_State *l)
{
	// The destructor may reach the engine and the main state: on a coroutine it waits for the
	// main thread.
	if (kx_lua_defer_finaliser(l))
		return 0;
	LuaObjectBase *wrapper = GetWrapper(l, 1);
	if (!wrapper || dynamic_cast<FinalisedWrapper *>(wrapper))
		return 0; // a second run does nothing
	// The object's entries name this userdata no more (the collector has cleared the weak one
	// already; a run by other means has not), so that a later push of an object that lives on
	// makes a working userdata. None of this allocates.
	if (LuaWrappable *o = wrapper->GetObject()) {
		for (const char *registry : { Registry, PersistentRegistry }) {
			lua_getfield(l, LUA_REGISTRYINDEX, registry);
			if (lua_istable(l, -1)) {
				lua_rawgetp(l, -1, o);
				const bool mine = lua_rawequal(l, -1, 1);
				lua_pop(l, 1);
				if (mine) {
					lua_pushnil(l);
					lua_rawsetp(l, -2, o);
				}
			}
			lua_pop(l, 1);
		}
	}
	ForgetPropertyMap(l, 1);
	const char *type = wrapper->m_type;
	wrapper->~LuaObjectBase();
	static_assert(sizeof(FinalisedWrapper) == sizeof(LuaObjectBase), "fits the block of every wrapper kind");
	new (wrapper) FinalisedWrapper(type);
	return 0;
}

namespace {

	// [ ] -> [user value of o's userdata] and true; false with the stack unchanged when o has no
	// userdata or no user value table.
	bool PushUserValue(lua_State *l, LuaWrappable *o)
	{
		if (!LuaObjectBase::PushRegistered(o))
			return false;
		lua_getuservalue(l, -1);
		lua_remove(l, -2);
		if (!lua_istable(l, -1)) {
			lua_pop(l, 1);
			return false;
		}
		return true;
	}

} // namespace

bool LuaObjectBase::SaveComponents(LuaWrappable *o, Json &out)
{
	lua_State *l = MainState();
	luaL_checkstack(l, 6, "saving components");
	const int top = lua_gettop(l);
	if (!o || !PushUserValue(l, o))
		return false;
	const int uv = lua_gettop(l);
	std::vector<std::string> keys;
	lua_pushnil(l);
	while (lua_next(l, uv)) {
		lua_pop(l, 1);
		if (lua_type(l, -1) == LUA_TSTRING) {
			size_t length;
			const char *key = lua_tolstring(l, -1, &length);
			if (std::string(key, length) != "__properties")
				keys.emplace_back(key, length);
		}
	}
	std::sort(keys.begin(), keys.end());
	for (const std::string &key : keys) {
		lua_pushlstring(l, key.data(), key.size());
		lua_rawget(l, uv);
		LuaSerializer::Pickle(l, -1, out[key], "BodyComponent");
		lua_pop(l, 1);
	}
	lua_settop(l, top);
	return true;
}

bool LuaObjectBase::LoadComponents(LuaWrappable *o, const Json &in)
{
	lua_State *l = MainState();
	luaL_checkstack(l, 6, "loading components");
	const int top = lua_gettop(l);
	if (!o || !PushUserValue(l, o))
		return false;
	const int uv = lua_gettop(l);
	if (in.is_object()) {
		try {
			for (auto it = in.begin(); it != in.end(); ++it) {
				lua_pushlstring(l, it.key().data(), it.key().size());
				LuaSerializer::Unpickle(l, it.value());
				lua_rawset(l, uv);
			}
		} catch (...) {
			lua_settop(l, top);
			throw;
		}
	}
	lua_settop(l, top);
	return true;
}
