#pragma once
// The scripts' part of a saved game: the data of every module that registered save and load
// functions, the persistent tables, and the values engine objects keep for scripts. Lua values
// become JSON ("pickles") and back; every table is written in full once and referred to by an id
// everywhere else, so shared tables stay shared and cycles survive. A written value lists its
// tables under "lua_tables" rather than nesting them, so the document stays shallow however deep
// the data; the reader also takes the nested form of older saves.
//
// A save runs InitTableRefs, SavePersistentObjects, the engine's own sections, ToJson and
// UninitTableRefs. A load runs InitTableRefs, DeferReferences, the engine's own sections (the
// world), LoadPersistentObjects, FromJson and UninitTableRefs: the persistent tables may name the
// world's bodies, so they are read once the world is built, and the script references the world
// holds wait for them, as the save wrote those after the persistent tables. The script data is
// read in the order it was written. The identity map lives through the whole bracket, so a table
// met in several places is written (and restored) once.
//
// Scripts take part through the module "Serializer": Register(name, save, load),
// RegisterClass(name, class) and RegisterPersistent(id, table), all called with a colon.
//
// The reading walk is LuaUnpickler's; what a save or load costs the script engine is measured by
// LuaPickleMeter, which refuses data past the allowance any save may take.

#include "core/DeleteEmitter.h"
#include "core/Json.h"

#include <cstdint>
#include <stdexcept>
#include <string>

struct lua_State;
class LuaWrappable;

class LuaSerializer : public DeleteEmitter {
public:
	// A value that cannot be written so that it reads back: the save must not be written.
	class SaveError : public std::runtime_error {
	public:
		using std::runtime_error::runtime_error;
	};

	// Writes the value at index into out; path names it in messages. Raises Lua errors for
	// classes that cannot be written (unregistered, no Serialize, Serialize giving nil) and for
	// tables nested deeper than 100,000 levels (the walk does not recurse in C).
	static void Pickle(lua_State *l, int index, Json &out, const std::string &path);
	// Pushes the value in. Malformed input, and nesting deeper than the Lua stack can follow,
	// throws SavedGameCorruptException (nothing pushed).
	static void Unpickle(lua_State *l, const Json &in);

	// Open and close one save or load (the registry entries "KxSerializer",
	// "KxSerializerTableRefs", "KxSerializerTableIds" and "KxLuaRefLoadTable").
	void InitTableRefs();
	void UninitTableRefs();

	// The script references (LuaRef::LoadFromJson) read from now on wait for
	// LoadPersistentObjects; UninitTableRefs forgets those still waiting.
	void DeferReferences();
	// "lua_persistent_json" of the game's root object. Saving throws SaveError for a value that
	// cannot be written; loading throws SavedGameCorruptException. A load reads the references
	// that wait (DeferReferences) after the tables, and needs the world their bodies belong to.
	void SavePersistentObjects(Json &root);
	void LoadPersistentObjects(const Json &root);
	// "lua_modules_json": every registered module's data.
	void ToJson(Json &root);
	void FromJson(const Json &root);

	// The world's bodies by their saved-game index (1 is the first element of "bodies", 0 none),
	// as the world layer hands them over.
	class Bodies {
	public:
		virtual ~Bodies() = default;
		virtual LuaWrappable *GetBodyByIndex(uint32_t index) = 0;
		// Gives the body its persistent Lua object (it has none yet).
		virtual void CreateLuaObject(LuaWrappable *body) = 0;
	};
	// "lua_components" of each element of root["space"]["bodies"]: the body's script components.
	// Saving throws SaveError, loading SavedGameCorruptException.
	void SaveComponents(Json &root, Bodies &bodies);
	void LoadComponents(const Json &root, Bodies &bodies);

	// The registry tables and the module "Serializer" in "CoreImports" (main state).
	static void Register();

private:
	void LoadPersistentTables(const Json &root);
};

namespace Lua {
	// The game's serializer while the Lua modules are initialised (see LuaInit.h).
	extern LuaSerializer *serializer;
} // namespace Lua
