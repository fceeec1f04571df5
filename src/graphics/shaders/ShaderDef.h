#pragma once
// What a shader definition file (".shaderdef") declares: the shader's name, its GLSL sources
// and the resources its programs take, each with a binding number.

#include <cstdint>
#include <string>
#include <vector>

namespace Graphics {

	struct ShaderDef {
		struct TextureBinding {
			int32_t type = 0; // TextureType: 2-D, cube map or 2-D array
			std::string name; // the sampler uniform
			std::string nameAttr; // "name = ..."; empty when not given
			int32_t binding = -1; // -1 until assigned
		};
		struct BufferBinding {
			std::string name;
			int32_t binding = -1;
		};
		struct PushConstant {
			uint8_t type = 0; // PushConstantType
			std::string name;
			int32_t binding = -1;
		};

		std::string name;
		std::string vertexPath;
		std::string fragmentPath;
		std::vector<TextureBinding> textures;
		std::vector<BufferBinding> buffers;
		std::vector<PushConstant> pushConstants;
	};

	// Push-constant types: "int" 1 (4 bytes), "float" 2 (4), "vec3" 3 (12), "vec4" 4 (16),
	// "mat3" 5 (48), "mat4" 6 (64).
	enum PushConstantType : uint8_t {
		PUSH_CONSTANT_NONE = 0,
		PUSH_CONSTANT_INT = 1,
		PUSH_CONSTANT_FLOAT = 2,
		PUSH_CONSTANT_VEC3 = 3,
		PUSH_CONSTANT_VEC4 = 4,
		PUSH_CONSTANT_MAT3 = 5,
		PUSH_CONSTANT_MAT4 = 6,
	};

} // namespace Graphics
