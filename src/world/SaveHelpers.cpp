/*
 * Looks up one member of a saved JSON object and checks its kind before converting it, so a
 * damaged save ends in an exception that names the item and the key. The typed readers go through
 * Member first, then test the value they got back.
 */
#include "world/SaveHelpers.h"

#include "core/SavedGameCorruptException.h"

#include <nlohmann/json.hpp>

namespace WorldSave {

	namespace {
		[[noreturn]] void Bad(const std::string &what, const char *key, const char *problem)
		{
			throw SavedGameCorruptException(what + ": \"" + key + "\" " + problem);
		}
	} // namespace

	// The reference points into obj, so obj must outlive its use.
	const Json &Member(const Json &obj, const char *key, const std::string &what)
	{
		if (!obj.is_object())
			throw SavedGameCorruptException(what + ": not an object");
		auto it = obj.find(key);
		if (it == obj.end())
			Bad(what, key, "is missing");
		return *it;
	}

	uint64_t GetUnsigned(const Json &obj, const char *key, const std::string &what, uint64_t max)
	{
		const Json &v = Member(obj, key, what);
		uint64_t u = 0;
		// The unsigned test comes first because is_number_integer also accepts unsigned values,
		// and one above the signed 64-bit maximum would read as negative. A value stored as
		// floating point, such as 2.0, is refused.
		if (v.is_number_unsigned()) {
			u = v.get<uint64_t>();
		} else if (v.is_number_integer()) {
			if (v.get<int64_t>() < 0)
				Bad(what, key, "is negative");
			u = uint64_t(v.get<int64_t>());
		} else {
			Bad(what, key, "is not an unsigned integer");
		}
		if (u > max)
			Bad(what, key, "is out of range");
		return u;
	}

	double GetNumber(const Json &obj, const char *key, const std::string &what)
	{
		const Json &v = Member(obj, key, what);
		if (!v.is_number())
			Bad(what, key, "is not a number");
		return v.get<double>();
	}

	bool GetBool(const Json &obj, const char *key, const std::string &what)
	{
		const Json &v = Member(obj, key, what);
		if (!v.is_boolean())
			Bad(what, key, "is not a boolean");
		return v.get<bool>();
	}

	std::string GetString(const Json &obj, const char *key, const std::string &what)
	{
		const Json &v = Member(obj, key, what);
		if (!v.is_string())
			Bad(what, key, "is not a string");
		return v.get<std::string>();
	}

	const Json &GetObject(const Json &obj, const char *key, const std::string &what)
	{
		const Json &v = Member(obj, key, what);
		if (!v.is_object())
			Bad(what, key, "is not an object");
		return v;
	}

} // namespace WorldSave
