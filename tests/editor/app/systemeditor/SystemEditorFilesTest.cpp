// The star-system editor's files against the galaxy: the dump's document is what the editor
// saves, a saved system reopens with its choices, independents save no faction, and files of one
// system name replace each other in the editor's database.

#include "editor/app/systemeditor/SystemEditor.h"

#include "support/GalaxyTestEnv.h"
#include "editor/app/systemeditor/SystemDump.h"
#include "galaxy/CustomSystem.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

using Editor::SystemEditor;

namespace {
	const std::string kHarbour = std::string(KX_SOURCE_DIR) + "/data/systems/harbour.json";

	int CountType(const Json &doc, const std::string &type)
	{
		int n = 0;
		for (const Json &body : doc["bodies"])
			n += body["type"] == type;
		return n;
	}

	// The first system of the sector (5, 5, 0) onwards with an orbital starport.
	SystemPath FindPopulated(SystemEditor &editor)
	{
		for (int x = 5; x < 9; ++x) {
			RefCountedPtr<Sector> sector = editor.GetGalaxy()->GetSectorCache()->GetCached(SystemPath(x, 5, 0));
			for (uint32_t i = 0; i < sector->m_systems.size(); ++i) {
				const SystemPath path(x, 5, 0, i);
				if (CountType(SystemEditor::DumpSystem(&editor, path), "STARPORT_ORBITAL") > 0)
					return path;
			}
		}
		return SystemPath();
	}
} // namespace

TEST(SystemEditorFiles, TheDumpOfAPopulatedSystemIsWhatTheEditorSaves)
{
	SystemEditor editor(nullptr, GalaxyTest::MakeFullGalaxy());
	const SystemPath path = FindPopulated(editor);
	ASSERT_TRUE(path.IsSystemPath()) << "no system with a starport near (5, 5, 0)";
	const Json dump = SystemEditor::DumpSystem(&editor, path);
	EXPECT_NE(dump["govType"], "NONE");
	EXPECT_TRUE(dump.contains("govType"));
	const std::string text = Editor::DumpText(dump, path);
	EXPECT_EQ(Json::parse(text), dump);

	TestSupport::TempDir dir;
	ASSERT_TRUE(editor.LoadSystemFromGalaxy(path));
	ASSERT_TRUE(editor.WriteSystem(dir.Path() + "/saved.json"));
	Json saved = Json::parse(dir.Read("saved.json").value_or("null"));
	EXPECT_EQ(saved["comment"], "");
	saved.erase("comment");
	EXPECT_EQ(saved, dump);
	EXPECT_FALSE(saved.contains("faction")) << "an independent system";

	// A path without a system gives null and the error naming it.
	TestSupport::LogCapture log;
	EXPECT_TRUE(SystemEditor::DumpSystem(&editor, SystemPath(5, 5, 0, 100000)).is_null());
	EXPECT_EQ(log.Count("No system at path"), 1);
}

TEST(SystemEditorFiles, ASavedSystemReopensWithItsOverrideAndIndex)
{
	SystemEditor editor(nullptr, GalaxyTest::MakeFullGalaxy());
	const SystemPath path(5, 5, 0, 2);
	ASSERT_TRUE(editor.LoadSystemFromGalaxy(path));
	TestSupport::TempDir dir;
	for (const bool override : { true, false, true }) {
		SCOPED_TRACE(override);
		editor.GetInfo().overrideRandom = override;
		const std::string file = dir.Path() + (override ? "/override.json" : "/added.json");
		ASSERT_TRUE(editor.WriteSystem(file));
		const Json doc = Json::parse(dir.Read(override ? "override.json" : "added.json").value_or("null"));
		EXPECT_EQ(doc["overrideRandom"], override);

		TestSupport::LogCapture log;
		SystemEditor again(nullptr, editor.GetGalaxy());
		ASSERT_TRUE(again.LoadSystemFromFile(file));
		EXPECT_EQ(again.GetInfo().overrideRandom, override);
		EXPECT_EQ(again.GetSystem()->GetPath(), path);
		EXPECT_TRUE(again.GetInfo().randomFaction);
		EXPECT_EQ(log.Count("Unknown faction"), 0) << "an independent system saves no faction";
	}
}

TEST(SystemEditorFiles, FilesOfOneSystemNameReplaceEachOtherInTheEditor)
{
	SystemEditor editor(nullptr, GalaxyTest::MakeFullGalaxy());
	TestSupport::TempDir dir;
	ASSERT_TRUE(editor.LoadSystemFromFile(kHarbour));
	const SystemPath first = editor.GetSystem()->GetPath();

	// Another file of the same name and sector: the same address, the other file's bodies.
	std::ifstream in(kHarbour);
	Json copy = Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
	ASSERT_TRUE(copy.is_object());
	copy["bodies"][0]["name"] = "Other star";
	dir.Write("same.json", copy.dump());
	ASSERT_TRUE(editor.LoadSystemFromFile(dir.Path() + "/same.json"));
	EXPECT_EQ(editor.GetSystem()->GetPath(), first);
	EXPECT_EQ(editor.GetSystem()->GetRootBody()->name, "Other star");

	// Another name in that sector is one more system.
	copy["name"] = "Second";
	dir.Write("second.json", copy.dump());
	ASSERT_TRUE(editor.LoadSystemFromFile(dir.Path() + "/second.json"));
	EXPECT_EQ(editor.GetSystem()->GetPath().systemIndex, first.systemIndex + 1);

	// Opened again, the first name keeps its address.
	ASSERT_TRUE(editor.LoadSystemFromFile(kHarbour));
	EXPECT_EQ(editor.GetSystem()->GetPath(), first);
	EXPECT_EQ(editor.GetSystem()->GetRootBody()->name, "Harbour");
}
