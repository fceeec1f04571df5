/*
 * Runs the view's scripted interface for the frame, then checks the renderer, if set, for errors.
 */
#include "views/View.h"

#include "graphics/Renderer.h"
#include "ui/Lua.h"
#include "world/GameContext.h"

View::View(const std::string &name) :
	m_name(name)
{
}

View::~View() = default;

void View::DrawUI()
{
	KxGui::RunHandler(GameContext::Get().GetFrameTime(), m_name);
	if (m_renderer)
		m_renderer->CheckRenderErrors(__FUNCTION__, __LINE__);
}
