#pragma once
// Readers of saved-game members that name the item and the key when the member is missing or of
// the wrong kind, by throwing SavedGameCorruptException. "what" names the item ("frame 3",
// "body 12") for the message.

#include "core/Json.h"

#include <cstdint>
#include <string>

namespace WorldSave {

	const Json &Member(const Json &obj, const char *key, const std::string &what);
	// A non-negative integer no larger than max.
	uint64_t GetUnsigned(const Json &obj, const char *key, const std::string &what, uint64_t max = UINT64_MAX);
	double GetNumber(const Json &obj, const char *key, const std::string &what);
	bool GetBool(const Json &obj, const char *key, const std::string &what);
	std::string GetString(const Json &obj, const char *key, const std::string &what);
	const Json &GetObject(const Json &obj, const char *key, const std::string &what);

} // namespace WorldSave
