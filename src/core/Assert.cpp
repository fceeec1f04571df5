/*
 * Hands a broken check to Log::Fatal, which must not return because Failed is [[noreturn]].
 */
#include "core/Assert.h"

#include "core/Log.h"

namespace Assert {

	void Failed(const char *condition, const char *howToFix, const char *file, int line)
	{
		Log::Fatal("{}:{}: {} does not hold: {}", file, line, condition, howToFix);
	}

} // namespace Assert
