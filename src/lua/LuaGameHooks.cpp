#include "lua/LuaGameHooks.h"

namespace {
	// At namespace scope, so that the seams are listed from the start of the process and a check
	// finds them empty even when nothing touched them.
	LuaGameHooks s_hooks;
} // namespace

LuaGameHooks &LuaGameHooks::Get()
{
	return s_hooks;
}
