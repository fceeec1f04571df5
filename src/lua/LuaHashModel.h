#pragma once
// What entering keys into the script engine's hash tables costs, as the Lua the build links
// (Debian's lua5.2, release 5.2.4; the source refuses to build against another) places them.
//
// The engine keeps the keys that share a slot of a table's node array on one chain, and finds a
// key by walking it: entering c keys of one slot takes c * (c - 1) / 2 comparisons. Most keys
// spread by chance, but two kinds meet whatever the state's random seed:
// - a string of 32 bytes or more is hashed from a sample of its bytes (every (length / 32 + 1)-th
//   byte from the end), so strings of one length alike in every sampled byte share one hash;
// - a number's hash has no seed at all (the two 32-bit halves of n + 1 added), taken modulo the
//   odd number below the node count, so where each number lands is known exactly.
// Strings of up to 40 bytes are also kept once in the engine's table of all strings, and strings
// of one hash share one of its chains as well. Long strings (over 40 bytes) are compared byte by
// byte on a chain; the others by identity.
//
// The cost is counted in steps: one comparison on a chain, and one more for every 64 bytes of a
// long string compared. A save's or a load's script data is measured with a Meter against one
// generous allowance for the whole load (about 67 million steps, a fraction of a second), which
// data that scripts make meets with room to spare; only data built to crowd the chains passes
// it. The total does not depend on the order the parts are measured in, so a save that measures
// what it writes refuses exactly what the load of it would.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class LuaHashModel {
public:
	LuaHashModel() = delete;

	static constexpr size_t kSampledFrom = 32; // shorter strings are hashed from every byte
	static constexpr size_t kLongestShort = 40; // longer strings are not kept in the string table
	static constexpr size_t kBytesPerStep = 64; // of a long string compared on a chain

	// The node count of a table made for records keys outside its array part (lua_createtable).
	static size_t NodeCount(size_t records);
	// The slot of the number key n in a node array of nodes entries (a power of two), exactly.
	static size_t NumberSlot(double n, size_t nodes);
	// What the string hash reads of text: its length and sampled bytes. Texts of one class have
	// one hash under every seed. Empty for texts shorter than kSampledFrom.
	static std::string StringClass(std::string_view text);
	// The comparisons entering keys that share one slot takes.
	static uint64_t ChainComparisons(uint64_t keys);

	// The work of entering keys: the comparisons the engine makes on its chains, and the steps
	// they cost (the comparisons, and the bytes of long strings compared).
	struct Work {
		uint64_t comparisons = 0;
		uint64_t steps = 0;
	};

	// The keys of one table outside its array part, as the loader enters them.
	class Table {
	public:
		// A key given twice counts twice, as two keys of one chain: an upper bound of the engine's
		// work (it keeps one key, and the repeat walks the keys of its slot). No save repeats a key.
		void AddNumber(double n);
		void AddString(std::string_view text);
		// Work counted elsewhere (the loader's identity map, see LuaPickleCost::RefIds).
		void AddSteps(uint64_t steps);
		// A key of another kind (a boolean, a table, an engine object): it meets others by chance.
		void AddOther() { ++m_records; }
		size_t Records() const { return m_records; }
		// What the keys that meet whatever the seed cost in a node array of nodes entries. (Keys
		// that meet by chance add about one comparison per two keys.)
		Work Enter(size_t nodes) const;
		// What the table may cost: made at its size, and at the next one, which it takes as soon
		// as a script adds a key to it when it is full.
		Work Cost() const;

	private:
		std::vector<double> m_numbers;
		std::unordered_map<std::string, uint64_t> m_classes; // keys per string class
		std::unordered_map<std::string, size_t> m_lengths; // the length of each class's texts
		size_t m_records = 0;
	};

	// The running total of one save or load: its tables and the strings it gives the engine.
	class Meter {
	public:
		static constexpr uint64_t kAllowance = uint64_t(1) << 26;

		void AddTable(const Table &table);
		// A string the load pushes (interned when it is short): it walks its chain of the string
		// table past the other strings of its class.
		void AddString(std::string_view text);
		// Work counted elsewhere (the loader's identity map, see LuaPickleCost::RefIds).
		void AddSteps(uint64_t steps);

		uint64_t Steps() const { return m_steps; }
		bool Exceeded() const { return m_steps > kAllowance; }

	private:
		struct Interned {
			std::unordered_set<std::string> texts;
			uint64_t pushes = 0;
		};
		std::unordered_map<std::string, Interned> m_interned; // by class
		uint64_t m_steps = 0;
	};
};
