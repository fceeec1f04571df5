#pragma once
// Test archives: written by the `zip` command (run with an argument vector), then patched byte by
// byte where a test needs a damaged or unusual archive.

#include "support/Process.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace ZipTestTools {

	// Runs zip in workDir to write archive from paths (relative to workDir); options go first,
	// such as "-0" (store, no compression) or "-D" (no directory entries).
	inline void MakeZip(const std::string &workDir, const std::string &archive, const std::vector<std::string> &paths,
		const std::vector<std::string> &options = {})
	{
		std::vector<std::string> argv = { "zip", "-q", "-r", "-X" };
		argv.insert(argv.end(), options.begin(), options.end());
		argv.push_back(archive);
		argv.insert(argv.end(), paths.begin(), paths.end());
		TestSupport::ProcessOptions opts;
		opts.workingDir = workDir;
		const TestSupport::ProcessResult r = TestSupport::RunProcess(argv, opts);
		ASSERT_EQ(r.exitCode, 0) << "zip failed: " << r.err;
	}

	inline std::string ReadBytes(const std::string &file)
	{
		std::ifstream in(file, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), {});
	}

	inline void WriteBytes(const std::string &file, const std::string &bytes)
	{
		std::ofstream out(file, std::ios::binary | std::ios::trunc);
		out.write(bytes.data(), std::streamsize(bytes.size()));
	}

	// Replaces every occurrence of from by to (of the same length) in file; returns the count.
	inline int PatchBytes(const std::string &file, const std::string &from, const std::string &to)
	{
		std::string bytes = ReadBytes(file);
		int count = 0;
		for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
			bytes.replace(at, from.size(), to);
			++count;
		}
		WriteBytes(file, bytes);
		return count;
	}

} // namespace ZipTestTools
