// Every icon a body can ask for is shipped in the data folder as a readable image, and every body
// icon shipped is one some body asks for. Bodies of every type are swept over their parameters at
// and around the thresholds the icon choice uses, so every branch of the choice is reached.

#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"

#include "support/GalaxyTestEnv.h"
#include "core/Random.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

using BT = SystemBodyType;

namespace {

	std::string DataPath(const std::string &path) { return std::string(KX_SOURCE_DIR) + "/data/" + path; }

	uint32_t BE32(const std::string &s, size_t at)
	{
		return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
			uint32_t(uint8_t(s[at + 3]));
	}

	// Empty when path is a PNG image with a header the texture loader takes (8-bit RGBA, square,
	// a power of two wide); otherwise what is wrong with it.
	std::string CheckIcon(const std::string &path)
	{
		std::ifstream in(DataPath(path), std::ios::binary);
		if (!in) return "missing";
		const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		if (bytes.size() < 33 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0 || bytes.compare(12, 4, "IHDR") != 0)
			return "not a PNG image";
		const uint32_t w = BE32(bytes, 16), h = BE32(bytes, 20);
		if (w != h || w == 0 || (w & (w - 1)) != 0) return "not a square power-of-two image";
		if (bytes[24] != 8 || bytes[25] != 6) return "not 8-bit RGBA";
		if (bytes.find("IDAT") == std::string::npos || bytes.find("IEND") == std::string::npos) return "truncated";
		return std::string();
	}

	// The icons of every body of every type over a grid of parameters.
	std::set<std::string> IconsAsked()
	{
		GalaxyTest::EnsureEnv();
		Random rng;
		RefCountedPtr<StarSystem::GeneratorAPI> system(new StarSystem::GeneratorAPI(SystemPath(0, 0, 0, 0), nullptr, nullptr, rng));
		SystemBody *root = system->NewBody();
		root->type = BT::TYPE_STAR_G;
		system->SetRootBody(root);
		SystemBody *b = system->NewBody();
		b->SetParent(root);
		root->AddChild(b);

		// Values on both sides of every threshold, as fractions of one.
		const fixed fractions[] = { fixed(), fixed(5, 100), fixed(15, 100), fixed(25, 100), fixed(35, 100),
			fixed(42, 100), fixed(47, 100), fixed(55, 100), fixed(65, 100), fixed(75, 100), fixed(85, 100),
			fixed(95, 100), fixed(1, 1) };
		const fixed masses[] = { fixed(1, 200), fixed(1, 20), fixed(1, 1), fixed(100, 1), fixed(400, 1) };
		const int temps[] = { 200, 260, 320, 1200 };

		std::set<std::string> icons;
		TestSupport::LogCapture quiet; // types without an icon log a warning each
		for (int type = 0; type <= BT::TYPE_MAX; ++type) {
			b->type = BT::BodyType(type);
			const bool swept = type == BT::TYPE_PLANET_TERRESTRIAL || type == BT::TYPE_PLANET_GAS_GIANT;
			for (const fixed &m : masses)
				for (int t : temps)
					for (const fixed &lq : fractions)
						for (const fixed &ic : { fixed(), fixed(7, 10) })
							for (const fixed &g : fractions)
								for (const fixed &o : { fixed(1, 10), fixed(9, 10) })
									for (const fixed &li : fractions)
										for (const fixed &v : { fixed(1, 10), fixed(9, 10) }) {
											b->mass = m;
											b->averageTemp = t;
											b->volatileLiquid = lq;
											b->volatileIces = ic;
											b->atmosDensity = g;
											b->atmosOxidizing = o;
											b->life = li;
											b->volcanicity = v;
											if (const char *icon = b->GetIcon()) icons.insert(icon);
											if (!swept) goto next;
										}
		next:;
		}
		return icons;
	}

} // namespace

TEST(BodyIconFiles, EveryIconAskedForIsShippedAndEveryShippedIconIsAskedFor)
{
	const std::set<std::string> asked = IconsAsked();
	// 36 star types share 31 icons; gas giants have 6, terrestrial planets 21, and asteroids and
	// orbital starports one each.
	EXPECT_EQ(asked.size(), 60u);
	for (const std::string &icon : asked)
		EXPECT_EQ(CheckIcon(icon), "") << icon;

	std::set<std::string> shipped;
	for (const auto &entry : std::filesystem::directory_iterator(DataPath("icons"))) {
		const std::string name = entry.path().filename().string();
		if (name.rfind("object_", 0) == 0) shipped.insert("icons/" + name);
	}
	for (const std::string &icon : shipped)
		EXPECT_TRUE(asked.count(icon)) << icon << " is shipped but no body shows it";
	EXPECT_EQ(shipped.size(), asked.size());
}
