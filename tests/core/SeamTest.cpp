#include "core/Log.h"
#include "core/Seam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
	bool Listed(const std::vector<const SeamBase *> &seams, const SeamBase &seam)
	{
		return std::find(seams.begin(), seams.end(), &seam) != seams.end();
	}

	// The log's lines while it lives.
	struct LogLines {
		LogLines()
		{
			connection = Log::GetLog().listeners.connect(
				[this](DateTime, Log::Severity severity, std::string_view text) { lines.emplace_back(severity, std::string(text)); });
		}
		~LogLines() { connection.disconnect(); }
		std::vector<std::pair<Log::Severity, std::string>> lines;
		sigc::connection connection;
	};
} // namespace

// A seam is listed from its construction to its destruction, empty until filled, and names who
// filled it.
TEST(Seam, KnowsWhetherItIsFilledAndByWhom)
{
	std::vector<std::string> calls;
	{
		Seam<int(int)> twice("SeamTest.twice", Seams::Game);
		Seam<void()> steps("SeamTest.steps", Seams::Game | Seams::Editor);
		Seam<int()> optional("SeamTest.optional", Seams::None, "tests fill it");
		EXPECT_TRUE(Listed(Seams::All(), twice));
		EXPECT_FALSE(twice.IsFilled());
		EXPECT_FALSE(bool(twice));
		EXPECT_EQ(twice.GetFiller(), "");
		EXPECT_EQ(twice.Or(-1, 4), -1);
		EXPECT_STREQ(optional.GetNote(), "tests fill it");

		twice.Fill("the test", [](int v) { return 2 * v; });
		EXPECT_TRUE(twice.IsFilled());
		EXPECT_EQ(twice.GetFiller(), "the test");
		EXPECT_EQ(twice(21), 42);
		EXPECT_EQ(twice.Or(-1, 4), 8);
		twice.Fill("nobody", nullptr); // an empty function leaves it empty
		EXPECT_FALSE(twice.IsFilled());
		EXPECT_EQ(twice.GetFiller(), "");

		// Steps added by several layers run in order; each filler is named once.
		steps.Then("first", [&] { calls.push_back("a"); });
		steps.Then("first", [&] { calls.push_back("b"); });
		steps.Then("second", [&] { calls.push_back("c"); });
		steps();
		EXPECT_EQ(calls, (std::vector<std::string> { "a", "b", "c" }));
		EXPECT_EQ(steps.GetFiller(), "first, second");
		steps.Clear();
		EXPECT_FALSE(steps.IsFilled());
		EXPECT_EQ(steps.GetFiller(), "");
		EXPECT_TRUE(Listed(Seams::All(), steps));
	}
	for (const SeamBase *seam : Seams::All())
		EXPECT_NE(std::string(seam->GetName()).rfind("SeamTest.", 0), 0u) << seam->GetName();
}

// The check lists the empty seams the program needs, by name and sorted, and logs each as an
// error; a seam another program needs, or none, is not its concern.
TEST(Seam, TheCheckNamesEachEmptySeamAProgramNeeds)
{
	Seam<void()> b("SeamTest.b", Seams::Game);
	Seam<void()> a("SeamTest.a", Seams::Game | Seams::Editor);
	Seam<void()> editorOnly("SeamTest.editorOnly", Seams::Editor);
	Seam<void()> none("SeamTest.none", Seams::None, "tests fill it");
	Seam<void()> filled("SeamTest.filled", Seams::Game);
	filled.Fill("the test", [] {});

	auto ours = [](std::vector<std::string> names) {
		names.erase(std::remove_if(names.begin(), names.end(),
						[](const std::string &n) { return n.rfind("SeamTest.", 0) != 0; }),
			names.end());
		return names;
	};
	LogLines log;
	EXPECT_EQ(ours(Seams::CheckFilled(Seams::Game, "game")), (std::vector<std::string> { "SeamTest.a", "SeamTest.b" }));
	EXPECT_EQ(ours(Seams::CheckFilled(Seams::Editor, "editor")),
		(std::vector<std::string> { "SeamTest.a", "SeamTest.editorOnly" }));
	int errors = 0;
	for (const auto &[severity, text] : log.lines)
		if (severity == Log::Severity::Error && text.find("game: the seam SeamTest.b is empty") != std::string::npos)
			++errors;
	EXPECT_EQ(errors, 1);

	a.Fill("the test", [] {});
	b.Fill("the test", [] {});
	editorOnly.Fill("the test", [] {});
	EXPECT_EQ(ours(Seams::CheckFilled(Seams::Game, "game")), std::vector<std::string>());
	EXPECT_TRUE(Listed(Seams::All(), none));
	EXPECT_FALSE(Listed(Seams::Empty(Seams::Game), none));
}

// A seam that is an object reads as the pointer it holds, and is empty while that is null.
TEST(Seam, AnObjectSeamHoldsWhatItWasFilledWith)
{
	int object = 7;
	SeamObject<int> seam("SeamTest.object", Seams::Game);
	EXPECT_TRUE(Listed(Seams::Empty(Seams::Game), seam));
	EXPECT_EQ(seam.Get(), nullptr);
	seam.Fill("the test", &object);
	EXPECT_TRUE(seam.IsFilled());
	EXPECT_EQ(seam.GetFiller(), "the test");
	int *read = seam; // as the pointer
	EXPECT_EQ(read, &object);
	EXPECT_FALSE(Listed(Seams::Empty(Seams::Game), seam));
	seam.Fill("someone", nullptr); // filled with nothing stays empty
	EXPECT_FALSE(seam.IsFilled());
	EXPECT_EQ(seam.GetFiller(), "");
	EXPECT_TRUE(Listed(Seams::Empty(Seams::Game), seam));
}
