#pragma once
// KX_ASSERT(condition, "how to fix"): a check of a caller's obligation that no input can break,
// only a programming mistake. When the condition is false the log's fatal path takes over: the
// line "{file}:{line}: {condition} does not hold: {how to fix}" is logged at Fatal, the "Fatal
// Error" box shown (or written to stderr) and the process exits with status 1.
//
// Bad input is never asserted on: it gets an error naming the file or item (see CONTRIBUTING.md).
// Assertions are on unless the build sets KX_ASSERTIONS=0 (the CMake option of that name); when
// off, the condition is still compiled but not evaluated.

#if !defined(KX_ASSERTIONS) || KX_ASSERTIONS
#define KX_ASSERT(condition, howToFix) \
	((condition) ? static_cast<void>(0) : ::Assert::Failed(#condition, howToFix, __FILE__, __LINE__))
#else
#define KX_ASSERT(condition, howToFix) static_cast<void>(sizeof((condition) ? 1 : 0))
#endif

namespace Assert {

	[[noreturn]] void Failed(const char *condition, const char *howToFix, const char *file, int line);

} // namespace Assert
