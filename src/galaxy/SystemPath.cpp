/*
 * Turns galaxy addresses into text and JSON and back. Parse cuts its string at the commas and
 * hands each piece to ReadPiece, so a wrong count and a bad number end in the same ParseFailure.
 * ToJson and FromJson have to agree on the member names.
 */
#include "galaxy/SystemPath.h"

#include <cerrno>
#include <cstdlib>
#include <fmt/format.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

std::string SystemPath::ToString() const
{
	return fmt::format("({},{},{},{},{})", sectorX, sectorY, sectorZ, systemIndex, bodyIndex);
}

namespace {
	// strtol's reading of a piece: white space, sign, digits, anything after ignored. A piece
	// without a number, or with one beyond 32 bits, is a format error.
	long ReadPiece(const std::string &piece)
	{
		const char *start = piece.c_str();
		char *end = nullptr;
		// strtol sets errno on overflow but does not clear it, so an ERANGE left by an earlier
		// call would reject a good number.
		errno = 0;
		const long value = std::strtol(start, &end, 10);
		if (end == start || errno == ERANGE || value < std::numeric_limits<int32_t>::min() ||
			value > std::numeric_limits<int32_t>::max())
			throw SystemPath::ParseFailure();
		return value;
	}
} // namespace

SystemPath SystemPath::Parse(const char *text)
{
	if (!text)
		throw ParseFailure();
	std::string s(text);
	if (!s.empty() && s.front() == '(')
		s.erase(0, 1);
	// back() below needs a non-empty string, and "(" alone is empty by now.
	if (s.empty())
		throw ParseFailure();
	if (s.back() == ')')
		s.pop_back();

	std::vector<std::string> pieces;
	size_t start = 0;
	while (start <= s.size()) {
		size_t comma = s.find(',', start);
		if (comma == std::string::npos)
			comma = s.size();
		// Empty pieces are dropped, so "1,,2,3" reads as 1, 2, 3.
		if (comma > start)
			pieces.push_back(s.substr(start, comma - start));
		start = comma + 1;
	}
	if (pieces.size() < 3 || pieces.size() > 5)
		throw ParseFailure();

	long values[5] = { 0, 0, 0, 0, 0 };
	for (size_t i = 0; i < pieces.size(); ++i)
		values[i] = ReadPiece(pieces[i]);
	// The step through int32_t makes the text -1 wrap to 4294967295, which is NONE.
	return SystemPath(int32_t(values[0]), int32_t(values[1]), int32_t(values[2]),
		uint32_t(int32_t(values[3])), uint32_t(int32_t(values[4])));
}

void SystemPath::ToJson(Json &parent) const
{
	Json obj = Json::object();
	obj["sector_x"] = sectorX;
	obj["sector_y"] = sectorY;
	obj["sector_z"] = sectorZ;
	obj["system_index"] = systemIndex;
	obj["body_index"] = bodyIndex;
	parent["system_path"] = std::move(obj);
}

SystemPath SystemPath::FromJson(const Json &parent)
{
	// at() throws on a missing member, so no partly filled address is returned.
	const Json &obj = parent.at("system_path");
	return SystemPath(obj.at("sector_x").get<int32_t>(), obj.at("sector_y").get<int32_t>(),
		obj.at("sector_z").get<int32_t>(), obj.at("system_index").get<uint32_t>(),
		obj.at("body_index").get<uint32_t>());
}
