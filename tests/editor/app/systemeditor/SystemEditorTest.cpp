// The star-system editor without a window: loading, structural edits under undo and redo, saving
// and what a failed save leaves behind.

#include "editor/app/systemeditor/SystemEditor.h"

#include "support/GalaxyTestEnv.h"
#include "editor/ActionRegistry.h"
#include "editor/app/systemeditor/StarSystemEditorAPI.h"
#include "editor/app/systemeditor/SystemBodyEditorAPI.h"
#include "editor/app/systemeditor/SystemEditorUndo.h"
#include "editor/UndoStepTypes.h"
#include "editor/UndoSystem.h"
#include "galaxy/LuaNameGen.h"
#include "galaxy/StarSystemGenerator.h"
#include "lua/LuaManager.h"
#include "lua/LuaRandom.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

using Editor::SystemEditor;

namespace {

	// The path points into the source tree, so tests only read from it; saves go to the fixture's
	// temporary folder, which keeps the project's data as it is.
	const std::string kHarbour = std::string(KX_SOURCE_DIR) + "/data/systems/harbour.json";

	// Inherits the editor's constructors and republishes its end request as Ended(), so a test can
	// tell whether a quit went through without running a main loop.
	struct Editable : SystemEditor {
		using SystemEditor::SystemEditor;
		bool Ended() const { return IsEndRequested(); }
	};

	// Gives each test its own editor with Harbour already loaded: a root with the children Quay
	// and Breakwater, and Quay Station below Quay. Tests change the tree through actions, requests
	// or undo steps, then compare Children(), the tree's view, with List(), the flat list's view,
	// because a structural edit has to keep both in step.
	class SystemEditorTest : public ::testing::Test {
	protected:
		// A fatal assertion in SetUp makes GoogleTest skip the test body, so tests can use editor
		// and system without checking them again.
		void SetUp() override
		{
			editor = std::make_unique<Editable>(nullptr, GalaxyTest::MakeFullGalaxy());
			ASSERT_TRUE(editor->LoadSystemFromFile(kHarbour));
			system = editor->GetSystem();
			ASSERT_TRUE(system);
		}

		// Returns the first body in the list with this name, or null. It searches the current
		// list, so a deleted body is no longer found and a renamed one answers only to its new
		// name.
		SystemBody *Find(const std::string &name) const
		{
			for (const auto &body : system->GetBodies())
				if (body->name == name)
					return body.Get();
			return nullptr;
		}
		// Direct children in sibling order; grandchildren are left out, so a moved subtree shows
		// up only under its new parent.
		std::vector<std::string> Children(const SystemBody *body) const
		{
			std::vector<std::string> names;
			for (const SystemBody *child : body->GetChildren())
				names.push_back(child->name);
			return names;
		}
		// Names in body-list order, and a check that the list is numbered in pre-order.
		std::vector<std::string> List() const
		{
			std::vector<std::string> names;
			for (size_t i = 0; i < system->GetBodies().size(); i++) {
				// The body at position i must carry index i: Harbour 0, Quay 1, Quay Station 2,
				// Breakwater 3. EXPECT is used because GoogleTest's fatal assertions cannot return
				// from a function with a result; the full list still comes back after a mismatch.
				EXPECT_EQ(system->GetBodies()[i]->GetPath().bodyIndex, i) << system->GetBodies()[i]->name;
				names.push_back(system->GetBodies()[i]->name);
			}
			return names;
		}
		// Serialises the system in memory, without a file, so that two systems can be compared
		// whole instead of field by field.
		Json Export() const
		{
			Json obj = Json::object();
			system->ExportToJson(obj);
			return obj;
		}

		// Declared before the editor and therefore destroyed after it: members go in reverse
		// order.
		TestSupport::TempDir dir;
		std::unique_ptr<Editable> editor;
		// Borrowed from the editor. Loading or creating a system gives the editor another one, so
		// a test that does so must fetch this pointer again before using it or the helpers above.
		StarSystem::GeneratorAPI *system = nullptr;
	};

	using Names = std::vector<std::string>;

} // namespace

TEST_F(SystemEditorTest, LoadsTheFileUnchangedAndWithItsTitle)
{
	EXPECT_EQ(system->GetName(), "Harbour");
	EXPECT_EQ(List(), (Names { "Harbour", "Quay", "Quay Station", "Breakwater" }));
	EXPECT_FALSE(editor->HasUnsavedChanges());
	EXPECT_EQ(editor->GetFilePath(), kHarbour);
	EXPECT_EQ(editor->GetWindowTitle(), "System Editor - " + kHarbour);
	EXPECT_EQ(editor->GetInfo().explored, Editor::CustomSystemInfo::EXPLORE_ExploredAtStart);
	EXPECT_TRUE(editor->GetInfo().randomFaction);

	// Opened again, it is the same system at the same address.
	const SystemPath path = system->GetPath();
	// The reload replaces the loaded system, which is why the address was copied by value
	// beforehand and the new system is asked for through the editor.
	ASSERT_TRUE(editor->LoadSystemFromFile(kHarbour));
	EXPECT_EQ(editor->GetSystem()->GetPath(), path);
}

TEST_F(SystemEditorTest, MissingOrBadFilesAreReportedAndChangeNothingThenClear)
{
	TestSupport::LogCapture log;
	// The file cannot be opened, so the load fails before the current system is given up; the
	// pointer comparison below would notice even an identical reload.
	EXPECT_FALSE(editor->LoadSystemFromFile(dir.Path() + "/none.json"));
	EXPECT_EQ(log.Count("Cannot open file path " + dir.Path() + "/none.json"), 1);
	EXPECT_EQ(editor->GetSystem(), system) << "a missing file leaves the loaded system";

	// The object is cut off before its closing brace. Unlike a missing file, one that opens but
	// does not parse leaves the editor with neither system nor path, so the fixture's pointer is
	// not to be used from here on.
	const std::string bad = dir.Write("bad.json", "{ \"name\": 5 ");
	EXPECT_FALSE(editor->LoadSystemFromFile(bad));
	EXPECT_EQ(editor->GetSystem(), nullptr);
	EXPECT_TRUE(editor->GetFilePath().empty());

	// No such file is created here: the refusal rests on the extension and the location, and is
	// reported with its own message.
	EXPECT_FALSE(editor->LoadSystemFromFile("/tmp/outside.lua"));
	EXPECT_EQ(log.Count("Cannot read .lua Custom System files from outside the game's data directory!"), 1);
}

TEST_F(SystemEditorTest, AnEditMarksTheSystemUnsavedUntilUndone)
{
	Editor::UndoSystem *undo = editor->GetUndo();
	SystemBody *quay = Find("Quay");
	const fixed mass = quay->mass;
	// Steps added between BeginEntry and EndEntry are undone and redone together. The step
	// receives the field's address and the new value, here 3/2, and the body has to stay alive as
	// long as the entry may be replayed.
	undo->BeginEntry("Edit Mass");
	undo->AddStep<Editor::UndoSingleValueStep<fixed>>(&quay->mass, fixed(3, 2));
	undo->EndEntry();
	EXPECT_TRUE(editor->HasUnsavedChanges());
	EXPECT_EQ(editor->GetWindowTitle(), "System Editor - " + kHarbour + " *");
	// Unsaved is judged by the place in the undo history, not by a flag that sticks: going back to
	// the loaded state clears the title's star, and redo brings it back.
	undo->Undo();
	EXPECT_FALSE(editor->HasUnsavedChanges());
	EXPECT_EQ(quay->mass, mass);
	undo->Redo();
	EXPECT_TRUE(editor->HasUnsavedChanges());
	EXPECT_EQ(quay->mass, fixed(3, 2));
}

TEST_F(SystemEditorTest, SaveThenReloadGivesTheSameSystem)
{
	SystemBody *quay = Find("Quay");
	Editor::UndoSystem *undo = editor->GetUndo();
	undo->BeginEntry("Edit Name");
	undo->AddStep<Editor::UndoSingleValueStep<std::string>>(&quay->name, std::string("Wharf"));
	undo->EndEntry();
	// These fields are set directly, without undo steps, so the save has to read them from the
	// info as well as the bodies from the system.
	editor->GetInfo().comment = "made in a test";
	editor->GetInfo().randomFaction = false;
	editor->GetInfo().faction = "Nobody";
	ASSERT_TRUE(editor->HasUnsavedChanges());

	const std::string out = dir.Path() + "/saved.json";
	ASSERT_TRUE(editor->WriteSystem(out));
	EXPECT_FALSE(editor->HasUnsavedChanges());
	const std::string text = dir.Read("saved.json").value_or("");
	ASSERT_FALSE(text.empty());
	// Pins the layout of the file: one tab of indentation after the opening brace and a newline at
	// the end.
	EXPECT_EQ(text.substr(0, 3), "{\n\t");
	EXPECT_EQ(text.back(), '\n');
	const nlohmann::json doc = nlohmann::json::parse(text);
	EXPECT_EQ(doc["comment"], "made in a test");
	EXPECT_EQ(doc["faction"], "Nobody");
	EXPECT_EQ(doc["explored"], true);
	EXPECT_FALSE(doc.contains("lawlessness")) << "left to the generator";

	// Taken after the save and compared with what a second editor, with a galaxy of its own, reads
	// back. Nothing from the first editor's memory can hide a value that was not written.
	const Json before = Export();
	Editable again(nullptr, GalaxyTest::MakeFullGalaxy());
	ASSERT_TRUE(again.LoadSystemFromFile(out));
	Json after = Json::object();
	again.GetSystem()->ExportToJson(after);
	EXPECT_EQ(after, before);
	EXPECT_EQ(again.GetInfo().comment, "made in a test");
	// Index 1 is Quay's place in pre-order, now under its new name.
	EXPECT_EQ(again.GetSystem()->GetBodies()[1]->name, "Wharf");
}

TEST_F(SystemEditorTest, AFailedSaveKeepsTheEditsAndTheOldFileAndDropsAPendingQuit)
{
	const std::string target = dir.Write("keep.json", "old contents\n");
	Editor::UndoSystem *undo = editor->GetUndo();
	undo->BeginEntry("Edit Seed");
	undo->AddStep<Editor::UndoSingleValueStep<uint32_t>>(&Find("Quay")->seed, 99u);
	undo->EndEntry();

	// Quit asks first; the save that "Yes" starts fails: the editor stays with its edits.
	editor->GetActions()->TriggerAction("File.Quit");
	// With unsaved edits the action only notes what is to happen once the question is answered;
	// the editor has not been asked to end.
	EXPECT_EQ(editor->GetPendingFileAction(), SystemEditor::PendingFileAction::Quit);
	EXPECT_FALSE(editor->Ended());

	TestSupport::LogCapture log;
	// The parent folder does not exist, so nothing can be written. The failure must also clear the
	// pending quit: a successful save carries out whatever is pending, so a leftover quit would
	// end the editor at some later, unrelated save.
	EXPECT_FALSE(editor->WriteSystem(dir.Path() + "/missing/dir/out.json"));
	EXPECT_GE(log.Count("Could not save " + dir.Path() + "/missing/dir/out.json"), 1);
	EXPECT_TRUE(editor->HasUnsavedChanges());
	EXPECT_EQ(editor->GetPendingFileAction(), SystemEditor::PendingFileAction::None);
	EXPECT_FALSE(editor->Ended());
	EXPECT_EQ(editor->GetSystem(), system);
	EXPECT_EQ(dir.Read("keep.json").value_or(""), "old contents\n");

	// A folder in place of the file cannot be replaced either.
	::mkdir((dir.Path() + "/adir.json").c_str(), 0755);
	EXPECT_FALSE(editor->WriteSystem(dir.Path() + "/adir.json"));
	EXPECT_TRUE(editor->HasUnsavedChanges());
}

TEST_F(SystemEditorTest, QuitWithUnsavedEditsEndsOnlyAfterASuccessfulSave)
{
	// Work on a copy so that the save does not touch the project's data.
	const std::string copy = dir.Path() + "/copy.json";
	// WriteSystem puts the copy on disk, and loading it makes the copy the editor's current file,
	// which File.Save later writes to without a dialog.
	ASSERT_TRUE(editor->WriteSystem(copy));
	ASSERT_TRUE(editor->LoadSystemFromFile(copy));
	system = editor->GetSystem();

	editor->GetActions()->TriggerAction("File.Quit");
	EXPECT_TRUE(editor->Ended()) << "nothing to save: quit at once";

	// The first editor has already been asked to end, so the case with unsaved edits needs a new
	// one.
	Editable second(nullptr, GalaxyTest::MakeFullGalaxy());
	ASSERT_TRUE(second.LoadSystemFromFile(copy));
	Editor::UndoSystem *undo = second.GetUndo();
	undo->BeginEntry("Edit Seed");
	undo->AddStep<Editor::UndoSingleValueStep<uint32_t>>(&second.GetSystem()->GetRootBody()->seed, 5u);
	undo->EndEntry();
	second.GetActions()->TriggerAction("File.Quit");
	EXPECT_FALSE(second.Ended());
	EXPECT_EQ(second.GetPendingFileAction(), SystemEditor::PendingFileAction::Quit);
	// The save goes to the path the system was loaded from. Once it succeeds, the pending quit is
	// carried out in the same call.
	second.GetActions()->TriggerAction("File.Save"); // what answering "Yes" does
	EXPECT_TRUE(second.Ended());
	EXPECT_NE(dir.Read("copy.json").value_or("").find("\"seed\": 5"), std::string::npos);
}

TEST_F(SystemEditorTest, AddBodyUndoRedo)
{
	SystemBody *root = system->GetRootBody();
	editor->SetSelectedBody(Find("Breakwater"));
	editor->GetActions()->TriggerAction("Edit.Body.AddSibling"); // after Breakwater
	// Carries out the body request that the action filed. The checks on tree, list and selection
	// come after this call.
	editor->HandleBodyRequest();
	ASSERT_EQ(root->GetChildren().size(), 3u);
	SystemBody *added = root->GetChildren()[2];
	// The default name is the root's name and a letter for the place among the siblings: Quay and
	// Breakwater take a and b, so the third child gets c.
	EXPECT_EQ(added->name, "Harbour c");
	EXPECT_EQ(editor->GetSelectedBody(), added);
	EXPECT_EQ(List(), (Names { "Harbour", "Quay", "Quay Station", "Breakwater", "Harbour c" }));

	editor->GetUndo()->Undo();
	EXPECT_EQ(Children(root), (Names { "Quay", "Breakwater" }));
	EXPECT_EQ(List(), (Names { "Harbour", "Quay", "Quay Station", "Breakwater" }));
	EXPECT_EQ(editor->GetSelectedBody(), Find("Breakwater"));
	editor->GetUndo()->Redo();
	EXPECT_EQ(List(), (Names { "Harbour", "Quay", "Quay Station", "Breakwater", "Harbour c" })) << "one copy back";
	// Compares with the pointer from before the undo: redo puts back the same object instead of
	// creating another, so the undo history keeps the body alive while it is out of the tree.
	EXPECT_EQ(editor->GetSelectedBody(), added);
}

TEST_F(SystemEditorTest, DeleteSubtreeUndoRedo)
{
	SystemBody *root = system->GetRootBody();
	editor->SetSelectedBody(Find("Quay"));
	editor->GetActions()->TriggerAction("Edit.Body.Delete");
	editor->HandleBodyRequest();
	EXPECT_EQ(Children(root), (Names { "Breakwater" }));
	// Quay Station goes with its parent, so the list drops from four names to two and Breakwater
	// is renumbered from 3 to 1, which List() checks.
	EXPECT_EQ(List(), (Names { "Harbour", "Breakwater" }));
	EXPECT_EQ(editor->GetSelectedBody(), nullptr);

	editor->GetUndo()->Undo();
	// The subtree returns to its old place before Breakwater, not to the end of the children.
	EXPECT_EQ(Children(root), (Names { "Quay", "Breakwater" }));
	EXPECT_EQ(Children(Find("Quay")), (Names { "Quay Station" }));
	EXPECT_EQ(List(), (Names { "Harbour", "Quay", "Quay Station", "Breakwater" }));
	EXPECT_EQ(editor->GetSelectedBody(), Find("Quay"));
	editor->GetUndo()->Redo();
	EXPECT_EQ(List(), (Names { "Harbour", "Breakwater" }));

	// The root has no parent: it can be neither deleted nor given a sibling.
	editor->SetSelectedBody(root);
	EXPECT_FALSE(editor->GetActions()->GetAction("Edit.Body.Delete")->IsEnabled());
	EXPECT_FALSE(editor->GetActions()->GetAction("Edit.Body.AddSibling")->IsEnabled());
}

TEST_F(SystemEditorTest, MovesReorderAndADropIntoItsOwnSubtreeIsRefused)
{
	SystemBody *root = system->GetRootBody();
	SystemBody *quay = Find("Quay"), *station = Find("Quay Station"), *breakwater = Find("Breakwater");

	// Before its own next sibling: unchanged; after it: one place down.
	ASSERT_TRUE(editor->RequestMoveBody(quay, root, 1));
	editor->HandleBodyRequest();
	EXPECT_EQ(Children(root), (Names { "Quay", "Breakwater" }));
	ASSERT_TRUE(editor->RequestMoveBody(quay, root, 2));
	editor->HandleBodyRequest();
	EXPECT_EQ(Children(root), (Names { "Breakwater", "Quay" }));
	EXPECT_EQ(List(), (Names { "Harbour", "Breakwater", "Quay", "Quay Station" }));

	// Into another body: its first child.
	ASSERT_TRUE(editor->RequestMoveBody(station, breakwater, 0));
	editor->HandleBodyRequest();
	EXPECT_EQ(Children(breakwater), (Names { "Quay Station" }));
	EXPECT_TRUE(Children(quay).empty());

	// The first undo returns the station to Quay, the second takes back the reordering.
	editor->GetUndo()->Undo();
	editor->GetUndo()->Undo();
	EXPECT_EQ(Children(root), (Names { "Quay", "Breakwater" }));
	EXPECT_EQ(List(), (Names { "Harbour", "Quay", "Quay Station", "Breakwater" }));

	// Onto itself or below itself: refused, nothing requested, and a forged request does nothing.
	const size_t entries = editor->GetUndo()->GetNumEntries();
	EXPECT_FALSE(editor->RequestMoveBody(quay, station, 0));
	EXPECT_FALSE(editor->RequestMoveBody(quay, quay, 0));
	EXPECT_EQ(editor->GetBodyRequest().kind, SystemEditor::BodyRequest::Kind::None);
	// Filling in the request directly bypasses the check in RequestMoveBody, so HandleBodyRequest
	// has to refuse by itself. Carried out, such a move would make Quay and its station each
	// other's parent and cut both off from the root.
	editor->GetBodyRequest() = { SystemEditor::BodyRequest::Kind::Move, station, quay, 0 };
	editor->HandleBodyRequest();
	EXPECT_EQ(Children(quay), (Names { "Quay Station" }));
	EXPECT_EQ(station->GetParent(), quay);
	EXPECT_EQ(editor->GetUndo()->GetNumEntries(), entries);
}

TEST_F(SystemEditorTest, SortBySemiMajorAxisUndoesToTheOldOrder)
{
	SystemBody *root = system->GetRootBody();
	// Puts the farther Breakwater first, so that the sort has something to change.
	ASSERT_TRUE(editor->RequestMoveBody(Find("Quay"), root, 2));
	editor->HandleBodyRequest();
	ASSERT_EQ(Children(root), (Names { "Breakwater", "Quay" }));

	editor->GetActions()->TriggerAction("Edit.Sort");
	editor->HandleBodyRequest();
	EXPECT_EQ(Children(root), (Names { "Quay", "Breakwater" }));
	EXPECT_EQ(List(), (Names { "Harbour", "Quay", "Quay Station", "Breakwater" }));
	editor->GetUndo()->Undo();
	EXPECT_EQ(Children(root), (Names { "Breakwater", "Quay" }));
	// Undo has to restore the numbering of the list along with the order of the children.
	EXPECT_EQ(List(), (Names { "Harbour", "Breakwater", "Quay", "Quay Station" }));
	editor->GetUndo()->Redo();
	EXPECT_EQ(Children(root), (Names { "Quay", "Breakwater" }));
}

TEST_F(SystemEditorTest, DefaultNames)
{
	SystemBody *root = system->GetRootBody();
	root->name = "Sol";
	StarSystem *s = system;
	std::vector<SystemBody *> planets;
	// Together with Quay and Breakwater these make 29 planets, enough to run past the letter z.
	for (int i = 0; i < 27; i++) {
		SystemBody *b = StarSystem::EditorAPI::NewBody(s);
		b->type = SystemBodyType::TYPE_PLANET_TERRESTRIAL;
		SystemBody::EditorAPI::AddChild(root, b);
		planets.push_back(b);
	}
	// Quay, Quay Station's parent, and Breakwater come first; the station among the root's
	// children would not count.
	SystemBody *port = StarSystem::EditorAPI::NewBody(s);
	port->type = SystemBodyType::TYPE_STARPORT_ORBITAL;
	// Inserted in front of all the others, so counting it would shift every planet's letter by
	// one.
	SystemBody::EditorAPI::AddChild(root, port, 0);
	// Three children come before this one, but the starport is skipped, which leaves position 2
	// counted from zero: a, b, c.
	SystemBody::EditorAPI::GenerateDefaultName(planets[0]);
	EXPECT_EQ(planets[0]->name, "Sol c");
	// Position 2 + 24 = 26. With a standing for 0, that is 1 * 26 + 0, written "ba".
	SystemBody::EditorAPI::GenerateDefaultName(planets[24]);
	EXPECT_EQ(planets[24]->name, "Sol ba");
	SystemBody::EditorAPI::GenerateDefaultName(port);
	// Only the prefix of 8 characters and the total length of 15 are pinned; the remaining 7
	// characters are left open.
	EXPECT_EQ(port->name.substr(0, 8), "Orbital ");
	EXPECT_EQ(port->name.size(), 15u);

	SystemBody *quay = Find("Quay");
	quay->name = "Earth";
	SystemBody *moon = StarSystem::EditorAPI::NewBody(s);
	moon->type = SystemBodyType::TYPE_PLANET_ASTEROID;
	SystemBody::EditorAPI::AddChild(quay, moon);
	SystemBody::EditorAPI::GenerateDefaultName(moon);
	// Below a planet the default name uses numbers starting at 1 instead of letters, after the
	// parent's current name.
	EXPECT_EQ(moon->name, "Earth 1") << "the station before it is no sibling for numbering";
	SystemBody *moon2 = StarSystem::EditorAPI::NewBody(s);
	moon2->type = SystemBodyType::TYPE_PLANET_ASTEROID;
	SystemBody::EditorAPI::AddChild(quay, moon2);
	SystemBody::EditorAPI::GenerateDefaultName(moon2);
	EXPECT_EQ(moon2->name, "Earth 2");
}

TEST_F(SystemEditorTest, RegenerateUndoBringsBackTheSameSystemObject)
{
	// Custom bodies cannot be regenerated.
	EXPECT_FALSE(editor->GetActions()->GetAction("Edit.System.RegenerateNewSeed")->IsEnabled());

	// From here on the fixture's system pointer is out of date; the test works with the pointers
	// it fetches itself.
	ASSERT_TRUE(editor->LoadSystemFromGalaxy(SystemPath(5, 5, 0, 0)));
	EXPECT_TRUE(editor->HasUnsavedChanges()) << "never saved";
	StarSystem::GeneratorAPI *generated = editor->GetSystem();
	ASSERT_TRUE(generated);
	EXPECT_TRUE(editor->GetInfo().overrideRandom);
	// Null if the generated root has no children; the selection check after the undo then compares
	// null with null.
	SystemBody *firstChild = generated->GetRootBody()->GetChildren().empty() ? nullptr : generated->GetRootBody()->GetChildren()[0];
	editor->SetSelectedBody(firstChild);
	const uint32_t seed = generated->GetSeed();

	ASSERT_TRUE(editor->GetActions()->GetAction("Edit.System.RegenerateNewSeed")->IsEnabled());
	editor->GetActions()->TriggerAction("Edit.System.RegenerateNewSeed");
	StarSystem::GeneratorAPI *regenerated = editor->GetSystem();
	// The pointers can be told apart reliably because the undo entry keeps the earlier system
	// alive; a freed one could have its address reused.
	ASSERT_NE(regenerated, generated);
	EXPECT_NE(regenerated->GetSeed(), seed);
	EXPECT_EQ(editor->GetSelectedBody(), nullptr);

	editor->GetUndo()->Undo();
	EXPECT_EQ(editor->GetSystem(), generated);
	// The selection returns with the old system. It points at a body of that very object, so a
	// freshly generated equal system would not do.
	EXPECT_EQ(editor->GetSelectedBody(), firstChild);
	editor->GetUndo()->Redo();
	EXPECT_EQ(editor->GetSystem(), regenerated);

	// An address without a system changes nothing.
	TestSupport::LogCapture log;
	EXPECT_FALSE(editor->LoadSystemFromGalaxy(SystemPath(5, 5, 0, 999)));
	EXPECT_EQ(log.Count("System 999 in sector (5,5,0) does not exist"), 1);
	// As with a missing file, the lookup fails before the current system is replaced.
	EXPECT_EQ(editor->GetSystem(), regenerated);
}

TEST_F(SystemEditorTest, NewSystemStartsWithABareRootAndCountsAsUnsaved)
{
	editor->NewSystem(SystemPath(1, 2, 3, 7));
	ASSERT_TRUE(editor->GetSystem());
	EXPECT_EQ(editor->GetSystem()->GetNumBodies(), 1u);
	EXPECT_EQ(editor->GetSystem()->GetSysPolit(), GOV_NONE);
	EXPECT_TRUE(editor->HasUnsavedChanges());
	EXPECT_TRUE(editor->GetFilePath().empty());
	// Without a file there is no path to show, so the title is just the editor's name and the mark
	// for unsaved work.
	EXPECT_EQ(editor->GetWindowTitle(), "System Editor *");
}

TEST(SystemEditorSavePath, DialogAnswersAndScriptsAreNeverOverwritten)
{
	struct Case {
		const char *answer, *written;
	};
	// Trailing newlines and slashes are stripped first, then .json is added unless it is there in
	// any case. "/a/b.json/\n" becomes "/a/b.json" and stays so, while "/\n" shrinks to nothing
	// and must stay empty instead of turning into a file named ".json".
	for (const Case &c : { Case { "/a/b", "/a/b.json" }, Case { "/a/b.JSON", "/a/b.JSON" }, Case { "/a/b.json/\n", "/a/b.json" },
			 Case { "/a/b\n\n", "/a/b.json" }, Case { "", "" }, Case { "/\n", "" } })
		EXPECT_EQ(SystemEditor::SaveDialogPath(c.answer), c.written) << c.answer;

	// A system without a path needs a place to go. A .lua path, in either case, needs a new one,
	// since the editor writes JSON and would otherwise replace the script.
	EXPECT_TRUE(SystemEditor::SaveNeedsDialog(""));
	EXPECT_TRUE(SystemEditor::SaveNeedsDialog("/data/systems/x.LUA"));
	EXPECT_TRUE(SystemEditor::SaveNeedsDialog("x.lua"));
	EXPECT_FALSE(SystemEditor::SaveNeedsDialog("/data/systems/x.json"));
}

TEST_F(SystemEditorTest, SavedKeysFollowTheEditorsChoices)
{
	struct Case {
		Editor::CustomSystemInfo::ExplorationState explored;
		bool randomFaction, randomLawlessness;
	};
	for (const Case &c : { Case { Editor::CustomSystemInfo::EXPLORE_Random, true, true },
			 Case { Editor::CustomSystemInfo::EXPLORE_Unexplored, false, false },
			 Case { Editor::CustomSystemInfo::EXPLORE_ExploredAtStart, true, false } }) {
		Editor::CustomSystemInfo &info = editor->GetInfo();
		info.explored = c.explored;
		info.randomFaction = c.randomFaction;
		info.randomLawlessness = c.randomLawlessness;
		// Set in each round, so a missing faction key can only come from the random flag and not
		// from an empty name.
		info.faction = "Somebody";
		ASSERT_TRUE(editor->WriteSystem(dir.Path() + "/keys.json"));
		const nlohmann::json doc = nlohmann::json::parse(dir.Read("keys.json").value_or("null"));
		SCOPED_TRACE(int(c.explored));
		EXPECT_EQ(doc.contains("faction"), !c.randomFaction);
		EXPECT_EQ(doc.contains("lawlessness"), !c.randomLawlessness);
		EXPECT_EQ(doc.contains("explored"), c.explored != Editor::CustomSystemInfo::EXPLORE_Random);
		// The guard is needed because doc is const: indexing a const nlohmann::json with a missing
		// key is undefined, not null. It also separates the two meanings: an absent key leaves the
		// choice open, while Unexplored is written as an explicit false.
		if (c.explored != Editor::CustomSystemInfo::EXPLORE_Random) {
			EXPECT_EQ(doc["explored"], c.explored == Editor::CustomSystemInfo::EXPLORE_ExploredAtStart);
		}
		EXPECT_EQ(doc["comment"], "");
	}
}

TEST_F(SystemEditorTest, NumberingSortingAndTheMarkersOfStructuralSteps)
{
	using namespace Editor::SystemEditorUndo;
	StarSystem *s = system;
	SystemBody *root = system->GetRootBody();
	SystemBody *quay = Find("Quay"), *breakwater = Find("Breakwater"), *station = Find("Quay Station");

	// A tree reordered by hand is renumbered in pre-order, the list following.
	SystemBody::EditorAPI::RemoveChild(root, 0);
	// Appended behind Breakwater. So far only the tree has changed; the body list keeps its old
	// order until ReorderBodyIndex walks the tree.
	SystemBody::EditorAPI::AddChild(root, quay);
	StarSystem::EditorAPI::ReorderBodyIndex(s);
	EXPECT_EQ(List(), (Names { "Harbour", "Breakwater", "Quay", "Quay Station" }));

	// Removing a body that is not listed changes nothing.
	RefCountedPtr<SystemBody> stray(new SystemBody(SystemPath(), s));
	StarSystem::EditorAPI::RemoveBody(s, stray.Get());
	EXPECT_EQ(system->GetNumBodies(), 4u);

	// Equal semi-major axes keep their order when sorted.
	breakwater->semiMajorAxis = quay->semiMajorAxis;
	// Separate from the editor's own history. The sort records its steps here, so an entry has to
	// be open around the call.
	Editor::UndoSystem undo;
	undo.BeginEntry("Sort");
	StarSystem::EditorAPI::SortBodyHierarchy(s, &undo);
	undo.EndEntry();
	// Breakwater comes first from the reordering by hand above; an unstable sort could swap the
	// two.
	EXPECT_EQ(Children(root), (Names { "Breakwater", "Quay" }));

	// Markers act only on their own side.
	ReorderStarSystemBodies onUndo(s, false), onRedo(s, true);
	// A deliberately wrong number as a probe. The calls on the inactive sides must leave the 7
	// alone, while the active Redo renumbers in pre-order: Harbour 0, Breakwater 1, Quay 2, Quay
	// Station 3.
	SystemBody::EditorAPI::SetBodyIndex(station, 7);
	onUndo.Redo();
	onRedo.Undo();
	EXPECT_EQ(station->GetPath().bodyIndex, 7u);
	onRedo.Redo();
	EXPECT_EQ(station->GetPath().bodyIndex, 3u);

	// A new body around the root at index 0, when the first child lies inside the root's
	// natural minimum orbit, cannot be placed.
	breakwater->semiMajorAxis = fixed(1, 100000);
	// The orbit is derived from the parameters, so it has to be recomputed after the axis is
	// changed.
	breakwater->SetOrbitFromParameters();
	Random rng(1u);
	const size_t before = system->GetNumBodies();
	EXPECT_EQ(StarSystem::EditorAPI::NewBodyAround(s, rng, root, 0), nullptr);
	// A refused placement must not leave a half-made body in the list.
	EXPECT_EQ(system->GetNumBodies(), before);
}

TEST_F(SystemEditorTest, PhysicsUpdateSumsBarycentreMassesAndFollowsUndo)
{
	// A barycentre over a star and a planet: the planet counts in solar masses.
	StarSystem *s = system;
	// The barycentre is never attached to the root, so its mass depends on the two bodies below it
	// alone.
	SystemBody *bary = StarSystem::EditorAPI::NewBody(s);
	bary->type = SystemBodyType::TYPE_GRAVPOINT;
	SystemBody *star = StarSystem::EditorAPI::NewBody(s);
	star->type = SystemBodyType::TYPE_STAR_G;
	star->mass = fixed(1, 1);
	SystemBody *planet = StarSystem::EditorAPI::NewBody(s);
	planet->type = SystemBodyType::TYPE_PLANET_TERRESTRIAL;
	// A planet's mass is counted in Earth masses and a star's in solar masses; 332998 of the
	// former make one of the latter, so the sum comes to exactly 1 + 1 = 2.
	planet->mass = fixed(332998, 1);
	SystemBody::EditorAPI::AddChild(bary, star);
	SystemBody::EditorAPI::AddChild(bary, planet);

	Editor::UndoSystem undo;
	auto physics = [planet]() { SystemBody::EditorAPI::UpdateBodyPhysics(planet); };
	undo.BeginEntry("Edit Mass");
	// The closure runs on undo and redo but not when the step is added, so an edit made this way
	// has to update the physics itself. After the redo the planet counts three solar masses: 1 + 3
	// = 4.
	undo.AddStep<Editor::UndoClosure<decltype(physics), fixed>>(&planet->mass, fixed(332998 * 3, 1), physics);
	undo.EndEntry();
	EXPECT_EQ(bary->mass, fixed()) << "the edit alone recomputes nothing";
	undo.Undo();
	EXPECT_EQ(bary->mass, fixed(2, 1));
	undo.Redo();
	EXPECT_EQ(bary->mass, fixed(4, 1));
}

TEST(SystemEditorNames, TheEditorsNameBridgeNamesBodiesOnlyWhileTheEditorLives)
{
	GalaxyTest::EnsureEnv();
	LuaManager manager { nullptr };
	// The global points at a local object, so it must be reset before the test returns, as the
	// last line does.
	Lua::manager = &manager;
	LuaObject<Random>::RegisterClass();
	RefCountedPtr<SystemBody> body(new SystemBody(SystemPath(1, 2, 3, 0, 1), nullptr));
	body->type = SystemBodyType::TYPE_PLANET_TERRESTRIAL;
	body->name = "Quay";
	// A generator with the same seed for each call makes the built-in name repeatable, so a
	// different result can only come from the editor's bridge.
	auto name = [&] {
		Random rng(5u);
		return PopulateStarSystemGenerator::BodyName(body.Get(), rng);
	};

	const std::string builtIn = name();
	std::string bridged;
	{
		// The bridge is installed while this editor exists and removed with it; the inner scope
		// ends its life before the last comparison.
		Editable editor(nullptr, GalaxyTest::MakeFullGalaxy());
		bridged = name();
	}
	// Once the editor is gone the generator no longer calls into its destroyed bridge.
	EXPECT_NE(bridged, builtIn);
	EXPECT_EQ(name(), builtIn);
	Lua::manager = nullptr;
}
