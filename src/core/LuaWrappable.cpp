/*
 * Holds the virtual destructor that makes deleting through the base pointer well defined.
 */
#include "core/LuaWrappable.h"

LuaWrappable::~LuaWrappable() {}
