/*
 * Gives scripts the engine's two-component double vector as a Lua value, built from the same
 * LuaValueType templates as Vector3. Vector2Type supplies the parts that depend on the component
 * count, and Register adds the named methods and the JSON reader. The rotate, left and right
 * methods push new values and leave the receiver unchanged.
 */
#include "lua/LuaVector2.h"

#include "lua/LuaValueType.h"

#include <nlohmann/json.hpp>

const char *const LuaVector2::s_type = "Vector2";

namespace {

	struct Vector2Type : LuaValueType::VectorArithmetic<vector2d> {
		using Binding = LuaVector2;
		static constexpr char kFields[] = "xy";
		static constexpr double vector2d::*kMembers[] = { &vector2d::x, &vector2d::y };
		static constexpr const char *kFieldList = "'x' or 'y'";
		static constexpr const char *kIndexKeyError = "Expected a string as argument, but type is '%s'";
		static constexpr const char *kNewIndexKeyError = "Attempted to index Vector2 with a non-string type '%s'";
		static constexpr const char *kDivError = "vector div not involving a vector (huh?)";

		// x and y, or one number for both.
		static vector2d Read(lua_State *l, int i)
		{
			const double x = luaL_checknumber(l, i);
			const double y = lua_gettop(l) == i ? x : luaL_checknumber(l, i + 1);
			return vector2d(x, y);
		}

		// New takes both components.
		static vector2d ReadNew(lua_State *l)
		{
			// With a single number the second check raises a Lua error, where Read would use it
			// for both components.
			const double x = luaL_checknumber(l, 1);
			const double y = luaL_checknumber(l, 2);
			return vector2d(x, y);
		}

		static vector2d Quotient(const vector2d &v, double n) { return v / n; }
		static void ToJson(Json &out, const vector2d &v) { out = Json::array({ v.x, v.y }); }
	};

	using Type = LuaValueType::Type<Vector2Type>;
	using Methods = LuaValueType::VectorMethods<Vector2Type>;

	int m_rotate(lua_State *l, vector2d *v)
	{
		LuaValueType::NeedArgument(l);
		const double a = luaL_checknumber(l, 2);
		// The angle is in radians and turns x towards y: (1, 0) rotated by pi / 2 gives (0, 1), up
		// to rounding.
		const double c = std::cos(a), s = std::sin(a);
		LuaVector2::PushToLua(l, vector2d(v->x * c - v->y * s, v->y * c + v->x * s));
		return 1;
	}

	int m_angle(lua_State *l, vector2d *v)
	{
		// Measured from the y axis and not wrapped: atan2 lies between -pi and pi, so the result
		// lies between pi and 3 pi. (0, 1) gives 2 pi and (1, 0) gives 3 pi / 2.
		lua_pushnumber(l, 2.0 * M_PI - std::atan2(v->x, v->y));
		return 1;
	}

	int m_left(lua_State *l, vector2d *v)
	{
		// A quarter turn without trigonometry, so it is exact: (1, 0) becomes (0, 1).
		LuaVector2::PushToLua(l, vector2d(-v->y, v->x));
		return 1;
	}

	int m_right(lua_State *l, vector2d *v)
	{
		LuaVector2::PushToLua(l, vector2d(v->y, -v->x));
		return 1;
	}

	bool Deserialize(lua_State *l, const Json &in)
	{
		// Any other shape is refused with nothing pushed.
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
	Type::Register(l,
		{
			{ "normalized", Methods::Normalised },
			{ "normalised", Methods::Normalised },
			{ "length", Methods::Length },
			{ "lengthSqr", Methods::LengthSqrMethod },
			{ "rotate", m_rotate },
			{ "angle", m_angle },
			{ "left", m_left },
			{ "right", m_right },
		},
		Deserialize);
}
