#pragma once
// One object placed on the system map: what it is (type and base), which object it is (ref), and
// where it is, in the world (metres from the system's root at map time) and on the screen. The
// system map, its owners and scripts exchange map objects in this form.
//
// An entry that refers to a system body keeps that body and its star system alive for as long as
// the entry lives: a selection or a viewed object may be of a system nothing else holds (one a
// script made and has dropped since), and must hand back the body it was given.

#include "core/RefCounted.h"
#include "core/vector3.h"

#include <cstdint>

class SystemBody;

struct Projectable {
	// Owners may use values above ORBIT for markers of their own.
	enum Type : int32_t {
		NONE = 0,
		OBJECT = 1,
		L4 = 2,
		L5 = 3,
		APOAPSIS = 4,
		PERIAPSIS = 5,
		ORBIT = 6,
	};
	enum Base : int32_t {
		SYSTEMBODY = 0,
		BODY = 1,
		SHIP = 2,
		PLAYER = 3,
		PLANNER = 4,
	};

	Projectable() = default;
	Projectable(int32_t type, int32_t base, void *ref, const vector3d &worldPos = vector3d(0.0));

	// The system body of a SYSTEMBODY entry, else null.
	SystemBody *GetSystemBody() const { return base == SYSTEMBODY ? static_cast<SystemBody *>(ref) : nullptr; }

	// Type, base and ref equal: the same object.
	bool IsSameObject(const Projectable &o) const { return type == o.type && base == o.base && ref == o.ref; }

	int32_t type = NONE;
	int32_t base = SYSTEMBODY;
	void *ref = nullptr; // the SystemBody for SYSTEMBODY, else the game body
	vector3f screenpos; // window x, y from the top, depth
	float screensize = 0.0f; // pixels; 0 for points
	vector3d worldpos; // metres from the system's root
	int32_t orbitIdx = -1; // index into the frame's orbit list for ORBIT entries

private:
	// For a SYSTEMBODY entry: the body, and the star system that owns its parent and children.
	RefCountedPtr<const RefCounted> m_keepBody;
	RefCountedPtr<const RefCounted> m_keepSystem;
};
