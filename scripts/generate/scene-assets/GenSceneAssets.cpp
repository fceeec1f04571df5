// Writes the scene graph's generated data files:
//   fonts/sdf_definition.txt  glyph definition of the 3D label font (printable ASCII)
//   fonts/label3d.dds         its distance-field atlas: white, the field in alpha (0.5 at the edge)
//   textures/thruster.dds     the exhaust streak: bright at the nozzle (v = 1), fading along v
//   textures/halo.dds         the round glow seen looking into a thruster
// All textures are DXT5 with a full mipmap chain. Usage: GenSceneAssets <font.ttf> <data folder>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

	// Pixels are stored row by row, four bytes each in the order red, green, blue, alpha. A new
	// image is all zeros, so it starts black and fully transparent.
	struct Image {
		int w = 0, h = 0;
		std::vector<uint8_t> rgba; // row 0 first (the top of the picture)
		Image(int w_, int h_) :
			w(w_), h(h_), rgba(size_t(w_) * h_ * 4, 0) {}
		// No bounds check: callers clamp or limit x and y themselves.
		uint8_t *At(int x, int y) { return &rgba[(size_t(y) * w + x) * 4]; }
		const uint8_t *At(int x, int y) const { return &rgba[(size_t(y) * w + x) * 4]; }
	};

	// ---- DXT5 ------------------------------------------------------------------------------

	uint16_t To565(const uint8_t *c) { return uint16_t(((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3)); }
	// Scales each field back to 0..255 with integer division. A red of 200 is packed as 25 and
	// returns as 25 * 255 / 31 = 205, so palettes are built from these values, which the decoder
	// sees, not from the source colours.
	void From565(uint16_t v, int out[3])
	{
		out[0] = ((v >> 11) & 31) * 255 / 31;
		out[1] = ((v >> 5) & 63) * 255 / 63;
		out[2] = (v & 31) * 255 / 31;
	}

	// Appends exactly 16 bytes: two alpha ends, 48 bits of alpha indices, two 565 colours and 32
	// bits of colour indices. Pixels come row by row from the block's top left.
	void EncodeBlock(const uint8_t px[16][4], std::vector<uint8_t> &out)
	{
		// Alpha: eight interpolated values between the block's largest and smallest alpha.
		int aMax = 0, aMin = 255;
		for (int i = 0; i < 16; ++i)
			aMax = std::max(aMax, int(px[i][3])), aMin = std::min(aMin, int(px[i][3]));
		int palette[8] = { aMax, aMin };
		// The larger alpha stored first selects the format's eight-value mode. For ends 255 and 0
		// the entries from 2 on are 218, 182, 145, 109, 72 and 36.
		for (int i = 1; i <= 6; ++i)
			palette[i + 1] = ((7 - i) * aMax + i * aMin) / 7;
		uint64_t alphaBits = 0;
		for (int i = 0; i < 16; ++i) {
			// In a block of one alpha the index stays 0, which is the first stored end in either
			// alpha mode.
			int best = 0;
			if (aMax != aMin)
				for (int k = 1; k < 8; ++k)
					if (std::abs(palette[k] - px[i][3]) < std::abs(palette[best] - px[i][3])) best = k;
			// Three bits per pixel, the first pixel in the lowest bits; the bytes then go out
			// lowest first.
			alphaBits |= uint64_t(best) << (3 * i);
		}
		out.push_back(uint8_t(aMax));
		out.push_back(uint8_t(aMin));
		for (int i = 0; i < 6; ++i)
			out.push_back(uint8_t(alphaBits >> (8 * i)));

		// Colour: the corners of the block's colour box and two colours between them.
		uint8_t lo[3] = { 255, 255, 255 }, hi[3] = { 0, 0, 0 };
		for (int i = 0; i < 16; ++i)
			for (int c = 0; c < 3; ++c)
				lo[c] = std::min(lo[c], px[i][c]), hi[c] = std::max(hi[c], px[i][c]);
		uint16_t c0 = To565(hi), c1 = To565(lo);
		uint32_t indices = 0;
		// Box corners that pack to the same 565 value leave all indices 0, so the whole block
		// takes c0.
		if (c0 != c1) {
			if (c0 < c1) std::swap(c0, c1);
			int e0[3], e1[3], pal[4][3];
			From565(c0, e0);
			From565(c1, e1);
			for (int c = 0; c < 3; ++c) {
				pal[0][c] = e0[c];
				pal[1][c] = e1[c];
				pal[2][c] = (2 * e0[c] + e1[c]) / 3;
				pal[3][c] = (e0[c] + 2 * e1[c]) / 3;
			}
			// Each pixel takes the palette entry with the smallest squared RGB distance; on a tie
			// the lower index stays. The starting bound, 1 << 30, is far above the largest
			// possible distance, 3 * 255 * 255.
			for (int i = 0; i < 16; ++i) {
				int best = 0, bestD = 1 << 30;
				for (int k = 0; k < 4; ++k) {
					int d = 0;
					for (int c = 0; c < 3; ++c)
						d += (pal[k][c] - px[i][c]) * (pal[k][c] - px[i][c]);
					if (d < bestD) bestD = d, best = k;
				}
				indices |= uint32_t(best) << (2 * i);
			}
		}
		out.push_back(uint8_t(c0)), out.push_back(uint8_t(c0 >> 8));
		out.push_back(uint8_t(c1)), out.push_back(uint8_t(c1 >> 8));
		for (int i = 0; i < 4; ++i)
			out.push_back(uint8_t(indices >> (8 * i)));
	}

	// Appends the level's blocks from left to right, top to bottom. Where a level doesn't fill a
	// block, its last column and row are repeated: a 2x1 level becomes one block with columns 0,
	// 1, 1, 1 in every row.
	void EncodeLevel(const Image &img, std::vector<uint8_t> &out)
	{
		for (int by = 0; by < std::max(1, (img.h + 3) / 4); ++by)
			for (int bx = 0; bx < std::max(1, (img.w + 3) / 4); ++bx) {
				uint8_t px[16][4];
				for (int i = 0; i < 16; ++i) {
					const int x = std::min(bx * 4 + i % 4, img.w - 1), y = std::min(by * 4 + i / 4, img.h - 1);
					std::memcpy(px[i], img.At(x, y), 4);
				}
				EncodeBlock(px, out);
			}
	}

	// Averages each 2x2 group per channel. Once one side has shrunk to 1 the clamp reads the same
	// row or column twice, so the average still divides by 4.
	Image Half(const Image &src)
	{
		Image dst(std::max(1, src.w / 2), std::max(1, src.h / 2));
		for (int y = 0; y < dst.h; ++y)
			for (int x = 0; x < dst.w; ++x)
				for (int c = 0; c < 4; ++c) {
					int sum = 0;
					for (int k = 0; k < 4; ++k)
						sum += src.At(std::min(2 * x + k % 2, src.w - 1), std::min(2 * y + k / 2, src.h - 1))[c];
					// Adding 2 rounds to nearest; the largest sum, 1020, still gives 255.
					dst.At(x, y)[c] = uint8_t((sum + 2) / 4);
				}
		return dst;
	}

	// Writes the low byte first whatever the host's byte order, as the DDS header needs.
	void PutU32(std::string &s, uint32_t v)
	{
		for (int i = 0; i < 4; ++i)
			s.push_back(char((v >> (8 * i)) & 0xFF));
	}

	// Encodes all levels before the header, because the header holds their count. A folder that
	// doesn't exist makes the open fail and the result false.
	bool WriteDds(const std::string &path, const Image &img)
	{
		std::vector<uint8_t> data;
		int levels = 0;
		Image level = img;
		// Goes from the largest level down to 1x1, the order the file stores them in. A 512x256
		// image gives 10 levels, the last but one being 2x1.
		for (;;) {
			EncodeLevel(level, data);
			++levels;
			if (level.w == 1 && level.h == 1) break;
			level = Half(level);
		}
		// The magic word is followed by a header of 124 bytes, its own size field included, so the
		// fields and zero fillers below must keep their number and order.
		std::string out = "DDS ";
		PutU32(out, 124);
		PutU32(out, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000); // caps, height, width, format, mipmaps, linear size
		PutU32(out, uint32_t(img.h));
		PutU32(out, uint32_t(img.w));
		// Bytes of the top level alone, at 16 per block: 128 * 64 * 16 = 131072 for the label
		// atlas.
		PutU32(out, uint32_t(std::max(1, (img.w + 3) / 4) * std::max(1, (img.h + 3) / 4) * 16));
		PutU32(out, 0);
		PutU32(out, uint32_t(levels));
		for (int i = 0; i < 11; ++i)
			PutU32(out, 0);
		PutU32(out, 32); // pixel format size
		PutU32(out, 0x4); // four-character code
		out += "DXT5";
		for (int i = 0; i < 5; ++i)
			PutU32(out, 0);
		PutU32(out, 0x1000 | 0x8 | 0x400000); // texture, complex, mipmap
		for (int i = 0; i < 4; ++i)
			PutU32(out, 0);
		out.append(reinterpret_cast<const char *>(data.data()), data.size());
		std::ofstream f(path, std::ios::binary);
		f << out;
		return bool(f);
	}

	// ---- the label font ----------------------------------------------------------------------

	const int kSize = 32; // nominal size in atlas pixels
	const int kOversample = 4; // glyphs are rendered this much larger, then measured down
	const int kSpread = 4; // atlas pixels from the edge to distance 0 or 1
	const int kAtlasW = 512, kAtlasH = 256;

	// One glyph's oversampled cell, a byte of coverage per sample. Samples outside the cell count
	// as outside the glyph, so the search in FieldAt may run past its borders.
	struct Coverage {
		int w = 0, h = 0;
		std::vector<uint8_t> bits;
		bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && bits[size_t(y) * w + x] >= 128; }
	};

	// The signed distance, in atlas pixels, from the centre of atlas pixel (ox, oy) of the cell
	// to the glyph's outline, mapped to 0..255 with 128 at the edge and 255 deep inside.
	uint8_t FieldAt(const Coverage &cov, int ox, int oy)
	{
		const int cx = ox * kOversample + kOversample / 2, cy = oy * kOversample + kOversample / 2;
		const bool inside = cov.Inside(cx, cy);
		const int reach = kSpread * kOversample;
		// Starts at the full reach squared, 16 * 16, which caps the distance at 1 and leaves out
		// the corners of the search square.
		int best = reach * reach;
		for (int dy = -reach; dy <= reach; ++dy)
			for (int dx = -reach; dx <= reach; ++dx) {
				const int d2 = dx * dx + dy * dy;
				if (d2 < best && cov.Inside(cx + dx, cy + dy) != inside) best = d2;
			}
		// A pixel inside whose nearest outside sample is 8 samples away gives d = 8 / 4 / 4 = 0.5,
		// v = 0.75 and a stored 191.
		const double d = std::sqrt(double(best)) / kOversample / kSpread; // 0..1
		const double v = inside ? 0.5 + 0.5 * d : 0.5 - 0.5 * d;
		return uint8_t(std::clamp(int(std::lround(v * 255.0)), 0, 255));
	}

	bool MakeFont(const std::string &ttf, const std::string &dataDir)
	{
		FT_Library lib;
		FT_Face face;
		// FreeType returns 0 on success, so the face is opened only once the library has started.
		if (FT_Init_FreeType(&lib) || FT_New_Face(lib, ttf.c_str(), 0, &face)) {
			std::fprintf(stderr, "cannot open the font '%s'\n", ttf.c_str());
			return false;
		}
		FT_Set_Pixel_Sizes(face, 0, kSize * kOversample);
		// Metrics are in 1/64 pixel: the shift gives whole oversampled pixels, the division atlas
		// pixels. The descender is normally negative, so subtracting it adds to the line height.
		const int ascender = int(face->size->metrics.ascender >> 6) / kOversample;
		const int descender = int(face->size->metrics.descender >> 6) / kOversample;
		const int lineHeight = ascender - descender;

		Image atlas(kAtlasW, kAtlasH);
		// White goes everywhere, also between glyphs, so colour is the same in all blocks and
		// mipmaps; alpha stays 0, the value far outside a glyph.
		for (int i = 0; i < kAtlasW * kAtlasH; ++i)
			atlas.rgba[size_t(i) * 4] = atlas.rgba[size_t(i) * 4 + 1] = atlas.rgba[size_t(i) * 4 + 2] = 255;

		std::ostringstream chars;
		int count = 0, penX = 1, penY = 1, rowH = 0;
		for (int code = 32; code <= 126; ++code) {
			if (FT_Load_Char(face, FT_ULong(code), FT_LOAD_RENDER)) {
				std::fprintf(stderr, "no glyph for %d\n", code);
				return false;
			}
			// The slot is reused by the next load, so its bitmap must be copied within this pass.
			const FT_GlyphSlot g = face->glyph;
			// The cell covers the glyph's bitmap plus the spread on every side, in atlas pixels.
			const int left = int(std::floor(double(g->bitmap_left) / kOversample)) - kSpread;
			const int top = int(std::ceil(double(g->bitmap_top) / kOversample)) + kSpread;
			// The extra pixel makes up for rounding the left side down. With bitmap_left 5 and
			// width 50, left is -3 and w is 13 + 8 + 1 = 22; the bitmap then covers samples 17 to
			// 66 of 88. A glyph without a bitmap, such as the space, gets an empty cell but keeps
			// its advance.
			const int w = g->bitmap.width ? int(std::ceil(double(g->bitmap.width) / kOversample)) + 2 * kSpread + 1 : 0;
			const int h = g->bitmap.rows ? int(std::ceil(double(g->bitmap.rows) / kOversample)) + 2 * kSpread + 1 : 0;

			Coverage cov;
			cov.w = w * kOversample;
			cov.h = h * kOversample;
			cov.bits.assign(size_t(cov.w) * cov.h, 0);
			// Bitmap origin inside the oversampled cell.
			const int bx = g->bitmap_left - left * kOversample, by = top * kOversample - g->bitmap_top;
			for (unsigned y = 0; y < g->bitmap.rows; ++y)
				for (unsigned x = 0; x < g->bitmap.width; ++x) {
					const int tx = bx + int(x), ty = by + int(y);
					if (tx >= 0 && ty >= 0 && tx < cov.w && ty < cov.h)
						cov.bits[size_t(ty) * cov.w + tx] = g->bitmap.buffer[y * g->bitmap.pitch + x];
				}

			// Glyphs fill rows from left to right; a new row starts below the tallest cell of the
			// last one. The gap of one pixel keeps neighbouring cells from touching.
			if (penX + w + 1 > kAtlasW) penX = 1, penY += rowH + 1, rowH = 0;
			if (penY + h + 1 > kAtlasH) {
				std::fprintf(stderr, "the atlas is full at %d\n", code);
				return false;
			}
			for (int y = 0; y < h; ++y)
				for (int x = 0; x < w; ++x)
					atlas.At(penX + x, penY + y)[3] = FieldAt(cov, x, y);

			const int advance = int(std::lround(double(g->advance.x >> 6) / kOversample));
			// The lines are collected first because the file states their count ahead of them.
			// yoffset runs down from the top of the line: ascender 30 and top 28 give 2.
			chars << "char id=" << code << " x=" << (w ? penX : 0) << " y=" << (h ? penY : 0) << " width=" << w << " height=" << h
				  << " xoffset=" << (w ? left : 0) << " yoffset=" << (h ? ascender - top : 0) << " xadvance=" << advance
				  << " page=0 chnl=15\n";
			++count;
			penX += w + 1;
			rowH = std::max(rowH, h);
		}

		std::ofstream def(dataDir + "/fonts/sdf_definition.txt", std::ios::binary);
		def << "info face=\"" << face->family_name << " " << face->style_name << "\" size=" << kSize
			<< " bold=0 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 padding=" << kSpread << "," << kSpread << ","
			<< kSpread << "," << kSpread << " spacing=1,1\n";
		def << "common lineHeight=" << lineHeight << " base=" << ascender << " scaleW=" << kAtlasW << " scaleH=" << kAtlasH
			<< " pages=1 packed=0\n";
		def << "page id=0 file=\"label3d.dds\"\n";
		def << "chars count=" << count << "\n"
			<< chars.str();
		if (!def) return false;
		// The face goes before the library, which would otherwise free it too, and after the
		// definition has used its names.
		FT_Done_Face(face);
		FT_Done_FreeType(lib);
		return WriteDds(dataDir + "/fonts/label3d.dds", atlas);
	}

	// ---- thruster textures -------------------------------------------------------------------

	bool MakeThrusterTextures(const std::string &dataDir)
	{
		const int n = 64;
		Image streak(n, n), halo(n, n);
		for (int y = 0; y < n; ++y)
			for (int x = 0; x < n; ++x) {
				// Sampling at pixel centres keeps both pictures symmetric about u = 0.5.
				const double u = (x + 0.5) / n, v = (y + 0.5) / n;
				// Across the streak a narrow core; along it the glow fades from the nozzle (v = 1).
				const double across = std::exp(-std::pow((u - 0.5) / 0.16, 2.0));
				const double along = std::pow(v, 2.2);
				const double s = across * along;
				uint8_t *p = streak.At(x, y);
				// The colour brightens with the glow as well as the alpha: s = 0.2 gives grey 211
				// and alpha 51.
				p[0] = p[1] = p[2] = uint8_t(std::lround(200.0 + 55.0 * s));
				p[3] = uint8_t(std::lround(255.0 * s));

				const double r = std::hypot(u - 0.5, v - 0.5) / 0.5;
				// Past the rim the square would grow again, so the corners, where r exceeds 1, are
				// set to 0. Halfway out, r = 0.5 gives 0.25 and an alpha of 64.
				const double g = r >= 1.0 ? 0.0 : std::pow(1.0 - r, 2.0);
				uint8_t *q = halo.At(x, y);
				q[0] = q[1] = q[2] = 255;
				q[3] = uint8_t(std::lround(255.0 * g));
			}
		return WriteDds(dataDir + "/textures/thruster.dds", streak) && WriteDds(dataDir + "/textures/halo.dds", halo);
	}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: %s <font.ttf> <data folder>\n", argv[0]);
		return 1;
	}
	// The first failure stops the run, and files written before it stay on disk.
	if (!MakeFont(argv[1], argv[2]) || !MakeThrusterTextures(argv[2])) {
		std::fprintf(stderr, "writing the scene assets failed\n");
		return 1;
	}
	return 0;
}
