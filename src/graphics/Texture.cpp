#include "graphics/Texture.h"

#include <mutex>
#include <unordered_set>

namespace Graphics {

	namespace {
		// Textures are made on the main thread but may lose their last reference on a worker's.
		struct LiveTextures {
			std::mutex mutex;
			std::unordered_set<const void *> textures;
		};
		LiveTextures &Live()
		{
			// Never destroyed: textures held by other statics may go after it would.
			static LiveTextures *live = new LiveTextures;
			return *live;
		}
	} // namespace

	Texture::Texture(const TextureDescriptor &descriptor) :
		m_descriptor(descriptor)
	{
		LiveTextures &live = Live();
		std::lock_guard<std::mutex> lock(live.mutex);
		live.textures.insert(this);
	}

	Texture::~Texture()
	{
		LiveTextures &live = Live();
		std::lock_guard<std::mutex> lock(live.mutex);
		live.textures.erase(this);
	}

	RefCountedPtr<Texture> Texture::FindLive(const void *p)
	{
		LiveTextures &live = Live();
		std::lock_guard<std::mutex> lock(live.mutex);
		if (!p || !live.textures.count(p)) return {};
		// The registry holds the address until the destructor's end, but from the moment the
		// count reached 0 the texture is going: it is not live then.
		const Texture *texture = static_cast<const Texture *>(p);
		if (!texture->TryIncRefCount()) return {};
		return RefCountedPtr<Texture>::Adopt(const_cast<Texture *>(texture));
	}

	bool Texture::IsLive(const void *p)
	{
		LiveTextures &live = Live();
		std::lock_guard<std::mutex> lock(live.mutex);
		return p && live.textures.count(p);
	}

	size_t Texture::GetNumLive()
	{
		LiveTextures &live = Live();
		std::lock_guard<std::mutex> lock(live.mutex);
		return live.textures.size();
	}

} // namespace Graphics
