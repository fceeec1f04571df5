#pragma once
// Test archives: written by the `zip` command (run with an argument vector), then patched byte by
// byte where a test needs a damaged or unusual archive.

#include "support/Process.h"

#include <zlib.h>

#include <cstdint>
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

	// One entry of an archive written byte by byte (BuildZip), for names and sizes that the zip
	// command will not write. data is stored as is: already deflated when method is 8.
	struct RawEntry {
		std::string name;
		std::string data;
		uint16_t method = 0; // 0 stored, 8 deflated
		uint32_t crc = 0; // of the uncompressed bytes
		uint64_t size = 0; // uncompressed bytes (below 4 GiB)
	};

	inline RawEntry StoredEntry(const std::string &name, const std::string &data)
	{
		return { name, data, 0, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size()))),
			data.size() };
	}

	// A zip archive of the entries, in order, without extra fields or comments.
	inline std::string BuildZip(const std::vector<RawEntry> &entries)
	{
		auto put16 = [](std::string &out, uint32_t v) { out += char(v & 0xFF); out += char((v >> 8) & 0xFF); };
		auto put32 = [&](std::string &out, uint32_t v) { put16(out, v & 0xFFFF); put16(out, v >> 16); };
		std::string out, central;
		for (const RawEntry &e : entries) {
			const uint32_t offset = uint32_t(out.size());
			auto common = [&](std::string &to) {
				put16(to, 20); // version needed
				put16(to, 0); // flags
				put16(to, e.method);
				put32(to, 0); // time, date
				put32(to, e.crc);
				put32(to, uint32_t(e.data.size()));
				put32(to, uint32_t(e.size));
				put16(to, uint32_t(e.name.size()));
				put16(to, 0); // extra
			};
			put32(out, 0x04034b50);
			common(out);
			out += e.name;
			out += e.data;
			put32(central, 0x02014b50);
			put16(central, 20); // made by
			common(central);
			put16(central, 0); // comment
			put16(central, 0); // disk
			put16(central, 0); // internal attributes
			put32(central, 0); // external attributes
			put32(central, offset);
			central += e.name;
		}
		const uint32_t centralOffset = uint32_t(out.size());
		out += central;
		put32(out, 0x06054b50);
		put32(out, 0); // disks
		put16(out, uint32_t(entries.size()));
		put16(out, uint32_t(entries.size()));
		put32(out, uint32_t(central.size()));
		put32(out, centralOffset);
		put16(out, 0); // comment
		return out;
	}

	// A deflated entry of `megabytes` MiB of zero bytes that takes about a thousandth of that:
	// one fully flushed block of a MiB of zeros, repeated, then an empty final block.
	inline RawEntry ZeroBombEntry(const std::string &name, uint32_t megabytes)
	{
		const std::string zeros(1u << 20, '\0');
		z_stream zs {};
		deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
		std::string block(64 * 1024, '\0');
		auto run = [&](const std::string &in, int flush) {
			zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
			zs.avail_in = uInt(in.size());
			std::string produced;
			do {
				zs.next_out = reinterpret_cast<Bytef *>(block.data());
				zs.avail_out = uInt(block.size());
				deflate(&zs, flush);
				produced.append(block.data(), block.size() - zs.avail_out);
			} while (zs.avail_out == 0);
			return produced;
		};
		const std::string first = run(zeros, Z_FULL_FLUSH);
		const std::string again = run(zeros, Z_FULL_FLUSH); // the same bytes once the history is reset
		const std::string last = run(std::string(), Z_FINISH);
		deflateEnd(&zs);
		RawEntry e;
		e.name = name;
		e.method = 8;
		e.data = first;
		uLong crcMiB = crc32(0, reinterpret_cast<const Bytef *>(zeros.data()), uInt(zeros.size()));
		uLong crc = crcMiB;
		for (uint32_t i = 1; i < megabytes; ++i) {
			e.data += again;
			crc = crc32_combine(crc, crcMiB, z_off_t(zeros.size()));
		}
		e.data += last;
		e.crc = uint32_t(crc);
		e.size = uint64_t(megabytes) << 20;
		return e;
	}

} // namespace ZipTestTools
