#include "tools/drellic/PieceWriter.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

	HugeText Piece(char c, size_t n) { return HugeText(n, c); }

	TEST(PieceWriter, WritesPiecesInOrderAndHandsTheWrittenBuffersBack)
	{
		TestSupport::TempDir dir;
		FileSystem::AtomicFileWriter file(dir / "out");
		ASSERT_NE(file.GetStream(), nullptr);
		std::string expected;
		{
			PieceWriter writer(file);
			HugeText text;
			for (int i = 0; i < 40; ++i) {
				text.clear();
				text.append(Piece(char('a' + i % 26), 1000 + size_t(i) * 7919));
				expected += text;
				const char *given = text.data();
				ASSERT_TRUE(writer.Take(text));
				// The buffer that comes back is another one: the given one is being written.
				EXPECT_NE(text.data(), given);
			}
			ASSERT_TRUE(writer.Write("tail"));
			expected += "tail";
			ASSERT_TRUE(writer.Finish());
		}
		ASSERT_TRUE(file.Commit());
		EXPECT_TRUE(dir.Read("out") == expected) << "the file differs from the pieces given";
	}

	TEST(PieceWriter, AFailedWriteIsReportedByTheNextCallAndByFinish)
	{
		// The full device takes no byte: a piece's write fails on the writer's thread.
		FileSystem::AtomicFileWriter file("/dev/full");
		ASSERT_NE(file.GetStream(), nullptr);
		PieceWriter writer(file);
		HugeText text = Piece('x', 1 << 16);
		ASSERT_TRUE(writer.Take(text)); // queued; the failure comes later
		EXPECT_FALSE(writer.Finish());
		text = Piece('y', 10);
		EXPECT_FALSE(writer.Take(text));
		EXPECT_FALSE(writer.Write("z"));
	}

} // namespace
