/*
 * Maps a body to a UTF-8 glyph string in two passes, first by exact type and then by super type.
 * The overload taking a body only gathers the arguments for the other one.
 */
#include "editor/app/systemeditor/BodyIcons.h"

using namespace Editor;

const char *Draw::GetBodyIcon(SystemBodyType::BodyType type, bool hasParent, SystemBodyType::BodySuperType parentSuper)
{
	switch (type) {
	case SystemBodyType::TYPE_GRAVPOINT: return "\xef\x80\xa5"; // U+F025
	case SystemBodyType::TYPE_PLANET_ASTEROID: return "\xef\x80\xa4"; // U+F024
	case SystemBodyType::TYPE_STARPORT_ORBITAL: return "\xef\x81\xa3"; // U+F063
	case SystemBodyType::TYPE_STARPORT_SURFACE: return "\xef\x81\xb3"; // U+F073
	// Types without a glyph of their own fall through to the super type switch.
	default: break;
	}
	switch (SystemBodyType::SuperTypeOf(type)) {
	case SystemBodyType::SUPERTYPE_ROCKY_PLANET:
		// A rocky planet circling a gas giant or another rocky planet gets the moon glyph below.
		if (!hasParent || parentSuper == SystemBodyType::SUPERTYPE_NONE || parentSuper == SystemBodyType::SUPERTYPE_STAR)
			return "\xef\x80\xb3"; // U+F033
		return "\xef\x81\x83"; // U+F043, a moon
	case SystemBodyType::SUPERTYPE_GAS_GIANT: return "\xef\x81\x93"; // U+F053
	case SystemBodyType::SUPERTYPE_STAR: return "\xef\x80\xa3"; // U+F023
	default: return "?";
	}
}

const char *Draw::GetBodyIcon(const SystemBody *body)
{
	const SystemBody *parent = body->GetParent();
	return GetBodyIcon(body->type, parent != nullptr,
		parent ? parent->GetSuperType() : SystemBodyType::SUPERTYPE_NONE);
}
