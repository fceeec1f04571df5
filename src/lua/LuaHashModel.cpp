#include "lua/LuaHashModel.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

// The model follows lstring.c (luaS_hash, LUAI_HASHLIMIT 5, LUAI_MAXSHORTLEN 40) and ltable.c
// (mainposition, hashnum with luaconf.h's LUA_IEEE754TRICK, hashmod, luaH_resize) of Lua 5.2.4,
// the release Debian's lua5.2 builds. Another release may hash otherwise: check the model against
// its sources before building with it.
namespace {
	constexpr bool IsRelease(const char *text, const char *wanted)
	{
		while (*text && *text == *wanted) {
			++text;
			++wanted;
		}
		return *text == *wanted;
	}
} // namespace
static_assert(LUA_VERSION_NUM == 502, "the engine-hash model follows Lua 5.2");
static_assert(IsRelease(LUA_RELEASE, "Lua 5.2.4"), "the engine-hash model follows Lua 5.2.4");
// Debian builds the library without LUA_ANSI, so luaconf.h's LUA_IEEE754TRICK hashes numbers on
// every machine with IEEE 754 doubles and 32-bit ints (this file's strict C++ mode would read
// luaconf.h with LUA_ANSI and cannot test the macro itself).
static_assert(std::numeric_limits<double>::is_iec559 && sizeof(int) == 4, "the number hash adds two 32-bit halves of a double");

namespace {

	uint64_t Weight(size_t length)
	{
		return length > LuaHashModel::kLongestShort ? 1 + length / LuaHashModel::kBytesPerStep : 1;
	}

	uint64_t SaturatingAdd(uint64_t a, uint64_t b)
	{
		return a > UINT64_MAX - b ? UINT64_MAX : a + b;
	}

	uint64_t SaturatingMul(uint64_t a, uint64_t b)
	{
		return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
	}

	// hashnum: the two 32-bit halves of n + 1 added, made non-negative as the engine does.
	uint32_t NumberHash(double n)
	{
		const double shifted = n + 1.0;
		uint64_t bits;
		std::memcpy(&bits, &shifted, sizeof bits);
		const uint32_t sum = uint32_t(bits) + uint32_t(bits >> 32);
		if (sum <= uint32_t(INT32_MAX))
			return sum;
		return sum == 0x80000000u ? 0u : 0u - sum;
	}

} // namespace

size_t LuaHashModel::NodeCount(size_t records)
{
	size_t nodes = 1;
	while (nodes < records)
		nodes <<= 1;
	return nodes;
}

size_t LuaHashModel::NumberSlot(double n, size_t nodes)
{
	return NumberHash(n) % ((uint32_t(nodes) - 1) | 1u);
}

std::string LuaHashModel::StringClass(std::string_view text)
{
	if (text.size() < kSampledFrom)
		return {};
	const uint64_t length = text.size();
	std::string out(reinterpret_cast<const char *>(&length), sizeof length);
	const size_t step = (text.size() >> 5) + 1;
	for (size_t l1 = text.size(); l1 >= step; l1 -= step)
		out.push_back(text[l1 - 1]);
	return out;
}

uint64_t LuaHashModel::ChainComparisons(uint64_t keys)
{
	return keys < 2 ? 0 : SaturatingMul(keys, keys - 1) / 2;
}

void LuaHashModel::Table::AddNumber(double n)
{
	m_numbers.push_back(n);
	++m_records;
}

void LuaHashModel::Table::AddString(std::string_view text)
{
	++m_records;
	if (text.size() < kSampledFrom)
		return;
	std::string hashClass = StringClass(text);
	m_lengths.emplace(hashClass, text.size());
	++m_classes[std::move(hashClass)];
}

LuaHashModel::Work LuaHashModel::Table::Enter(size_t nodes) const
{
	Work work;
	for (const auto &[hashClass, count] : m_classes) {
		const uint64_t comparisons = ChainComparisons(count);
		work.comparisons = SaturatingAdd(work.comparisons, comparisons);
		work.steps = SaturatingAdd(work.steps, SaturatingMul(comparisons, Weight(m_lengths.at(hashClass))));
	}
	std::vector<size_t> slots(m_numbers.size());
	for (size_t i = 0; i < m_numbers.size(); ++i)
		slots[i] = NumberSlot(m_numbers[i], nodes);
	std::sort(slots.begin(), slots.end());
	for (size_t i = 0; i < slots.size();) {
		size_t j = i;
		while (j < slots.size() && slots[j] == slots[i])
			++j;
		const uint64_t comparisons = ChainComparisons(j - i);
		work.comparisons = SaturatingAdd(work.comparisons, comparisons);
		work.steps = SaturatingAdd(work.steps, comparisons);
		i = j;
	}
	return work;
}

LuaHashModel::Work LuaHashModel::Table::Cost() const
{
	if (m_records == 0)
		return {};
	const size_t nodes = NodeCount(m_records);
	const Work atSize = Enter(nodes);
	const Work grown = Enter(nodes * 2);
	return grown.steps > atSize.steps ? grown : atSize;
}

void LuaHashModel::Meter::AddTable(const Table &table)
{
	m_steps = SaturatingAdd(m_steps, table.Cost().steps);
}

void LuaHashModel::Meter::AddString(std::string_view text)
{
	if (text.size() < kSampledFrom || text.size() > kLongestShort)
		return;
	// A class of d texts pushed p times costs d * (d - 1) / 2 for its texts' first pushes and
	// up to d for each push again: whatever the order, a new text adds p and a text met again d.
	Interned &interned = m_interned[StringClass(text)];
	const bool added = interned.texts.emplace(text).second;
	m_steps = SaturatingAdd(m_steps, added ? interned.pushes : interned.texts.size());
	++interned.pushes;
}

void LuaHashModel::Meter::AddSteps(uint64_t steps)
{
	m_steps = SaturatingAdd(m_steps, steps);
}
