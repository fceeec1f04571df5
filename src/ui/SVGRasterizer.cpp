#include "ui/SVGRasterizer.h"

#include "core/Log.h"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <climits>
#include <cstring>
#include <mutex>

namespace KxGui {

	void UnpremultiplyARGB32(const uint8_t *src, int width, int height, int stride, uint8_t *dst)
	{
		for (int y = 0; y < height; ++y) {
			const uint32_t *row = reinterpret_cast<const uint32_t *>(src + size_t(y) * stride);
			uint8_t *out = dst + size_t(y) * width * 4;
			for (int x = 0; x < width; ++x) {
				const uint32_t p = row[x];
				const uint32_t a = p >> 24;
				uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
				if (a != 0 && a != 255) {
					r = (r * 255 + a / 2) / a;
					g = (g * 255 + a / 2) / a;
					b = (b * 255 + a / 2) / a;
				}
				out[x * 4 + 0] = uint8_t(r > 255 ? 255 : r);
				out[x * 4 + 1] = uint8_t(g > 255 ? 255 : g);
				out[x * 4 + 2] = uint8_t(b > 255 ? 255 : b);
				out[x * 4 + 3] = uint8_t(a);
			}
		}
	}

	namespace {
		std::vector<uint8_t> Rasterize(RsvgHandle *handle, const std::string &path, int width, int height);

		bool CheckSize(const std::string &path, int width, int height)
		{
			if (width <= 0 || height <= 0) {
				Log::Error("Could not open SVG image {}: size {}x{} is empty.\n", path, width, height);
				return false;
			}
			if (width > kMaxSVGSide || height > kMaxSVGSide || int64_t(width) * height > kMaxSVGPixels) {
				Log::Error("Could not open SVG image {}: size {}x{} is larger than {} pixels a side or {} pixels in all.\n",
					path, width, height, kMaxSVGSide, kMaxSVGPixels);
				return false;
			}
			return true;
		}

		// The element names that make a filter: the container and every primitive ("fe...").
		bool IsFilterElement(const char *localName)
		{
			return localName && (std::strcmp(localName, "filter") == 0 || std::strncmp(localName, "fe", 2) == 0);
		}

		void IgnoreXmlError(void *, const char *, xmlParserSeverities, xmlTextReaderLocatorPtr) {}

		// Entities are expanded for the check, but never from files: an entity naming a FIFO or a
		// device would block the reader or never end. A document that asks for one is refused.
		thread_local bool s_externalRequested = false;
		xmlParserInputPtr RefuseExternalEntity(const char *, const char *, xmlParserCtxtPtr)
		{
			s_externalRequested = true;
			return nullptr;
		}
	} // namespace

	bool CheckSVGDocument(const char *data, size_t size, const std::string &name)
	{
		// The parser's global state must be set up once before threads use it.
		static std::once_flag once;
		std::call_once(once, [] {
			xmlInitParser();
			xmlSetExternalEntityLoader(RefuseExternalEntity);
		});
		if (size > size_t(INT_MAX)) {
			Log::Error("Could not open SVG image {}: the file is too large.\n", name);
			return false;
		}
		// Entities are substituted as the rasteriser's own parser does, so that a filter hidden in
		// an entity is seen too; nothing is fetched from the network.
		xmlTextReaderPtr reader = xmlReaderForMemory(data, int(size), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOENT);
		if (!reader) {
			Log::Error("Could not open SVG image {}.\n", name);
			return false;
		}
		xmlTextReaderSetErrorHandler(reader, IgnoreXmlError, nullptr);
		s_externalRequested = false;
		int status;
		std::string filter;
		while ((status = xmlTextReaderRead(reader)) == 1) {
			if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) continue;
			const char *localName = reinterpret_cast<const char *>(xmlTextReaderConstLocalName(reader));
			if (IsFilterElement(localName)) {
				filter = localName;
				break;
			}
		}
		xmlFreeTextReader(reader);
		if (s_externalRequested) {
			Log::Error("SVG image {} refers to an outside file through an entity, which is not supported: not rasterising it.\n", name);
			return false;
		}
		if (!filter.empty()) {
			Log::Error("SVG image {} uses a filter (<{}>), which is not supported: not rasterising it.\n", name, filter);
			return false;
		}
		if (status != 0) {
			Log::Error("Could not open SVG image {}.\n", name);
			return false;
		}
		return true;
	}

	std::vector<uint8_t> RasterizeSVGFile(const std::string &path, int width, int height)
	{
		std::vector<uint8_t> pixels;
		if (!CheckSize(path, width, height)) return pixels;
		gchar *contents = nullptr;
		gsize length = 0;
		// Only regular files: reading a FIFO or a device would block or never end.
		if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) || !g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
			Log::Error("Could not open SVG image {}.\n", path);
			return pixels;
		}
		pixels = RasterizeSVGData(contents, size_t(length), path, width, height);
		g_free(contents);
		return pixels;
	}

	std::vector<uint8_t> RasterizeSVGData(const char *data, size_t size, const std::string &path, int width, int height)
	{
		std::vector<uint8_t> pixels;
		if (!CheckSize(path, width, height) || !CheckSVGDocument(data, size, path)) return pixels;
		GError *error = nullptr;
		RsvgHandle *handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8 *>(data), gsize(size), &error);
		if (!handle) {
			Log::Error("Could not open SVG image {}.\n", path);
			if (error) g_error_free(error);
			return pixels;
		}
		return Rasterize(handle, path, width, height);
	}

	namespace {
		std::vector<uint8_t> Rasterize(RsvgHandle *handle, const std::string &path, int width, int height)
		{
			std::vector<uint8_t> pixels;
			GError *error = nullptr;
			rsvg_handle_set_dpi(handle, 96.0);
			double svgWidth = 0.0, svgHeight = 0.0;
			if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &svgWidth, &svgHeight) || int(svgWidth) <= 0) {
				Log::Error("Could not open SVG image {}: it has no size in pixels.\n", path);
				g_object_unref(handle);
				return pixels;
			}

			cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
			cairo_t *cr = cairo_create(surface);
			if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
				Log::Error("Couldn't create SVG rasterizer for SVG image {}.\n", path);
				cairo_destroy(cr);
				cairo_surface_destroy(surface);
				g_object_unref(handle);
				return pixels;
			}
			// One scale for both axes, from the width truncated to whole pixels, as icon sheets
			// are laid out on a pixel grid.
			const double scale = double(width) / double(int(svgWidth));
			RsvgRectangle viewport = { 0.0, 0.0, svgWidth * scale, svgHeight * scale };
			const bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
			cairo_surface_flush(surface);
			if (!ok) {
				Log::Error("Could not open SVG image {}.\n", path);
				if (error) g_error_free(error);
			} else {
				pixels.resize(size_t(width) * height * 4);
				UnpremultiplyARGB32(cairo_image_surface_get_data(surface), width, height,
					cairo_image_surface_get_stride(surface), pixels.data());
			}
			cairo_destroy(cr);
			cairo_surface_destroy(surface);
			g_object_unref(handle);
			return pixels;
		}
	} // namespace

} // namespace KxGui
