#include "editor/ViewportWindow.h"

#include "app/GuiApplication.h"
#include "graphics/Renderer.h"
#include "graphics/Texture.h"
#include "ui/FrameTextures.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

using namespace Editor;

ViewportWindow::ViewportWindow(EditorApp *app, GuiApplication *gui) :
	EditorWindow(app),
	m_gui(gui)
{
}

ViewportWindow::~ViewportWindow()
{
	m_resolveTarget.reset();
	m_sceneTarget.reset();
}

Graphics::Renderer *ViewportWindow::GetRenderer() const
{
	return m_gui ? m_gui->GetRenderer() : nullptr;
}

ImGuiWindowFlags ViewportWindow::GetWindowFlags()
{
	return ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse;
}

void ViewportWindow::CreateRenderTarget()
{
	if (m_sceneTarget && m_resolveTarget) {
		const Graphics::RenderTargetDesc &d = m_sceneTarget->GetDesc();
		if (d.width == m_size[0] && d.height == m_size[1])
			return;
	}
	Graphics::Renderer *r = GetRenderer();
	const Graphics::RenderTarget *main = m_gui->GetRenderTarget();
	const uint16_t samples = main ? main->GetDesc().numSamples : uint16_t(m_gui->GetVideoSettings().requestedSamples);
	const uint16_t w = uint16_t(m_size[0]), h = uint16_t(m_size[1]);

	// Replace one at a time so that a failed creation never leaves a dangling target behind.
	m_sceneTarget.reset();
	m_sceneTarget.reset(r->CreateRenderTarget(Graphics::RenderTargetDesc(w, h, Graphics::RGB_888, Graphics::DEPTH_FLOAT, false, samples)));
	m_resolveTarget.reset();
	m_resolveTarget.reset(r->CreateRenderTarget(Graphics::RenderTargetDesc(w, h, Graphics::RGB_888, 0, false, 0)));
}

void ViewportWindow::Update(float deltaTime)
{
	const ImGuiWindowFlags flags = GetWindowFlags();
	ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(1, 1));
	ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
	// Dear ImGui clears the open flag when the close button is clicked (see EditorWindow).
	bool open = true;
	const bool closable = HasCloseButton() && !(flags & ImGuiWindowFlags_NoTitleBar);
	const bool visible = ImGui::Begin(GetWindowName(), closable ? &open : nullptr, flags);
	ImGui::PopStyleVar(2);

	if (visible && m_gui && GetRenderer()) {
		OnUpdate(deltaTime);

		const ImVec2 avail = ImGui::GetContentRegionAvail();
		m_size[0] = int(std::floor(avail.x));
		m_size[1] = int(std::floor(avail.y));

		// An empty content area (a window shrunk to its title bar) has nothing to show; a
		// zero-sized target would only be an incomplete framebuffer.
		if (m_size[0] > 0 && m_size[1] > 0)
			CreateRenderTarget();

		if (m_sceneTarget && m_size[0] > 0 && m_size[1] > 0) {
			const ImVec2 corner = ImGui::GetCursorScreenPos();
			const ImVec2 far { corner.x + float(m_size[0]), corner.y + float(m_size[1]) };
			// Render targets are stored bottom row first: flip the image vertically.
			ImGui::GetWindowDrawList()->AddImageRounded(KxGui::FrameTexture(m_resolveTarget->GetColorTexture()),
				corner, far, ImVec2(0, 1), ImVec2(1, 0), IM_COL32_WHITE, ImGui::GetStyle().WindowRounding,
				ImDrawFlags_RoundCornersBottomRight);

			Graphics::Renderer *r = GetRenderer();
			{
				Graphics::Renderer::StateTicket ticket(r);
				const Graphics::ViewportExtents extents(m_position[0], m_position[1], m_size[0], m_size[1]);
				r->SetRenderTarget(m_sceneTarget.get());
				r->SetViewport(extents);
				r->ClearScreen(Color(0, 0, 0, 255), true);
				OnRender(r);
				r->ResolveRenderTarget(m_sceneTarget.get(), m_resolveTarget.get(), extents);
			}

			ImGuiContext &g = *ImGui::GetCurrentContext();
			const ImGuiID id = ImGui::GetID("##ViewportOverlay");
			ImGui::KeepAliveID(id);
			const bool wasHeld = m_held;
			const ImRect bb(corner, far);
			const bool clicked = ImGui::ButtonBehavior(bb, id, &m_hovered, &m_held,
				ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_MouseButtonMiddle |
					ImGuiButtonFlags_PressedOnClick | ImGuiButtonFlags_FlattenChildren | ImGuiButtonFlags_AllowItemOverlap);
			// The overlay's widgets, submitted later over the image, may take the hover (and with it
			// the click) from it, and the active state while it is held.
			if (g.HoveredId == id)
				g.HoveredIdAllowOverlap = true;
			if (m_held)
				g.ActiveIdAllowOverlap = true;

			if (m_held || m_hovered || wasHeld) {
				ImVec2 mouse = ImGui::GetMousePos();
				mouse.x = std::clamp(mouse.x, corner.x, far.x) - corner.x;
				mouse.y = std::clamp(mouse.y, corner.y, far.y) - corner.y;
				// The scene under the mouse owns the input next frame, not the UI.
				ImGui::CaptureMouseFromApp(false);
				ImGui::CaptureKeyboardFromApp(false);
				OnHandleInput(clicked, wasHeld && !m_held, mouse);
			}

			ImGui::BeginChild("##ViewportContainer", ImVec2(0, 0), false,
				ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground |
					ImGuiWindowFlags_AlwaysUseWindowPadding);
			ImGui::GetCurrentWindow()->DC.LayoutType = ImGuiLayoutType_Horizontal;
			OnDraw();
			ImGui::EndChild();
			if (m_held)
				g.ActiveIdAllowOverlap = false;
		}
	}

	ImGui::End();
	HandleCloseButton(open);
}
