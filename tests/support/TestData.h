#pragma once
// Files the graphics tests make: a folder of game data in the union (in front of the checkout's
// own data folder, which supplies the fallback textures), PNG images in the three colour types
// the loaders meet, and DDS files with any header.

#include "filesystem/FileSystem.h"
#include "support/TempDir.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace GraphicsTest {

	class GameData {
	public:
		GameData() :
			m_source(m_dir.Path()), m_shipped(std::string(KX_SOURCE_DIR) + "/data")
		{
			FileSystem::gameDataFiles.PrependSource(&m_shipped);
			FileSystem::gameDataFiles.PrependSource(&m_source);
		}
		~GameData()
		{
			FileSystem::gameDataFiles.RemoveSource(&m_source);
			FileSystem::gameDataFiles.RemoveSource(&m_shipped);
		}
		void Write(const std::string &path, const std::string &bytes) { m_dir.Write(path, bytes); }
		const TestSupport::TempDir &Dir() const { return m_dir; }

	private:
		TestSupport::TempDir m_dir;
		FileSystem::FileSourceFS m_source;
		FileSystem::FileSourceFS m_shipped;
	};

	inline void PutBE32(std::string &out, uint32_t v)
	{
		for (int s = 24; s >= 0; s -= 8)
			out.push_back(char((v >> s) & 0xff));
	}

	inline void PngChunk(std::string &out, const char *kind, const std::string &data)
	{
		PutBE32(out, uint32_t(data.size()));
		std::string body = std::string(kind, 4) + data;
		out += body;
		PutBE32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
	}

	// colourType 2 (RGB, 3 bytes a pixel), 6 (RGBA, 4) or 3 (palette index, 1, with palette of
	// RGB triples); pixels row by row without padding.
	inline std::string MakePng(int w, int h, int colourType, const std::vector<uint8_t> &pixels, const std::vector<uint8_t> &palette = {})
	{
		const int bpp = colourType == 2 ? 3 : colourType == 6 ? 4
															  : 1;
		std::string raw;
		for (int y = 0; y < h; ++y) {
			raw.push_back(0);
			raw.append(reinterpret_cast<const char *>(pixels.data()) + size_t(y) * w * bpp, size_t(w) * bpp);
		}
		uLongf len = compressBound(uLong(raw.size()));
		std::string z(len, '\0');
		compress(reinterpret_cast<Bytef *>(z.data()), &len, reinterpret_cast<const Bytef *>(raw.data()), uLong(raw.size()));
		z.resize(len);

		std::string out("\x89PNG\r\n\x1a\n", 8);
		std::string ihdr;
		PutBE32(ihdr, uint32_t(w));
		PutBE32(ihdr, uint32_t(h));
		ihdr += std::string("\x08", 1) + char(colourType) + std::string(3, '\0');
		PngChunk(out, "IHDR", ihdr);
		if (colourType == 3)
			PngChunk(out, "PLTE", std::string(palette.begin(), palette.end()));
		PngChunk(out, "IDAT", z);
		PngChunk(out, "IEND", "");
		return out;
	}

	struct DdsHeader {
		uint32_t flags = 0x1007;
		uint32_t height = 4;
		uint32_t width = 4;
		uint32_t depth = 0;
		uint32_t mipMaps = 1;
		uint32_t pfFlags = 0x4; // FourCC
		std::string fourCC = "DXT1";
		uint32_t bitCount = 0;
		uint32_t masks[4] = { 0, 0, 0, 0 };
		uint32_t caps2 = 0;
	};

	inline void PutLE32(std::string &out, size_t at, uint32_t v)
	{
		for (int i = 0; i < 4; ++i)
			out[at + i] = char((v >> (8 * i)) & 0xff);
	}

	// A DDS file: the 128-byte magic and header, then dataBytes of pixel data (byte i is i & 0xff).
	inline std::string MakeDds(const DdsHeader &h, size_t dataBytes)
	{
		std::string out(128, '\0');
		std::memcpy(out.data(), "DDS ", 4);
		PutLE32(out, 4, 124);
		PutLE32(out, 8, h.flags);
		PutLE32(out, 12, h.height);
		PutLE32(out, 16, h.width);
		PutLE32(out, 24, h.depth);
		PutLE32(out, 28, h.mipMaps);
		PutLE32(out, 76, 32);
		PutLE32(out, 80, h.pfFlags);
		std::memcpy(out.data() + 84, h.fourCC.data(), std::min<size_t>(4, h.fourCC.size()));
		PutLE32(out, 88, h.bitCount);
		for (int i = 0; i < 4; ++i)
			PutLE32(out, 92 + 4 * i, h.masks[i]);
		PutLE32(out, 112, h.caps2);
		for (size_t i = 0; i < dataBytes; ++i)
			out.push_back(char(i & 0xff));
		return out;
	}

} // namespace GraphicsTest
