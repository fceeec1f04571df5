#pragma once
// Common base of every engine type that scripts can see: the scripting layer holds any of them
// through one pointer type and down-casts with run-time type information.

class LuaWrappable {
public:
	virtual ~LuaWrappable(); // one out-of-line empty body shared by all classes that don't override it
};
