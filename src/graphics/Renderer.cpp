/*
 * Holds the parts of the renderer that need no graphics API: the texture cache and the two scope
 * guards. Cached textures live through the map's references, and lookups return bare pointers. The
 * guards read the current state through the virtual getters when made and write it back through
 * the setters when destroyed, so nested guards must end in reverse order.
 */
#include "graphics/Renderer.h"

#include "graphics/RenderTarget.h"

#include <SDL.h>

namespace Graphics {

	Renderer::Renderer(SDL_Window *window, int width, int height) :
		m_width(width), m_height(height), m_window(window)
	{
	}

	Renderer::~Renderer()
	{
		// Releases the cache's references while the window still exists; left to the member's own
		// destructor, this would happen after SDL_DestroyWindow.
		RemoveAllCachedTextures();
		if (m_window) SDL_DestroyWindow(m_window);
	}

	Texture *Renderer::GetCachedTexture(const std::string &type, const std::string &name)
	{
		auto it = m_textureCache.find(TextureCacheKey(type, name));
		return it != m_textureCache.end() ? it->second.Get() : nullptr;
	}

	void Renderer::AddCachedTexture(const std::string &type, const std::string &name, Texture *texture)
	{
		// Assigning takes the new reference before the old one is dropped, so re-adding the
		// texture already cached keeps it alive.
		m_textureCache[TextureCacheKey(type, name)] = texture;
	}

	void Renderer::RemoveCachedTexture(const std::string &type, const std::string &name)
	{
		m_textureCache.erase(TextureCacheKey(type, name));
	}

	void Renderer::RemoveAllCachedTextures()
	{
		m_textureCache.clear();
	}

	Renderer::StateTicket::StateTicket(Renderer *r) :
		m_renderer(r)
	{
		m_renderer->PushState();
		m_viewport = m_renderer->GetViewport();
		m_projection = m_renderer->GetProjection();
		m_modelView = m_renderer->GetTransform();
		m_renderTarget = m_renderer->GetRenderTarget();
	}

	Renderer::StateTicket::~StateTicket()
	{
		// The hook runs first so that the values set below are the ones left in force.
		m_renderer->PopState();
		m_renderer->SetRenderTarget(m_renderTarget);
		m_renderer->SetViewport(m_viewport);
		m_renderer->SetTransform(m_modelView);
		m_renderer->SetProjection(m_projection);
	}

	Renderer::MatrixTicket::MatrixTicket(Renderer *r) :
		m_renderer(r), m_modelView(r->GetTransform())
	{
	}

	Renderer::MatrixTicket::~MatrixTicket()
	{
		m_renderer->SetTransform(m_modelView);
	}

} // namespace Graphics
