/*
 * Checks which addresses KxGui::IsOpenableURL accepts, and that KxGui::OpenURL refuses others,
 * fails on a missing opener and passes an accepted address on whole.
 */
#include "ui/OpenURL.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

TEST(OpenURL, OnlyHttpAddressesAreOpenable)
{
	const struct {
		const char *url;
		bool openable;
	} cases[] = {
		{ "https://example.org/a?b=c&d=e", true },
		{ "HTTP://example.org", true },
		{ "file:///etc/passwd", false },
		{ "javascript:alert(1)", false },
		{ "-h", false },
		{ "--help https://example.org", false },
		{ "https://", false },
		{ "https://example.org/a b", false },
		{ "https://example.org/\n", false },
		{ "example.org", false },
		{ "", false },
	};
	for (const auto &c : cases)
		EXPECT_EQ(KxGui::IsOpenableURL(c.url), c.openable) << c.url;
}

TEST(OpenURL, TheAddressReachesTheOpenerAsOneArgument)
{
	TestSupport::TempDir dir;
	const std::string out = dir / "args";
	const std::string script = dir / "opener";
	{
		std::ofstream f(script);
		// Brackets mark where each argument begins and ends. The rename makes the output appear
		// under its final name only once complete, so the loop below cannot read half of it.
		f << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" << out << ".tmp' && mv '" << out << ".tmp' '" << out << "'\n";
	}
	ASSERT_EQ(std::system(("chmod +x '" + script + "'").c_str()), 0);

	EXPECT_FALSE(KxGui::OpenURL("file:///etc/passwd", script.c_str()));
	EXPECT_FALSE(KxGui::OpenURL("https://example.org", (dir / "missing").c_str()));
	// A shell parsing this address would expand the $ parts and split at the semicolon.
	ASSERT_TRUE(KxGui::OpenURL("https://example.org/?q=$(touch${IFS}x);echo", script.c_str()));
	std::string text;
	// The opener may still be running; poll for about five seconds at most.
	for (int i = 0; i < 500 && text.empty(); ++i) {
		std::ifstream f(out);
		std::stringstream ss;
		ss << f.rdbuf();
		text = ss.str();
		if (text.empty())
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	EXPECT_EQ(text, "[https://example.org/?q=$(touch${IFS}x);echo]");
}
