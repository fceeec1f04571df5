#include "lua/LuaGameHooks.h"

LuaGameHooks &LuaGameHooks::Get()
{
	static LuaGameHooks hooks;
	return hooks;
}
