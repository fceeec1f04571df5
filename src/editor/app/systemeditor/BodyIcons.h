#pragma once
// The glyphs of the UI icon font that stand for a body in the outliner and on the map.

#include "galaxy/SystemBody.h"

namespace Editor::Draw {

	const char *GetBodyIcon(const SystemBody *body);
	// The icon of a body of type, with or without a parent of the given super type.
	const char *GetBodyIcon(SystemBodyType::BodyType type, bool hasParent, SystemBodyType::BodySuperType parentSuper);

} // namespace Editor::Draw
