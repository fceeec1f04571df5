// libFuzzer target: a custom-system document as the galaxy and the system editor read it.
//
//   fuzz_custom_system_json -max_len=8192 corpus/
//
// The text is parsed as a data file is, then read as one system and as a file of several systems
// merged into a database. A read either fails with its warning or gives a system whose numbers lie
// in their ranges and whose bodies form one tree no deeper than the bound; the system is then
// built as the custom star-system stage builds it and written back as JSON, which must give no
// null where a number belongs.

#include "core/EnumNameTable.h"
#include "core/JsonUtils.h"
#include "core/Log.h"
#include "core/Random.h"
#include "galaxy/CustomSystemsDatabase.h"
#include "galaxy/Galaxy.h"
#include "galaxy/StarSystem.h"
#include "galaxy/StarSystemGenerator.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>
#include <vector>

namespace {
	[[noreturn]] void Fail(const char *what)
	{
		std::fprintf(stderr, "%s\n", what);
		std::abort();
	}

	void CheckTree(const CustomSystem &cs)
	{
		for (const float c : { cs.pos.x, cs.pos.y, cs.pos.z })
			if (!std::isfinite(c) || c < 0.0f || c > 8.0f)
				Fail("a position outside the sector was accepted");
		if (cs.numStars < 0 || cs.numStars > 4)
			Fail("a star count outside 0 to 4 was accepted");
		if (!cs.sBody)
			return;
		std::set<const CustomSystemBody *> seen;
		std::vector<std::pair<const CustomSystemBody *, int>> stack { { cs.sBody.get(), 1 } };
		while (!stack.empty()) {
			auto [body, depth] = stack.back();
			stack.pop_back();
			if (depth > kMaxCustomBodyDepth)
				Fail("a tree deeper than the bound was accepted");
			if (!seen.insert(body).second)
				Fail("a body is reached twice");
			for (const auto &child : body->children)
				stack.push_back({ child.get(), depth + 1 });
		}
	}

	// Every number of a written document is a number.
	void CheckNoNull(const Json &j)
	{
		std::vector<const Json *> stack { &j };
		while (!stack.empty()) {
			const Json *v = stack.back();
			stack.pop_back();
			if (v->is_null())
				Fail("a written system holds null");
			if (v->is_structured())
				for (const Json &child : *v)
					stack.push_back(&child);
		}
	}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	Log::GetLog().consoleThreshold = Log::Severity::Error;
	EnumNameTable::Init();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const Json doc = JsonUtils::ParseJson(std::string_view(reinterpret_cast<const char *>(data), size), "fuzz.json");

	CustomSystemsDatabase db(nullptr, "systems");
	if (std::unique_ptr<CustomSystem> cs = db.ReadSystemFromJSON("fuzz.json", doc)) {
		CheckTree(*cs);
		Random rng(cs->seed);
		RefCountedPtr<StarSystem::GeneratorAPI> system(new StarSystem::GeneratorAPI(
			SystemPath(cs->sectorX, cs->sectorY, cs->sectorZ, cs->systemIndex), RefCountedPtr<Galaxy>(), nullptr, rng));
		StarSystemCustomGenerator::ApplyToSystem(rng, *system, cs.get());
		Json out = Json::object();
		system->ExportToJson(out);
		CheckNoNull(out);
	}

	// The same text as a file of several systems, merged by name.
	db.LoadSystemsFromJSON("fuzz.json", doc);
	return 0;
}
