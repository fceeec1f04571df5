#pragma once
// The bridge between engine objects and Lua. At most one userdata per live engine object (so a
// second push gives the same value), promoted to the most derived registered class when first
// pushed; class tables published under "CoreImports"; typed pointers back from userdata; and
// per-class JSON serializers.
//
// A wrapper (one of the kinds of LuaObject.h) lives inside the userdata block. Only userdata
// whose metatable is a class metatable are taken for wrappers: a value-type userdata (a Vector3,
// say) is refused with a Lua error. Everything here uses the thread it is handed, or the single
// state of Lua::manager (its main thread) where the form without one is called.
//
// Any allocation may run a script's finaliser (Lua runs them in its collection steps), and a
// finaliser may delete the object being pushed, or push it itself. So a push looks the object up
// again after allocating its userdata, and a registration makes the userdata findable by
// Deregister before it runs anything that can reach script code.
//
// Coroutines: the functions of classes and modules refuse to run in a coroutine (LuaUtils.h,
// LuaCallableIn) unless they were created for any thread; exists, isa, hasprop, setprop, unsetprop
// and the default __tostring run anywhere. A wrapper's finaliser that a coroutine's allocation
// starts runs on the main thread (kx_lua_defer_finaliser): its object's destructor may reach the
// engine and the main state.

#include "core/Json.h"
#include "lua/LuaUtils.h"

#include <lua.hpp>

#include <map>
#include <string>

class LuaMetaType;
class PropertyMap;
class LuaWrappable;

class LuaObjectBase {
public:
	explicit LuaObjectBase(const char *type) :
		m_type(type) {}
	virtual ~LuaObjectBase() {}
	LuaObjectBase(const LuaObjectBase &) = delete;
	LuaObjectBase &operator=(const LuaObjectBase &) = delete;

	// The wrapped object; null once it is gone.
	virtual LuaWrappable *GetObject() const = 0;
	// Forgets the object (kinds that do not own it).
	virtual void Invalidate() {}

	const char *GetType() const { return m_type; }

	// Class creation (stack unchanged).
	// A method named in untrusted runs that function instead when its caller is untrusted
	// (kx_lua_push_split), and untrusted code that looks the method up gets that one.
	// where: where the class's functions may run (LuaCallableIn::AnyThread only for functions that
	// use nothing but the thread they are handed).
	static void CreateClass(const char *typeName, const char *parentName, const luaL_Reg *methods,
		const luaL_Reg *attrs, const luaL_Reg *meta, const luaL_Reg *untrusted = nullptr,
		LuaCallableIn where = LuaCallableIn::MainThread);
	static void CreateClassFromMetaType(const LuaMetaType &metaType);
	// [ ] -> [module table] with a nameless metatype holding these functions, named
	// "<name>.<function>" in their errors. A method named in untrusted runs that function instead
	// when its caller is untrusted (kx_lua_push_split).
	static void CreateObject(const char *name, const luaL_Reg *methods, const luaL_Reg *attrs, const luaL_Reg *meta,
		bool protect = false, const luaL_Reg *untrusted = nullptr);
	static void InitRegistries(lua_State *l);

	// Pushes the userdata of o (nil for null) and returns true, or returns false with the stack
	// unchanged when o has none.
	static bool PushRegistered(LuaWrappable *o);
	static bool PushRegistered(lua_State *l, LuaWrappable *o);
	// [ ] -> [new userdata of n bytes]; the caller constructs its wrapper in the block.
	static void *Allocate(size_t n);
	static void *Allocate(lua_State *l, size_t n);
	// With the wrapper's userdata on top (left there): promotion, registration, metatable,
	// property map and the class's constructor.
	static void Register(LuaObjectBase *wrapper);
	static void Register(lua_State *l, LuaObjectBase *wrapper);
	// Register, and keep the userdata alive while the engine object lives.
	static void RegisterPersistent(LuaObjectBase *wrapper);
	static void RegisterPersistent(lua_State *l, LuaObjectBase *wrapper);
	// The engine object o is going away: its userdata is forgotten and its wrapper invalidated.
	static void Deregister(LuaWrappable *o);

	// Notes whether an object is deregistered while it lives (on the stack, around an allocation
	// that may run finalisers before its wrapper exists to be invalidated).
	class Watch {
	public:
		explicit Watch(LuaWrappable *o);
		~Watch();
		Watch(const Watch &) = delete;
		Watch &operator=(const Watch &) = delete;
		bool Gone() const { return m_gone; }

	private:
		friend class LuaObjectBase;
		LuaWrappable *m_object;
		bool m_gone = false;
		Watch *m_next;
	};
	static void RegisterPromotion(const char *baseType, const char *derivedType, bool (*test)(LuaWrappable *));

	using Serializer = bool (*)(lua_State *l, Json &out);
	using Deserializer = bool (*)(lua_State *l, const Json &in);
	static void RegisterSerializer(const char *type, Serializer serializer, Deserializer deserializer);
	// The script components kept in the user value of o's userdata (every string key but
	// "__properties"), by key in byte order; false (out untouched) when o has no userdata or no
	// user value. Pickling errors are Lua errors.
	static bool SaveComponents(LuaWrappable *o, Json &out);
	// Restores them into the user value; false when o has no userdata or no user value. Malformed
	// input throws SavedGameCorruptException.
	static bool LoadComponents(LuaWrappable *o, const Json &in);
	// The value on top of the stack as {"cpp_class", "inner"}; false when its class has no serializer.
	static bool SerializeToJson(lua_State *l, Json &out);
	// Pushes the value; false when the class is unknown. Malformed input (a JSON type error inside
	// the deserializer included) throws SavedGameCorruptException.
	static bool DeserializeFromJson(lua_State *l, const Json &in);

	// The object of the wrapper userdata at index, raising Lua errors for anything else: a value
	// that is no wrapper, "Object is no longer valid", and a class mismatch.
	static LuaWrappable *CheckFromLua(int index, const char *type);
	static LuaWrappable *CheckFromLua(lua_State *l, int index, const char *type);
	// The same, null instead of errors.
	static LuaWrappable *GetFromLua(int index, const char *type);
	static LuaWrappable *GetFromLua(lua_State *l, int index, const char *type);
	static bool Isa(const LuaObjectBase *wrapper, const char *type);
	static bool Isa(lua_State *l, const LuaObjectBase *wrapper, const char *type);
	// The property map of the engine object whose userdata is at index (the user value's
	// "__properties"); null for objects without one. Stack unchanged.
	static PropertyMap *GetPropertiesFromObject(lua_State *l, int index);
	// The wrapper in the userdata at index when it is one (no other checks); null otherwise.
	static LuaObjectBase *GetWrapper(lua_State *l, int index);

private:
	static void RegisterWith(lua_State *l, LuaObjectBase *wrapper, bool persistent);
	static int l_exists(lua_State *l);
	static int l_isa(lua_State *l);
	static int l_setprop(lua_State *l);
	static int l_unsetprop(lua_State *l);
	static int l_hasprop(lua_State *l);
	static int l_tostring(lua_State *l);
	static int l_gc(lua_State *l);

	const char *m_type;

	static std::map<std::string, std::map<std::string, bool (*)(LuaWrappable *)>> s_promotions;
	static Watch *s_watches;
};
