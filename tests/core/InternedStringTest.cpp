/*
 * Tests interned strings by watching the table behind them. Texts of up to fifteen bytes sit
 * inside the value, while longer ones take a counted entry that equal texts share. The table
 * belongs to its thread, so tests that look at its size or entries run through OnFreshThread and
 * start from zero. An entry whose count falls to zero stays until a purge, which is why tests drop
 * a value, purge, and only then expect FindText to return null.
 */
#include "core/InternedString.h"
#include "core/InternedStringTable.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <fmt/format.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
	// Each table belongs to its thread: a fresh thread gives a fresh, empty table.
	template <typename Fn>
	void OnFreshThread(Fn fn)
	{
		// The join before returning lets fn capture the caller's locals by reference, and means
		// the thread and its table are gone when the caller goes on.
		std::thread thread(fn);
		thread.join();
	}

	// At least 29 bytes, well past the inline limit, so each different i needs its own table
	// entry.
	std::string LongText(int i) { return fmt::format("a long interned text number {}", i); }

	// A hash of 0 means "hash the text here". An entry stored under a made-up hash is found only
	// by passing that same hash.
	InternedStringTable::Entry *FindText(const std::string &text, uint32_t hash = 0)
	{
		return InternedStringTable::Get().Find(text.data(), uint32_t(text.size()), hash ? hash : InternedString::Hash(text.data(), text.size()));
	}
} // namespace

TEST(InternedString, HashIsFnv1a)
{
	struct Case {
		const char *text;
		uint32_t hash;
	};
	// The first two hashes are fixed FNV-1a results. The third comes from Hash itself and only
	// shows that the constructor agrees with it for a text too long to be inline.
	for (const Case &c : { Case { "a", 0xe40c292cu }, Case { "foobar", 0xbf9cf968u }, Case { "sixteen bytes!!!", InternedString::Hash("sixteen bytes!!!", 16) } }) {
		EXPECT_EQ(InternedString::Hash(c.text, std::strlen(c.text)), c.hash) << c.text;
		EXPECT_EQ(InternedString(c.text).GetHash(), c.hash) << c.text;
	}
	EXPECT_EQ(InternedString::Hash("", 0), 2166136261u);

	// Hashing no bytes gives the FNV-1a starting value, but an empty value reports 0, just as a
	// default-constructed one does.
	const InternedString empty("");
	EXPECT_EQ(empty.GetHash(), 0u);
	EXPECT_EQ(empty.GetLength(), 0u);
	EXPECT_STREQ(empty.GetText(), "");
	EXPECT_EQ(empty, InternedString());
}

TEST(InternedString, ShortTextsInlineLongTextsShared)
{
	OnFreshThread([] {
		const InternedString fifteen("fifteen bytes!!");
		ASSERT_EQ(fifteen.GetLength(), 15u);
		EXPECT_TRUE(fifteen.IsInline());
		EXPECT_EQ(fifteen.GetShareCount(), 0);
		EXPECT_EQ(InternedStringTable::Get().GetCount(), 0u);

		const InternedString sixteen("sixteen bytes!!!");
		EXPECT_FALSE(sixteen.IsInline());
		EXPECT_EQ(InternedStringTable::Get().GetCount(), 1u);
		const InternedString again(std::string("sixteen bytes!!!"));
		// Compares addresses, not characters: the second value must have found the first one's
		// entry.
		EXPECT_EQ(again.GetText(), sixteen.GetText());
		EXPECT_EQ(sixteen.GetShareCount(), 2);
		EXPECT_EQ(InternedStringTable::Get().GetCount(), 1u);
		EXPECT_EQ(sixteen.GetView(), "sixteen bytes!!!");
	});
}

TEST(InternedString, CopiesAndMovesKeepCountsRight)
{
	OnFreshThread([] {
		InternedString a(LongText(1));
		InternedString b(LongText(2));
		{
			InternedString copy(a);
			EXPECT_EQ(a.GetShareCount(), 2);
		}
		EXPECT_EQ(a.GetShareCount(), 1);

		InternedString c(a);
		c = b; // drops a's reference, takes b's
		EXPECT_EQ(a.GetShareCount(), 1);
		EXPECT_EQ(b.GetShareCount(), 2);
		// Self-assignment must leave the count at 2, for b and c; dropping the old reference first
		// could release the entry about to be kept.
		const InternedString &self = c;
		c = self;
		EXPECT_EQ(b.GetShareCount(), 2);

		// A move hands the reference over, so b's count stays 2 and c is left empty.
		InternedString moved(std::move(c));
		EXPECT_TRUE(c.IsEmpty());
		EXPECT_EQ(b.GetShareCount(), 2);
		moved = std::move(a);
		EXPECT_TRUE(a.IsEmpty());
		EXPECT_EQ(moved, InternedString(LongText(1)));
		EXPECT_EQ(b.GetShareCount(), 1);
		moved = InternedString("short");
		EXPECT_EQ(moved, "short");
	});
}

TEST(InternedString, UnreferencedEntriesLastUntilPurgeDue)
{
	OnFreshThread([] {
		using Clock = InternedStringTable::Clock;
		InternedStringTable &table = InternedStringTable::Get();
		const std::string text = LongText(7);
		// Kept as an address only: a long text lives in the table, not in the value.
		std::uintptr_t storage;
		{
			InternedString value(text);
			storage = reinterpret_cast<std::uintptr_t>(value.GetText());
		}
		EXPECT_EQ(table.GetCount(), 1u);
		InternedString revived(text);
		EXPECT_EQ(reinterpret_cast<std::uintptr_t>(revived.GetText()), storage) << "an unpurged entry is reused";
		revived = InternedString();

		// The time is passed in, so no sleeping is needed. An unforced purge 10 microseconds after
		// t0 does nothing, a forced one at that same moment erases, and an unforced one 30
		// microseconds later is due again.
		const Clock::time_point t0 = Clock::now();
		EXPECT_EQ(table.Purge(true, t0), 1u);
		EXPECT_EQ(FindText(text), nullptr);

		InternedString value(text);
		value = InternedString();
		EXPECT_EQ(table.Purge(false, t0 + std::chrono::microseconds(10)), 0u) << "too soon after the last purge";
		EXPECT_EQ(table.Purge(true, t0 + std::chrono::microseconds(10)), 1u) << "forced";
		InternedString third(text);
		third = InternedString();
		EXPECT_EQ(table.Purge(false, t0 + std::chrono::microseconds(40)), 1u);
		EXPECT_EQ(table.GetCount(), 0u);
	});
}

TEST(InternedString, TableDoublesPastNinetyPercentAndKeepsEveryText)
{
	OnFreshThread([] {
		InternedStringTable &table = InternedStringTable::Get();
		std::vector<InternedString> values;
		// Nine tenths of 16384 is 14745.6, so 14746 entries are already past the mark, yet the
		// table grows only when the next text comes in.
		for (int i = 0; i < 14746; ++i)
			values.emplace_back(LongText(i));
		EXPECT_EQ(table.GetCapacity(), 16384u);
		values.emplace_back(LongText(14746));
		EXPECT_EQ(table.GetCapacity(), 32768u);
		EXPECT_EQ(table.GetCount(), 14747u);
		// Growing changes where entries belong, so each text is looked up again.
		for (int i = 0; i < 14747; ++i) {
			const InternedStringTable::Entry *entry = FindText(LongText(i));
			ASSERT_NE(entry, nullptr) << i;
			ASSERT_EQ(entry->text, LongText(i));
		}
	});
}

TEST(InternedString, TextsSharingAHashStayApart)
{
	OnFreshThread([] {
		const uint32_t hash = 0x12345678;
		// Both texts are 31 bytes long and get the same hash, so only comparing their bytes can
		// tell them apart.
		const std::string textA = LongText(100), textB = LongText(200);
		InternedString a(textA.data(), uint32_t(textA.size()), hash);
		InternedString b(textB.data(), uint32_t(textB.size()), hash);
		EXPECT_EQ(a.GetView(), textA);
		EXPECT_EQ(b.GetView(), textB);
		EXPECT_FALSE(a == b);
		EXPECT_EQ(InternedStringTable::Get().GetCount(), 2u);

		// Erasing a's entry must not cut off b's, which was reached through the same starting
		// slot.
		a = InternedString();
		InternedStringTable::PurgeIfDue(true);
		EXPECT_EQ(FindText(textA, hash), nullptr);
		ASSERT_NE(FindText(textB, hash), nullptr);
		EXPECT_EQ(InternedString(textB.data(), uint32_t(textB.size()), hash).GetText(), b.GetText());
	});
}

TEST(InternedString, PurgeKeepsLongProbeRunsReachable)
{
	// Hashes that all want the same home slot, near the end so the run wraps round to slot 0:
	// erasing every other one shifts the rest back across the wrap.
	OnFreshThread([] {
		const uint32_t home = InternedStringTable::kInitialCapacity - 3;
		// The low 14 bits equal home for each i, giving one shared slot among 16384, while i + 1
		// above them keeps the hashes different.
		auto hashOf = [&](int i) { return (uint32_t(i + 1) << 14) | home; };
		std::vector<InternedString> values;
		for (int i = 0; i < 40; ++i) {
			const std::string text = LongText(i);
			values.emplace_back(text.data(), uint32_t(text.size()), hashOf(i));
		}
		for (int i = 0; i < 40; i += 2)
			values[i] = InternedString();
		EXPECT_EQ(InternedStringTable::PurgeIfDue(true), 20u);
		for (int i = 0; i < 40; ++i) {
			const std::string text = LongText(i);
			InternedStringTable::Entry *entry = InternedStringTable::Get().Find(text.data(), uint32_t(text.size()), hashOf(i));
			if (i % 2)
				EXPECT_TRUE(entry && entry->text == text) << i;
			else
				EXPECT_EQ(entry, nullptr) << i;
		}
	});
}

TEST(InternedString, ValuesOutliveTheirThreadAndCrossThreads)
{
	InternedString survivor;
	// The creating thread and its table are gone after this line, but the value still holds its
	// own reference.
	OnFreshThread([&] { survivor = InternedString(LongText(5)); });
	EXPECT_EQ(survivor.GetView(), LongText(5));
	EXPECT_EQ(survivor.GetShareCount(), 1);

	// Copies made and dropped on several threads at once.
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t) {
		// The threads share survivor without a lock, so its count must change atomically; one lost
		// update among the 20000 copies would leave it different from 1 below.
		threads.emplace_back([&] {
			for (int i = 0; i < 5000; ++i) {
				InternedString copy(survivor);
				ASSERT_EQ(copy.GetLength(), survivor.GetLength());
			}
		});
	}
	for (std::thread &thread : threads)
		thread.join();
	EXPECT_EQ(survivor.GetShareCount(), 1);
	InternedString last(survivor);
	survivor = InternedString();
	EXPECT_EQ(last.GetView(), LongText(5)); // freed when `last` goes: the sanitizers check that
}
