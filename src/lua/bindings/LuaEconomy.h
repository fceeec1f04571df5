#pragma once
// The module "Economy": the commodity and economy tables as plain Lua tables, imported by
// scripts from the core imports.

class LuaEconomy {
public:
	// Puts the module into "CoreImports" of the state of Lua::manager (stack unchanged).
	static void Register();
};
