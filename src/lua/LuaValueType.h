#pragma once
// Helpers shared by the value-type bindings (Vector3, Vector2, Color).

#include "lua/LuaManager.h"
#include "lua/LuaMetaType.h"
#include "lua/LuaValueBinding.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string_view>
#include <type_traits>

namespace LuaValueType {

	// The qualified name of the running member closure ("Vector3.cross").
	inline const char *MemberName(lua_State *l)
	{
		const char *name = lua_tostring(l, lua_upvalueindex(1));
		return name ? name : "?";
	}

	// Raises "Invalid number of arguments for function <name>" unless an argument follows the value.
	inline void NeedArgument(lua_State *l)
	{
		if (lua_gettop(l) < 2)
			luaL_error(l, "Invalid number of arguments for function %s", MemberName(l));
	}

	// A double truncated toward zero into 64 bits, held at the limits (NaN gives 0).
	inline int64_t TruncToInt64(double d)
	{
		if (std::isnan(d))
			return 0;
		if (d >= 9223372036854775807.0)
			return std::numeric_limits<int64_t>::max();
		if (d <= -9223372036854775808.0)
			return std::numeric_limits<int64_t>::min();
		return int64_t(d);
	}

	// Finishes a registration: "__metatable" = false and the global name bound to the methods table.
	inline void Publish(lua_State *l, LuaMetaType &metaType)
	{
		metaType.GetMetatable();
		lua_pushboolean(l, 0);
		lua_setfield(l, -2, "__metatable");
		lua_getfield(l, -1, "methods");
		lua_setglobal(l, metaType.GetTypeName().c_str());
		lua_pop(l, 1);
	}

	// Serializers live in the main state's registry, whichever state the type is registered in.
	inline void RegisterSerializer(const char *type, LuaObjectBase::Serializer s, LuaObjectBase::Deserializer d)
	{
		if (Lua::manager)
			LuaObjectBase::RegisterSerializer(type, s, d);
	}

	// The metamethods, constructors and registration the value types share. D describes one type:
	//   Binding, Value    the binding class (s_type and the Binding functions) and the held type
	//   kFields, kMembers the one-letter field names and the members they stand for, in order
	//   kFieldList        the names as the unknown-field error lists them
	//   kIndexKeyError, kNewIndexKeyError  the errors for a key that is no string (%s: its type)
	//   Read(l, i)        the value given by the arguments from i on (constructor, instance call)
	//   Add(a, b), Scale(v, n)
	//   ToJson(out, v)    the form the serializer writes
	// and only where the type has them: ReadNew(l) (New when it differs from Read(l, 1)),
	// Subtract(a, b), Negate(v), Product(a, b) (else kMultiplyError), Quotient(v, n) with
	// kDivError, and FieldFromNumber(n) (a field assignment other than the plain number).
	template <typename D>
	struct Type {
		using Value = typename D::Value;
		using Binding = typename D::Binding;
		using Field = std::remove_reference_t<decltype(std::declval<Value &>().*D::kMembers[0])>;

		// The field of the value at 1 that the key at 2 names, or null; keyError (with the key's
		// type) for a key that is not a string. A field name is exactly one character.
		static Field *KeyedField(lua_State *l, const char *keyError)
		{
			Value *v = Binding::CheckFromLua(l, 1);
			if (lua_type(l, 2) != LUA_TSTRING)
				luaL_error(l, keyError, luaL_typename(l, 2));
			size_t len = 0;
			const char *key = lua_tolstring(l, 2, &len);
			if (len != 1)
				return nullptr;
			const size_t at = std::string_view(D::kFields).find(key[0]);
			return at == std::string_view::npos ? nullptr : &(v->*D::kMembers[at]);
		}

		static int New(lua_State *l)
		{
			if constexpr (requires { D::ReadNew(l); })
				Binding::PushToLua(l, D::ReadNew(l));
			else
				Binding::PushToLua(l, D::Read(l, 1));
			return 1;
		}

		// Type(...): the class table is argument 1.
		static int Construct(lua_State *l)
		{
			Binding::PushToLua(l, D::Read(l, 2));
			return 1;
		}

		// value(...) sets the value in place and returns it.
		static int Call(lua_State *l)
		{
			Value *v = Binding::CheckFromLua(l, 1);
			*v = D::Read(l, 2);
			lua_settop(l, 1);
			return 1;
		}

		template <Value (*Op)(const Value &, const Value &)>
		static int Binary(lua_State *l)
		{
			const Value a = *Binding::CheckFromLua(l, 1);
			const Value b = *Binding::CheckFromLua(l, 2);
			Binding::PushToLua(l, Op(a, b));
			return 1;
		}

		static int Multiply(lua_State *l)
		{
			if (lua_isnumber(l, 1)) {
				const double n = lua_tonumber(l, 1);
				Binding::PushToLua(l, D::Scale(*Binding::CheckFromLua(l, 2), n));
			} else if (lua_isnumber(l, 2)) {
				const double n = lua_tonumber(l, 2);
				Binding::PushToLua(l, D::Scale(*Binding::CheckFromLua(l, 1), n));
			} else if constexpr (requires(const Value &a) { D::Product(a, a); }) {
				return Binary<D::Product>(l);
			} else {
				return luaL_error(l, D::kMultiplyError, luaL_typename(l, 1), luaL_typename(l, 2));
			}
			return 1;
		}

		static int Divide(lua_State *l)
		{
			if (!lua_isnumber(l, 2)) {
				if (lua_isnumber(l, 1))
					return luaL_error(l, "cannot divide a scalar by a vector");
				return luaL_error(l, D::kDivError);
			}
			const Value v = *Binding::CheckFromLua(l, 1);
			Binding::PushToLua(l, D::Quotient(v, lua_tonumber(l, 2)));
			return 1;
		}

		static int Negate(lua_State *l)
		{
			Binding::PushToLua(l, D::Negate(*Binding::CheckFromLua(l, 1)));
			return 1;
		}

		// "<type name>(a, b, ...)", each field as the number Lua would print.
		static int ToString(lua_State *l)
		{
			const Value v = *Binding::CheckFromLua(l, 1);
			lua_pushstring(l, Binding::s_type);
			int parts = 1;
			for (const auto member : D::kMembers) {
				lua_pushstring(l, parts == 1 ? "(" : ", ");
				if constexpr (std::is_floating_point_v<Field>)
					lua_pushfstring(l, "%f", double(v.*member));
				else
					lua_pushfstring(l, "%d", int(v.*member));
				parts += 2;
			}
			lua_pushstring(l, ")");
			lua_concat(l, parts + 1);
			return 1;
		}

		// A field, else the method of that name (nil when there is none).
		static int Index(lua_State *l)
		{
			if (const Field *field = KeyedField(l, D::kIndexKeyError)) {
				if constexpr (std::is_floating_point_v<Field>)
					lua_pushnumber(l, *field);
				else
					lua_pushinteger(l, *field);
				return 1;
			}
			lua_getmetatable(l, 1);
			lua_getfield(l, -1, "methods");
			lua_pushvalue(l, 2);
			lua_rawget(l, -2);
			return 1;
		}

		// Only the fields can be assigned.
		static int NewIndex(lua_State *l)
		{
			Field *field = KeyedField(l, D::kNewIndexKeyError);
			if (!field)
				return luaL_error(l, "Index '%s' is not available: use %s", lua_tostring(l, 2), D::kFieldList);
			const double n = luaL_checknumber(l, 3);
			if constexpr (requires { D::FieldFromNumber(n); })
				*field = D::FieldFromNumber(n);
			else
				*field = n;
			return 0;
		}

		struct Method {
			const char *name;
			int (*fn)(lua_State *, Value *);
		};

		// The metatype with the constructors, the methods and the metamethods the type has, the
		// global of the type's name and the JSON serializer.
		static void Register(lua_State *l, std::initializer_list<Method> methods, LuaObjectBase::Deserializer fromJson)
		{
			LuaMetaType metaType(Binding::s_type);
			// A value type's members use the thread they are handed alone: they work in coroutines.
			metaType.SetCallableIn(LuaCallableIn::AnyThread);
			metaType.CreateMetaType(l);
			metaType.BeginMembers().AddConstructor(Construct).AddCFunction("New", New);
			for (const Method &m : methods)
				metaType.AddFunction<Value>(m.name, m.fn);
			metaType.EndMembers();

			metaType.GetMetatable();
			const luaL_Reg meta[] = {
				{ "__tostring", ToString },
				{ "__add", Binary<D::Add> },
				{ "__mul", Multiply },
				{ "__index", Index },
				{ "__newindex", NewIndex },
				{ "__call", Call },
				{ nullptr, nullptr },
			};
			luaL_setfuncs(l, meta, 0);
			if constexpr (requires(const Value &a) { D::Subtract(a, a); })
				SetMetamethod(l, "__sub", Binary<D::Subtract>);
			if constexpr (requires(const Value &a) { D::Quotient(a, 1.0); })
				SetMetamethod(l, "__div", Divide);
			if constexpr (requires(const Value &a) { D::Negate(a); })
				SetMetamethod(l, "__unm", Negate);
			lua_pop(l, 1);

			Publish(l, metaType);
			RegisterSerializer(Binding::s_type, Serialize, fromJson);
		}

	private:
		// The value on top of the stack as JSON, when it is one of this type.
		static bool Serialize(lua_State *l, Json &out)
		{
			const Value *v = Binding::GetFromLua(l, -1);
			if (!v)
				return false;
			D::ToJson(out, *v);
			return true;
		}

		static void SetMetamethod(lua_State *l, const char *name, lua_CFunction f)
		{
			lua_pushcfunction(l, f);
			lua_setfield(l, -2, name);
		}
	};

	// The arithmetic of the vector types, whose operators already work per component.
	template <typename V>
	struct VectorArithmetic {
		using Value = V;
		static V Add(const V &a, const V &b) { return a + b; }
		static V Subtract(const V &a, const V &b) { return a - b; }
		static V Negate(const V &v) { return -v; }
		static V Product(const V &a, const V &b) { return a * b; }
		static V Scale(const V &v, double n) { return v * n; }
	};

	// The vector methods of both dimensions.
	template <typename D>
	struct VectorMethods {
		using V = typename D::Value;

		static double LengthSqr(const V &v)
		{
			double s = v.*D::kMembers[0] * v.*D::kMembers[0];
			for (size_t i = 1; i < std::size(D::kMembers); ++i)
				s += v.*D::kMembers[i] * v.*D::kMembers[i];
			return s;
		}

		// The unit vector, or (1, 0, ...) for one too short to have a direction.
		static int Normalised(lua_State *l, V *v)
		{
			const double s = LengthSqr(*v);
			V unit;
			if (s < 1e-18)
				unit.*D::kMembers[0] = 1.0;
			else
				unit = *v / std::sqrt(s);
			D::Binding::PushToLua(l, unit);
			return 1;
		}

		static int Length(lua_State *l, V *v)
		{
			lua_pushnumber(l, std::sqrt(LengthSqr(*v)));
			return 1;
		}

		static int LengthSqrMethod(lua_State *l, V *v)
		{
			lua_pushnumber(l, LengthSqr(*v));
			return 1;
		}
	};

} // namespace LuaValueType
