#pragma once
// A generated character portrait (see FaceParts) as a texture for interface scripts.
//
// Lua class "KxGui.Modules.Face": "New"(descriptor table [, seed]) with the keys
// "FEATURE_SPECIES" ... "FEATURE_ARMOUR" (absent: unset); attributes "textureId" and
// "textureSize". Main thread only.

#include "core/RefCounted.h"
#include "core/vector2.h"
#include "graphics/Texture.h"
#include "ui/FaceParts.h"

#include <cstdint>

namespace Graphics {
	class Renderer;
}

namespace KxGui {

	class Face : public RefCounted {
	public:
		// A seed of 0 is replaced by the current time in seconds.
		Face(Graphics::Renderer *renderer, FaceParts::FaceDescriptor desc, uint32_t seed);

		uint32_t GetSeed() const { return m_seed; }
		const FaceParts::FaceDescriptor &GetDescriptor() const { return m_descriptor; }
		Graphics::Texture *GetTexture() const { return m_texture.Get(); }
		vector2d GetTextureSize() const;

		static void RegisterLuaClass();

	private:
		uint32_t m_seed;
		FaceParts::FaceDescriptor m_descriptor; // as resolved
		RefCountedPtr<Graphics::Texture> m_texture;
	};

} // namespace KxGui
