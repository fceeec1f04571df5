#include "core/JsonUtils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace {

	bool IsArrayIndexToken(const std::string &token)
	{
		return std::all_of(token.begin(), token.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
	}

	// Walks the pointer the way non-const pointer access will (a null on the way becomes an array
	// for a numeric or "-" token) and refuses an index that would grow an array by more than
	// kMaxPatchArrayGrowth elements. Syntax and type errors are left to the library.
	void CheckArrayGrowth(const Json &target, const Json::json_pointer &pointer)
	{
		std::vector<std::string> tokens;
		for (Json::json_pointer p = pointer; !p.empty(); p = p.parent_pointer())
			tokens.push_back(p.back());
		std::reverse(tokens.begin(), tokens.end());

		const Json *at = &target; // null once the walk leaves the existing document
		for (const std::string &token : tokens) {
			const bool numeric = !token.empty() && IsArrayIndexToken(token);
			const bool asArray = at ? at->is_array() || (at->is_null() && (numeric || token == "-")) : numeric || token == "-";
			if (!asArray) {
				at = at && at->is_object() && at->contains(token) ? &(*at)[token] : nullptr;
				continue;
			}
			const size_t size = at && at->is_array() ? at->size() : 0;
			if (token == "-" || !numeric) {
				at = nullptr;
				continue;
			}
			// Longer digit strings are out of any sane range; the library rejects malformed ones.
			const size_t index = token.size() > 18 ? SIZE_MAX : size_t(std::stoull(token));
			if (index > size + JsonUtils::kMaxPatchArrayGrowth)
				throw Json::out_of_range::create(410,
					"array index " + token + " grows the array by more than " + std::to_string(JsonUtils::kMaxPatchArrayGrowth) + " elements",
					at);
			at = index < size ? &(*at)[index] : nullptr;
		}
	}

} // namespace

namespace JsonUtils {

	bool ApplyJsonPatch(Json &target, const Json &patch)
	{
		if (!target.is_object() || !patch.is_object()) return false;

		// Applied to a copy, so that an overlay that fails half-way leaves no trace.
		Json result = target;
		for (const auto &[key, value] : patch.items()) {
			if (!key.empty() && key[0] == '$') {
				const Json::json_pointer pointer(key.substr(1));
				CheckArrayGrowth(result, pointer);
				result[pointer].merge_patch(value);
			} else {
				result[key].merge_patch(value);
			}
		}
		target = std::move(result);
		return true;
	}

} // namespace JsonUtils
