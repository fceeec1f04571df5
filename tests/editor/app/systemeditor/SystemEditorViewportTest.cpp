// The viewport's clock text, without a window.

#include "editor/app/systemeditor/SystemEditorViewport.h"

#include <gtest/gtest.h>

using Editor::SystemEditorViewport;

TEST(SystemEditorViewport, MapTimeText)
{
	EXPECT_EQ(SystemEditorViewport::FormatDate(0.0), "00:00:00 1 Jan 3200");
	EXPECT_EQ(SystemEditorViewport::FormatDate(31.0 * 86400.0 + 3661.0), "01:01:01 1 Feb 3200");
	// 3200 is a leap year: day 60 is 29 February.
	EXPECT_EQ(SystemEditorViewport::FormatDate(59.0 * 86400.0), "00:00:00 29 Feb 3200");
	EXPECT_EQ(SystemEditorViewport::FormatDate(-1.0), "23:59:59 31 Dec 3199");

	// "Current time": a Unix instant shown 1200 years later, one second added by the end of 1999.
	// 2026-12-14 12:00:00 UTC is Unix second 1797249600.
	EXPECT_EQ(SystemEditorViewport::FormatDate(SystemEditorViewport::CurrentMapTime(1797249600)), "12:00:01 14 Dec 3226");
}
