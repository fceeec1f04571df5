#pragma once
// The UI layer's window layout file ("imgui.ini" in the user folder), read and written through
// the project's own file code rather than ImGui's: ImGui opens whatever is at the path, and a
// pipe there would hold the program at its first frame. Only a regular file is read; the file is
// written whole through a temporary file; and a file that is there but could not be read is
// never written over.

#include <string>

namespace FileSystem {
	class FileSourceFS;
}

namespace KxGui {

	class ImGuiSettingsFile {
	public:
		ImGuiSettingsFile(FileSystem::FileSourceFS &source, const std::string &path);

		// Hands the file's settings to the current ImGui context. A missing file is no error;
		// anything else that cannot be read is logged and, from then on, left alone.
		void Load();
		// Writes the current context's settings, unless Load refused the file; clears ImGui's
		// request to save. False when nothing was written.
		bool Save();
		// Saves when ImGui asks for it (its settings changed a while ago).
		void SaveIfWanted();

		bool IsWritable() const { return m_writable; }

	private:
		FileSystem::FileSourceFS &m_source;
		std::string m_path;
		bool m_writable = false;
	};

} // namespace KxGui
