#pragma once
// The Application of a windowed program: owns the renderer with its window, the main render
// target every frame is drawn into, the input manager and the UI instance, and routes SDL
// events to the UI and to input by the UI's capture wishes.

#include "app/Application.h"
#include "core/RefCounted.h"
#include "graphics/Graphics.h"

#include <memory>
#include <string>

class IniConfig;
union SDL_Event;

namespace Graphics {
	class Renderer;
	class RenderTarget;
} // namespace Graphics
namespace Input {
	class Manager;
}
namespace KxGui {
	class Instance;
}

class GuiApplication : public Application {
public:
	explicit GuiApplication(const std::string &name);
	~GuiApplication() override;

	virtual void RequestQuit() { m_running = false; }

	Graphics::Renderer *StartVideo(const IniConfig &config, bool hidden, bool resizable);
	void EndVideo();
	Input::Manager *StartInput(IniConfig &config);
	void EndInput();
	KxGui::Instance *StartGUI();
	void EndGUI();
	void SetupProfiler(const IniConfig &config);

	void PollEvents();
	void DispatchEvents();
	void HandleEvents();
	void HandleResize();
	Graphics::RenderTarget *CreateRenderTarget(const Graphics::Settings &settings);

	// One event through the routing of PollEvents (the window and quit handling included).
	void RouteEvent(const SDL_Event &event);

	Graphics::Renderer *GetRenderer() const { return m_renderer.get(); }
	Graphics::RenderTarget *GetRenderTarget() const { return m_renderTarget.get(); }
	Input::Manager *GetInput() const { return m_input.get(); }
	KxGui::Instance *GetGUI() const { return m_ui.Get(); }
	const Graphics::Settings &GetVideoSettings() const { return m_videoSettings; }

	// The frame's start and end, public so tools and tests can drive single frames.
	void BeginFrame() override;
	void EndFrame() override;

protected:
	virtual void OnFocusChange(bool focused) {}

private:
	RefCountedPtr<KxGui::Instance> m_ui;
	std::unique_ptr<Input::Manager> m_input;
	std::string m_applicationName;
	std::unique_ptr<Graphics::Renderer> m_renderer;
	std::unique_ptr<Graphics::RenderTarget> m_renderTarget;
	Graphics::Settings m_videoSettings;
};
