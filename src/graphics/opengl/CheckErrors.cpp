/*
 * Turns OpenGL errors into log text along two paths. CheckErrors polls glGetError and puts what it
 * finds into one message, while GLDebugCallback handles messages as OpenGL delivers them. The text
 * is built in separate functions that make no GL calls themselves: BuildErrorReport gets further
 * errors from a function passed in, and FormatDebugMessage works from its arguments alone.
 */
#include "graphics/opengl/CheckErrors.h"

#include <GL/glew.h>
#include <fmt/format.h>

namespace Graphics::OGL {

	namespace {
		// Keeps its value through checks that find no error, so the same error seen again later
		// still counts as a repeat.
		uint32_t s_previousFirstError = 0;
	}

	std::string GetErrorName(uint32_t error)
	{
		switch (error) {
		case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
		case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
		case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
		case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
		// A value of 0x506 prints as 0x0506.
		default: return fmt::format("Unknown error 0x0{:x}", error);
		}
	}

	// nextError must return GL_NO_ERROR at some point, since nothing else ends the loop.
	// firstError is listed whatever its value, so callers check it beforehand.
	std::string BuildErrorReport(const char *function, int line, uint32_t firstError, const std::function<uint32_t()> &nextError)
	{
		std::string text = fmt::format("OpenGL error(s) during frame:\nIn function {}\nOn line {}\n", function, line);
		uint32_t err = firstError;
		for (;;) {
			text += GetErrorName(err) + "\n";
			err = nextError();
			if (err == GL_NO_ERROR) break;
			if (err == GL_OUT_OF_MEMORY)
				text += "Out-of-memory on graphics card.\n"
						"Recommend enabling \"Compress Textures\" in game options.\n"
						"Also try reducing City and Planet detail settings.\n";
		}
		return text;
	}

	void CheckErrors(const char *function, int line)
	{
		// glGetError clears the error it returns, so this first one must be passed on or it would
		// be missing from the report.
		const GLenum first = glGetError();
		if (first == GL_NO_ERROR) return;
		const uint32_t previous = s_previousFirstError;
		s_previousFirstError = first;
		// A driver that has lost its context keeps reporting; the cap keeps this loop finite.
		int budget = 64;
		// With a budget of 64, the 64th call returns GL_NO_ERROR without asking the driver: at
		// most 63 further errors are listed, 64 with the first.
		const std::string text = BuildErrorReport(function, line, first, [&budget]() -> uint32_t {
			return --budget > 0 ? glGetError() : GL_NO_ERROR;
		});
		// A repeat of the same first error is logged as Info rather than Warning. The text goes in
		// as an argument, so braces in it are not read as format fields.
		Log::LogLevel(first == previous ? Log::Severity::Info : Log::Severity::Warning, "{}", text);
	}

	std::string FormatDebugMessage(uint32_t source, uint32_t type, uint32_t id, uint32_t severity, const char *message)
	{
		// The GL constants for other messages, markers and groups lie above the performance type,
		// so those are dropped; the empty string tells GLDebugCallback to log nothing.
		if (type > GL_DEBUG_TYPE_PERFORMANCE) return std::string();
		const char *typeName = "";
		switch (type) {
		case GL_DEBUG_TYPE_ERROR: typeName = "Error"; break;
		case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR: typeName = "Deprecated Behaviour"; break;
		case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR: typeName = "Undefined Behaviour"; break;
		case GL_DEBUG_TYPE_PORTABILITY: typeName = "Portability"; break;
		case GL_DEBUG_TYPE_PERFORMANCE: typeName = "Performance"; break;
		}
		const char *sourceName = "";
		switch (source) {
		case GL_DEBUG_SOURCE_API: sourceName = "API"; break;
		case GL_DEBUG_SOURCE_WINDOW_SYSTEM: sourceName = "Window System"; break;
		case GL_DEBUG_SOURCE_SHADER_COMPILER: sourceName = "Shader Compiler"; break;
		case GL_DEBUG_SOURCE_THIRD_PARTY: sourceName = "Third Party"; break;
		case GL_DEBUG_SOURCE_APPLICATION: sourceName = "Application"; break;
		case GL_DEBUG_SOURCE_OTHER: sourceName = "Other"; break;
		}
		const char *severityName = "";
		switch (severity) {
		case GL_DEBUG_SEVERITY_HIGH: severityName = "High"; break;
		case GL_DEBUG_SEVERITY_MEDIUM: severityName = "Medium"; break;
		case GL_DEBUG_SEVERITY_LOW: severityName = "Low"; break;
		}
		// A severity without a case, such as a notification, leaves its name empty, and a null
		// message becomes empty text.
		return fmt::format("Type: {}, Source: {}, ID: {}, Severity: {}, Message: {}\n", typeName, sourceName, id, severityName, message ? message : "");
	}

	void GLDebugCallback(uint32_t source, uint32_t type, uint32_t id, uint32_t severity, int32_t, const char *message, const void *)
	{
		const std::string text = FormatDebugMessage(source, type, id, severity, message);
		// The driver's severity appears only in the text; the log level is Info even for a high
		// one.
		if (!text.empty()) Log::LogLevel(Log::Severity::Info, "{}", text);
	}

} // namespace Graphics::OGL
