#pragma once
// GL error reports and the GL debug-message callback.

#include "core/Log.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Graphics::OGL {

	// Logs every pending GL error with the caller's name and line: at Warning, or at Info when
	// its first error repeats the first error of the previous report. function must not be null.
	void CheckErrors(const char *function, int line);

	// The report text for a first error, reading the following ones from nextError until it
	// gives 0 (GL_NO_ERROR).
	std::string BuildErrorReport(const char *function, int line, uint32_t firstError, const std::function<uint32_t()> &nextError);
	// "GL_INVALID_ENUM" ... or "Unknown error 0x0<hex>".
	std::string GetErrorName(uint32_t error);

	// What the debug callback logs for a message (empty when it is ignored).
	std::string FormatDebugMessage(uint32_t source, uint32_t type, uint32_t id, uint32_t severity, const char *message);
	// GLDEBUGPROC: logs errors, deprecated and undefined behaviour, portability and performance
	// messages at Info; other types are ignored.
	void GLDebugCallback(uint32_t source, uint32_t type, uint32_t id, uint32_t severity, int32_t length, const char *message, const void *user);

} // namespace Graphics::OGL
