#pragma once
// A shader of the OpenGL renderer as its definition file describes it: the name, the two GLSL
// sources and the resource tables (textures, uniform buffers, push constants), every resource
// keyed by the 64-bit FNV-1a hash of its name. Materials look their resources up by key and use
// the entry's index as the slot in their own arrays.
//
// This part reads and checks the definition and needs no GL; the OpenGL backend builds and
// caches the programs of the shader, one per material descriptor.

#include "graphics/MaterialDescriptor.h"
#include "graphics/shaders/ProgramDef.h"
#include "graphics/shaders/ShaderDef.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Graphics::OGL {

	class Program;

	// Thrown when a definition file is missing or cannot be parsed (the reason is logged).
	class ShaderException {};

	struct TextureBindingInfo {
		uint64_t name = 0; // key: hash of the name attribute, or of the uniform name
		uint64_t uniformName = 0; // hash of the sampler uniform's name
		uint32_t index = 0;
		int32_t binding = -1;
		uint32_t type = 0; // TextureType
	};

	struct PushConstantInfo {
		uint64_t name = 0;
		uint32_t index = 0;
		int32_t binding = -1;
		uint32_t offset = 0; // byte offset in the material's push-constant block
		uint8_t type = 0; // PushConstantType
	};

	struct BufferBindingInfo {
		uint64_t name = 0;
		uint32_t index = 0;
		int32_t binding = -1;
	};

	// FNV-1a, 64 bits, of the bytes of a name.
	constexpr uint64_t HashName(std::string_view name)
	{
		uint64_t hash = 0xcbf29ce484222325ull;
		for (char c : name) {
			hash ^= uint8_t(c);
			hash *= 0x100000001b3ull;
		}
		return hash;
	}

	// Bytes of a push-constant type; 0 for a code outside 1 to 6.
	uint32_t GetPushConstantSize(uint8_t type);
	// Where a constant of nextType starts after one of type at offset: right after it for int and
	// float, at the next multiple of 16 for the vector and matrix types.
	uint32_t GetPushConstantOffset(uint32_t offset, uint8_t type, uint8_t nextType);

	class Shader {
	public:
		Shader() = default;
		// Loads "<name>.shaderdef" from "shaders/opengl" or else "shaders" of the game data.
		// Throws ShaderException when it is in neither or cannot be parsed, and
		// std::invalid_argument when it names a source outside "shaders/opengl" (climbing out
		// with ".." or absolute).
		explicit Shader(const std::string &name);
		virtual ~Shader() {}

		// The define block of a material descriptor, prefixed to both stages of its program.
		static std::string MakeDefines(const MaterialDescriptor &desc);

		const ProgramDef &GetProgramDef() const { return m_programDef; }
		uint32_t GetPushConstantSize() const { return m_pushConstantSize; }
		const std::vector<TextureBindingInfo> &GetTextureBindings() const { return m_textureBindings; }
		const std::vector<PushConstantInfo> &GetPushConstantBindings() const { return m_pushConstantBindings; }
		const std::vector<BufferBindingInfo> &GetBufferBindings() const { return m_bufferBindings; }

		// The first entry with that key; when absent, all fields zero and binding -1.
		TextureBindingInfo GetTextureBindingInfo(uint64_t name) const;
		BufferBindingInfo GetBufferBindingInfo(uint64_t name) const;
		PushConstantInfo GetPushConstantInfo(uint64_t name) const;

		// The cached program variant of a descriptor, built on first use; a variant that fails to
		// build is returned (not loaded) and not cached. Built by the OpenGL backend.
		Program *GetProgramForDesc(const MaterialDescriptor &desc);
		// Rebuilds every cached variant from its sources (OpenGL backend).
		void Reload();
		size_t GetNumPrograms() const { return m_programs.size(); }

		// The name of a hash; throws std::out_of_range for a hash never added.
		const std::string &GetString(uint64_t hash) const { return m_nameMap.at(hash); }

		void AddTextureBinding(const std::string &name, const std::string &uniformName, uint32_t type, int32_t binding);
		void AddBufferBinding(const std::string &name, int32_t binding);
		void AddPushConstant(const std::string &name, uint8_t type, int32_t binding);
		// Hashes name and remembers it for GetString.
		uint64_t AddBindingName(const std::string &name);

	protected:
		ProgramDef m_programDef;
		uint32_t m_pushConstantSize = 0;
		std::vector<TextureBindingInfo> m_textureBindings;
		std::vector<PushConstantInfo> m_pushConstantBindings;
		std::vector<BufferBindingInfo> m_bufferBindings;
		std::map<uint64_t, std::string> m_nameMap;
		// shared_ptr so that this GL-free part can own programs it never sees defined.
		std::vector<std::pair<MaterialDescriptor, std::shared_ptr<Program>>> m_programs;
		std::vector<std::pair<MaterialDescriptor, std::shared_ptr<Program>>> m_failedPrograms; // not counted
	};

} // namespace Graphics::OGL
