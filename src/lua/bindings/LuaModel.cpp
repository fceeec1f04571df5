#include "lua/bindings/LuaModel.h"
#include "lua/LuaUtils.h"

#include "lua/LuaConstants.h"

#include <string>

template <>
const char *LuaObject<SceneGraph::Model>::s_type = "SceneGraph.Model";

namespace {

	SceneGraph::Model *Self(lua_State *) { return LuaObject<SceneGraph::Model>::CheckFromLua(1); }

	int l_model_set_pattern(lua_State *l)
	{
		SceneGraph::Model *model = Self(l);
		// A copy for the errors: raising one allocates, and a finaliser run there may change the
		// ship's type, deleting the model.
		const std::string name = model->GetName();
		if (!model->SupportsPatterns())
			return luaL_error(l, "model '%s' does not support patterns", name.c_str());
		const lua_Integer n = kx_lua_check_int32(l, 2);
		const unsigned count = model->GetNumPatterns();
		// No arithmetic on the script's number before it is known to be in range: the most
		// negative integer would overflow.
		if (n < 1 || n > lua_Integer(count))
			return luaL_error(l, "invalid pattern number '%s'; model '%s' has patterns 1-%d", std::to_string(n).c_str(),
				name.c_str(), int(count));
		model->SetPattern(unsigned(n - 1));
		return 0;
	}

	int l_model_set_debug_flags(lua_State *l)
	{
		SceneGraph::Model *model = Self(l);
		uint32_t flags = 0;
		if (lua_istable(l, 2)) {
			// Every value is read before anything changes, so a bad name leaves the flags alone.
			lua_pushnil(l);
			while (lua_next(l, 2)) {
				flags |= uint32_t(LuaConstants::GetConstantFromArg(l, "ModelDebugFlags", -1));
				lua_pop(l, 1);
			}
		}
		model->SetDebugFlags(flags);
		return 0;
	}

	int l_model_attr_name(lua_State *l)
	{
		// A copy: the push allocates, and a finaliser run there may change the ship's type,
		// deleting the model.
		const std::string name = Self(l)->GetName();
		lua_pushlstring(l, name.data(), name.size());
		return 1;
	}

	int l_model_attr_pattern(lua_State *l)
	{
		SceneGraph::Model *model = Self(l);
		if (model->SupportsPatterns())
			lua_pushinteger(l, lua_Integer(model->GetPattern()) + 1);
		else
			lua_pushnil(l);
		return 1;
	}

	int l_model_attr_num_patterns(lua_State *l)
	{
		SceneGraph::Model *model = Self(l);
		lua_pushinteger(l, model->SupportsPatterns() ? lua_Integer(model->GetNumPatterns()) : 0);
		return 1;
	}

} // namespace

template <>
void LuaObject<SceneGraph::Model>::RegisterClass()
{
	static const luaL_Reg methods[] = {
		{ "SetPattern", l_model_set_pattern },
		{ "SetDebugFlags", l_model_set_debug_flags },
		{ nullptr, nullptr },
	};
	static const luaL_Reg attrs[] = {
		{ "name", l_model_attr_name },
		{ "pattern", l_model_attr_pattern },
		{ "numPatterns", l_model_attr_num_patterns },
		{ nullptr, nullptr },
	};
	LuaObjectBase::CreateClass(s_type, nullptr, methods, attrs, nullptr);
}

void LuaModel::Register()
{
	// The skin class is registered with the Lua state itself, which the model viewer uses
	// without the game's modules.
	LuaObject<SceneGraph::Model>::RegisterClass();
}
