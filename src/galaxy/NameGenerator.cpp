/*
 * Builds a random name by joining syllables from fixed tables and capitalising the first letter.
 * GetName's first draw picks one of four patterns, and the draws after it choose syllable counts
 * and table entries. The tables and the moduli or masks in GetName belong together: a table that
 * changes size needs its draw changed too, and reordering entries changes the names that a given
 * seed produces.
 */
#include "galaxy/NameGenerator.h"

#include "core/Random.h"

#include <cctype>

namespace {
	// Table B begins with the 36 syllables of table A.
	const char *const SYLLABLES_B[100] = {
		"en", "la", "can", "be", "and", "phi", "eth", "ol", "ve", "ho", "a", "lia", "an", "ar", "ur", "mi", "in",
		"ti", "qu", "so", "ed", "ess", "ex", "io", "ce", "ze", "fa", "ay", "wa", "de", "ack", "gre", "le", "du",
		"do", "ne",
		"img", "or", "ir", "dol", "orth", "angr", "igr", "ash", "el", "mor", "ul", "atr", "orm", "udr", "is",
		"ildr", "orn", "il", "iel", "im", "uk", "ium", "ia", "eon", "ob", "ak", "arg", "ber", "ane", "esh", "ad",
		"un", "ank", "bur", "ist", "iz", "erz", "tra", "shir", "gu", "ant", "kon", "ya", "us", "esk", "ig", "kah",
		"zon", "tay", "ash", "mar", "van", "sus", "tar", "run", "isk", "hir", "gaz", "sun", "gat", "pi", "cis",
		"ele", "ova",
	};
	// Shares the array, so an edit to the first 36 entries changes both syllable patterns.
	const char *const *const SYLLABLES_A = SYLLABLES_B; // the first 36

	// A list with fewer entries than the declared size would leave null pointers at its end, which
	// must not be appended to a string.
	const char *const STARTS[26] = {
		"img", "dol", "lor", "ush", "mor", "tal", "car", "ulf", "as", "tor", "ob", "f", "gl", "s", "th", "gan",
		"mal", "im", "var", "hag", "zar", "anv", "ber", "kah", "ash", "du",
	};
	const char *const MIDDLES[16] = {
		"ar", "or", "ir", "en", "orth", "angr", "igr", "ash", "el", "in", "ul", "atr", "orm", "udr", "is", "ildr",
	};
	const char *const ENDS[17] = {
		"orn", "il", "iel", "im", "uk", "ium", "ia", "eon", "ay", "ak", "arg", "and", "ane", "esh", "ad", "un", "ne",
	};
	const char *const KANA_FIRST[64] = {
		"kyo", "gyo", "shu", "sho", "chu", "cho", "hyu", "myo", "ryu", "chi", "tsu", "shi", "ka", "ki", "ku", "ke",
		"ko", "ga", "gi", "gu", "ge", "go", "sa", "su", "se", "so", "za", "zu", "ze", "ta", "te", "to", "da", "na",
		"ni", "nu", "ne", "no", "ha", "hi", "fu", "he", "ho", "ba", "bi", "bu", "be", "ma", "mi", "mu", "me", "mo",
		"ya", "yu", "yo", "ri", "ru", "wa", "jo", "a", "i", "u", "e", "o",
	};
	const char *const KANA_MIDDLE[70] = {
		"sshi", "ppo", "tto", "mbo", "kka", "kyu", "sho", "chu", "chi", "tsu", "shi", "ka", "ki", "ku", "ke", "ko",
		"ga", "gi", "gu", "ge", "go", "sa", "su", "se", "so", "za", "ji", "zu", "ze", "ta", "te", "to", "da", "de",
		"do", "na", "ni", "nu", "ne", "no", "ha", "hi", "fu", "ho", "ba", "bi", "bu", "be", "bo", "ma", "mi", "mu",
		"me", "mo", "ya", "yo", "ra", "ri", "ru", "re", "ro", "wa", "ju", "jo", "a", "i", "u", "e", "o", "n",
	};
	const char *const KANA_LAST[74] = {
		"ttsu", "ppu", "ssa", "tto", "tte", "noh", "mba", "kko", "kyo", "shu", "chu", "nyu", "nyo", "ryu", "chi",
		"tsu", "shi", "ka", "ki", "ku", "ke", "ko", "ga", "gi", "gu", "go", "sa", "su", "se", "so", "za", "ji", "zu",
		"ze", "zo", "ta", "te", "to", "da", "de", "do", "na", "ni", "ne", "no", "ha", "hi", "fu", "he", "ho", "ba",
		"bi", "bu", "be", "bo", "ma", "mi", "mu", "me", "mo", "ya", "yo", "ra", "ri", "ru", "re", "ro", "wa", "ja",
		"jo", "i", "e", "o", "n",
	};
} // namespace

std::string NameGenerator::GetName(Random &rng)
{
	std::string name;
	switch (rng.Int32() & 3) {
	case 0: {
		// Gives 2 or 3 syllables: bit 1 is always set and the draw decides bit 0. With the pattern
		// draw that makes four or five draws.
		const uint32_t count = (rng.Int32() & 1) | 2;
		for (uint32_t i = 0; i < count; ++i)
			name += SYLLABLES_A[rng.Int32() % 36];
		break;
	}
	case 1: {
		const uint32_t count = (rng.Int32() & 1) | 2;
		for (uint32_t i = 0; i < count; ++i)
			name += SYLLABLES_B[rng.Int32() % 100];
		break;
	}
	// Three syllables, one from each table. Draws of 27, 20 and 34 pick entries 1, 4 and 0: "dol",
	// "orth", "orn", so "Dolorthorn".
	case 2:
		name += STARTS[rng.Int32() % 26];
		name += MIDDLES[rng.Int32() & 15];
		name += ENDS[rng.Int32() % 17];
		break;
	default: {
		name += KANA_FIRST[rng.Int32() & 63];
		// None, one or two middle syllables, so this pattern takes four to six draws with the
		// pattern draw.
		const uint32_t middles = rng.Int32() % 3;
		for (uint32_t i = 0; i < middles; ++i)
			name += KANA_MIDDLE[rng.Int32() % 70];
		name += KANA_LAST[rng.Int32() % 74];
		break;
	}
	}
	// The name is not empty here, since every pattern appends at least two syllables.
	if (name[0] >= 'a' && name[0] <= 'z')
		name[0] = char(name[0] - 'a' + 'A'); // C-locale upper case
	return name;
}
