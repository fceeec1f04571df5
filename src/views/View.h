#pragma once
// One full-screen mode of a running game (the cockpit, the maps, the death screen, screens drawn
// by scripts alone). Exactly one view is current at a time; the game switches between them. A
// view's name is also the key of its Lua UI handler, so scripts give a view an interface by
// registering a handler of that name and the engine never registers anything.

#include "core/Json.h"

#include <string>

namespace Graphics {
	class Renderer;
}

class View {
public:
	explicit View(const std::string &name);
	virtual ~View();
	View(const View &) = delete;
	View &operator=(const View &) = delete;

	virtual void Draw() {} // a 2-D pass
	virtual void Draw3D() {}
	virtual void Update() {} // once per frame, before Draw3D
	// Runs the scripts' UI handler of the view's name with the last frame's duration; nothing when
	// no handler has that name.
	virtual void DrawUI();
	virtual void SaveToJson(Json &obj) {}

	// Set once the game has created the view; the view never owns it.
	void SetRenderer(Graphics::Renderer *r) { m_renderer = r; }
	Graphics::Renderer *GetRenderer() const { return m_renderer; }
	const std::string &GetName() const { return m_name; }

	// What the view switch calls. Not counted: each call forwards once.
	void Activate() { OnActivate(); }
	void Deactivate() { OnDeactivate(); }

protected:
	virtual void OnActivate() {}
	virtual void OnDeactivate() {}

	Graphics::Renderer *m_renderer = nullptr;

private:
	std::string m_name;
};
