/*
 * Load decides whether the layout file may be written, and Save obeys that decision, so Load has
 * to run first: until then nothing is saved.
 */
#include "ui/ImGuiSettingsFile.h"

#include "core/Log.h"
#include "filesystem/FileData.h"
#include "filesystem/FileSourceFS.h"
#include "filesystem/Paths.h"

#include <imgui.h>

#include <stdexcept>
#include <string_view>

namespace KxGui {

	ImGuiSettingsFile::ImGuiSettingsFile(FileSystem::FileSourceFS &source, const std::string &path) :
		m_source(source),
		m_path(path)
	{
	}

	void ImGuiSettingsFile::Load()
	{
		m_writable = false;
		try {
			const RefCountedPtr<FileSystem::FileData> data = m_source.ReadFile(m_path);
			if (data) {
				ImGui::LoadIniSettingsFromMemory(data->GetData(), data->GetSize());
				m_writable = true;
				return;
			}
			// No data can mean an absent file or an unreadable one; only the absent one may be
			// created by a later Save.
			if (!m_source.Lookup(m_path).Exists()) {
				m_writable = true;
				return;
			}
		} catch (const std::invalid_argument &) {
			// A path outside the folder: neither read nor written.
		}
		Log::Warning("Could not read the UI layout file '{}': the default layout is used and the file is left as it is",
			FileSystem::JoinPath(m_source.GetRoot(), m_path));
	}

	bool ImGuiSettingsFile::Save()
	{
		ImGuiIO &io = ImGui::GetIO();
		// Cleared even when nothing gets written; otherwise SaveIfWanted would try again, and a
		// failing write would log its warning, on every call.
		io.WantSaveIniSettings = false;
		if (!m_writable)
			return false;
		size_t size = 0;
		const char *text = ImGui::SaveIniSettingsToMemory(&size);
		if (!m_source.WriteFileAtomic(m_path, std::string_view(text, size))) {
			Log::Warning("Could not write the UI layout file '{}'", FileSystem::JoinPath(m_source.GetRoot(), m_path));
			return false;
		}
		return true;
	}

	void ImGuiSettingsFile::SaveIfWanted()
	{
		if (ImGui::GetIO().WantSaveIniSettings)
			Save();
	}

} // namespace KxGui
