/*
 * Keeps one process-wide font lookup and passes requests to it, answering nullptr while none is
 * installed.
 */
#include "editor/EditorFonts.h"

namespace {
	Editor::FontLookup &Lookup()
	{
		// Built on first use, so the order in which static objects are initialized does not
		// matter.
		static Editor::FontLookup lookup;
		return lookup;
	}
} // namespace

void Editor::SetFontLookup(FontLookup lookup)
{
	Lookup() = std::move(lookup);
}

ImFont *Editor::GetFont(std::string_view family, int size)
{
	return Lookup() ? Lookup()(family, size) : nullptr;
}
