#pragma once
// Reader of DDS (DirectDraw Surface) files: the header, the pixel format and the pixel data of
// every face and mipmap level. Every length is checked before it is read, so a short or
// inconsistent file is refused instead of read past its end.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class DDSImage {
public:
	// Internal format ids.
	enum Format : int32_t {
		FORMAT_UNKNOWN = 0,
		FORMAT_R8G8B8A8 = 3,
		FORMAT_B8G8R8A8 = 4,
		FORMAT_A8B8G8R8 = 5,
		FORMAT_DXT1 = 6,
		FORMAT_DXT2 = 7,
		FORMAT_DXT3 = 8,
		FORMAT_DXT4 = 9,
		FORMAT_DXT5 = 10,
		FORMAT_ATI2 = 11,
		FORMAT_A32B32G32R32F = 12,
		FORMAT_A16B16G16R16F = 13,
		FORMAT_G16R16F = 14,
		FORMAT_G32R32F = 15,
		FORMAT_R16F = 16,
		FORMAT_R32F = 17,
		FORMAT_R5G6B5 = 18,
		FORMAT_X1R5G5B5 = 19,
		FORMAT_A1R5G5B5 = 20,
		FORMAT_L8 = 21,
		FORMAT_L8A8 = 22,
		FORMAT_L16 = 23,
		FORMAT_A8 = 24,
		FORMAT_G16R16 = 25,
		FORMAT_R8G8 = 26,
		FORMAT_G16R16_L = 27,
		FORMAT_R8G8B8A8_L = 28,
		FORMAT_LAST = 32,
	};

	static constexpr size_t HEADER_SIZE = 124;
	static constexpr size_t DATA_OFFSET = 128; // magic + header

	DDSImage() = default;
	DDSImage(DDSImage &&other) noexcept = default;
	DDSImage &operator=(DDSImage &&other) noexcept = default;
	DDSImage(const DDSImage &) = delete;
	DDSImage &operator=(const DDSImage &) = delete;

	// Pixel-data bytes copied; 0 when the header is not a DDS header, the format is unknown, the
	// sizes overflow, or the data is shorter than the faces and levels the header announces.
	// error (when given) receives the reason of a failure.
	size_t ReadFromMemory(const uint8_t *data, size_t length, std::string *error = nullptr);
	// The same over a whole host file.
	size_t ReadFromFile(const std::string &path, std::string *error = nullptr);

	int32_t GetFormat() const { return m_format; }
	int32_t GetNumFaces() const { return m_numFaces; }
	int32_t GetTotalSize() const { return m_totalSize; }
	int32_t GetWidth() const { return m_width; }
	int32_t GetHeight() const { return m_height; }
	int32_t GetDepth() const { return m_depth; }
	int32_t GetNumMipMaps() const { return m_numMipMaps; }
	int32_t GetBitsPerPixel() const { return m_bpp; }
	bool IsLoaded() const { return m_loaded; }
	const uint8_t *GetData() const { return m_data.get(); }
	const uint8_t *GetHeader() const { return m_header; }

	// Bytes of one block: 1 for the float formats, 8 for DXT1, 16 for DXT2-5 and ATI2, else 0.
	int32_t GetBlockSize() const;
	// Bytes of one mipmap level of w x h pixels in a format (0 for an unknown format).
	static uint64_t GetLevelSize(int32_t format, uint64_t w, uint64_t h);
	// The format of a FourCC code (little-endian uint32); FORMAT_UNKNOWN for an unknown one.
	static int32_t FormatFromFourCC(uint32_t fourCC);

private:
	int32_t m_height = 0;
	int32_t m_width = 0;
	int32_t m_depth = 0;
	int32_t m_bpp = 0;
	int32_t m_totalSize = 0;
	int32_t m_numFaces = 0;
	int32_t m_numMipMaps = 0;
	int32_t m_format = FORMAT_UNKNOWN;
	std::unique_ptr<uint8_t[]> m_data;
	bool m_loaded = false;
	uint8_t m_header[HEADER_SIZE] = {};
};
