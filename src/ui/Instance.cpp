// Sections, in order:
//   construction and definitions
//   frames
//   styles
//   fonts and icons

// Sections: construction and definitions / frames / styles / fonts and icons.

#include "ui/Instance.h"

#include "core/Log.h"
#include "core/TaskGraph.h"
#include "core/files/DataSource.h"
#include "core/files/JsonFiles.h"
#include "filesystem/FileSystem.h"
#include "filesystem/Paths.h"
#include "graphics/Graphics.h"
#include "graphics/Renderer.h"
#include "ui/ImGuiSettingsFile.h"
#include "ui/FontFileCheck.h"
#include "ui/FrameTextures.h"
#include "ui/RasterizeSVGTask.h"
#include "ui/RenderSVG.h"
#include "ui/RendererBackend.h"
#include "ui/SVGRasterizer.h"

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace KxGui {

	namespace {
		constexpr const char *DUMMY_FATAL = "RENDERER_DUMMY is not a valid renderer, aborting.";
		// Installed system fonts a definition may name when the data folder has no copy.
		constexpr const char *SYSTEM_FONT_DIRS[] = { "/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype" };

		bool EndsWithJson(const std::string &name)
		{
			if (name.size() < 5) return false;
			std::string tail = name.substr(name.size() - 5);
			std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
			return tail == ".json";
		}

		ImGuiStyle MakeDebugStyle()
		{
			ImGuiStyle s;
			ImGui::StyleColorsDark(&s);
			s.WindowRounding = 5.0f;
			s.ChildRounding = 2.0f;
			s.FramePadding = ImVec2(6.0f, 5.0f);
			s.FrameRounding = 2.0f;
			s.FrameBorderSize = 1.0f;
			s.GrabRounding = 2.0f;
			s.TabRounding = 2.0f;
			s.TabBorderSize = 1.0f;
			auto set = [&s](ImGuiCol c, int r, int g, int b, int a) { s.Colors[c] = ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); };
			set(ImGuiCol_WindowBg, 24, 26, 31, 255);
			set(ImGuiCol_ChildBg, 20, 22, 26, 255);
			set(ImGuiCol_PopupBg, 20, 22, 26, 240);
			set(ImGuiCol_Border, 0, 0, 0, 255);
			set(ImGuiCol_FrameBg, 33, 36, 43, 255);
			set(ImGuiCol_FrameBgHovered, 45, 50, 59, 255);
			set(ImGuiCol_FrameBgActive, 56, 126, 210, 255);
			set(ImGuiCol_TitleBg, 20, 23, 26, 255);
			set(ImGuiCol_TitleBgActive, 27, 31, 35, 255);
			set(ImGuiCol_TitleBgCollapsed, 15, 17, 19, 255);
			set(ImGuiCol_MenuBarBg, 20, 23, 26, 255);
			set(ImGuiCol_ScrollbarBg, 19, 20, 24, 255);
			set(ImGuiCol_ScrollbarGrab, 33, 36, 43, 255);
			set(ImGuiCol_ScrollbarGrabHovered, 81, 88, 105, 255);
			set(ImGuiCol_ScrollbarGrabActive, 100, 109, 130, 255);
			set(ImGuiCol_Button, 51, 56, 67, 255);
			set(ImGuiCol_Header, 51, 56, 67, 255);
			set(ImGuiCol_HeaderHovered, 56, 126, 210, 255);
			set(ImGuiCol_HeaderActive, 66, 150, 250, 255);
			set(ImGuiCol_TabHovered, 66, 150, 250, 255);
			set(ImGuiCol_Tab, 20, 23, 26, 255);
			set(ImGuiCol_TabActive, 60, 133, 224, 255); // the selected tab
			return s;
		}
	} // namespace

	namespace {
		// The instance between Init and Uninit, for ScanDrawnText.
		Instance *s_initialised = nullptr;
	} // namespace

	bool FontInstance::AddGlyph(uint16_t c)
	{
		for (const auto &r : glyphRanges)
			if (r.first <= c && c <= r.second) return false;
		glyphRanges.emplace_back(c, c);
		return true;
	}

	// ---- construction and definitions

	Instance::Instance(GuiApplication *application) :
		m_application(application)
	{
		m_storedStyle = MakeDebugStyle();
		LoadFontDefinitions();
		if (m_fontDefinitions.count(DEFAULT_FONT))
			GetFont(DEFAULT_FONT, kDefaultFontSize);
		else
			Log::Error("No font definition with name {}: the UI uses ImGui's built-in font.\n", DEFAULT_FONT);
	}

	Instance::~Instance()
	{
		AbandonRasterizations();
		if (s_initialised == this)
			s_initialised = nullptr;
	}

	void Instance::LoadFontDefinitions()
	{
		std::vector<FileSystem::FileInfo> files;
		FileSystem::gameDataFiles.ReadDirectory("fonts", files);
		for (const FileSystem::FileInfo &info : files) {
			if (!info.IsFile() || !EndsWithJson(info.GetName())) continue;
			const Json json = JsonUtils::LoadJsonDataFile(info.GetPath());
			if (json.is_null()) {
				Log::Warning("Malformed font definition file {}, not loading.", info.GetPath());
				continue;
			}
			FontDefinition def;
			if (ReadFontDefinition(json, info.GetPath(), def)) m_fontDefinitions[def.name] = std::move(def);
		}
		Log::Info("Loaded KxGui fonts from disk:");
		for (const auto &[name, def] : m_fontDefinitions) {
			std::string text = fmt::format("font {}:{}\n", name, 0);
			for (const FontFace &f : def.faces)
				text += f.IsSVG() ? fmt::format("  - {} {}x{}\n", f.svgFile, f.columns, f.rows) : fmt::format("  - {} {}\n", f.fontFile, f.scale);
			Log::Info("{}", text);
		}
	}

	void Instance::Init(Graphics::Renderer *renderer)
	{
		m_renderer = renderer;
		m_backend = std::make_unique<RendererBackend>(renderer);
		if (!ImGui::GetCurrentContext()) ImGui::CreateContext();
		ImGui_ImplSDL2_InitForOpenGL(renderer->GetSDLWindow(), nullptr);
		if (renderer->GetRendererType() != Graphics::RENDERER_OPENGL) Log::FatalPrintf(DUMMY_FATAL);
		m_backend->Init();
		ImGui::StyleColorsDark();
		// This ImGui has neither the window-switching shortcut settings (ProcessEvent keeps Ctrl+Tab
		// from it instead) nor error-recovery settings. The layout file goes through the project's
		// file code (see ImGuiSettingsFile.h), never through ImGui's own.
		m_iniFileName = FileSystem::JoinPath(FileSystem::GetUserDir(), "imgui.ini");
		ImGui::GetIO().IniFilename = nullptr;
		m_settingsFile = std::make_unique<ImGuiSettingsFile>(FileSystem::userFiles, "imgui.ini");
		m_settingsFile->Load();
		m_fontsDirty = true;
		s_initialised = this;
	}

	void Instance::Uninit()
	{
		if (s_initialised == this)
			s_initialised = nullptr;
		AbandonRasterizations();
		ReleaseSVGTextures();
		if (!m_backend) return;
		if (m_settingsFile) m_settingsFile->Save();
		m_settingsFile.reset();
		m_backend->Shutdown();
		ImGui_ImplSDL2_Shutdown();
		ImGui::DestroyContext();
		m_fontsByKey.clear();
		m_keysByFont.clear();
		m_missingGlyphs.clear();
		m_backend.reset();
		m_renderer = nullptr;
	}

	// ---- frames

	namespace {
		// The modifiers as they were at the key's event: SDL's current state may already hold
		// releases queued behind it.
		void SetKeyModifiers(uint16_t mod)
		{
			ImGuiIO &io = ImGui::GetIO();
			io.KeyShift = (mod & KMOD_SHIFT) != 0;
			io.KeyCtrl = (mod & KMOD_CTRL) != 0;
			io.KeyAlt = (mod & KMOD_ALT) != 0;
			io.KeySuper = (mod & KMOD_GUI) != 0;
		}

		void KeyUp(int scancode, uint16_t mod)
		{
			SDL_Event up = {};
			up.type = SDL_KEYUP;
			up.key.state = SDL_RELEASED;
			up.key.keysym.scancode = SDL_Scancode(scancode);
			up.key.keysym.mod = mod;
			ImGui_ImplSDL2_ProcessEvent(&up);
			SetKeyModifiers(mod);
		}
	} // namespace

	void Instance::FlushDeferredKeyUps()
	{
		if (!m_releaseDeferred) return;
		for (const auto &[scancode, mod] : m_deferredKeyUps)
			KeyUp(scancode, mod);
		m_deferredKeyUps.clear();
		m_releaseDeferred = false;
	}

	bool Instance::ProcessEvent(const SDL_Event &event)
	{
		if (!ImGui::GetCurrentContext()) return false;
		FlushDeferredKeyUps();
		// This ImGui starts switching windows on Ctrl+Tab (with or without Shift) from its key map
		// alone and has no setting to stop it: the chord never reaches it, except while a text
		// field takes the keyboard. The release still does, so no key stays down.
		const bool ctrlTab = event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_TAB &&
			(event.key.keysym.mod & KMOD_CTRL) != 0;
		if (ctrlTab && !ImGui::GetIO().WantTextInput) return false;
		// Typed text shows in whatever font its field uses: every font asks for its characters.
		if (event.type == SDL_TEXTINPUT) ScanTextInAllFonts(event.text.text);
		if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
			const int scancode = event.key.keysym.scancode;
			if (scancode < 0 || scancode >= IM_ARRAYSIZE(ImGui::GetIO().KeysDown)) return false;
			auto pending = [&](const std::pair<int, uint16_t> &k) { return k.first == scancode; };
			// Down and up within one frame: the release waits until this frame has seen the press,
			// and so do the releases after it (a modifier let go after the tap still held it).
			if (event.type == SDL_KEYUP &&
				(!m_deferredKeyUps.empty() ||
					std::find(m_keysPressedThisFrame.begin(), m_keysPressedThisFrame.end(), scancode) != m_keysPressedThisFrame.end())) {
				if (std::none_of(m_deferredKeyUps.begin(), m_deferredKeyUps.end(), pending))
					m_deferredKeyUps.emplace_back(scancode, event.key.keysym.mod);
				return false;
			}
			if (event.type == SDL_KEYDOWN) {
				std::erase_if(m_deferredKeyUps, pending);
				m_keysPressedThisFrame.push_back(scancode);
			}
			ImGui_ImplSDL2_ProcessEvent(&event);
			SetKeyModifiers(event.key.keysym.mod);
			return false;
		}
		ImGui_ImplSDL2_ProcessEvent(&event);
		return false;
	}

	void Instance::ScanText(const char *text, const char *textEnd, ImFont *font)
	{
		if (!ImGui::GetCurrentContext() || !text) return;
		if (!font) font = ImGui::GetFont();
		if (!font || !m_keysByFont.count(font)) return; // only our own fonts can grow
		if (!textEnd) textEnd = text + std::strlen(text);
		// Every frame's text passes here: the list is looked up only for a glyph that is missing.
		std::vector<uint16_t> *missing = nullptr;
		while (text < textEnd) {
			unsigned int c = 0;
			const int len = ImTextCharFromUtf8(&c, text, textEnd);
			if (len <= 0) break;
			text += len;
			if (c < 0x20 || c > 0xFFFF) continue;
			if (font->FindGlyphNoFallback(ImWchar(c))) continue;
			if (!missing) missing = &m_missingGlyphs[font];
			if (std::find(missing->begin(), missing->end(), uint16_t(c)) == missing->end()) missing->push_back(uint16_t(c));
		}
	}

	void Instance::ScanTextInAllFonts(std::string_view text)
	{
		// Plain ASCII is in every baked range: only text beyond it is looked at glyph by glyph.
		if (std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; })) return;
		for (const auto &[font, key] : m_keysByFont)
			if (font) ScanText(text.data(), text.data() + text.size(), font);
	}

	void Instance::Text(const char *text, const char *textEnd)
	{
		ScanText(text, textEnd);
		ImGui::TextUnformatted(text, textEnd);
	}

	void Instance::ScanDrawnText(const char *text, const char *textEnd)
	{
		if (s_initialised)
			s_initialised->ScanText(text, textEnd);
	}

	size_t Instance::GetNumMissingGlyphs() const
	{
		size_t n = 0;
		for (const auto &[font, list] : m_missingGlyphs)
			n += list.size();
		return n;
	}

	void Instance::NewFrame()
	{
		for (const auto &[font, list] : m_missingGlyphs)
			for (uint16_t c : list)
				AddGlyph(font, c);
		m_missingGlyphs.clear();
		if (CollectRasterizations(false)) m_fontsDirty = true;
		if (m_fontsDirty) BakeFonts();
		if (m_renderer->GetRendererType() != Graphics::RENDERER_OPENGL) Log::FatalPrintf(DUMMY_FATAL);
		FlushDeferredKeyUps();
		ImGui_ImplSDL2_NewFrame();
		ImGui::NewFrame();
		// This frame sees the quick taps as presses, with the modifiers held then; their releases
		// go in before anything that comes after them (the next event, or the next frame).
		m_keysPressedThisFrame.clear();
		m_releaseDeferred = !m_deferredKeyUps.empty();
		m_renderer->CheckRenderErrors("NewFrame");
		ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow);
	}

	void Instance::EndFrame() { ImGui::EndFrame(); }

	void Instance::Render()
	{
		ImGui::EndFrame();
		m_renderer->FlushCommandBuffers();
		ImGui::Render();
		// Every image drawn went through FrameTexture, which holds its texture until here. One that
		// did not is reported, and drawn untextured if its texture is gone, never read from freed
		// memory.
		const FrameDrawCheck check = CheckFrameDraws(ImGui::GetDrawData(), ImGui::GetIO().Fonts->TexID);
		m_lastFrameTextures = check.held;
		if (check.unheld) {
			m_unheldTextureDraws += check.unheld;
			Log::Error("UI: {} draw command(s) of this frame named a texture not held for the frame ({} of them freed "
					   "before the render, drawn untextured): an image drawn without KxGui::FrameTexture\n",
				check.unheld, check.dead);
		}
		if (m_renderer->GetRendererType() == Graphics::RENDERER_OPENGL) m_backend->RenderDrawData(ImGui::GetDrawData());
		if (m_settingsFile) m_settingsFile->SaveIfWanted();
	}

	// ---- styles

	void Instance::SetDebugStyle()
	{
		if (!m_debugStyleActive) std::swap(m_storedStyle, ImGui::GetStyle());
		m_debugStyleActive = true;
	}

	void Instance::SetNormalStyle()
	{
		if (m_debugStyleActive) std::swap(m_storedStyle, ImGui::GetStyle());
		m_debugStyleActive = false;
	}

	// ---- fonts and icons

	const FontInstance *Instance::GetFontInstance(const std::string &name, int size) const
	{
		auto it = m_fontInstances.find(FontKey(name, size));
		return it == m_fontInstances.end() ? nullptr : &it->second;
	}

	ImFont *Instance::GetFont(const std::string &name, int size)
	{
		auto it = m_fontsByKey.find(FontKey(name, size));
		if (it != m_fontsByKey.end()) return it->second;
		return AddFont(name, size);
	}

	ImFont *Instance::AddFont(const std::string &name, int size)
	{
		auto def = m_fontDefinitions.find(name);
		if (def == m_fontDefinitions.end()) Log::FatalPrintf("No font definition with name %s\n", name);
		const FontKey key(name, size);
		if (m_fontsByKey.count(key)) Log::FatalPrintf("Font %s already exists at size %i\n", name, size);
		FontInstance &inst = m_fontInstances[key];
		if (!inst.definition) {
			inst.definition = &def->second;
			inst.size = size;
		}
		inst.AddGlyph(0x20);
		inst.AddGlyph(0xFFFD);
		// Text drawing in this ImGui reports no missing glyphs, so a sheet's icons are all
		// requested with the font rather than one by one on first use.
		for (const FontFace &face : def->second.faces)
			if (face.IsSVG()) inst.glyphRanges.emplace_back(face.rangeBase, uint16_t(face.rangeEnd - 1));
		m_fontsDirty = true;
		m_fontsByKey[key] = nullptr;
		return nullptr;
	}

	void Instance::AddGlyph(ImFont *font, uint32_t codepoint)
	{
		auto key = m_keysByFont.find(font);
		if (key == m_keysByFont.end()) Log::FatalPrintf("Cannot find font instance for ImFont %p\n", static_cast<void *>(font));
		auto inst = m_fontInstances.find(key->second);
		if (inst == m_fontInstances.end()) Log::FatalPrintf("No registered KxFont for name %s size %i\n", key->second.first, key->second.second);
		if (codepoint <= 0xFFFF && inst->second.AddGlyph(uint16_t(codepoint))) m_fontsDirty = true;
	}

	std::string Instance::FindFontFile(const std::string &fontFile) const
	{
		try {
			for (const char *dir : SYSTEM_FONT_DIRS) {
				const std::string p = FileSystem::JoinPathBelow(dir, fontFile);
				if (std::ifstream(p).good()) return p;
			}
		} catch (const std::exception &e) {
			Log::Error("Font file {} is not below the fonts folder: {}\n", fontFile, e.what());
		}
		return std::string();
	}

	bool Instance::ReadFontFile(const FontKey &key, const FontFace &face, std::vector<uint8_t> &bytes)
	{
		// Through the data union first, so that user data and mods can supply fonts.
		RefCountedPtr<FileSystem::FileData> file;
		try {
			file = FileSystem::gameDataFiles.ReadFile(FileSystem::JoinPath("fonts", face.fontFile));
		} catch (const std::exception &) {
		}
		std::string where;
		if (file && file->GetSize() > 0) {
			bytes.assign(file->GetData(), file->GetData() + file->GetSize());
			where = FileSystem::DescribeFile(file->GetInfo());
		} else {
			const std::string path = FindFontFile(face.fontFile);
			std::ifstream in(path, std::ios::binary);
			if (path.empty() || !in) {
				Log::Error("KxGui font {}:{}: font file {} not found\n", key.first, key.second, face.fontFile);
				return false;
			}
			bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
			where = path + " (a system font)";
		}
		auto checked = m_fontFileChecks.find(where);
		if (checked == m_fontFileChecks.end()) {
			std::string reason;
			const bool ok = CheckFontData(bytes.data(), bytes.size(), reason);
			if (!ok)
				Log::Error("KxGui font {}: font file {} cannot be used ({}); the default font stands in.\n", key.first, where, reason);
			checked = m_fontFileChecks.emplace(where, ok).first;
		}
		return checked->second;
	}

	const SVGImage *Instance::GetSVGImage(const FontFace &face, int size, bool *rasterizing)
	{
		*rasterizing = false;
		const int W = face.columns * size, H = face.rows * size;
		std::list<SVGImage> &images = m_svgImages[face.svgFile];
		const SVGImage *best = nullptr;
		int bestWidth = 0;
		for (const SVGImage &img : images)
			if (std::abs(W - img.width) < std::abs(W - bestWidth)) {
				best = &img;
				bestWidth = img.width;
			}
		if (best && best->width == W) return best;
		// One request per sheet and size at a time.
		for (const PendingRasterization &p : m_pendingRasterizations)
			if (p.svgFile == face.svgFile && p.width == W && p.height == H) {
				*rasterizing = true;
				return best;
			}
		// Through the data union, so user data and mods can replace a sheet; the union keeps
		// every path below its roots.
		RefCountedPtr<FileSystem::FileData> file;
		try {
			file = FileSystem::gameDataFiles.ReadFile(face.svgFile);
		} catch (const std::exception &e) {
			Log::Error("Could not open SVG image {}: {}\n", face.svgFile, e.what());
		}
		if (!file) {
			Log::Error("Could not open SVG image {}.\n", face.svgFile);
			return best;
		}
		if (m_taskGraph && m_taskGraph->GetNumWorkerThreads() > 0) {
			PendingRasterization pending { std::make_shared<RasterizeSVGTask::Result>(), face.svgFile, W, H };
			m_taskGraph->QueueTask(new RasterizeSVGTask(face.svgFile,
				std::vector<char>(file->GetData(), file->GetData() + file->GetSize()), W, H, pending.result));
			m_pendingRasterizations.push_back(std::move(pending));
			*rasterizing = true;
			return best;
		}
		SVGImage img;
		img.pixels = RasterizeSVGData(file->GetData(), size_t(file->GetSize()), face.svgFile, W, H);
		if (img.pixels.empty()) return best;
		img.width = W;
		img.height = H;
		images.push_back(std::move(img));
		return &images.back();
	}

	bool Instance::CollectRasterizations(bool wait)
	{
		bool added = false;
		for (auto it = m_pendingRasterizations.begin(); it != m_pendingRasterizations.end();) {
			// The workers run the tasks; waiting is for tests and tools that need the sheets now.
			while (wait && !it->result->done.load(std::memory_order_acquire))
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			if (!it->result->done.load(std::memory_order_acquire)) {
				++it;
				continue;
			}
			if (!it->result->pixels.empty()) {
				SVGImage img;
				img.pixels = std::move(it->result->pixels);
				img.width = it->width;
				img.height = it->height;
				m_svgImages[it->svgFile].push_back(std::move(img));
				added = true;
			}
			it = m_pendingRasterizations.erase(it);
		}
		return added;
	}

	void Instance::AbandonRasterizations()
	{
		// A worker may be inside the rasteriser, which cannot be interrupted; the task keeps its
		// own share of the result, so nothing here waits for it.
		for (PendingRasterization &p : m_pendingRasterizations)
			p.result->cancelled.store(true, std::memory_order_release);
		m_pendingRasterizations.clear();
	}

	void Instance::WaitForRasterizations()
	{
		if (CollectRasterizations(true)) m_fontsDirty = true;
	}

	void Instance::BakeFonts()
	{
		m_fontsDirty = false;
		if (m_fontInstances.empty() || !ImGui::GetCurrentContext()) return;
		m_fontsByKey.clear();
		m_keysByFont.clear();
		m_missingGlyphs.clear();
		m_fallbackFonts.clear();
		ImFontAtlas *atlas = ImGui::GetIO().Fonts;
		atlas->Clear();
		const FontKey defaultKey(DEFAULT_FONT, kDefaultFontSize);
		auto def = m_fontInstances.find(defaultKey);
		if (def != m_fontInstances.end()) BakeFont(def->first, def->second);
		for (auto &[key, inst] : m_fontInstances)
			if (key != defaultKey) BakeFont(key, inst);
		if (atlas->Fonts.empty()) atlas->AddFontDefault();
		const int maxSide = m_renderer ? m_renderer->GetMaxTextureSize() : Graphics::Renderer::kDefaultMaxTextureSize;
		atlas->TexDesiredWidth = 0;
		if (!atlas->Build() || atlas->TexWidth > maxSide || atlas->TexHeight > maxSide) {
			// Too many large fonts: a texture that the renderer refuses would fail every frame.
			Log::Error("KxGui: the font atlas of {}x{} pixels is larger than the renderer's largest texture ({} pixels a side); only the built-in font is used.",
				atlas->TexWidth, atlas->TexHeight, maxSide);
			atlas->Clear();
			m_pendingIcons.clear();
			m_keysByFont.clear();
			for (auto &[key, font] : m_fontsByKey)
				m_fallbackFonts.push_back(key);
			atlas->AddFontDefault();
			atlas->Build();
		}
		// A font none of whose faces could be baked shows in the atlas's first font, the default;
		// it stays registered, so it is not requested again every frame.
		for (const FontKey &key : m_fallbackFonts)
			m_fontsByKey[key] = atlas->Fonts.empty() ? nullptr : atlas->Fonts[0];

		unsigned char *pixels = nullptr;
		int aw = 0, ah = 0;
		atlas->GetTexDataAsRGBA32(&pixels, &aw, &ah);
		for (const PendingIconGlyphs &p : m_pendingIcons) {
			const int cw = p.image->width / p.face->columns, ch = p.image->height / p.face->rows;
			for (int id : p.rectIds) {
				const ImFontAtlasCustomRect *rect = atlas->GetCustomRectByIndex(id);
				const int k = int(rect->GlyphID) - p.face->rangeBase;
				const int col = k % p.face->columns, row = k / p.face->columns;
				for (int i = 0; i < rect->Height; ++i) {
					const uint8_t *src = p.image->pixels.data() + (size_t(row * ch + i) * p.image->width + size_t(col * cw)) * 4;
					std::memcpy(pixels + (size_t(rect->Y + i) * aw + rect->X) * 4, src, size_t(cw) * 4);
				}
				if (auto *glyph = const_cast<ImFontGlyph *>(p.font->FindGlyphNoFallback(ImWchar(rect->GlyphID)))) {
					glyph->X1 = glyph->X0 + float(p.size);
					glyph->Y1 = glyph->Y0 + float(p.size);
				}
			}
		}
		m_pendingIcons.clear();
		m_glyphRangeArrays.clear();
		if (m_backend) m_backend->CreateFontsTexture();
	}

	void Instance::BakeFont(const FontKey &key, FontInstance &inst)
	{
		if (inst.glyphRanges.empty()) {
			Log::Warning("KxGui font {}:{} has no glyphs, not baking!", key.first, key.second);
			return;
		}
		ImFontAtlas *atlas = ImGui::GetIO().Fonts;
		ImFontGlyphRangesBuilder builder;
		if (inst.definition->loadDefaultRange) builder.AddRanges(atlas->GetGlyphRangesDefault());
		for (const auto &r : inst.glyphRanges)
			for (uint32_t c = r.first; c <= r.second; ++c)
				builder.AddChar(ImWchar(c));
		ImVector<ImWchar> &ranges = m_glyphRangeArrays.emplace_back();
		builder.BuildRanges(&ranges);

		ImFontConfig config;
		const std::string name = fmt::format("{}:{}", key.first, key.second).substr(0, 39);
		std::snprintf(config.Name, sizeof(config.Name), "%s", name.c_str());
		ImFont *font = nullptr;
		for (const FontFace &face : inst.definition->faces) {
			config.MergeMode = font != nullptr;
			if (!face.IsSVG()) {
				std::vector<uint8_t> bytes;
				if (!ReadFontFile(key, face, bytes)) continue;
				// The atlas frees the copy when it is cleared.
				void *copy = IM_ALLOC(bytes.size());
				std::memcpy(copy, bytes.data(), bytes.size());
				ImFont *f = atlas->AddFontFromMemoryTTF(copy, int(bytes.size()), FacePixelSize(key.second, face.scale), &config, ranges.Data);
				if (f) font = f;
				continue;
			}
			if (!font) continue; // icons need a TrueType face to join
			const int iconSize = int(FacePixelSize(key.second, 1.0f));
			bool rasterizing = false;
			const SVGImage *image = GetSVGImage(face, iconSize, &rasterizing);
			if (!image) {
				// The icons join the font when the sheet's rasterisation is collected, which bakes
				// the fonts again; a sheet that could not be read or rasterised was reported there.
				if (!rasterizing) Log::Warning("No SVG data available to rasterize icon font {}", face.svgFile);
				continue;
			}
			PendingIconGlyphs pending { font, &face, iconSize, {}, image };
			const int cw = image->width / face.columns, ch = image->height / face.rows;
			for (const ImWchar *r = ranges.Data; r[0]; r += 2) {
				const uint32_t lo = std::max<uint32_t>(r[0], face.rangeBase);
				const uint32_t hi = std::min<uint32_t>(r[1], uint32_t(face.rangeEnd) - 1);
				for (uint32_t c = lo; c <= hi; ++c)
					pending.rectIds.push_back(atlas->AddCustomRectFontGlyph(font, ImWchar(c), cw, ch, float(iconSize)));
			}
			if (!pending.rectIds.empty()) m_pendingIcons.push_back(std::move(pending));
		}
		if (!font) {
			m_fallbackFonts.push_back(key);
			return;
		}
		m_keysByFont[font] = key;
		m_fontsByKey[key] = font;
	}

} // namespace KxGui
