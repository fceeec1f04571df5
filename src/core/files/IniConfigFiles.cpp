// The file-facing half of IniConfig: it needs the file sources, so it lives in the file-system
// library while parsing stays in core.

#include "core/IniConfig.h"

#include "core/Log.h"
#include "filesystem/FileData.h"
#include "filesystem/FileSourceFS.h"
#include "filesystem/Paths.h"

#include <stdexcept>

void IniConfig::Read(FileSystem::FileSource &source, const std::string &path)
{
	m_dirty = true;
	// Only a directory can be written back to; a configuration read from an archive or from the
	// union is read-only.
	m_source = dynamic_cast<FileSystem::FileSourceFS *>(&source);
	if (m_source)
		m_fileName = path;
	else
		m_fileName.clear();

	RefCountedPtr<FileSystem::FileData> data = source.ReadFile(path);
	if (data) {
		ReadFromData(*data);
		m_dirty = false;
	}
}

void IniConfig::ReadFromData(const FileSystem::FileData &data)
{
	ReadFromText(data.AsStringView());
}

bool IniConfig::Write(FileSystem::FileSourceFS &source, const std::string &path)
{
	bool written = false;
	try {
		written = source.WriteFileAtomic(path, ToText());
	} catch (const std::invalid_argument &) {
		// A path outside the source: reported below like any other failure to write.
	}
	if (!written) {
		Log::LogPrintf(Log::Severity::Info, "Could not write config file '%s'\n",
			FileSystem::JoinPath(source.GetRoot(), path));
		return false;
	}
	return true;
}

bool IniConfig::Save()
{
	if (!m_source || m_fileName.empty()) {
		Log::LogPrintf(Log::Severity::Info, "Attempted to write uninitialized IniConfig. Did you forget to Read() first?");
		return false;
	}
	if (!Write(*m_source, m_fileName))
		return false;
	m_dirty = false;
	return true;
}
