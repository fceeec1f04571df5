// libFuzzer target: a data file and an overlay, as JSON texts separated by a 0 byte.
//
//   fuzz_json_patch -max_len=4096 corpus/
//
// Applying an overlay either succeeds or throws the JSON library's exception with the target
// unchanged; whatever results stays within the nesting and size bounds, so that copying and
// dumping it cannot exhaust the stack or the memory.

#include "core/JsonUtils.h"
#include "core/Log.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	Log::GetLog().consoleThreshold = Log::Severity::Warning;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const std::string_view input(reinterpret_cast<const char *>(data), size);
	const size_t split = input.find('\0');
	if (split == std::string_view::npos) return 0;
	const Json original = JsonUtils::ParseJson(input.substr(0, split), "data.json");
	const Json patch = JsonUtils::ParseJson(input.substr(split + 1), "data.json.patch");

	Json target = original;
	try {
		const bool applied = JsonUtils::ApplyJsonPatch(target, patch);
		if (!applied && target != original) {
			std::fprintf(stderr, "a refused overlay changed the target\n");
			std::abort();
		}
	} catch (const nlohmann::json::exception &) {
		if (target != original) {
			std::fprintf(stderr, "a failed overlay changed the target\n");
			std::abort();
		}
	}
	// Element growth is bounded per overlay, so the text stays within a few dozen megabytes.
	(void)target.dump(1, '\t', false, Json::error_handler_t::replace);
	return 0;
}
