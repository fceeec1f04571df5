/*
 * Runs a table of body type, parent flag and parent supertype through the icon lookup and compares
 * each returned string with the expected one.
 */
#include "editor/app/systemeditor/BodyIcons.h"

#include <gtest/gtest.h>

using namespace Editor;
using SBT = SystemBodyType;

TEST(BodyIcons, FollowTheTypeAndTheParent)
{
	// Only the terrestrial rows vary the parent: under a gas giant or rocky planet the icon
	// changes, while no parent, a star or SUPERTYPE_NONE give the same one.
	struct Case {
		SBT::BodyType type;
		bool hasParent;
		SBT::BodySuperType parent;
		const char *icon;
	} cases[] = {
		{ SBT::TYPE_GRAVPOINT, false, SBT::SUPERTYPE_NONE, "\xef\x80\xa5" },
		{ SBT::TYPE_PLANET_ASTEROID, true, SBT::SUPERTYPE_GAS_GIANT, "\xef\x80\xa4" },
		{ SBT::TYPE_STARPORT_ORBITAL, true, SBT::SUPERTYPE_ROCKY_PLANET, "\xef\x81\xa3" },
		{ SBT::TYPE_STARPORT_SURFACE, true, SBT::SUPERTYPE_ROCKY_PLANET, "\xef\x81\xb3" },
		{ SBT::TYPE_STAR_G, false, SBT::SUPERTYPE_NONE, "\xef\x80\xa3" },
		{ SBT::TYPE_PLANET_GAS_GIANT, true, SBT::SUPERTYPE_STAR, "\xef\x81\x93" },
		{ SBT::TYPE_PLANET_TERRESTRIAL, false, SBT::SUPERTYPE_NONE, "\xef\x80\xb3" },
		{ SBT::TYPE_PLANET_TERRESTRIAL, true, SBT::SUPERTYPE_STAR, "\xef\x80\xb3" },
		{ SBT::TYPE_PLANET_TERRESTRIAL, true, SBT::SUPERTYPE_NONE, "\xef\x80\xb3" },
		{ SBT::TYPE_PLANET_TERRESTRIAL, true, SBT::SUPERTYPE_GAS_GIANT, "\xef\x81\x83" },
		{ SBT::TYPE_PLANET_TERRESTRIAL, true, SBT::SUPERTYPE_ROCKY_PLANET, "\xef\x81\x83" },
	};
	// EXPECT_STREQ compares the characters, not the pointers, and a mismatch lets the remaining
	// rows run.
	for (const Case &c : cases)
		EXPECT_STREQ(Draw::GetBodyIcon(c.type, c.hasParent, c.parent), c.icon) << int(c.type);
}
