#pragma once
// A Dear ImGui context for tests: fonts built, a fixed display, frames run without a renderer.
// Keys are pressed through io.KeysDown as the platform backend would, by scancode.

#include "ui/compat/ImGuiCompat.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include <functional>

class ImGuiHeadless {
public:
	ImGuiHeadless()
	{
		m_ctx = ImGui::CreateContext();
		ImGuiIO &io = ImGui::GetIO();
		io.IniFilename = nullptr;
		io.LogFilename = nullptr;
		io.DisplaySize = ImVec2(1280, 720);
		io.DeltaTime = 1.0f / 60.0f;
		unsigned char *pixels;
		int w, h;
		io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
	}
	~ImGuiHeadless() { ImGui::DestroyContext(m_ctx); }
	ImGuiHeadless(const ImGuiHeadless &) = delete;
	ImGuiHeadless &operator=(const ImGuiHeadless &) = delete;

	// One whole frame around body.
	void Frame(const std::function<void()> &body)
	{
		ImGui::NewFrame();
		body();
		ImGui::Render();
	}

	// Holds (or releases) a key with the modifiers of a chord; the key goes down at the next frame.
	void SetChordDown(ImGuiCompat::KeyChord chord, bool down)
	{
		ImGuiIO &io = ImGui::GetIO();
		io.KeyCtrl = down && (chord & ImGuiCompat::Mod_Ctrl);
		io.KeyShift = down && (chord & ImGuiCompat::Mod_Shift);
		io.KeyAlt = down && (chord & ImGuiCompat::Mod_Alt);
		io.KeySuper = down && (chord & ImGuiCompat::Mod_Super);
		int index = ImGuiCompat::GetKeyIndex(chord & ~ImGuiCompat::Mod_Mask);
		if (index >= 0)
			io.KeysDown[index] = down;
	}

	void SetMouse(float x, float y, bool down)
	{
		ImGuiIO &io = ImGui::GetIO();
		io.MousePos = ImVec2(x, y);
		io.MouseDown[0] = down;
	}

	// Moves to (x, y), presses and releases the left button over three frames of body.
	void Click(float x, float y, const std::function<void()> &body)
	{
		SetMouse(x, y, false);
		Frame(body);
		SetMouse(x, y, true);
		Frame(body);
		SetMouse(x, y, false);
		Frame(body);
	}

	// The text that body's items output (Dear ImGui's log), inside the current window. Tree nodes
	// are not opened by the logging itself.
	static std::string CaptureText(const std::function<void()> &body)
	{
		ImGui::LogToBuffer(0);
		body();
		std::string text = GImGui->LogBuffer.c_str();
		ImGui::LogFinish();
		return text;
	}

private:
	ImGuiContext *m_ctx;
};
