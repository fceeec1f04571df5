/*
 * Gives entries for system bodies shared ownership of the body and its star system; a null ref or
 * another base holds nothing.
 */
#include "galaxy/systemmap/Projectable.h"

#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"

Projectable::Projectable(int32_t type, int32_t base, void *ref, const vector3d &worldPos) :
	type(type),
	base(base),
	ref(ref),
	worldpos(worldPos)
{
	if (base != SYSTEMBODY || !ref)
		return;
	const SystemBody *body = static_cast<const SystemBody *>(ref);
	m_keepBody.Reset(body);
	m_keepSystem.Reset(body->GetStarSystem());
}
