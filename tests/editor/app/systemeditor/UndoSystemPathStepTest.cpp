/*
 * Checks that a path's undo step applies its new value on construction.
 */
#include "editor/app/systemeditor/UndoSystemPathStep.h"

#include <gtest/gtest.h>

using namespace Editor;

TEST(UndoSystemPathStep, ExchangesTheAddressOnly)
{
	SystemPath path(1, -2, 3, 4, 5);
	UndoSingleValueStep<SystemPath> step(&path, SystemPath(7, 8, 9, 10));
	EXPECT_TRUE(step.HasChanged());
	EXPECT_EQ(path, SystemPath(7, 8, 9, 10));
	step.Undo();
	EXPECT_EQ(path, SystemPath(1, -2, 3, 4, 5));
	EXPECT_TRUE(step.HasChanged());
	step.Redo();
	// Redo brings back the four-argument path, whose body index NONE replaces 5.
	EXPECT_EQ(path.bodyIndex, SystemPath::NONE);
}
