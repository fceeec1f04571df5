#pragma once
// What positioned sounds need of the game world: the listener and where a body is relative to
// it. Sound stands below the world, so the world installs an implementation of this interface
// (Sound::SetBodyPlacement) and the sound code sees bodies only as opaque pointers.

#include "core/matrix3x3.h"
#include "core/vector3.h"

class Body;

namespace Sound {

	class BodyPlacement {
	public:
		virtual ~BodyPlacement() = default;
		// The body that hears positioned sounds (the player's ship); null when there is none.
		virtual const Body *GetListener() const = 0;
		// body's position relative to other, in other's frame.
		virtual vector3d GetPositionRelTo(const Body *body, const Body *other) const = 0;
		// The body's orientation in its frame (columns: its right, up and back axes).
		virtual matrix3x3d GetOrientation(const Body *body) const = 0;
	};

} // namespace Sound
