#pragma once
// Names from the game's scripts: the functions FullName, Surname and BodyName of the Lua module
// "NameGen". A missing module or function gives a fixed built-in name instead, so callers always
// get a name. Every call holds the Lua manager's lock, so the star-system generator may ask for
// body names from worker threads.

#include <string>

class LuaManager;
struct lua_State;
class Random;
class SystemBody;

class LuaNameGen {
public:
	explicit LuaNameGen(LuaManager *manager) :
		m_manager(manager) {}

	std::string FullName(bool isFemale, Random &rng);
	std::string Surname(Random &rng);
	std::string BodyName(SystemBody *body, Random &rng);
	// Makes this bridge the namer of populated bodies and starports of generated star systems.
	void UseForBodyNames();
	// How a body reaches the "BodyName" script: the layer that owns the Lua class "SystemBody"
	// sets it when it registers the class. Until then (or with null) the script gets nil.
	using BodyPusher = void (*)(lua_State *l, SystemBody *body);
	static void SetBodyPusher(BodyPusher pusher);

	static const char *const FallbackMaleName; // 10 characters
	static const char *const FallbackFemaleName; // 20 characters
	static const char *const FallbackSurname; // 7 characters
	static const char *const FallbackBodyName;

private:
	// Leaves the module's function on the stack and returns true, or returns false with the
	// stack as it was.
	bool PushFunction(const char *name);
	// Pushes rng as a shared "Rand"; see the source for generators that no counted pointer holds.
	std::string CallWithRandom(Random &rng, int argsBefore);

	LuaManager *m_manager;
};
