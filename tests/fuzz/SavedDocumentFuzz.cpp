// libFuzzer target: arbitrary bytes as a saved document (gzip or not, JSON text or CBOR).
//
//   fuzz_saved_document -max_len=65536 corpus/
//
// The loader must answer every input with a document or null: no crash, no overrun (run under
// AddressSanitizer), no stack exhaustion, no unbounded allocation.

#include "core/JsonUtils.h"
#include "core/Log.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

namespace {
	// Well below the loader's default, so that one input costs milliseconds, not seconds.
	constexpr size_t kFuzzMaxDecompressed = size_t(64) << 20; // bytes
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// Rejected inputs log at Info; a line per run would drown the fuzzer's own output.
	static const bool quiet = [] {
		Log::GetLog().consoleThreshold = Log::Severity::Warning;
		return true;
	}();
	(void)quiet;

	const Json doc = JsonUtils::LoadJsonSaveData(data, size, "fuzz-input", kFuzzMaxDecompressed);
	// Whatever loads is dumped the way the saved-game dumper does. CBOR strings need not be
	// valid UTF-8, so invalid sequences are replaced rather than thrown.
	if (!doc.is_null()) (void)doc.dump(1, '\t', false, Json::error_handler_t::replace);
	return 0;
}
