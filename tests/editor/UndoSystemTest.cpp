#include "editor/UndoStepTypes.h"
#include "editor/UndoSystem.h"

#include "core/vector3.h"

#include "../support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Editor;

namespace {

	// Sets value to v inside one named entry, recording the old value first.
	void Edit(UndoSystem &undo, int &value, int v, const char *name = "Edit")
	{
		undo.BeginEntry(name);
		undo.AddStep<UndoSingleValueStep<int>>(&value);
		value = v;
		undo.EndEntry();
	}

} // namespace

TEST(UndoSystem, UndoAndRedoOfGroupedStepsRestoreEveryValueInOrder)
{
	UndoSystem undo;
	int a = 1;
	std::string b = "old";
	std::vector<int> log;

	undo.BeginEntry("Group");
	undo.AddStep<UndoSingleValueStep<int>>(&a);
	a = 2;
	undo.BeginEntry("Inner"); // nested: still one entry, named by the outer call
	undo.AddStep<UndoSingleValueStep<std::string>>(&b, std::string("new"));
	auto closure = [&] { log.push_back(a); };
	undo.AddStep<UndoClosure<decltype(closure), int>>(&a, 3, closure);
	undo.EndEntry();
	EXPECT_EQ(undo.GetNumEntries(), 0u);
	undo.EndEntry();

	ASSERT_EQ(undo.GetNumEntries(), 1u);
	EXPECT_EQ(undo.GetEntry(0)->name, "Group");
	EXPECT_EQ(a, 3);
	EXPECT_EQ(b, "new");

	undo.Undo();
	EXPECT_EQ(a, 1);
	EXPECT_EQ(b, "old");
	// Steps are undone last first: the closure saw its own value restored (2) before the first step.
	EXPECT_EQ(log, std::vector<int>({ 2 }));
	EXPECT_EQ(undo.GetCurrentIndex(), 0u);

	undo.Redo();
	EXPECT_EQ(a, 3);
	EXPECT_EQ(b, "new");
	EXPECT_EQ(log, std::vector<int>({ 2, 3 }));
	EXPECT_EQ(undo.GetCurrentIndex(), 1u);
}

TEST(UndoSystem, EntriesThatChangeNothingAreDroppedButUseUpTheirId)
{
	UndoSystem undo;
	int v = 5;
	Edit(undo, v, 6);
	undo.Undo();
	ASSERT_EQ(undo.GetNumEntries(), 1u);

	// Set back to the old value before the end: dropped, and the redo stack survives.
	undo.BeginEntry("Back");
	undo.AddStep<UndoSingleValueStep<int>>(&v);
	v = 9;
	v = 5;
	undo.EndEntry();
	// No steps at all: dropped too.
	undo.BeginEntry("Empty");
	undo.EndEntry();
	EXPECT_EQ(undo.GetNumEntries(), 1u);
	EXPECT_EQ(undo.GetCurrentIndex(), 0u);
	EXPECT_EQ(v, 5);

	Edit(undo, v, 7, "Next");
	ASSERT_EQ(undo.GetCurrentIndex(), 1u);
	EXPECT_EQ(undo.GetEntry(0)->id, 4u); // ids 2 and 3 went to the dropped entries
	EXPECT_EQ(undo.GetNumEntries(), 1u); // a real edit empties the redo stack
}

TEST(UndoSystem, StateHashFollowsTheAppliedEntries)
{
	UndoSystem undo;
	EXPECT_EQ(undo.GetStateHash(), UndoSystem::kHashSeed);
	int v = 0;
	Edit(undo, v, 1);
	uint64_t h1 = undo.GetStateHash();
	Edit(undo, v, 2);
	uint64_t h2 = undo.GetStateHash();
	EXPECT_NE(h1, UndoSystem::kHashSeed);
	EXPECT_NE(h1, h2);

	undo.Undo();
	EXPECT_EQ(undo.GetStateHash(), h1);
	undo.Undo();
	EXPECT_EQ(undo.GetStateHash(), UndoSystem::kHashSeed);
	undo.Redo();
	undo.Redo();
	EXPECT_EQ(undo.GetStateHash(), h2);
	EXPECT_EQ(v, 2);

	// A new edit after an undo is a new state, even with the same value as before.
	undo.Undo();
	Edit(undo, v, 2);
	EXPECT_EQ(undo.GetNumEntries(), 2u);
	EXPECT_NE(undo.GetStateHash(), h2);
	EXPECT_NE(undo.GetStateHash(), h1);

	undo.Clear();
	EXPECT_EQ(undo.GetStateHash(), UndoSystem::kHashSeed);
	EXPECT_EQ(undo.GetNumEntries(), 0u);
	Edit(undo, v, 3);
	EXPECT_EQ(undo.GetEntry(0)->id, 1u);
}

TEST(UndoSystem, TimelineListsAppliedEntriesThenTheNextRedoFirst)
{
	UndoSystem undo;
	int v = 0;
	Edit(undo, v, 1, "A");
	Edit(undo, v, 2, "B");
	Edit(undo, v, 3, "C");
	Edit(undo, v, 4, "D");
	undo.Undo();
	undo.Undo();
	// Applied A B, undone C D: timeline A B C D.
	const char *expected[] = { "A", "B", "C", "D" };
	for (size_t i = 0; i < 4; i++) {
		ASSERT_NE(undo.GetEntry(i), nullptr) << i;
		EXPECT_EQ(undo.GetEntry(i)->name, expected[i]) << i;
	}
	EXPECT_EQ(undo.GetEntry(4), nullptr);
	EXPECT_EQ(undo.GetCurrentIndex(), 2u);
	// Undo and redo past the ends do nothing.
	for (int i = 0; i < 5; i++)
		undo.Redo();
	EXPECT_EQ(v, 4);
	for (int i = 0; i < 5; i++)
		undo.Undo();
	EXPECT_EQ(v, 0);
	EXPECT_EQ(undo.GetNumEntries(), 4u);
}

TEST(UndoSystem, ResetEntryRevertsTheOpenEntryAndKeepsItOpen)
{
	UndoSystem undo;
	int a = 1, b = 10;
	undo.BeginEntry("Outer");
	undo.BeginEntry("Inner");
	undo.AddStep<UndoSingleValueStep<int>>(&a, 2);
	undo.AddStep<UndoSingleValueStep<int>>(&a, 3);
	undo.AddStep<UndoSingleValueStep<int>>(&b, 20);
	undo.ResetEntry();
	EXPECT_EQ(a, 1); // undone last first: 3 -> 2 -> 1
	EXPECT_EQ(b, 10);
	EXPECT_EQ(undo.GetEntryDepth(), 2u);
	ASSERT_NE(undo.GetOpenEntry(), nullptr);
	EXPECT_TRUE(undo.GetOpenEntry()->steps.empty());
	undo.EndEntry();
	undo.EndEntry();
	EXPECT_EQ(undo.GetNumEntries(), 0u);
}

TEST(UndoSystem, UnbalancedCallsAreLoggedAndLeaveTheHistoryIntact)
{
	TestSupport::LogCapture log;
	UndoSystem undo;
	int v = 0;
	Edit(undo, v, 1);
	EXPECT_EQ(undo.AddStep<UndoSingleValueStep<int>>(&v), nullptr);
	undo.EndEntry();
	undo.ResetEntry();
	EXPECT_EQ(log.Count("no undo entry open"), 1);
	EXPECT_EQ(log.Count("without being begun"), 1);
	EXPECT_EQ(undo.GetEntryDepth(), 0u);
	EXPECT_EQ(undo.GetNumEntries(), 1u);
	undo.Undo();
	EXPECT_EQ(v, 0);
}

TEST(UndoSystem, VectorInsertRemoveAndElementSteps)
{
	UndoSystem undo;
	std::vector<std::string> names = { "a", "b" };

	undo.BeginEntry("Add Name");
	AddUndoVectorInsert(&undo, &names, 1)->Swap();
	undo.EndEntry();
	EXPECT_EQ(names, std::vector<std::string>({ "a", "", "b" }));

	undo.BeginEntry("Edit Name");
	undo.AddStep<UndoVectorSingleValueStep<std::vector<std::string>>>(&names, 1);
	names[1] = "typed";
	undo.EndEntry();

	undo.Undo();
	EXPECT_EQ(names[1], "");
	undo.Undo();
	EXPECT_EQ(names, std::vector<std::string>({ "a", "b" }));
	undo.Redo();
	EXPECT_EQ(names, std::vector<std::string>({ "a", "", "b" }));
	undo.Redo();
	EXPECT_EQ(names[1], "typed");

	// Removal keeps the element and puts it back at the same index.
	undo.BeginEntry("Remove Name");
	undo.AddStep<UndoVectorStep<std::vector<std::string>>>(&names, 0, false)->Swap();
	undo.EndEntry();
	EXPECT_EQ(names, std::vector<std::string>({ "typed", "b" }));
	undo.Undo();
	EXPECT_EQ(names, std::vector<std::string>({ "a", "typed", "b" }));

	// A removal past the end removes nothing, and undoing it inserts nothing.
	undo.BeginEntry("Remove Missing");
	undo.AddStep<UndoVectorStep<std::vector<std::string>>>(&names, 7, false)->Swap();
	undo.EndEntry();
	undo.Undo();
	EXPECT_EQ(names.size(), 3u);
}

TEST(UndoSystem, ValueComparisonOfSpecialTypes)
{
	// A NaN component always counts as changed, so such an entry is kept.
	vector3<float> v(1.f, 2.f, 3.f);
	UndoSingleValueStep<vector3<float>> same(&v);
	EXPECT_FALSE(same.HasChanged());
	v.y = std::nanf("");
	UndoSingleValueStep<vector3<float>> nan(&v);
	EXPECT_TRUE(nan.HasChanged());
}
