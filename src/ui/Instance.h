#pragma once
// The program's layer over Dear ImGui: owns the ImGui context, the renderer backend, the UI
// fonts (TrueType faces merged with SVG icon sheets) and the normal and debug styles.
//
// Fonts are baked lazily: GetFont of a new (name, size) returns null and the atlas is rebuilt at
// the next NewFrame; ImFont pointers from before a rebuild are stale, so ask again each frame.

#include "core/RefCounted.h"
#include "ui/FontDefinition.h"
#include "ui/RasterizeSVGTask.h"

#include <imgui.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class GuiApplication;
class TaskGraph;
union SDL_Event;

namespace Graphics {
	class Renderer;
}

namespace KxGui {

	class ImGuiSettingsFile;
	class RendererBackend;

	struct SVGImage {
		std::vector<uint8_t> pixels; // RGBA, rows top to bottom
		int width = 0;
		int height = 0;
	};

	using FontKey = std::pair<std::string, int32_t>;

	struct FontInstance {
		const FontDefinition *definition = nullptr;
		int32_t size = 0;
		std::vector<std::pair<uint16_t, uint16_t>> glyphRanges; // requested codepoints, inclusive

		// False when c was already covered; otherwise adds (c, c).
		bool AddGlyph(uint16_t c);
	};

	class Instance : public RefCounted {
	public:
		static constexpr const char *DEFAULT_FONT = "orvalline";
		static constexpr int kDefaultFontSize = 14;

		// Reads the font definitions of the data folder's "fonts" directory and requests the
		// default font.
		explicit Instance(GuiApplication *application);
		~Instance() override;

		void Init(Graphics::Renderer *renderer);
		// Icon sheets are rasterised on this graph's workers (the closest size already made
		// stands in meanwhile); without a graph they are rasterised in place when first needed.
		// Shut-down never waits for a rasterisation: unfinished ones are abandoned.
		void SetTaskGraph(TaskGraph *graph) { m_taskGraph = graph; }
		// Icon sheets being rasterised; NewFrame collects the finished ones.
		size_t GetNumPendingRasterizations() const { return m_pendingRasterizations.size(); }
		// Blocks until every pending rasterisation ran, then collects them as NewFrame would.
		void WaitForRasterizations();
		// Always false: the event is never consumed. A key that goes down and up again before
		// the next NewFrame is seen pressed in that frame and released after it, so quick taps
		// reach shortcuts however low the frame rate.
		bool ProcessEvent(const SDL_Event &event);
		void NewFrame();
		void EndFrame();
		void Render();
		void Uninit();

		void SetDebugStyle();
		void SetNormalStyle();
		bool IsDebugStyleActive() const { return m_debugStyleActive; }

		ImFont *GetFont(const std::string &name, int size);
		ImFont *AddFont(const std::string &name, int size);
		void AddGlyph(ImFont *font, uint32_t codepoint);
		void BakeFonts();

		// Notes the codepoints of text that font (null: ImGui's current font) has no glyph for;
		// the next NewFrame requests them, so they show from the frame after. This ImGui does
		// not report missing glyphs itself: text drawn through the UI layer is scanned here.
		void ScanText(const char *text, const char *textEnd = nullptr, ImFont *font = nullptr);
		// ScanText for every font of the UI: for a program's own texts (names from its data, text
		// typed into it), which it may draw in any font and size.
		void ScanTextInAllFonts(std::string_view text);
		// Scans, then draws the text as ImGui::TextUnformatted.
		void Text(const char *text, const char *textEnd = nullptr);
		// ScanText on the initialised instance of the program, if there is one: for drawing code
		// that has no instance at hand (the scripts' UI methods).
		static void ScanDrawnText(const char *text, const char *textEnd = nullptr);
		size_t GetNumMissingGlyphs() const;

		const std::map<std::string, FontDefinition> &GetFontDefinitions() const { return m_fontDefinitions; }
		const FontInstance *GetFontInstance(const std::string &name, int size) const;
		bool AreFontsDirty() const { return m_fontsDirty; }
		// Draw commands found at a render naming a texture not held for their frame, since the
		// start; the textures held for the last frame rendered (see Render and FrameTextures.h).
		size_t GetNumUnheldTextureDraws() const { return m_unheldTextureDraws; }
		size_t GetNumLastFrameTextures() const { return m_lastFrameTextures; }
		RendererBackend *GetBackend() const { return m_backend.get(); }
		const std::string &GetIniFileName() const { return m_iniFileName; }
		GuiApplication *GetApplication() const { return m_application; }

	private:
		void FlushDeferredKeyUps();
		void LoadFontDefinitions();
		void BakeFont(const FontKey &key, FontInstance &instance);
		// The image of the sheet nearest the size; null with *rasterizing set while the first one is
		// still being rasterised.
		const SVGImage *GetSVGImage(const FontFace &face, int size, bool *rasterizing);
		std::string FindFontFile(const std::string &fontFile) const;
		// The face's font file, checked before the baker sees it; false (logged once per file,
		// naming it and where it came from) when it is missing or damaged.
		bool ReadFontFile(const FontKey &key, const FontFace &face, std::vector<uint8_t> &bytes);
		// Moves finished rasterisations into the sheets' image lists; true when any was added.
		bool CollectRasterizations(bool wait);
		// Tells the pending rasterisations to skip their work and forgets them.
		void AbandonRasterizations();

		struct PendingRasterization {
			std::shared_ptr<RasterizeSVGTask::Result> result; // shared with the queued task
			std::string svgFile;
			int width = 0, height = 0;
		};

		struct PendingIconGlyphs {
			ImFont *font = nullptr;
			const FontFace *face = nullptr;
			int size = 0;
			std::vector<int> rectIds;
			const SVGImage *image = nullptr;
		};

		GuiApplication *m_application;
		Graphics::Renderer *m_renderer = nullptr;
		std::unique_ptr<RendererBackend> m_backend;
		std::string m_iniFileName;
		std::unique_ptr<ImGuiSettingsFile> m_settingsFile; // from Init to Uninit
		std::map<FontKey, ImFont *> m_fontsByKey;
		std::map<ImFont *, FontKey> m_keysByFont;
		std::map<FontKey, FontInstance> m_fontInstances;
		std::map<ImFont *, std::vector<uint16_t>> m_missingGlyphs; // each codepoint once
		bool m_fontsDirty = true;
		std::map<std::string, FontDefinition> m_fontDefinitions;
		std::map<std::string, bool> m_fontFileChecks; // file (with its source) -> usable
		std::vector<FontKey> m_fallbackFonts; // keys whose faces all failed: the default font stands in
		std::list<ImVector<ImWchar>> m_glyphRangeArrays;
		std::vector<PendingIconGlyphs> m_pendingIcons;
		TaskGraph *m_taskGraph = nullptr;
		std::vector<PendingRasterization> m_pendingRasterizations;
		std::map<std::string, std::list<SVGImage>> m_svgImages;
		ImGuiStyle m_storedStyle;
		bool m_debugStyleActive = false;
		std::vector<int> m_keysPressedThisFrame; // scancodes
		std::vector<std::pair<int, uint16_t>> m_deferredKeyUps; // scancode, modifiers
		size_t m_unheldTextureDraws = 0;
		size_t m_lastFrameTextures = 0;
		bool m_releaseDeferred = false; // a frame has seen the presses of m_deferredKeyUps
	};

} // namespace KxGui
