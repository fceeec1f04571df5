#pragma once
// The Lua module "Lang": a table of translated texts per resource and language (the same table
// for every request of one pair), the languages a resource exists in, and the player's language
// choice in the configuration.

namespace LuaLang {
	void Register(); // publishes the module under "CoreImports"
} // namespace LuaLang
