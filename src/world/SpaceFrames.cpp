// Space: the frame tree's root, finding a system body's frame, and the debugging dump.

#include "world/Space.h"

#include "core/Log.h"
#include "galaxy/StarSystem.h"
#include "lang/Lang.h"

#include <algorithm>
#include <cfloat>

// Gives the frame tree a parentless root of radius FLT_MAX, so no finite distance from its centre
// lies outside it. The lookup and the dump both start from one frame and recurse through its
// children, resolving each FrameId with Frame::GetFrame.
void Space::CreateRootFrame()
{
	m_rootFrameId = Frame::CreateFrame(kNoFrame, Lang::SYSTEM, Frame::FLAG_DEFAULT, FLT_MAX);
}

// Tests a frame before its children and returns the first match, so when nested frames share a
// system body the outermost one wins. A null sbody matches the first frame that has no system
// body.
FrameId Space::FindFrameForSystemBody(FrameId start, const SystemBody *sbody) const
{
	const Frame *f = Frame::GetFrame(start);
	if (!f)
		return kNoFrame;
	if (f->GetSystemBody() == sbody)
		return start;
	const std::vector<FrameId> children = f->GetChildren();
	for (FrameId c : children) {
		const FrameId found = FindFrameForSystemBody(c, sbody);
		if (found != kNoFrame)
			return found;
	}
	return kNoFrame;
}

// ---- Frame dump ----

void Space::DebugDumpFrames()
{
	// "%.*s" prints the first i characters of these 256 blanks as the indentation.
	char pad[257];
	std::fill(pad, pad + 256, ' ');
	pad[256] = '\0';
	if (m_starSystem)
		Log::LogPrintf(Log::Severity::Info, "Frame structure for '%s':\n", m_starSystem->GetName());
	else
		Log::LogPrintf(Log::Severity::Info, "Frame structure while in hyperspace:\n");
	DumpFrame(m_rootFrameId, pad, 3);
}

void Space::DumpFrame(FrameId id, const char *pad, int indent) const
{
	const Frame *f = Frame::GetFrame(id);
	// Capped so that the detail lines, at i + 3, ask for at most 253 of the 256 blanks, however
	// deep the recursion goes.
	const int i = std::min(indent, 250);
	Log::LogPrintf(Log::Severity::Info, "%.*s%2i) %p (%s)%s\n", i, pad, 1, static_cast<const void *>(f), f->GetLabel(),
		f->IsRotating() ? " [rotating]" : " [non rotating]");
	if (f->GetParent() != kNoFrame) {
		const Frame *p = Frame::GetFrame(f->GetParent());
		Log::LogPrintf(Log::Severity::Info, "%.*s parent %p (%s)\n", i + 3, pad, static_cast<const void *>(p),
			p->GetLabel());
	}
	if (const Body *b = f->GetBody()) {
		Log::LogPrintf(Log::Severity::Info, "%.*s body %p (%s)\n", i + 3, pad, static_cast<const void *>(b),
			b->GetLabel());
		Log::LogPrintf(Log::Severity::Info, "%.*s bodyFor %p (%s)\n", i + 3, pad, static_cast<const void *>(b),
			b->GetLabel());
	}
	Log::LogPrintf(Log::Severity::Info, "%.*s distance: %f radius: %f children: %u\n", i + 3, pad,
		f->GetPosition().Length(), f->GetRadius(), unsigned(f->GetChildren().size()));
	const std::vector<FrameId> children = f->GetChildren();
	for (FrameId c : children)
		DumpFrame(c, pad, indent + 2);
}
