#pragma once
// Base of objects that others hold by raw pointer (script wrappers, views, targets): the
// destructor announces the deletion so that holders can drop their pointer.
//
// Derived destructors have already run when onDelete fires, so listeners may use the pointer only
// as an identity. The signal fires on the thread that deletes the object.

#include "core/LuaWrappable.h"

#include <sigc++/signal.h>

class DeleteEmitter : public LuaWrappable {
public:
	DeleteEmitter() {}
	// A copy is a new object with no listeners of its own.
	DeleteEmitter(const DeleteEmitter &) :
		LuaWrappable() {}
	DeleteEmitter &operator=(const DeleteEmitter &) { return *this; }
	virtual ~DeleteEmitter() { onDelete.emit(); }

	sigc::signal<void> onDelete; // emitted once from the destructor, slots in connection order
};
