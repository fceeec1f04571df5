/*
 * Gives scripts the engine's three-component double vector as a Lua value. Vector3Type supplies
 * what depends on having three components, such as argument reading, field pointers, error texts
 * and JSON output, and the shared LuaValueType templates build the metatype from it when Register
 * runs. The cross and dot functions are added there by name, and Deserialize is handed over for
 * reading the JSON back.
 */
#include "lua/LuaVector.h"

#include "core/JsonForms.h"
#include "lua/LuaValueType.h"
#include "lua/LuaVector2.h"

#include <nlohmann/json.hpp>

const char *const LuaVector::s_type = "Vector3";

namespace {

	struct Vector3Type : LuaValueType::VectorArithmetic<vector3d> {
		using Binding = LuaVector;
		static constexpr char kFields[] = "xyz";
		static constexpr double vector3d::*kMembers[] = { &vector3d::x, &vector3d::y, &vector3d::z };
		static constexpr const char *kFieldList = "'x', 'y' or 'z'";
		static constexpr const char *kIndexKeyError = "Expected Vector, but type is '%s'";
		static constexpr const char *kNewIndexKeyError = "Expected Vector3, but type is '%s'";
		static constexpr const char *kDivError = "Vector3 div not involving a vector (huh?)";

		// A Vector2 and an optional z, one number for all three, or x, y and z.
		static vector3d Read(lua_State *l, int i)
		{
			if (const vector2d *v2 = LuaVector2::GetFromLua(l, i))
				return vector3d(v2->x, v2->y, luaL_optnumber(l, i + 1, 0.0));
			const double x = luaL_checknumber(l, i);
			// Testing the stack top means that only a lone number fills all three: (5) gives (5,
			// 5, 5), but (5, nil) fails the check on y.
			if (lua_gettop(l) == i)
				return vector3d(x, x, x);
			const double y = luaL_checknumber(l, i + 1);
			const double z = luaL_checknumber(l, i + 2);
			return vector3d(x, y, z);
		}

		static vector3d Quotient(const vector3d &v, double n) { return v * (1.0 / n); }
		static void ToJson(Json &out, const vector3d &v) { JsonUtils::VectorToJson(out, v); }
	};

	using Type = LuaValueType::Type<Vector3Type>;
	using Methods = LuaValueType::VectorMethods<Vector3Type>;

	int m_cross(lua_State *l, vector3d *v)
	{
		LuaValueType::NeedArgument(l);
		// Both operands are copied before the result is pushed. (1, 0, 0) cross (0, 1, 0) gives
		// (0, 0, 1).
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

	bool Deserialize(lua_State *l, const Json &in)
	{
		// The value is on the Lua stack before its components are read, so the JSON fills the
		// userdata in place.
		vector3d *v = LuaVector::PushNewToLua(l);
		JsonUtils::JsonToVector(*v, in);
		return true;
	}

} // namespace

void LuaVector::Register(lua_State *l)
{
	Type::Register(l,
		{
			{ "normalized", Methods::Normalised },
			{ "normalised", Methods::Normalised },
			{ "lengthSqr", Methods::LengthSqrMethod },
			{ "length", Methods::Length },
			{ "cross", m_cross },
			{ "dot", m_dot },
		},
		Deserialize);
}
