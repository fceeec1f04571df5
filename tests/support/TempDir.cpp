/*
 * Gives tests a private folder and temporary changes to the environment, both undone by
 * destructors. The TempDir methods join relative names to the path fixed by the constructor.
 * ScopedEnv objects for one variable must end in reverse order of creation, because each puts back
 * what it found.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace TestSupport {

	TempDir::TempDir()
	{
		const char *base = std::getenv("TMPDIR");
		std::string pattern = std::string(base && *base ? base : "/tmp") + "/kxtest.XXXXXX";
		// mkdtemp replaces the six X in place, so pattern then holds the real path.
		if (!mkdtemp(pattern.data()))
			throw std::runtime_error("cannot create a temporary folder from " + pattern);
		m_path = pattern;
	}

	TempDir::~TempDir()
	{
		// With an error code, a failed removal does not throw out of the destructor.
		std::error_code ec;
		fs::remove_all(m_path, ec);
	}

	std::string TempDir::Write(const std::string &rel, const std::string &content) const
	{
		const fs::path p = fs::path(m_path) / rel;
		fs::create_directories(p.parent_path());
		std::ofstream out(p, std::ios::binary | std::ios::trunc);
		out.write(content.data(), std::streamsize(content.size()));
		if (!out)
			throw std::runtime_error("cannot write " + p.string());
		return p.string();
	}

	std::optional<std::string> TempDir::Read(const std::string &rel) const
	{
		std::ifstream in(fs::path(m_path) / rel, std::ios::binary);
		if (!in)
			return std::nullopt;
		std::ostringstream ss;
		ss << in.rdbuf();
		return ss.str();
	}

	void TempDir::MakeDir(const std::string &rel) const
	{
		fs::create_directories(fs::path(m_path) / rel);
	}

	bool TempDir::Exists(const std::string &rel) const
	{
		std::error_code ec;
		return fs::exists(fs::path(m_path) / rel, ec);
	}

	ScopedEnv::ScopedEnv(const std::string &name, const std::optional<std::string> &value) :
		m_name(name)
	{
		// Copied before the change below, which may invalidate the pointer; a variable that was
		// unset leaves m_old empty.
		if (const char *old = std::getenv(name.c_str()))
			m_old = old;
		if (value)
			setenv(name.c_str(), value->c_str(), 1);
		else
			unsetenv(name.c_str());
	}

	ScopedEnv::~ScopedEnv()
	{
		if (m_old)
			setenv(m_name.c_str(), m_old->c_str(), 1);
		else
			unsetenv(m_name.c_str());
	}

} // namespace TestSupport
