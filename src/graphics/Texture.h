#pragma once
// Texture descriptions and the abstract texture the renderer creates from them.

#include "core/RefCounted.h"
#include "core/vector2.h"
#include "core/vector3.h"

#include <cstdint>
#include <vector>

namespace Graphics {

	enum TextureFormat : uint32_t {
		RGBA_8888 = 1, // four bytes R, G, B, A
		RGB_888 = 2, // three bytes R, G, B
		RG_88 = 3,
		R_8 = 4,
		DXT1 = 5, // S3TC DXT1 blocks
		DXT5 = 6, // S3TC DXT5 blocks
		DEPTH_FLOAT = 7,
	};

	enum TextureType : int32_t {
		TEXTURE_2D = 0,
		TEXTURE_CUBE_MAP = 1,
		TEXTURE_2D_ARRAY = 2,
	};

	// Linear filtering becomes trilinear and nearest nearest-of-nearest-mipmap with mipmaps;
	// clamp is clamp to edge.
	enum TextureSampleMode : int32_t {
		LINEAR_CLAMP = 0,
		NEAREST_CLAMP = 1,
		LINEAR_REPEAT = 2,
		NEAREST_REPEAT = 3,
	};

	class TextureDescriptor {
	public:
		TextureDescriptor() = default;
		TextureDescriptor(TextureFormat format_, const vector3f &dataSize_, const vector2f &texSize_, TextureSampleMode sampleMode_,
			bool generateMipmaps_, bool allowCompression_, bool useAnisotropicFiltering_, uint32_t numberOfMipMaps_,
			TextureType type_) :
			format(format_),
			dataSize(dataSize_), texSize(texSize_), sampleMode(sampleMode_), generateMipmaps(generateMipmaps_),
			allowCompression(allowCompression_), useAnisotropicFiltering(useAnisotropicFiltering_),
			numberOfMipMaps(numberOfMipMaps_), type(type_) {}

		// The size that holds image data: dataSize scaled by texSize.
		vector2f GetOriginalSize() const { return vector2f(dataSize.x * texSize.x, dataSize.y * texSize.y); }

		TextureFormat format = RGBA_8888;
		vector3f dataSize = vector3f(1.0f, 1.0f, 1.0f); // width, height, layer count (1 unless an array)
		vector2f texSize = vector2f(1.0f, 1.0f); // original size / allocated size per axis
		TextureSampleMode sampleMode = LINEAR_CLAMP;
		bool generateMipmaps = false;
		bool allowCompression = true;
		bool useAnisotropicFiltering = true;
		uint32_t numberOfMipMaps = 0; // levels present in the data
		TextureType type = TEXTURE_2D;
	};

	// Six face pointers in the order +X, -X, +Y, -Y, +Z, -Z.
	struct TextureCubeData {
		const void *posX = nullptr;
		const void *negX = nullptr;
		const void *posY = nullptr;
		const void *negY = nullptr;
		const void *posZ = nullptr;
		const void *negZ = nullptr;
	};

	// Every texture is entered in a registry of live textures for its whole life, so that a plain
	// pointer from an untrusted source (a script's texture id) can be told from a dead one.
	class Texture : public RefCounted {
	public:
		~Texture() override;

		// A reference to the texture at p, or null when no live texture is there (none ever was,
		// it was freed, or its last reference is being dropped on another thread). A dead texture
		// whose address a new one has taken gives that one.
		static RefCountedPtr<Texture> FindLive(const void *p);
		// Whether a texture is at p now, made and not yet destroyed (it may be freed right after:
		// FindLive holds it).
		static bool IsLive(const void *p);
		static size_t GetNumLive();

		// A 2-D region.
		virtual void Update(const void *data, const vector2f &pos, const vector2f &dataSize, TextureFormat format, uint32_t numMips = 0) = 0;
		// The whole 2-D image: the region form at (0, 0).
		virtual void Update(const void *data, const vector2f &dataSize, TextureFormat format, uint32_t numMips = 0)
		{
			Update(data, vector2f(0.0f, 0.0f), dataSize, format, numMips);
		}
		virtual void Update(const TextureCubeData &data, const vector2f &dataSize, TextureFormat format, uint32_t numMips = 0) = 0;
		// One pointer per layer; dataSize.z is the layer count.
		virtual void Update(const std::vector<const void *> &layers, const vector3f &dataSize, TextureFormat format, uint32_t numMips = 0) = 0;
		virtual void SetSampleMode(TextureSampleMode mode) = 0;
		virtual void BuildMipmaps(uint32_t validMips = 1) = 0;
		virtual uint32_t GetTextureID() const = 0;
		virtual uint32_t GetTextureMemSize() const = 0;
		virtual void Bind() = 0;
		virtual void Unbind() = 0;

		const TextureDescriptor &GetDescriptor() const { return m_descriptor; }

	protected:
		explicit Texture(const TextureDescriptor &descriptor);

		TextureDescriptor m_descriptor;
	};

} // namespace Graphics
