#pragma once
// The typed face of the object system for one engine class T (its Lua class name s_type, pushes,
// checks and calls of Lua-defined methods) and the wrapper kinds that decide ownership:
//   LuaCoreObject<T>       engine-owned objects that announce their deletion (DeleteEmitter):
//                          one persistent userdata, invalid once the object is deleted
//   LuaSharedObject<T>     reference-counted objects: the userdata holds one reference
//   LuaOwnObject<T>        objects owned by their userdata (made by scripts): deleted with it
//   LuaCopyObject<T>       values copied into a second userdata that lives as long as the wrapper
//   LuaComponentObject<T>  components owned by their body, invalidated through Deregister
// Keys everywhere are the object's LuaWrappable address (adjusted when that base is not first).

#include "core/DeleteEmitter.h"
#include "core/LuaWrappable.h"
#include "core/RefCounted.h"
#include "lua/LuaManager.h"
#include "lua/LuaObjectBase.h"
#include "lua/LuaPushPull.h"
#include "lua/LuaRef.h"
#include "lua/LuaUtils.h"

#include <sigc++/connection.h>

#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

template <typename T>
class LuaObject : public LuaObjectBase {
public:
	static const char *s_type;

	// Core objects (DeleteEmitter) as core wrappers, other reference-counted objects as shared
	// wrappers; null pushes nil. A second push of a live object gives the same userdata. The forms
	// without a thread push onto the main thread of Lua::manager's state.
	static void PushToLua(T *o) { PushToLua(Lua::manager->GetLuaState(), o); }
	static void PushToLua(lua_State *l, T *o);
	// A new object handed to Lua, which owns it from now on.
	static void PushToLuaGC(T *o) { PushToLuaGC(Lua::manager->GetLuaState(), o); }
	static void PushToLuaGC(lua_State *l, T *o);
	// A copy of a value; every push makes a new userdata. A class may specialise both forms
	// (SystemPath gives one userdata per value while it is held).
	static void PushToLua(const T &value);
	static void PushToLua(lua_State *l, const T &value);
	// A component owned by its body.
	static void PushComponentToLua(T *c) { PushComponentToLua(Lua::manager->GetLuaState(), c); }
	static void PushComponentToLua(lua_State *l, T *c);

	static T *CheckFromLua(int index) { return dynamic_cast<T *>(LuaObjectBase::CheckFromLua(index, s_type)); }
	static T *CheckFromLua(lua_State *l, int index) { return dynamic_cast<T *>(LuaObjectBase::CheckFromLua(l, index, s_type)); }
	static T *GetFromLua(int index) { return dynamic_cast<T *>(LuaObjectBase::GetFromLua(index, s_type)); }
	static T *GetFromLua(lua_State *l, int index) { return dynamic_cast<T *>(LuaObjectBase::GetFromLua(l, index, s_type)); }

	// The class's registration, written by the code that owns T.
	static void RegisterClass();

	// Calls method of o (found through the class, so script-defined methods count) with the
	// arguments pushed by the push conventions; an error ends the program. R is the result read
	// back: void for none, a std::tuple for several, else one value (a bool by its truth).
	template <typename R = void, typename... Args>
	static R CallMethod(T *o, const char *method, const Args &...args);

protected:
	LuaObject() :
		LuaObjectBase(s_type) {}
};

template <typename T>
class LuaCoreObject : public LuaObject<T> {
public:
	explicit LuaCoreObject(T *o) :
		m_object(o)
	{
		m_connection = o->onDelete.connect(sigc::mem_fun(*this, &LuaCoreObject::OnDelete));
	}
	~LuaCoreObject() override
	{
		if (m_connection.connected())
			m_connection.disconnect();
	}
	LuaWrappable *GetObject() const override { return m_object ? static_cast<LuaWrappable *>(m_object) : nullptr; }
	void Invalidate() override
	{
		if (m_connection.connected())
			m_connection.disconnect();
		m_object = nullptr;
	}

private:
	void OnDelete()
	{
		// Invalidate (through Deregister) disconnects this very slot, so read the key first.
		LuaWrappable *key = static_cast<LuaWrappable *>(m_object);
		m_object = nullptr;
		LuaObjectBase::Deregister(key);
	}

	T *m_object;
	sigc::connection m_connection;
};

template <typename T>
class LuaSharedObject : public LuaObject<T> {
public:
	explicit LuaSharedObject(T *o) :
		m_object(o) {}
	LuaWrappable *GetObject() const override { return m_object.Get() ? static_cast<LuaWrappable *>(m_object.Get()) : nullptr; }

private:
	RefCountedPtr<T> m_object;
};

template <typename T>
class LuaOwnObject : public LuaObject<T> {
public:
	explicit LuaOwnObject(T *o) :
		m_object(o) {}
	~LuaOwnObject() override { delete m_object; }
	LuaWrappable *GetObject() const override { return m_object ? static_cast<LuaWrappable *>(m_object) : nullptr; }

private:
	T *m_object;
};

template <typename T>
class LuaCopyObject : public LuaObject<T> {
public:
	// The wrapper's own userdata is already on the stack of l; the copy goes into a second one.
	explicit LuaCopyObject(const T &value) :
		LuaCopyObject(Lua::manager->GetLuaState(), value) {}
	LuaCopyObject(lua_State *l, const T &value)
	{
		m_object = new (lua_newuserdata(l, sizeof(T))) T(value);
		m_ref = LuaRef(l, -1);
		lua_pop(l, 1);
	}
	~LuaCopyObject() override
	{
		m_object->~T();
		m_object = nullptr;
		m_ref.Unref();
	}
	LuaWrappable *GetObject() const override { return m_object ? static_cast<LuaWrappable *>(m_object) : nullptr; }

private:
	T *m_object;
	LuaRef m_ref;
};

template <typename T>
class LuaComponentObject : public LuaObject<T> {
public:
	explicit LuaComponentObject(T *c) :
		m_object(c) {}
	LuaWrappable *GetObject() const override { return m_object ? static_cast<LuaWrappable *>(m_object) : nullptr; }
	void Invalidate() override { m_object = nullptr; }

private:
	T *m_object;
};

template <typename T>
void LuaObject<T>::PushToLua(lua_State *l, T *o)
{
	if (!o) {
		lua_pushnil(l);
		return;
	}
	if (LuaObjectBase::PushRegistered(l, static_cast<LuaWrappable *>(o)))
		return;
	// The userdata's allocation may run finalisers: one may delete the object (then there is
	// nothing to push) or push it first (then that userdata is the object's one).
	if constexpr (std::is_base_of_v<DeleteEmitter, T>) {
		bool gone = false;
		// The watch points into this frame: it is undone on every way out, an error raised by
		// the allocation (a memory error) included.
		struct Watch {
			sigc::connection connection;
			~Watch() { connection.disconnect(); }
		} watch { o->onDelete.connect([&gone] { gone = true; }) };
		void *block = LuaObjectBase::Allocate(l, sizeof(LuaCoreObject<T>));
		if (gone) {
			lua_pop(l, 1);
			lua_pushnil(l);
			return;
		}
		watch.connection.disconnect();
		if (LuaObjectBase::PushRegistered(l, static_cast<LuaWrappable *>(o))) {
			lua_remove(l, -2);
			return;
		}
		LuaObjectBase::RegisterPersistent(l, new (block) LuaCoreObject<T>(o));
	} else {
		static_assert(std::is_base_of_v<RefCounted, T>, "objects pushed by pointer announce their deletion or are reference-counted");
		// Held through the allocation. A new object, counted by nobody yet, is Lua's once pushed:
		// an error raised by the allocation releases it here rather than leaking it.
		const RefCountedPtr<T> keep(o);
		void *block = LuaObjectBase::Allocate(l, sizeof(LuaSharedObject<T>));
		if (LuaObjectBase::PushRegistered(l, static_cast<LuaWrappable *>(o))) {
			lua_remove(l, -2);
			return;
		}
		LuaObjectBase::Register(l, new (block) LuaSharedObject<T>(o));
	}
}

template <typename T>
void LuaObject<T>::PushToLuaGC(lua_State *l, T *o)
{
	// Lua owns the object once its wrapper holds it; an error raised by the allocation before
	// that releases it here.
	std::unique_ptr<T> owned(o);
	void *block = LuaObjectBase::Allocate(l, sizeof(LuaOwnObject<T>));
	auto *wrapper = new (block) LuaOwnObject<T>(owned.release());
	LuaObjectBase::Register(l, wrapper);
}

// Kept out of line: a file that does not see a class's specialisation still reaches it through
// the symbol, as before.
template <typename T>
[[gnu::noinline]] void LuaObject<T>::PushToLua(const T &value)
{
	PushToLua(Lua::manager->GetLuaState(), value);
}

template <typename T>
void LuaObject<T>::PushToLua(lua_State *l, const T &value)
{
	// Copied before anything is allocated: the value may belong to engine data that a finaliser
	// run by the allocation changes or frees.
	const T copy(value);
	auto *wrapper = new (LuaObjectBase::Allocate(l, sizeof(LuaCopyObject<T>))) LuaCopyObject<T>(l, copy);
	LuaObjectBase::Register(l, wrapper);
}

template <typename T>
void LuaObject<T>::PushComponentToLua(lua_State *l, T *c)
{
	if (!c) {
		lua_pushnil(l);
		return;
	}
	if (LuaObjectBase::PushRegistered(l, static_cast<LuaWrappable *>(c)))
		return;
	// As PushToLua: a component removed by a finaliser at the allocation pushes nil.
	const LuaObjectBase::Watch watch(static_cast<LuaWrappable *>(c));
	void *block = LuaObjectBase::Allocate(l, sizeof(LuaComponentObject<T>));
	if (watch.Gone()) {
		lua_pop(l, 1);
		lua_pushnil(l);
		return;
	}
	if (LuaObjectBase::PushRegistered(l, static_cast<LuaWrappable *>(c))) {
		lua_remove(l, -2);
		return;
	}
	LuaObjectBase::RegisterPersistent(l, new (block) LuaComponentObject<T>(c));
}

// Object pointers cross with the class's own conventions, on the thread given.
template <typename T, typename = std::enable_if_t<std::is_base_of_v<LuaWrappable, T>>>
void LuaPush(lua_State *l, T *o)
{
	LuaObject<T>::PushToLua(l, o);
}

template <typename T, typename = std::enable_if_t<std::is_base_of_v<LuaWrappable, T>>>
void LuaPull(lua_State *l, int index, T *&out)
{
	out = LuaObject<T>::CheckFromLua(l, index);
}

namespace LuaObjectDetail {

	template <typename R>
	struct ResultCount : std::integral_constant<int, 1> {
	};
	template <>
	struct ResultCount<void> : std::integral_constant<int, 0> {
	};
	template <typename... R>
	struct ResultCount<std::tuple<R...>> : std::integral_constant<int, int(sizeof...(R))> {
	};

	inline void ReadResult(lua_State *l, int index, bool &out) { out = lua_toboolean(l, index); }
	template <typename V>
	void ReadResult(lua_State *l, int index, V &out)
	{
		LuaPull(l, index, out);
	}

	template <typename V>
	void ReadResults(lua_State *l, int first, V &out)
	{
		ReadResult(l, first, out);
	}
	template <typename... R>
	void ReadResults(lua_State *l, int first, std::tuple<R...> &out)
	{
		std::apply([&](auto &...v) {
			int i = first;
			(ReadResult(l, i++, v), ...);
		},
			out);
	}

} // namespace LuaObjectDetail

template <typename T>
template <typename R, typename... Args>
R LuaObject<T>::CallMethod(T *o, const char *method, const Args &...args)
{
	lua_State *l = Lua::manager->GetLuaState();
	luaL_checkstack(l, 5 + int(sizeof...(Args)), "calling a script method");
	const int top = lua_gettop(l);
	PushToLua(o);
	lua_getfield(l, -1, method);
	lua_insert(l, -2);
	(LuaPush(l, args), ...);
	constexpr int nresults = LuaObjectDetail::ResultCount<R>::value;
	kx_lua_protected_call(l, 1 + int(sizeof...(Args)), nresults);
	if constexpr (std::is_void_v<R>) {
		lua_settop(l, top);
	} else {
		R result {};
		LuaObjectDetail::ReadResults(l, top + 1, result);
		lua_settop(l, top);
		return result;
	}
}
