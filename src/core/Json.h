#pragma once
// The JSON document type. Only the forward declaration is pulled in here: code that builds or
// reads documents includes <nlohmann/json.hpp> itself, which keeps that heavy header out of the
// many files that merely pass documents along.

#include <nlohmann/json_fwd.hpp>

// Objects keep their members ordered by key (ascending byte order).
using Json = nlohmann::json;
