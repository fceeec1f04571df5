#pragma once
// One metatable per Lua class or module object: its type name, its parent's name, a table of
// methods and a table of attributes (getters and setters), with member lookup and assignment that
// follow the parent names. Every metatable lives in the registry table "LuaMetaTypes", under its
// name (when it has one) and under an integer reference.
//
// Registration: construct, set the parent, the protected flag and where the members may run,
// CreateMetaType, BeginMembers, the adders, EndMembers, then LuaObjectBase::CreateClassFromMetaType
// for object classes.
//
// Coroutines: every member (constructor, function, method, attribute) refuses to run inside a
// coroutine ("<Type>.<name>: not callable from a coroutine", kx_lua_refuse_coroutine) unless the
// metatype is made with SetCallableIn(LuaCallableIn::AnyThread), for types whose members read,
// push and raise on the thread they are handed alone (the value types). Attributes read or
// written by indexing refuse in l_index and l_newindex, before the getter or setter runs.

#include "lua/LuaPushPull.h"
#include "lua/LuaUtils.h"

#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

class LuaWrappable;

class LuaMetaType {
public:
	explicit LuaMetaType(const char *typeName);

	void SetParent(const char *parent) { m_parent = parent ? parent : ""; }
	void SetProtected(bool enabled) { m_protected = enabled; }
	// Set before the members are added.
	void SetCallableIn(LuaCallableIn where) { m_where = where; }
	const std::string &GetTypeName() const { return m_typeName; }
	const std::string &GetParent() const { return m_parent; }
	lua_State *GetLuaState() const { return m_lua; }
	int GetRef() const { return m_ref; }
	bool IsValid() const { return m_lua && m_ref != LUA_NOREF; }

	// Creates the metatable; [ ] -> [metatable] with leaveOnStack, else the stack is unchanged.
	void CreateMetaType(lua_State *l, bool leaveOnStack = false);
	// [ ] -> [metatable]
	void GetMetatable() const;
	// [ ] -> [metatable] and true, or false with the stack unchanged.
	static bool GetMetatableFromName(lua_State *l, const char *name);
	// The block of the userdata at index when its metatable is exactly that of name (parents do not
	// count); null otherwise.
	static void *TestUserdata(lua_State *l, int index, const char *name);
	// TestUserdata, raising the argument error "<name> expected, got <type>" instead of null.
	static void *CheckUserdata(lua_State *l, int index, const char *name);
	// [ ] -> [new empty table whose metatable is this metatype]
	void CreateModuleTable() const;
	// Completion candidates for the value on top of the stack (stack unchanged).
	static void GetNames(lua_State *l, std::vector<std::string> &out, const std::string &prefix, bool methodsOnly = false);

	// [ ] -> [metatable] until EndMembers.
	LuaMetaType &BeginMembers();
	LuaMetaType &EndMembers();

	// The class table becomes callable: Class(...) calls f with the class table first.
	LuaMetaType &AddConstructor(lua_CFunction f);
	// A plain function of the class table (no object), such as "New".
	LuaMetaType &AddCFunction(const char *name, lua_CFunction f);
	// A method that calls fn(l, self) with the object at argument 1.
	template <typename T>
	LuaMetaType &AddFunction(const char *name, int (*fn)(lua_State *, T *));
	// A method that calls a member function, its arguments pulled from positions 2 onwards and its
	// result (if any) pushed.
	template <typename T, typename MemberFn>
	LuaMetaType &AddMethod(const char *name, MemberFn T::*fn);
	// An attribute read with getter and written with setter (null: read-only).
	template <typename T, typename Getter, typename Setter = std::nullptr_t>
	LuaMetaType &AddProperty(const char *name, Getter T::*getter, Setter setter = nullptr);
	// An attribute that reads and writes a data member.
	template <typename T, typename V>
	LuaMetaType &AddMemberProperty(const char *name, V T::*member);

	// The member-lookup and member-assignment handlers ("__index", "__newindex").
	static int l_index(lua_State *l);
	static int l_newindex(lua_State *l);

	// The object of a member closure at argument 1 as a T*, or null (after the checks' own errors).
	template <typename T>
	static T *GetSelf(lua_State *l, const char *fullName);

private:
	// Pushes fn with the full name, the thread mark and the extra upvalues already pushed, wrapped
	// when protected, and stores it in the recording metatable's table field[name]. A member
	// closure's upvalues: 1 its full name, 2 its thread mark, 3 on its own.
	void StoreClosure(const char *field, const char *name, lua_CFunction fn, int extraUpvalues);

	template <typename T, typename MemberFn>
	static int MethodDispatch(lua_State *l);
	template <typename T>
	static int FunctionDispatch(lua_State *l);
	template <typename T, typename Getter, typename Setter>
	static int PropertyDispatch(lua_State *l);
	template <typename T, typename V>
	static int MemberPropertyDispatch(lua_State *l);

	std::string m_typeName;
	std::string m_parent;
	lua_State *m_lua = nullptr;
	int m_ref = LUA_NOREF;
	int m_index = 0;
	bool m_protected = false;
	LuaCallableIn m_where = LuaCallableIn::MainThread;
};

#include "lua/LuaObjectBase.h"

namespace LuaMetaTypeDetail {

	template <typename F>
	struct MemberTraits;
	template <typename R, typename... A>
	struct MemberTraits<R(A...)> {
		using Result = R;
		using Args = std::tuple<std::decay_t<A>...>;
		static constexpr int Count = sizeof...(A);
	};
	template <typename R, typename... A>
	struct MemberTraits<R(A...) const> : MemberTraits<R(A...)> {
	};

	template <typename Tuple, size_t... I>
	void PullAll([[maybe_unused]] lua_State *l, [[maybe_unused]] Tuple &args, std::index_sequence<I...>)
	{
		(LuaPull(l, int(2 + I), std::get<I>(args)), ...);
	}

	// The member pointer kept in a userdata upvalue.
	template <typename P>
	P &UpvalueMember(lua_State *l, int upvalue)
	{
		return *static_cast<P *>(lua_touserdata(l, lua_upvalueindex(upvalue)));
	}

	template <typename P>
	void PushMember(lua_State *l, P member)
	{
		new (lua_newuserdata(l, sizeof(P))) P(member);
	}

	std::string TypeOfFullName(const char *fullName);

	// The first upvalue of a member closure's own.
	constexpr int kMemberUpvalue = 3;

	// Every member closure starts here: its full name, after the refusal when it runs in a
	// coroutine and is not marked for any thread.
	inline const char *EnterMember(lua_State *l)
	{
		const char *fullName = lua_tostring(l, lua_upvalueindex(1));
		if (kx_lua_closing())
			kx_lua_refuse_closing(l, fullName);
		if (!kx_lua_marked_any_thread(l, lua_upvalueindex(2)) && !kx_lua_is_main_thread(l))
			kx_lua_refuse_coroutine(l, fullName);
		return fullName;
	}

	template <typename S>
	struct SetterArg;
	template <typename C, typename A>
	struct SetterArg<void (C::*)(A)> {
		using Type = std::decay_t<A>;
	};

} // namespace LuaMetaTypeDetail

template <typename T>
T *LuaMetaType::GetSelf(lua_State *l, const char *fullName)
{
	const std::string type = LuaMetaTypeDetail::TypeOfFullName(fullName);
	if constexpr (std::is_base_of_v<LuaWrappable, T>)
		return dynamic_cast<T *>(LuaObjectBase::CheckFromLua(l, 1, type.c_str()));
	else
		return static_cast<T *>(CheckUserdata(l, 1, type.c_str()));
}

template <typename T, typename MemberFn>
int LuaMetaType::MethodDispatch(lua_State *l)
{
	using Traits = LuaMetaTypeDetail::MemberTraits<MemberFn>;
	const char *fullName = LuaMetaTypeDetail::EnterMember(l);
	T *self = GetSelf<T>(l, fullName);
	if (!self)
		return luaL_error(l, "Invalid userdata accessed for function %s", fullName);
	if (lua_gettop(l) - 1 < Traits::Count)
		return luaL_error(l, "Invalid number of arguments for function %s", fullName);
	MemberFn T::*fn = LuaMetaTypeDetail::UpvalueMember<MemberFn T::*>(l, LuaMetaTypeDetail::kMemberUpvalue);
	typename Traits::Args args;
	LuaMetaTypeDetail::PullAll(l, args, std::make_index_sequence<Traits::Count>());
	// Reading the arguments may have run script code (a table's metamethods, a finaliser at an
	// allocation) that removed the object: taken again.
	self = GetSelf<T>(l, fullName);
	return kx_lua_guard(l, fullName, [&] {
		if constexpr (std::is_void_v<typename Traits::Result>) {
			std::apply([&](auto &...a) { (self->*fn)(a...); }, args);
			return 0;
		} else {
			// A copy of the result: a reference into the object could change under the push's
			// allocation.
			const auto result = std::apply([&](auto &...a) { return (self->*fn)(a...); }, args);
			LuaPush(l, result);
			return 1;
		}
	});
}

template <typename T>
int LuaMetaType::FunctionDispatch(lua_State *l)
{
	const char *fullName = LuaMetaTypeDetail::EnterMember(l);
	luaL_checktype(l, lua_upvalueindex(LuaMetaTypeDetail::kMemberUpvalue), LUA_TLIGHTUSERDATA);
	T *self = GetSelf<T>(l, fullName);
	if (!self)
		return luaL_error(l, "Invalid userdata accessed for function %s", fullName);
	auto fn = reinterpret_cast<int (*)(lua_State *, T *)>(lua_touserdata(l, lua_upvalueindex(LuaMetaTypeDetail::kMemberUpvalue)));
	return fn(l, self);
}

template <typename T, typename Getter, typename Setter>
int LuaMetaType::PropertyDispatch(lua_State *l)
{
	const char *fullName = LuaMetaTypeDetail::EnterMember(l);
	T *self = GetSelf<T>(l, fullName);
	if (!self)
		return luaL_error(l, "Null or invalid userdata accessed for property %s", fullName);
	const int nargs = lua_gettop(l);
	if (nargs == 1) {
		Getter T::*getter = LuaMetaTypeDetail::UpvalueMember<Getter T::*>(l, LuaMetaTypeDetail::kMemberUpvalue);
		return kx_lua_guard(l, fullName, [&] {
			const auto value = (self->*getter)(); // a copy, as in MethodDispatch
			LuaPush(l, value);
			return 1;
		});
	}
	if (nargs == 2) {
		if constexpr (std::is_same_v<Setter, std::nullptr_t>) {
			return luaL_error(l, "Attempt to call undefined setter for property %s", fullName);
		} else {
			Setter setter = LuaMetaTypeDetail::UpvalueMember<Setter>(l, LuaMetaTypeDetail::kMemberUpvalue + 1);
			if (!setter)
				return luaL_error(l, "Attempt to call undefined setter for property %s", fullName);
			typename LuaMetaTypeDetail::SetterArg<Setter>::Type value;
			LuaPull(l, 2, value);
			self = GetSelf<T>(l, fullName); // as in MethodDispatch
			return kx_lua_guard(l, fullName, [&] {
				(self->*setter)(value);
				return 0;
			});
		}
	}
	return luaL_error(l, "Invalid number of arguments for property getter/setter %s", fullName);
}

template <typename T, typename V>
int LuaMetaType::MemberPropertyDispatch(lua_State *l)
{
	const char *fullName = LuaMetaTypeDetail::EnterMember(l);
	T *self = GetSelf<T>(l, fullName);
	if (!self)
		return luaL_error(l, "Null or invalid userdata accessed for property %s", fullName);
	V T::*member = LuaMetaTypeDetail::UpvalueMember<V T::*>(l, LuaMetaTypeDetail::kMemberUpvalue);
	const int nargs = lua_gettop(l);
	if (nargs == 1) {
		const V value = self->*member; // a copy, as in MethodDispatch
		LuaPush(l, value);
		return 1;
	}
	if (nargs == 2) {
		V value;
		LuaPull(l, 2, value);
		self = GetSelf<T>(l, fullName); // as in MethodDispatch
		self->*member = value;
		return 0;
	}
	return luaL_error(l, "Invalid number of arguments for property getter/setter %s", fullName);
}

template <typename T>
LuaMetaType &LuaMetaType::AddFunction(const char *name, int (*fn)(lua_State *, T *))
{
	lua_pushlightuserdata(m_lua, reinterpret_cast<void *>(fn));
	StoreClosure("methods", name, &FunctionDispatch<T>, 1);
	return *this;
}

template <typename T, typename MemberFn>
LuaMetaType &LuaMetaType::AddMethod(const char *name, MemberFn T::*fn)
{
	LuaMetaTypeDetail::PushMember(m_lua, fn);
	StoreClosure("methods", name, &MethodDispatch<T, MemberFn>, 1);
	return *this;
}

template <typename T, typename Getter, typename Setter>
LuaMetaType &LuaMetaType::AddProperty(const char *name, Getter T::*getter, Setter setter)
{
	LuaMetaTypeDetail::PushMember(m_lua, getter);
	LuaMetaTypeDetail::PushMember(m_lua, setter);
	StoreClosure("attrs", name, &PropertyDispatch<T, Getter, Setter>, 2);
	return *this;
}

template <typename T, typename V>
LuaMetaType &LuaMetaType::AddMemberProperty(const char *name, V T::*member)
{
	LuaMetaTypeDetail::PushMember(m_lua, member);
	StoreClosure("attrs", name, &MemberPropertyDispatch<T, V>, 1);
	return *this;
}
