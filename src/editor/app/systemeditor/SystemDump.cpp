/*
 * Turns the editor's JSON document of a star system into text and writes that to a file. An empty
 * text is the failure signal between the two functions, so the output path is not touched unless
 * there is something to write.
 */
#include "editor/app/systemeditor/SystemDump.h"

#include "core/Log.h"
#include "editor/app/systemeditor/SystemEditor.h"
#include "filesystem/AtomicFileWriter.h"
#include "galaxy/SystemPath.h"

#include <nlohmann/json.hpp>

namespace Editor {

	std::string DumpText(const Json &doc, const SystemPath &path)
	{
		if (doc.is_null())
			return std::string();
		try {
			// Names are kept as UTF-8 rather than escaped; text that is not valid UTF-8 throws.
			return doc.dump(1, '\t', false) + "\n";
		} catch (const Json::exception &e) {
			Log::Error("Could not write system {} as JSON: {}", path.ToString(), e.what());
			return std::string();
		}
	}

	bool DumpSystemToFile(SystemEditor &editor, const SystemPath &path, const std::string &outputPath)
	{
		const std::string text = DumpText(SystemEditor::DumpSystem(&editor, path), path);
		if (text.empty())
			return false;
		FileSystem::AtomicFileWriter out(outputPath);
		// The tests stop at the first failure, so Commit runs only after the whole text was
		// written.
		if (!out.GetStream() || !out.Write(text) || !out.Commit()) {
			Log::Error("Could not open file {} to dump system json.", outputPath);
			return false;
		}
		return true;
	}

} // namespace Editor
