#pragma once
// The options that select a shader variant of a material; every field is 0 or false by default.

#include <cstdint>

namespace Graphics {

	// Values of MaterialDescriptor::effect; only lava, water and the sprite atlas change the shader.
	enum EffectType : int32_t {
		EFFECT_TERRAIN = 5,
		EFFECT_TERRAIN_WITH_LAVA = 6,
		EFFECT_TERRAIN_WITH_WATER = 7,
		EFFECT_GEOSPHERE_SKY = 8,
		EFFECT_SPRITE_ATLAS = 16,
	};

	// Bits of MaterialDescriptor::quality.
	enum MaterialQuality : uint32_t {
		HAS_ATMOSPHERE = 0x1,
		HAS_ECLIPSES = 0x2,
		HAS_HEAT_GRADIENT = 0x4,
		HAS_OCTAVES = 0x8000, // the octave count is in bits 16 and up
	};

	struct MaterialDescriptor {
		int32_t effect = 0;
		bool alphaTest = false;
		bool emissiveMap = false;
		bool ambientMap = false;
		bool lighting = false;
		bool normalMap = false; // used only with lighting and a non-zero light count
		bool specularMap = false;
		bool colorMap = false; // pattern colouring
		bool vertexColors = false;
		bool instanced = false;
		int32_t textures = 0; // above 0 the shader samples a texture
		uint32_t lightCount = 0;
		uint32_t quality = 0;

		bool operator==(const MaterialDescriptor &o) const
		{
			return effect == o.effect && alphaTest == o.alphaTest && emissiveMap == o.emissiveMap &&
				ambientMap == o.ambientMap && lighting == o.lighting && normalMap == o.normalMap &&
				specularMap == o.specularMap && colorMap == o.colorMap && vertexColors == o.vertexColors &&
				instanced == o.instanced && textures == o.textures && lightCount == o.lightCount && quality == o.quality;
		}
		bool operator!=(const MaterialDescriptor &o) const { return !(*this == o); }
	};

} // namespace Graphics
