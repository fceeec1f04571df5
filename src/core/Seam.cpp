/*
 * Keeps one process-wide list of seams: constructing a seam adds it and destroying it removes it.
 * The queries filter that list by program flag, and CheckFilled builds on Empty to log what is
 * missing. No lock guards the list.
 */
#include "core/Seam.h"

#include "core/Log.h"

#include <algorithm>
#include <cstring>

namespace {
	std::vector<SeamBase *> &Registry()
	{
		// Built on first use, so a namespace-scope seam in any source file can register during
		// static initialisation. It is complete before that seam's constructor ends, so it is also
		// destroyed after it.
		static std::vector<SeamBase *> seams;
		return seams;
	}
} // namespace

SeamBase::SeamBase(const char *name, unsigned requiredBy, const char *note) :
	m_name(name),
	m_requiredBy(requiredBy),
	m_note(note ? note : "")
{
	Registry().push_back(this);
}

SeamBase::~SeamBase()
{
	std::vector<SeamBase *> &seams = Registry();
	seams.erase(std::remove(seams.begin(), seams.end(), this), seams.end());
}

std::vector<const SeamBase *> Seams::All()
{
	return std::vector<const SeamBase *>(Registry().begin(), Registry().end());
}

std::vector<const SeamBase *> Seams::Empty(Program program)
{
	std::vector<const SeamBase *> empty;
	for (const SeamBase *seam : Registry())
		if ((seam->GetRequiredBy() & program) != 0 && !seam->IsFilled())
			empty.push_back(seam);
	// Registration order across source files is unspecified; sorting keeps the report stable.
	std::sort(empty.begin(), empty.end(),
		[](const SeamBase *a, const SeamBase *b) { return std::strcmp(a->GetName(), b->GetName()) < 0; });
	return empty;
}

std::vector<std::string> Seams::CheckFilled(Program program, const char *programName)
{
	std::vector<std::string> names;
	for (const SeamBase *seam : Empty(program)) {
		Log::Error("{}: the seam {} is empty: nothing in the program fills it", programName, seam->GetName());
		names.emplace_back(seam->GetName());
	}
	if (names.empty()) {
		size_t needed = 0;
		for (const SeamBase *seam : Registry())
			needed += (seam->GetRequiredBy() & program) != 0 ? 1 : 0;
		Log::Info("{}: the {} seams it needs are filled", programName, needed);
	}
	return names;
}
