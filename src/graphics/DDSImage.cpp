/*
 * Turns the bytes of a DDS file into a header copy, a few decoded fields and one contiguous block
 * of pixel data. ReadFromFile gathers the whole file and passes it to ReadFromMemory, which picks
 * the format from the FourCC code or the channel masks, then adds up GetLevelSize over all faces
 * and levels before it allocates anything. Once the magic and header size match, the object
 * describes the new file even if a later check refuses it; the data pointer is then null and the
 * total size 0.
 */
#include "graphics/DDSImage.h"

#include "filesystem/FileSystem.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
	// Packs the first character into the lowest byte, as a little-endian read of the file sees it:
	// 'DXT1' becomes 0x31545844. The uint8_t casts stop a negative char from spreading its sign
	// into the higher bytes, and constexpr lets the result serve as a case label.
	constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
	{
		return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) | (uint32_t(uint8_t(d)) << 24);
	}

	constexpr uint32_t DDS_MAGIC = MakeFourCC('D', 'D', 'S', ' ');
	constexpr uint32_t DDSD_DEPTH = 0x800000;
	constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
	constexpr uint32_t DDPF_FOURCC = 0x4;
	constexpr uint32_t DDPF_RGB = 0x40;
	constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200;
	constexpr uint32_t DDSCAPS2_FACES[6] = { 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000 };

	// Assembling the value byte by byte makes it independent of the host's byte order and of the
	// pointer's alignment.
	uint32_t ReadU32(const uint8_t *p)
	{
		return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
	}

	void SetError(std::string *error, const char *text)
	{
		if (error) *error = text;
	}

	struct Masks {
		uint32_t r, g, b, a;
		bool operator==(const Masks &o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
	};

	// Only exact mask sets are recognised; any other combination gives FORMAT_UNKNOWN, which
	// ReadFromMemory refuses.
	int32_t FormatFromMasks(uint32_t flags, const Masks &m)
	{
		if (flags & DDPF_RGB) {
			if (flags & DDPF_ALPHAPIXELS) {
				// The 32-bit names follow byte order in memory: a red mask of 0xff means red is
				// the first byte of the pixel. The 16-bit names run from the highest bit down, so
				// A1R5G5B5 has its alpha at 0x8000.
				if (m == Masks { 0xff, 0xff00, 0xff0000, 0xff000000 }) return DDSImage::FORMAT_R8G8B8A8;
				if (m == Masks { 0xff0000, 0xff00, 0xff, 0xff000000 }) return DDSImage::FORMAT_B8G8R8A8;
				if (m == Masks { 0xff000000, 0xff0000, 0xff00, 0xff }) return DDSImage::FORMAT_A8B8G8R8;
				if (m == Masks { 0x7c00, 0x3e0, 0x1f, 0x8000 }) return DDSImage::FORMAT_A1R5G5B5;
			} else {
				// Without the alpha flag the alpha mask is not read.
				const Masks rgb { m.r, m.g, m.b, 0 };
				if (rgb == Masks { 0xff, 0xff00, 0xff0000, 0 }) return DDSImage::FORMAT_R8G8B8A8;
				if (rgb == Masks { 0xff0000, 0xff00, 0xff, 0 }) return DDSImage::FORMAT_B8G8R8A8;
				if (rgb == Masks { 0xf800, 0x7e0, 0x1f, 0 }) return DDSImage::FORMAT_R5G6B5;
				if (rgb == Masks { 0x7c00, 0x3e0, 0x1f, 0 }) return DDSImage::FORMAT_X1R5G5B5;
				if (m == Masks { 0xffff, 0xffff0000, 0, 0 }) return DDSImage::FORMAT_G16R16;
			}
			return DDSImage::FORMAT_UNKNOWN;
		}
		// Without the RGB flag the same masks can mean another id: 0xffff with 0xffff0000 is
		// G16R16_L here but G16R16 above.
		if (m == Masks { 0xff, 0, 0, 0 }) return DDSImage::FORMAT_L8;
		if (m == Masks { 0xff, 0, 0, 0xff00 }) return DDSImage::FORMAT_L8A8;
		if (m == Masks { 0xffff, 0, 0, 0 }) return DDSImage::FORMAT_L16;
		if (m == Masks { 0, 0, 0, 0xff }) return DDSImage::FORMAT_A8;
		if (m == Masks { 0xff, 0xff00, 0, 0 }) return DDSImage::FORMAT_R8G8;
		if (m == Masks { 0xffff, 0xffff0000, 0, 0 }) return DDSImage::FORMAT_G16R16_L;
		if (m == Masks { 0xff, 0xff00, 0xff0000, 0xff000000 }) return DDSImage::FORMAT_R8G8B8A8_L;
		return DDSImage::FORMAT_UNKNOWN;
	}
} // namespace

int32_t DDSImage::FormatFromFourCC(uint32_t fourCC)
{
	switch (fourCC) {
	case MakeFourCC('D', 'X', 'T', '1'): return FORMAT_DXT1;
	case MakeFourCC('D', 'X', 'T', '2'): return FORMAT_DXT2;
	case MakeFourCC('D', 'X', 'T', '3'): return FORMAT_DXT3;
	case MakeFourCC('D', 'X', 'T', '4'): return FORMAT_DXT4;
	case MakeFourCC('D', 'X', 'T', '5'): return FORMAT_DXT5;
	case MakeFourCC('A', 'T', 'I', '2'): return FORMAT_ATI2;
	// The float formats are stored as small plain numbers in the FourCC field, not as four
	// letters. GetBlockSize relies on these six codes being exactly 111 to 116.
	case 116: return FORMAT_A32B32G32R32F;
	case 113: return FORMAT_A16B16G16R16F;
	case 112: return FORMAT_G16R16F;
	case 115: return FORMAT_G32R32F;
	case 111: return FORMAT_R16F;
	case 114: return FORMAT_R32F;
	default: return FORMAT_UNKNOWN;
	}
}

uint64_t DDSImage::GetLevelSize(int32_t format, uint64_t w, uint64_t h)
{
	// Compressed formats store whole 4x4 blocks, so each side is rounded up: 5x5 pixels take 2 x 2
	// = 4 blocks, 32 bytes in DXT1, and a 1x1 level still takes a full block.
	const uint64_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
	switch (format) {
	case 1:
	case 2: return 3 * w * h;
	case FORMAT_R8G8B8A8:
	case FORMAT_B8G8R8A8:
	case FORMAT_A8B8G8R8: return 4 * w * h;
	case FORMAT_DXT1: return blocks * 8;
	case FORMAT_DXT2:
	case FORMAT_DXT3:
	case FORMAT_DXT4:
	case FORMAT_DXT5:
	case FORMAT_ATI2: return blocks * 16;
	case FORMAT_A32B32G32R32F: return 16 * w * h;
	case FORMAT_A16B16G16R16F: return 8 * w * h;
	case FORMAT_G16R16F: return 4 * w * h;
	case FORMAT_G32R32F: return 8 * w * h;
	case FORMAT_R16F: return 2 * w * h;
	case FORMAT_R32F: return 4 * w * h;
	case FORMAT_R5G6B5:
	case FORMAT_X1R5G5B5:
	case FORMAT_A1R5G5B5: return 2 * w * h;
	case FORMAT_L8: return w * h;
	case FORMAT_L8A8:
	case FORMAT_L16: return 2 * w * h;
	case FORMAT_A8: return w * h;
	case FORMAT_G16R16: return 4 * w * h;
	case FORMAT_R8G8: return 2 * w * h;
	case FORMAT_G16R16_L:
	case FORMAT_R8G8B8A8_L: return 4 * w * h;
	case 29: return 8 * w * h;
	case 30: return 6 * w * h;
	case 31: return 2 * w * h;
	case 32: return 4 * w * h;
	default: return 0;
	}
}

int32_t DDSImage::GetBlockSize() const
{
	const uint32_t fourCC = ReadU32(m_header + 80);
	// Tested on the raw header code, before the decoded format, because the float formats would
	// otherwise fall into the default case.
	if (fourCC >= 111 && fourCC <= 116) return 1;
	switch (m_format) {
	case FORMAT_DXT1: return 8;
	case FORMAT_DXT2:
	case FORMAT_DXT3:
	case FORMAT_DXT4:
	case FORMAT_DXT5:
	case FORMAT_ATI2: return 16;
	default: return 0;
	}
}

size_t DDSImage::ReadFromMemory(const uint8_t *data, size_t length, std::string *error)
{
	// From here on all 128 bytes of magic and header are present, so the fixed-offset reads below
	// stay in bounds.
	if (!data || length < DATA_OFFSET) {
		SetError(error, "file too short for a DDS header");
		return 0;
	}
	if (ReadU32(data) != DDS_MAGIC || ReadU32(data + 4) != HEADER_SIZE) {
		SetError(error, "not a DDS file");
		return 0;
	}
	// The refusals above leave a previously read image untouched; from this point the old one is
	// given up.
	std::memcpy(m_header, data + 4, HEADER_SIZE);
	m_loaded = true;
	m_data.reset();
	m_totalSize = 0;

	// Offsets below are into the 124-byte header (the file offset minus 4).
	const uint32_t flags = ReadU32(m_header + 4);
	const uint32_t height = ReadU32(m_header + 8);
	const uint32_t width = ReadU32(m_header + 12);
	const uint32_t depth = ReadU32(m_header + 20);
	const uint32_t mipMaps = ReadU32(m_header + 24);
	const uint32_t pfFlags = ReadU32(m_header + 76);
	const uint32_t fourCC = ReadU32(m_header + 80);
	const uint32_t bitCount = ReadU32(m_header + 84);
	const Masks masks { ReadU32(m_header + 88), ReadU32(m_header + 92), ReadU32(m_header + 96), ReadU32(m_header + 100) };
	const uint32_t caps2 = ReadU32(m_header + 108);

	// A count of 0 still means one level, the full-size image. The clamp keeps a count above
	// INT32_MAX from turning negative, which would skip the level loop.
	m_numMipMaps = mipMaps == 0 ? 1 : int32_t(mipMaps > uint32_t(INT32_MAX) ? INT32_MAX : mipMaps);
	m_height = int32_t(height);
	m_width = int32_t(width);
	m_depth = (flags & DDSD_DEPTH) ? int32_t(depth) : 0;
	m_bpp = int32_t(bitCount);
	// The FourCC flag takes precedence; the masks are consulted only when it is absent.
	m_format = (pfFlags & DDPF_FOURCC) ? FormatFromFourCC(fourCC) : FormatFromMasks(pfFlags, masks);

	m_numFaces = 1;
	// A cube map may hold fewer than six faces, and just those marked are counted: caps2 of 0xe00
	// is the cube map bit plus two face bits, so two faces.
	if (caps2 & DDSCAPS2_CUBEMAP) {
		m_numFaces = 0;
		for (uint32_t face : DDSCAPS2_FACES)
			m_numFaces += (caps2 & face) != 0;
		if (m_numFaces == 0) {
			SetError(error, "cube map without faces");
			return 0;
		}
	}
	if (m_format == FORMAT_UNKNOWN) {
		SetError(error, "unsupported pixel format");
		return 0;
	}
	if (width == 0 || height == 0) {
		SetError(error, "image without pixels");
		return 0;
	}
	// Every format needs at least half a byte a pixel, so a larger image cannot fit the 2 GiB
	// limit below; refusing it here also keeps the level sizes from overflowing.
	if (uint64_t(width) * uint64_t(height) > (uint64_t(1) << 33)) {
		SetError(error, "image too large");
		return 0;
	}

	// The sum of every face's levels, halving the size (never below 1). Once both sides are 1
	// every further level has the same size, so a huge level count is bounded by the data.
	const uint64_t available = length - DATA_OFFSET;
	// For a DXT1 image of 8x8 with four levels, one face adds 32 + 8 + 8 + 8 = 56 bytes, and six
	// faces need 336.
	uint64_t total = 0;
	for (int32_t face = 0; face < m_numFaces; ++face) {
		uint64_t w = width, h = height;
		for (int32_t level = 0; level < m_numMipMaps; ++level) {
			total += GetLevelSize(m_format, w, h);
			// Checking after each addition keeps the sum from overflowing, and the INT32_MAX limit
			// lets it fit m_totalSize. Data longer than the sum is accepted and the excess
			// ignored.
			if (total > available || total > uint64_t(INT32_MAX)) {
				SetError(error, "pixel data shorter than the header announces");
				return 0;
			}
			w = w > 1 ? w / 2 : 1;
			h = h > 1 ? h / 2 : 1;
		}
	}
	if (total == 0) {
		SetError(error, "image without pixel data");
		return 0;
	}

	m_totalSize = int32_t(total);
	m_data.reset(new uint8_t[total]);
	std::memcpy(m_data.get(), data + DATA_OFFSET, total);
	return size_t(total);
}

size_t DDSImage::ReadFromFile(const std::string &path, std::string *error)
{
	std::FILE *f = FileSystem::OpenRawReadStream(path);
	if (!f) {
		SetError(error, "could not open file");
		return 0;
	}
	std::vector<uint8_t> bytes;
	uint8_t buf[65536];
	size_t n;
	// Reading in 64 KiB pieces needs no file size in advance. The loop ends on an error as well as
	// at the end of the file, so ferror must tell them apart before the stream is closed.
	while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
		bytes.insert(bytes.end(), buf, buf + n);
	const bool failed = std::ferror(f) != 0;
	std::fclose(f);
	if (failed) {
		SetError(error, "could not read file");
		return 0;
	}
	// The pixel data is copied again there, so the local buffer may go. An empty file is refused
	// as too short.
	return ReadFromMemory(bytes.data(), bytes.size(), error);
}
