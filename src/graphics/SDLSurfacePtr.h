#pragma once
// An intrusive reference to an SDL_Surface that uses the surface's own reference count: made
// from a freshly decoded surface it takes over that surface's first reference; copies add one;
// the last release frees the surface.

#include <SDL_surface.h>

#include <utility>

class SDLSurfacePtr {
public:
	SDLSurfacePtr() = default;
	SDLSurfacePtr(const SDLSurfacePtr &other) :
		m_surface(other.m_surface)
	{
		if (m_surface) ++m_surface->refcount;
	}
	SDLSurfacePtr(SDLSurfacePtr &&other) noexcept :
		m_surface(std::exchange(other.m_surface, nullptr)) {}
	~SDLSurfacePtr() { Release(); }

	SDLSurfacePtr &operator=(SDLSurfacePtr other) noexcept
	{
		std::swap(m_surface, other.m_surface);
		return *this;
	}

	// Takes over the surface's existing reference (no increment).
	static SDLSurfacePtr WrapNew(SDL_Surface *s)
	{
		SDLSurfacePtr p;
		p.m_surface = s;
		return p;
	}
	// Adds a reference of its own to a surface someone else holds.
	static SDLSurfacePtr WrapCopy(SDL_Surface *s)
	{
		SDLSurfacePtr p;
		p.m_surface = s;
		if (s) ++s->refcount;
		return p;
	}

	SDL_Surface *Get() const { return m_surface; }
	SDL_Surface *operator->() const { return m_surface; }
	explicit operator bool() const { return m_surface != nullptr; }

	void Reset()
	{
		Release();
		m_surface = nullptr;
	}

private:
	void Release()
	{
		if (!m_surface) return;
		// SDL_FreeSurface drops one reference and frees the surface at the last one.
		SDL_FreeSurface(m_surface);
	}

	SDL_Surface *m_surface = nullptr;
};
