/*
 * Holds the single settings record, built on the first Process call.
 */
#include "core/DetailSettings.h"

DetailSettings &DetailSettings::Process()
{
	static DetailSettings settings;
	return settings;
}
