/*
 * Brings up video, input and the UI for a windowed program, brackets each frame with the
 * renderer's calls and passes SDL events on. StartVideo comes first: StartGUI hands its renderer
 * to the UI, and BeginFrame uses it without a null check. The settings it leaves in
 * m_videoSettings give StartGUI the sample count and HandleResize the base for a new target.
 * StartGUI also publishes the raw renderer pointer to the shared script services, so EndGUI
 * belongs before EndVideo.
 */
#include "app/GuiApplication.h"

#include "app/LibraryVersions.h"
#include "core/IniConfig.h"
#include "core/Log.h"
#include "graphics/RenderTarget.h"
#include "graphics/Renderer.h"
#include "graphics/Texture.h"
#include "input/InputManager.h"
#include "ui/Instance.h"
#include "ui/ScriptServices.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>

namespace {
	// The largest render target side a window may ask for, whatever the displays report.
	constexpr int kMaxWindowSide = 16384;
} // namespace

GuiApplication::GuiApplication(const std::string &name) :
	m_applicationName(name) {}

GuiApplication::~GuiApplication()
{
	m_renderTarget.reset();
	m_renderer.reset();
	m_input.reset();
	if (m_ui) m_ui->Uninit();
	m_ui.Reset();
}

Graphics::Renderer *GuiApplication::StartVideo(const IniConfig &config, bool hidden, bool resizable)
{
	if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0)
		Log::FatalPrintf("SDL initialization failed: %s\n", SDL_GetError());
	PrintLibraryVersions();

	// A window larger than every display (or than a render target can be) cannot be made; 0
	// still means the display's own size.
	int maxWidth = 0, maxHeight = 0;
	// Width and height are maximised separately: displays of 2560 by 1440 and 1080 by 1920 give a
	// limit of 2560 by 1920, which neither has. A display whose bounds cannot be read is passed
	// over.
	for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
		SDL_Rect bounds;
		if (SDL_GetDisplayBounds(i, &bounds) == 0) {
			maxWidth = std::max(maxWidth, bounds.w);
			maxHeight = std::max(maxHeight, bounds.h);
		}
	}
	// A 0 here means that no display gave its bounds, and the fixed side limit then stands alone.
	maxWidth = maxWidth > 0 ? std::min(maxWidth, kMaxWindowSide) : kMaxWindowSide;
	maxHeight = maxHeight > 0 ? std::min(maxHeight, kMaxWindowSide) : kMaxWindowSide;

	Graphics::Settings s;
	s.rendererType = Graphics::RENDERER_OPENGL;
	s.width = config.ClampedInt("", "ScrWidth", 0, 0, maxWidth);
	s.height = config.ClampedInt("", "ScrHeight", 0, 0, maxHeight);
	s.fullscreen = config.Int("", "StartFullscreen", 0) != 0;
	s.vsync = config.Int("", "VSync", 0) != 0;
	s.useTextureCompression = config.Int("", "UseTextureCompression", 0) != 0;
	s.useAnisotropicFiltering = config.Int("", "UseAnisotropicFiltering", 0) != 0;
	s.enableDebugMessages = config.Int("", "EnableGLDebug", 0) != 0;
	s.gl3ForwardCompatible = config.Int("", "GL3ForwardCompatible", 0) != 0;
	s.hidden = hidden;
	s.resizable = resizable;
	s.iconFile = "icons/badge.png";
	s.title = m_applicationName.c_str();

	m_renderTarget.reset();
	m_renderer.reset(Graphics::Init(s));
	// A configured size of 0 lets the window take the display's size; the main target follows
	// the window's real size rather than staying 0 by 0 until a resize event comes.
	if (s.width <= 0 || s.height <= 0) {
		// One 0 is enough to replace both sides: a configured 1280 by 0 takes its width from the
		// window too.
		s.width = m_renderer->GetWindowWidth();
		s.height = m_renderer->GetWindowHeight();
	}
	// The sample count goes to the main render target only, so it is held to what the renderer
	// can do once there is one: a count it cannot make fails every frame.
	s.requestedSamples = config.ClampedInt("", "AntiAliasingMode", 0, 0, std::max(0, m_renderer->GetMaximumNumberAASamples()));
	m_renderTarget.reset(CreateRenderTarget(s));
	m_videoSettings = s;
	m_videoSettings.title = nullptr; // the name's storage is ours, not the settings'
	m_videoSettings.iconFile = nullptr;
	return m_renderer.get();
}

Graphics::RenderTarget *GuiApplication::CreateRenderTarget(const Graphics::Settings &settings)
{
	// The casts keep 16 bits, which kMaxWindowSide (16384) fits; a caller passing its own settings
	// must stay below 65536. The caller owns the returned target.
	Graphics::RenderTargetDesc desc(uint16_t(settings.width), uint16_t(settings.height), Graphics::RGBA_8888,
		Graphics::DEPTH_FLOAT, true, uint16_t(settings.requestedSamples));
	return m_renderer->CreateRenderTarget(desc);
}

void GuiApplication::EndVideo()
{
	// Unbound first, so that the renderer is not left with a target that the next line deletes.
	if (m_renderer) m_renderer->SetRenderTarget(nullptr);
	m_renderTarget.reset();
	m_renderer.reset();
	Graphics::Uninit();
	SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

Input::Manager *GuiApplication::StartInput(IniConfig &config)
{
	// Built before the old manager is let go, so a constructor that throws leaves m_input as it
	// was. Without a renderer the window passed is null.
	auto next = std::make_unique<Input::Manager>(config, m_renderer ? m_renderer->GetSDLWindow() : nullptr);
	m_input = std::move(next);
	KxGui::GetScriptServices().input.Fill("GuiApplication::StartInput", m_input.get());
	return m_input.get();
}

void GuiApplication::EndInput()
{
	// The entry holds a raw pointer to the manager, so it is emptied before the manager is
	// deleted.
	KxGui::GetScriptServices().input.Clear();
	m_input.reset();
}

KxGui::Instance *GuiApplication::StartGUI()
{
	RefCountedPtr<KxGui::Instance> ui(new KxGui::Instance(this));
	// Replacing m_ui only drops one reference, so an earlier instance is shut down explicitly.
	if (m_ui) m_ui->Uninit();
	m_ui = ui;
	m_ui->SetTaskGraph(GetTaskGraph());
	m_ui->Init(m_renderer.get());
	// The scripts' images, faces and model spinners draw with this renderer; the program that
	// owns the models fills in findModel.
	KxGui::ScriptServices &services = KxGui::GetScriptServices();
	services.renderer.Fill("GuiApplication::StartGUI", m_renderer.get());
	services.antiAliasingSamples = m_videoSettings.requestedSamples;
	// Reads the frame time at each call, not once here. It captures this, so EndGUI must clear it
	// before the application is destroyed.
	services.frameTime.Fill("GuiApplication::StartGUI", [this] { return GetFrameTime(); });
	return m_ui.Get();
}

void GuiApplication::EndGUI()
{
	if (!m_ui) return;
	// The input manager's entry belongs to StartInput/EndInput.
	KxGui::ScriptServices &services = KxGui::GetScriptServices();
	services.renderer.Clear();
	services.antiAliasingSamples = 0;
	services.frameTime.Clear();
	// Not filled by StartGUI but ended with the UI all the same: after a restart of the UI the
	// program has to fill it again.
	services.findModel.Clear();
	m_ui->Uninit();
	m_ui.Reset();
}

void GuiApplication::SetupProfiler(const IniConfig &config)
{
	m_profileSlowFrames = config.Int("", "ProfileSlowFrames", 0) != 0;
	// Trace output implies zones: with only ProfilerTraceOutput set to 1, both flags become true.
	m_profileZones = config.Int("", "ProfilerZoneOutput", 0) != 0 || config.Int("", "ProfilerTraceOutput", 0) != 0;
	m_profileTrace = config.Int("", "ProfilerTraceOutput", 0) != 0;
	SetProfilerPath("profiler/");
}

void GuiApplication::BeginFrame()
{
	// Bound and cleared before RunFrame updates the lifecycle, so whatever it draws lands in the
	// main target.
	m_renderer->SetRenderTarget(m_renderTarget.get());
	m_renderer->SetViewport(Graphics::ViewportExtents(0, 0, m_renderer->GetWindowWidth(), m_renderer->GetWindowHeight()));
	m_renderer->ClearScreen(Color(0, 0, 0, 255), true);
	m_renderer->BeginFrame();
	if (m_input) m_input->NewFrame();
}

void GuiApplication::EndFrame()
{
	// RunFrame gets here after the jobs and PostUpdate, so drawing commands they queued are still
	// flushed into this frame.
	m_renderer->FlushCommandBuffers();
	m_renderer->EndFrame();
	m_renderer->SwapBuffers();
}

void GuiApplication::HandleResize()
{
	m_renderer->OnWindowResized();
	const int w = m_renderer->GetWindowWidth(), h = m_renderer->GetWindowHeight();
	// An event that leaves the size unchanged keeps the target and what is already drawn in it.
	if (m_renderTarget && w == m_renderTarget->GetDesc().width && h == m_renderTarget->GetDesc().height) return;
	// Commands queued so far may refer to the old target, so they go out before it is unbound and
	// deleted.
	m_renderer->FlushCommandBuffers();
	m_renderer->SetRenderTarget(nullptr);
	Graphics::Settings s = m_videoSettings;
	s.width = w;
	s.height = h;
	// The live target's sample count is carried over, so a resize does not change the
	// anti-aliasing.
	if (m_renderTarget) s.requestedSamples = m_renderTarget->GetDesc().numSamples;
	m_renderTarget.reset(CreateRenderTarget(s));
	m_videoSettings.width = w;
	m_videoSettings.height = h;
	// A resize can arrive after BeginFrame has bound the old target; binding and clearing the new
	// one lets the rest of that frame draw as usual.
	m_renderer->SetRenderTarget(m_renderTarget.get());
	m_renderer->SetViewport(Graphics::ViewportExtents(0, 0, w, h));
	m_renderer->ClearScreen(Color(0, 0, 0, 255), true);
}

void GuiApplication::RouteEvent(const SDL_Event &event)
{
	if (event.type == SDL_WINDOWEVENT) {
		switch (event.window.event) {
		case SDL_WINDOWEVENT_FOCUS_LOST: OnFocusChange(false); break;
		case SDL_WINDOWEVENT_FOCUS_GAINED: OnFocusChange(true); break;
		case SDL_WINDOWEVENT_RESIZED:
			if (m_renderer) HandleResize();
			break;
		default: break;
		}
	} else if (event.type == SDL_QUIT) {
		// Does not stop at once: RunFrame finishes the current frame, ends the active lifecycle
		// and then returns false to Run.
		m_running = false;
	}

	if (m_ui) m_ui->ProcessEvent(event);
	if (!m_input) return;

	// Stays false without an ImGui context and for event types not listed below, such as window
	// events, so input receives all of those.
	bool claimed = false;
	if (ImGui::GetCurrentContext()) {
		const ImGuiIO &io = ImGui::GetIO();
		switch (event.type) {
		case SDL_MOUSEMOTION:
		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP:
		case SDL_MOUSEWHEEL:
			// While input has captured the mouse, its events go there even if ImGui wants them.
			claimed = io.WantCaptureMouse && !m_input->mouseCaptured;
			break;
		case SDL_KEYDOWN:
		case SDL_KEYUP:
		case SDL_TEXTINPUT:
			claimed = io.WantCaptureKeyboard;
			break;
		default: break;
		}
	}
	if (!claimed) m_input->HandleSDLEvent(event);
}

void GuiApplication::PollEvents()
{
	SDL_Event event;
	// Drains the whole SDL queue, so several events can be routed in one call.
	while (SDL_PollEvent(&event))
		RouteEvent(event);
}

void GuiApplication::DispatchEvents()
{
	if (m_input) m_input->DispatchEvents();
}

void GuiApplication::HandleEvents()
{
	// Polling comes first, so that events routed now are already with the input manager when it
	// dispatches.
	PollEvents();
	DispatchEvents();
}
