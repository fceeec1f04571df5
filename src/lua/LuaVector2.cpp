#include "lua/LuaVector2.h"

#include "lua/LuaValueType.h"

#include <nlohmann/json.hpp>

const char *const LuaVector2::s_type = "Vector2";

namespace {

	vector2d Normalised(const vector2d &v)
	{
		const double s = v.x * v.x + v.y * v.y;
		if (s < 1e-18)
			return vector2d(1.0, 0.0);
		const double len = std::sqrt(s);
		return vector2d(v.x / len, v.y / len);
	}

	// x from argument 2 and y from argument 3, or y = x when the stack ends at 2.
	vector2d ReadCallComponents(lua_State *l)
	{
		const double x = luaL_checknumber(l, 2);
		const double y = lua_gettop(l) == 2 ? x : luaL_checknumber(l, 3);
		return vector2d(x, y);
	}

	int l_new(lua_State *l)
	{
		const double x = luaL_checknumber(l, 1);
		const double y = luaL_checknumber(l, 2);
		LuaVector2::PushToLua(l, vector2d(x, y));
		return 1;
	}

	int l_construct(lua_State *l)
	{
		const vector2d v = ReadCallComponents(l);
		LuaVector2::PushToLua(l, v);
		return 1;
	}

	int l_call(lua_State *l)
	{
		vector2d *v = LuaVector2::CheckFromLua(l, 1);
		*v = ReadCallComponents(l);
		lua_settop(l, 1);
		return 1;
	}

	int l_add(lua_State *l)
	{
		const vector2d a = *LuaVector2::CheckFromLua(l, 1);
		const vector2d b = *LuaVector2::CheckFromLua(l, 2);
		LuaVector2::PushToLua(l, a + b);
		return 1;
	}

	int l_sub(lua_State *l)
	{
		const vector2d a = *LuaVector2::CheckFromLua(l, 1);
		const vector2d b = *LuaVector2::CheckFromLua(l, 2);
		LuaVector2::PushToLua(l, a - b);
		return 1;
	}

	int l_mul(lua_State *l)
	{
		if (lua_isnumber(l, 1)) {
			const double n = lua_tonumber(l, 1);
			LuaVector2::PushToLua(l, *LuaVector2::CheckFromLua(l, 2) * n);
		} else if (lua_isnumber(l, 2)) {
			const double n = lua_tonumber(l, 2);
			LuaVector2::PushToLua(l, *LuaVector2::CheckFromLua(l, 1) * n);
		} else {
			const vector2d a = *LuaVector2::CheckFromLua(l, 1);
			const vector2d b = *LuaVector2::CheckFromLua(l, 2);
			LuaVector2::PushToLua(l, vector2d(a.x * b.x, a.y * b.y));
		}
		return 1;
	}

	int l_div(lua_State *l)
	{
		if (!lua_isnumber(l, 2)) {
			if (lua_isnumber(l, 1))
				return luaL_error(l, "cannot divide a scalar by a vector");
			return luaL_error(l, "vector div not involving a vector (huh?)");
		}
		const vector2d v = *LuaVector2::CheckFromLua(l, 1);
		const double n = lua_tonumber(l, 2);
		LuaVector2::PushToLua(l, vector2d(v.x / n, v.y / n));
		return 1;
	}

	int l_unm(lua_State *l)
	{
		const vector2d v = *LuaVector2::CheckFromLua(l, 1);
		LuaVector2::PushToLua(l, vector2d(-v.x, -v.y));
		return 1;
	}

	int l_tostring(lua_State *l)
	{
		const vector2d v = *LuaVector2::CheckFromLua(l, 1);
		lua_pushfstring(l, "Vector2(%f, %f)", v.x, v.y);
		return 1;
	}

	int l_index(lua_State *l)
	{
		const vector2d *v = LuaVector2::CheckFromLua(l, 1);
		if (lua_type(l, 2) != LUA_TSTRING)
			return luaL_error(l, "Expected a string as argument, but type is '%s'", luaL_typename(l, 2));
		size_t len = 0;
		const char *key = lua_tolstring(l, 2, &len);
		if (len == 1 && (key[0] == 'x' || key[0] == 'y')) {
			lua_pushnumber(l, key[0] == 'x' ? v->x : v->y);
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
		vector2d *v = LuaVector2::CheckFromLua(l, 1);
		if (lua_type(l, 2) != LUA_TSTRING)
			return luaL_error(l, "Attempted to index Vector2 with a non-string type '%s'", luaL_typename(l, 2));
		const std::string key = lua_tostring(l, 2);
		double *component = key == "x" ? &v->x : key == "y" ? &v->y : nullptr;
		if (!component)
			return luaL_error(l, "Index '%s' is not available: use 'x' or 'y'", key.c_str());
		*component = luaL_checknumber(l, 3);
		return 0;
	}

	int m_normalised(lua_State *l, vector2d *v)
	{
		LuaVector2::PushToLua(l, Normalised(*v));
		return 1;
	}

	int m_length(lua_State *l, vector2d *v)
	{
		lua_pushnumber(l, std::sqrt(v->x * v->x + v->y * v->y));
		return 1;
	}

	int m_length_sqr(lua_State *l, vector2d *v)
	{
		lua_pushnumber(l, v->x * v->x + v->y * v->y);
		return 1;
	}

	int m_rotate(lua_State *l, vector2d *v)
	{
		LuaValueType::NeedArgument(l);
		const double a = luaL_checknumber(l, 2);
		const double c = std::cos(a), s = std::sin(a);
		LuaVector2::PushToLua(l, vector2d(v->x * c - v->y * s, v->y * c + v->x * s));
		return 1;
	}

	int m_angle(lua_State *l, vector2d *v)
	{
		lua_pushnumber(l, 2.0 * M_PI - std::atan2(v->x, v->y));
		return 1;
	}

	int m_left(lua_State *l, vector2d *v)
	{
		LuaVector2::PushToLua(l, vector2d(-v->y, v->x));
		return 1;
	}

	int m_right(lua_State *l, vector2d *v)
	{
		LuaVector2::PushToLua(l, vector2d(v->y, -v->x));
		return 1;
	}

	bool Serialize(lua_State *l, Json &out)
	{
		const vector2d *v = LuaVector2::GetFromLua(l, -1);
		if (!v)
			return false;
		out = Json::array({ v->x, v->y });
		return true;
	}

	bool Deserialize(lua_State *l, const Json &in)
	{
		if (!in.is_array() || in.size() != 2)
			return false;
		// A non-number raises the JSON library's type error before anything is pushed.
		const double x = in[0].get<double>();
		const double y = in[1].get<double>();
		LuaVector2::PushToLua(l, vector2d(x, y));
		return true;
	}

} // namespace

void LuaVector2::Register(lua_State *l)
{
	LuaMetaType metaType(s_type);
	metaType.CreateMetaType(l);
	metaType.BeginMembers()
		.AddConstructor(l_construct)
		.AddCFunction("New", l_new)
		.AddFunction<vector2d>("normalized", m_normalised)
		.AddFunction<vector2d>("normalised", m_normalised)
		.AddFunction<vector2d>("length", m_length)
		.AddFunction<vector2d>("lengthSqr", m_length_sqr)
		.AddFunction<vector2d>("rotate", m_rotate)
		.AddFunction<vector2d>("angle", m_angle)
		.AddFunction<vector2d>("left", m_left)
		.AddFunction<vector2d>("right", m_right)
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

vector2d *LuaVector2::PushNewToLua(lua_State *l)
{
	return LuaValueType::PushNew<vector2d>(l, s_type);
}

vector2d *LuaVector2::CheckFromLua(lua_State *l, int index)
{
	return static_cast<vector2d *>(LuaMetaType::CheckUserdata(l, index, s_type));
}

vector2d *LuaVector2::GetFromLua(lua_State *l, int index)
{
	return static_cast<vector2d *>(LuaMetaType::TestUserdata(l, index, s_type));
}
