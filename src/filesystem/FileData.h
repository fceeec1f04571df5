#pragma once
// The whole contents of one file, read once and shared through its reference count.

#include "core/RefCounted.h"
#include "filesystem/FileInfo.h"

#include <cstdint>
#include <string_view>

namespace FileSystem {

	class FileData : public RefCounted {
	public:
		// The file as the source that really held it saw it (never the union): its source decides,
		// for instance, whether a script read from it is trusted.
		const FileInfo &GetInfo() const { return m_info; }
		// Exactly GetSize() bytes, with no terminating NUL.
		const char *GetData() const { return m_data; }
		uint64_t GetSize() const { return m_size; }
		std::string_view AsStringView() const { return std::string_view(m_data, size_t(m_size)); }

	protected:
		FileData(const FileInfo &info, char *data, uint64_t size) :
			m_info(info), m_data(data), m_size(size) {}

		FileInfo m_info;
		char *m_data;
		uint64_t m_size;
	};

	// File data in a buffer from the C allocator; owns it and frees it on destruction.
	class FileDataMalloc : public FileData {
	public:
		// data must come from malloc (it may be null when size is 0).
		FileDataMalloc(const FileInfo &info, void *data, uint64_t size);
		~FileDataMalloc() override;
	};

} // namespace FileSystem
