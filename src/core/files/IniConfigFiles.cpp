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
		m_fileState = FileState::Read;
		return;
	}
	// Only a file that is really absent may be created later. Anything else at the path (a link
	// to a device, a pipe, a folder, a file without read permission) is the user's, and the
	// defaults written over it would destroy it.
	if (!source.Lookup(path).Exists()) {
		m_fileState = FileState::Missing;
		return;
	}
	m_fileState = FileState::Refused;
	Log::Warning("Could not read config file '{}': using the defaults, and leaving the file as it is",
		m_source ? FileSystem::JoinPath(m_source->GetRoot(), path) : path);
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
	if (m_fileState == FileState::Refused) {
		Log::Warning("Not writing config file '{}': it exists but could not be read",
			FileSystem::JoinPath(m_source->GetRoot(), m_fileName));
		return false;
	}
	if (!Write(*m_source, m_fileName))
		return false;
	m_dirty = false;
	return true;
}
