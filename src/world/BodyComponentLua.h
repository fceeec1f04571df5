#pragma once
// The Lua face of a body component type: scripts reach a body's component (a gun manager) as a
// LuaComponentObject<T> under T's Lua class name, made on first use and invalidated when the
// component leaves with its body. A component type's init function gives its pool one:
//   pool->luaInterface = std::make_unique<BodyComponentDB::LuaInterface<T>>(pool);
// T derives from LuaWrappable and the code that owns T defines LuaObject<T>::s_type.

#include "lua/LuaObject.h"
#include "world/BodyComponent.h"

template <typename T>
class BodyComponentDB::LuaInterface final : public BodyComponentDB::LuaInterfaceBase {
public:
	explicit LuaInterface(Pool<T> *pool) :
		m_pool(pool) {}
	// Pushes the body's component; std::out_of_range when the body has none. A finaliser run by
	// the push's allocation may replace the component (a ship's new type brings a new gun
	// manager): the push then goes to the one the body has afterwards.
	void PushComponent(const Body *body) override
	{
		for (int attempt = 0; attempt < 3; ++attempt) {
			LuaObject<T>::PushComponentToLua(&m_pool->At(body));
			if (!lua_isnil(Lua::manager->GetLuaState(), -1))
				return;
			lua_pop(Lua::manager->GetLuaState(), 1);
		}
		LuaObject<T>::PushComponentToLua(nullptr);
	}
	void DeregisterComponent(const Body *body) override
	{
		if (T *c = m_pool->GetEntry(body))
			LuaObjectBase::Deregister(static_cast<LuaWrappable *>(c));
	}

private:
	Pool<T> *m_pool;
};
