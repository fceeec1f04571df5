#include "galaxy/Faction.h"

#include "lang/Lang.h"

Faction::Faction() :
	name(Lang::GetCore().Get("NO_CENTRAL_GOVERNANCE"))
{
}
