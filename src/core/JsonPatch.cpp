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
	// for a numeric or "-" token) and takes the elements an index would add to an array from
	// budget, refusing an index that needs more than is left. A pointer longer than the nesting
	// the parser accepts is refused too: it would build a document that every recursive consumer
	// (copying, comparing, dumping) descends one stack frame per level. Syntax and type errors
	// are left to the library.
	void CheckArrayGrowth(const Json &target, const Json::json_pointer &pointer, size_t &budget)
	{
		std::vector<std::string> tokens;
		for (Json::json_pointer p = pointer; !p.empty(); p.pop_back()) {
			if (tokens.size() == JsonUtils::kMaxJsonDepth)
				throw Json::out_of_range::create(410,
					"JSON pointer deeper than " + std::to_string(JsonUtils::kMaxJsonDepth) + " levels", &target);
			tokens.push_back(p.back());
		}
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
			if (index >= size && index - size >= budget)
				throw Json::out_of_range::create(410,
					"array index " + token + " grows the overlay's arrays by more than " + std::to_string(JsonUtils::kMaxPatchArrayGrowth) + " elements",
					at);
			if (index >= size) budget -= index - size + 1;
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
		// Shared by all keys: many small indexes into fresh arrays add up as much as one large one.
		size_t growthBudget = kMaxPatchArrayGrowth;
		for (const auto &[key, value] : patch.items()) {
			if (!key.empty() && key[0] == '$') {
				const Json::json_pointer pointer(key.substr(1));
				CheckArrayGrowth(result, pointer, growthBudget);
				result[pointer].merge_patch(value);
			} else {
				result[key].merge_patch(value);
			}
		}
		target = std::move(result);
		return true;
	}

} // namespace JsonUtils
