#pragma once
// Name tables of the ImGui option sets and enumerations that scripts pass by name.
//
// Scripts see one fixed vocabulary: every name carries the value listed in its table, whatever the
// ImGui library underneath numbers it. Each entry also holds the value the linked ImGui takes for
// it, so a script value is translated with ToImGui just before the ImGui call (0 for a flag, and -1
// for an enumeration value, that the linked ImGui does not have).
//
// Register puts the name-to-value table into the registry of one Lua state, under the type name;
// lookups on a state where the table is missing yield 0 without an error.

#include <lua.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace KxGui::Lua {

	struct FlagName {
		const char *name;
		int32_t value; // what scripts see
		int32_t imgui; // the linked ImGui's value; 0 (flags) or -1 (enumerations) when it has none
	};

	class LuaFlags {
	public:
		enum class Kind { Flags,
			Enum };
		LuaFlags(Kind kind, std::vector<FlagName> entries) :
			m_kind(kind), m_entries(std::move(entries)) {}

		// Creates the table in the state's registry; throws std::runtime_error when this type's
		// table is already there.
		void Register(lua_State *l, const std::string &typeName);
		// The value of the name at index; 0 for a value that is neither a string nor a number or
		// when unregistered; a Lua error "Unknown <type> <value>" for an unknown name.
		int32_t LookupName(lua_State *l, int index) const;
		// The OR of the values of the list at index, read up to its first hole; 0 for a non-table.
		int32_t LookupTable(lua_State *l, int index) const;

		// Script value -> the linked ImGui's value. Flags: every named set of bits found in the value
		// is translated, widest first; bits no name covers are dropped. Enumerations: -1 when the
		// value has no counterpart.
		int32_t ToImGui(int32_t value) const;
		// The linked ImGui's value -> script value (same rules the other way).
		int32_t FromImGui(int32_t imgui) const;

		// The entry that carries the script value; null when none does.
		const FlagName *FindValue(int32_t value) const;

		const std::string &TypeName() const { return m_typeName; }
		const std::vector<FlagName> &Entries() const { return m_entries; }

	private:
		// [ ] -> [table] when registered on l (true), [ ] otherwise.
		bool PushTable(lua_State *l) const;
		// [table] -> [table]; the value of the key at absolute index, or a Lua error.
		int32_t LookupIn(lua_State *l, int keyIndex) const;
		int32_t Translate(int32_t value, bool toImGui) const;

		Kind m_kind;
		std::vector<FlagName> m_entries;
		std::string m_typeName;
	};

	extern LuaFlags selectableFlags;
	extern LuaFlags buttonFlags;
	extern LuaFlags treeNodeFlags;
	extern LuaFlags inputTextFlags;
	extern LuaFlags condEnum;
	extern LuaFlags colEnum;
	extern LuaFlags styleVarEnum;
	extern LuaFlags windowFlags;
	// Child options translate to the compat layer's child flags (ImGuiCompat::BeginChild), except
	// the two that are window flags in the linked ImGui: childWindowWindowFlags translates those
	// (it is no registered table). The user-resize options have no counterpart.
	extern LuaFlags childWindowFlags;
	extern LuaFlags childWindowWindowFlags;
	extern LuaFlags focusedFlags;
	extern LuaFlags hoveredFlags;
	extern LuaFlags tableFlags;
	extern LuaFlags tableColumnFlags;
	extern LuaFlags tableBgTargetFlags;
	extern LuaFlags colorEditFlags;
	extern LuaFlags comboFlags;

	// Registers the sixteen tables on l, each under its ImGui type name.
	void RegisterFlagTables(lua_State *l);

	// A flag argument: a number (or numeric string), a list of names, a name, or nil (0). Anything
	// else stops the program with a fatal error and a traceback. The result is the script value.
	void PullFlags(lua_State *l, int index, const LuaFlags &flags, int32_t &out);
	// An enumeration argument: a number or a name; anything else is fatal.
	void PullEnum(lua_State *l, int index, const LuaFlags &flags, int32_t &out);

	// Pushes the thirteen list-to-number functions ("WindowFlags", ...) into the table at index.
	void AddFlagFunctions(lua_State *l, int tableIndex);

} // namespace KxGui::Lua
