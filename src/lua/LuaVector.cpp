#include "lua/LuaVector.h"

#include "core/JsonForms.h"
#include "lua/LuaValueType.h"
#include "lua/LuaVector2.h"

#include <nlohmann/json.hpp>

const char *const LuaVector::s_type = "Vector3";

namespace {

	vector3d Normalised(const vector3d &v)
	{
		const double s = v.x * v.x + v.y * v.y + v.z * v.z;
		if (s < 1e-18)
			return vector3d(1.0, 0.0, 0.0);
		const double len = std::sqrt(s);
		return vector3d(v.x / len, v.y / len, v.z / len);
	}

	// The components of a constructor or instance call starting at argument i.
	vector3d ReadComponents(lua_State *l, int i)
	{
		if (const vector2d *v2 = LuaVector2::GetFromLua(l, i))
			return vector3d(v2->x, v2->y, luaL_optnumber(l, i + 1, 0.0));
		const double x = luaL_checknumber(l, i);
		if (lua_gettop(l) == i)
			return vector3d(x, x, x);
		const double y = luaL_checknumber(l, i + 1);
		const double z = luaL_checknumber(l, i + 2);
		return vector3d(x, y, z);
	}

	int l_new(lua_State *l)
	{
		const vector3d v = ReadComponents(l, 1);
		LuaVector::PushToLua(l, v);
		return 1;
	}

	int l_construct(lua_State *l)
	{
		const vector3d v = ReadComponents(l, 2);
		LuaVector::PushToLua(l, v);
		return 1;
	}

	int l_call(lua_State *l)
	{
		vector3d *v = LuaVector::CheckFromLua(l, 1);
		*v = ReadComponents(l, 2);
		lua_settop(l, 1);
		return 1;
	}

	int l_add(lua_State *l)
	{
		const vector3d a = *LuaVector::CheckFromLua(l, 1);
		const vector3d b = *LuaVector::CheckFromLua(l, 2);
		LuaVector::PushToLua(l, a + b);
		return 1;
	}

	int l_sub(lua_State *l)
	{
		const vector3d a = *LuaVector::CheckFromLua(l, 1);
		const vector3d b = *LuaVector::CheckFromLua(l, 2);
		LuaVector::PushToLua(l, a - b);
		return 1;
	}

	int l_mul(lua_State *l)
	{
		if (lua_isnumber(l, 1)) {
			const double n = lua_tonumber(l, 1);
			LuaVector::PushToLua(l, *LuaVector::CheckFromLua(l, 2) * n);
		} else if (lua_isnumber(l, 2)) {
			const double n = lua_tonumber(l, 2);
			LuaVector::PushToLua(l, *LuaVector::CheckFromLua(l, 1) * n);
		} else {
			const vector3d a = *LuaVector::CheckFromLua(l, 1);
			const vector3d b = *LuaVector::CheckFromLua(l, 2);
			LuaVector::PushToLua(l, vector3d(a.x * b.x, a.y * b.y, a.z * b.z));
		}
		return 1;
	}

	int l_div(lua_State *l)
	{
		if (!lua_isnumber(l, 2)) {
			if (lua_isnumber(l, 1))
				return luaL_error(l, "cannot divide a scalar by a vector");
			return luaL_error(l, "Vector3 div not involving a vector (huh?)");
		}
		const vector3d v = *LuaVector::CheckFromLua(l, 1);
		const double inv = 1.0 / lua_tonumber(l, 2);
		LuaVector::PushToLua(l, vector3d(v.x * inv, v.y * inv, v.z * inv));
		return 1;
	}

	int l_unm(lua_State *l)
	{
		const vector3d v = *LuaVector::CheckFromLua(l, 1);
		LuaVector::PushToLua(l, vector3d(-v.x, -v.y, -v.z));
		return 1;
	}

	int l_tostring(lua_State *l)
	{
		const vector3d v = *LuaVector::CheckFromLua(l, 1);
		lua_pushfstring(l, "Vector3(%f, %f, %f)", v.x, v.y, v.z);
		return 1;
	}

	int l_index(lua_State *l)
	{
		const vector3d *v = LuaVector::CheckFromLua(l, 1);
		if (lua_type(l, 2) != LUA_TSTRING)
			return luaL_error(l, "Expected Vector, but type is '%s'", luaL_typename(l, 2));
		size_t len = 0;
		const char *key = lua_tolstring(l, 2, &len);
		if (len == 1 && (key[0] == 'x' || key[0] == 'y' || key[0] == 'z')) {
			lua_pushnumber(l, key[0] == 'x' ? v->x : key[0] == 'y' ? v->y : v->z);
			return 1;
		}
		lua_getmetatable(l, 1);
		lua_getfield(l, -1, "methods");
		lua_pushvalue(l, 2);
		lua_rawget(l, -2);
		return 1;
	}

	int l_newindex(lua_State *l)
	{
		vector3d *v = LuaVector::CheckFromLua(l, 1);
		if (lua_type(l, 2) != LUA_TSTRING)
			return luaL_error(l, "Expected Vector3, but type is '%s'", luaL_typename(l, 2));
		const std::string key = lua_tostring(l, 2);
		double *component = key == "x" ? &v->x : key == "y" ? &v->y : key == "z" ? &v->z : nullptr;
		if (!component)
			return luaL_error(l, "Index '%s' is not available: use 'x', 'y' or 'z'", key.c_str());
		*component = luaL_checknumber(l, 3);
		return 0;
	}

	int m_normalised(lua_State *l, vector3d *v)
	{
		LuaVector::PushToLua(l, Normalised(*v));
		return 1;
	}

	int m_length_sqr(lua_State *l, vector3d *v)
	{
		lua_pushnumber(l, v->x * v->x + v->y * v->y + v->z * v->z);
		return 1;
	}

	int m_length(lua_State *l, vector3d *v)
	{
		lua_pushnumber(l, std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z));
		return 1;
	}

	int m_cross(lua_State *l, vector3d *v)
	{
		LuaValueType::NeedArgument(l);
		const vector3d a = *v, w = *LuaVector::CheckFromLua(l, 2);
		LuaVector::PushToLua(l, vector3d(a.y * w.z - a.z * w.y, a.z * w.x - a.x * w.z, a.x * w.y - a.y * w.x));
		return 1;
	}

	int m_dot(lua_State *l, vector3d *v)
	{
		LuaValueType::NeedArgument(l);
		const vector3d w = *LuaVector::CheckFromLua(l, 2);
		lua_pushnumber(l, v->x * w.x + v->y * w.y + v->z * w.z);
		return 1;
	}

	bool Serialize(lua_State *l, Json &out)
	{
		const vector3d *v = LuaVector::GetFromLua(l, -1);
		if (!v)
			return false;
		JsonUtils::VectorToJson(out, *v);
		return true;
	}

	bool Deserialize(lua_State *l, const Json &in)
	{
		vector3d *v = LuaVector::PushNewToLua(l);
		JsonUtils::JsonToVector(*v, in);
		return true;
	}

} // namespace

void LuaVector::Register(lua_State *l)
{
	LuaMetaType metaType(s_type);
	metaType.CreateMetaType(l);
	metaType.BeginMembers()
		.AddConstructor(l_construct)
		.AddCFunction("New", l_new)
		.AddFunction<vector3d>("normalized", m_normalised)
		.AddFunction<vector3d>("normalised", m_normalised)
		.AddFunction<vector3d>("lengthSqr", m_length_sqr)
		.AddFunction<vector3d>("length", m_length)
		.AddFunction<vector3d>("cross", m_cross)
		.AddFunction<vector3d>("dot", m_dot)
		.EndMembers();
	static const luaL_Reg meta[] = {
		{ "__tostring", l_tostring },
		{ "__add", l_add },
		{ "__sub", l_sub },
		{ "__mul", l_mul },
		{ "__div", l_div },
		{ "__unm", l_unm },
		{ "__index", l_index },
		{ "__newindex", l_newindex },
		{ "__call", l_call },
		{ nullptr, nullptr },
	};
	LuaValueType::Publish(l, metaType, meta);
	LuaValueType::RegisterSerializer(s_type, Serialize, Deserialize);
}

vector3d *LuaVector::PushNewToLua(lua_State *l)
{
	return LuaValueType::PushNew<vector3d>(l, s_type);
}

vector3d *LuaVector::CheckFromLua(lua_State *l, int index)
{
	return static_cast<vector3d *>(LuaMetaType::CheckUserdata(l, index, s_type));
}

vector3d *LuaVector::GetFromLua(lua_State *l, int index)
{
	return static_cast<vector3d *>(LuaMetaType::TestUserdata(l, index, s_type));
}
