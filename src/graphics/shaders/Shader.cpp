/*
 * Loads a shader definition into resource tables and turns material descriptors into GLSL define
 * blocks. The constructor finds the file, has ShaderParser fill a ShaderDef, replaces missing
 * names and paths with defaults, and then feeds the declarations to the Add methods in declaration
 * order. Those hash the names, so look-ups compare 64-bit keys, while GetString maps a key back to
 * its text. Push constants depend on that order, since an offset is computed from the constant
 * before it.
 */
#include "graphics/shaders/Shader.h"

#include "core/FormatString.h"
#include "core/Log.h"
#include "filesystem/FileSystem.h"
#include "graphics/Parser.h"
#include "graphics/shaders/ShaderParser.h"

#include <stdexcept>

namespace Graphics::OGL {

	uint32_t GetPushConstantSize(uint8_t type)
	{
		// Indexed by PushConstantType, with the 0 in front for PUSH_CONSTANT_NONE; the order must
		// match the enum.
		static const uint32_t sizes[] = { 0, 4, 4, 12, 16, 48, 64 };
		return type <= PUSH_CONSTANT_MAT4 ? sizes[type] : 0;
	}

	uint32_t GetPushConstantOffset(uint32_t offset, uint8_t type, uint8_t nextType)
	{
		const uint32_t end = offset + GetPushConstantSize(type);
		// After a vec3 at 0 the end is 12: a float goes to 12, a vec4 to (12 + 15) & ~15 = 16.
		if (nextType == PUSH_CONSTANT_INT || nextType == PUSH_CONSTANT_FLOAT) return end;
		return (end + 15u) & ~15u;
	}

	namespace {
		std::string BaseName(const std::string &path)
		{
			const size_t slash = path.rfind('/');
			return slash == std::string::npos ? path : path.substr(slash + 1);
		}

		// The first of the candidate folders that holds fileName as a regular file; empty when none.
		std::string FindDefinition(const std::string &fileName)
		{
			// The OpenGL folder comes first, so its definition wins when both folders hold the
			// name.
			for (const char *folder : { "shaders/opengl", "shaders" }) {
				std::string path;
				try {
					path = FileSystem::JoinPathBelow(folder, fileName);
				} catch (const std::invalid_argument &) {
					// A name that leaves the folder counts as not found, so the constructor
					// answers with ShaderException rather than std::invalid_argument.
					return std::string();
				}
				if (FileSystem::gameDataFiles.Lookup(path).IsFile()) return path;
			}
			return std::string();
		}
	} // namespace

	Shader::Shader(const std::string &name)
	{
		const std::string fileName = name + ".shaderdef";
		const std::string path = FindDefinition(fileName);
		RefCountedPtr<FileSystem::FileData> data = path.empty() ? nullptr : FileSystem::gameDataFiles.ReadFile(path);
		if (!data) {
			Log::Error("Cannot find shaderdef file {}\n", fileName);
			throw ShaderException();
		}

		ShaderDef def;
		{
			Config::Parser parser(data->GetData(), size_t(data->GetSize()));
			parser.SetFileName(path);
			parser.PushContext(new ShaderParser::ParserContext(&def));
			// Only a fatal result rejects the file; after lesser errors loading goes on and the
			// checks below fill the gaps.
			if (parser.Parse() == Config::Parser::RESULT_FATAL) {
				Log::Warning("Failed to parse shaderdef file {}!", path);
				throw ShaderException();
			}
		}

		const std::string base = BaseName(path);
		// The parser sets this marker when the first statement is not a Shader directive; it is
		// still here if no later one supplied a name.
		if (def.name == "<unknown>") {
			Log::Warning("Shaderdef file {} is missing shader name declaration! Defaulting to {}.\n", base, name);
			def.name = name;
		}
		if (def.vertexPath.empty()) {
			def.vertexPath = name + ".vert";
			Log::Warning("Shaderdef file {} is missing vertex shader path! Defaulting to {}.\n", base, def.vertexPath);
		}
		if (def.fragmentPath.empty()) {
			def.fragmentPath = name + ".frag";
			Log::Warning("Shaderdef file {} is missing fragment shader path! Defaulting to {}.\n", base, def.fragmentPath);
		}

		m_programDef.name = def.name;
		try {
			// Sources are resolved below shaders/opengl even when the definition itself came from
			// shaders.
			m_programDef.vertexShader = FileSystem::JoinPathBelow("shaders/opengl", def.vertexPath);
			m_programDef.fragmentShader = FileSystem::JoinPathBelow("shaders/opengl", def.fragmentPath);
		} catch (const std::invalid_argument &e) {
			// A definition must not point its programs at files outside the shader folder: the
			// caller learns it as the refused path it is.
			Log::Error("Shaderdef file {} names a source outside shaders/opengl: {}\n", path, e.what());
			throw;
		}

		for (const ShaderDef::TextureBinding &t : def.textures)
			AddTextureBinding(t.nameAttr.empty() ? t.name : t.nameAttr, t.name, uint32_t(t.type), t.binding);
		for (const ShaderDef::BufferBinding &b : def.buffers)
			AddBufferBinding(b.name, b.binding);
		for (const ShaderDef::PushConstant &p : def.pushConstants)
			AddPushConstant(p.name, p.type, p.binding);

		// Every program takes the per-draw "DrawData" block; one not declared goes after the
		// last declared buffer (at 0 when there is none).
		constexpr uint64_t drawData = HashName("DrawData");
		BufferBindingInfo *existing = nullptr;
		for (BufferBindingInfo &info : m_bufferBindings)
			if (info.name == drawData) {
				existing = &info;
				break;
			}
		if (!existing || existing->binding == -1) {
			// With the last declared buffer at 3, DrawData gets 4. If that last one is DrawData
			// itself at -1, the sum gives 0.
			const int32_t binding = def.buffers.empty() ? 0 : def.buffers.back().binding + 1;
			Log::Warning("Shaderdef file {} is missing DrawData buffer assignment! Defaulting to {}.\n", base, binding);
			// A DrawData declared without a usable binding gets this one instead of a second entry
			// that look-ups would never find.
			if (existing)
				existing->binding = binding;
			else
				AddBufferBinding("DrawData", binding);
		}
	}

	uint64_t Shader::AddBindingName(const std::string &name)
	{
		const uint64_t hash = HashName(name);
		m_nameMap[hash] = name;
		return hash;
	}

	void Shader::AddTextureBinding(const std::string &name, const std::string &uniformName, uint32_t type, int32_t binding)
	{
		TextureBindingInfo info;
		info.name = AddBindingName(name);
		info.uniformName = AddBindingName(uniformName);
		// Taken before push_back, so it equals the entry's position in the table.
		info.index = uint32_t(m_textureBindings.size());
		info.binding = binding;
		info.type = type;
		m_textureBindings.push_back(info);
	}

	void Shader::AddBufferBinding(const std::string &name, int32_t binding)
	{
		BufferBindingInfo info;
		info.name = AddBindingName(name);
		info.index = uint32_t(m_bufferBindings.size());
		info.binding = binding;
		m_bufferBindings.push_back(info);
	}

	void Shader::AddPushConstant(const std::string &name, uint8_t type, int32_t binding)
	{
		PushConstantInfo info;
		info.name = AddBindingName(name);
		info.index = uint32_t(m_pushConstantBindings.size());
		info.binding = binding;
		info.type = type;
		if (!m_pushConstantBindings.empty()) {
			// The reference must be used before the push_back below, which may reallocate the
			// vector. For float, vec3, int the offsets are 0, 16 and 28, and the total size ends
			// at 32.
			const PushConstantInfo &prev = m_pushConstantBindings.back();
			info.offset = GetPushConstantOffset(prev.offset, prev.type, type);
		}
		// The namespace is spelled out because the member function of the same name hides the free
		// one. The total is the end of the last constant, without padding.
		m_pushConstantSize = info.offset + OGL::GetPushConstantSize(type);
		m_pushConstantBindings.push_back(info);
	}

	TextureBindingInfo Shader::GetTextureBindingInfo(uint64_t name) const
	{
		for (const TextureBindingInfo &info : m_textureBindings)
			if (info.name == name) return info;
		// Callers have to tell a missing entry by its binding of -1, as index 0 is also a real
		// slot.
		return TextureBindingInfo { 0, 0, 0, -1, 0 };
	}

	BufferBindingInfo Shader::GetBufferBindingInfo(uint64_t name) const
	{
		for (const BufferBindingInfo &info : m_bufferBindings)
			if (info.name == name) return info;
		return BufferBindingInfo { 0, 0, -1 };
	}

	PushConstantInfo Shader::GetPushConstantInfo(uint64_t name) const
	{
		for (const PushConstantInfo &info : m_pushConstantBindings)
			if (info.name == name) return info;
		return PushConstantInfo { 0, 0, -1, 0, 0 };
	}

	std::string Shader::MakeDefines(const MaterialDescriptor &desc)
	{
		// Wraps a single value for FormatString, which takes an array of argument pointers; arg
		// lives until the string is built.
		auto formatOne = [](const char *pattern, auto value) {
			const FormatArgT<decltype(value)> arg("", value);
			const FormatArg *args[] = { &arg };
			return FormatString(pattern, 1, args);
		};

		std::string s = "#define PI 3.141592653589793\n";
		s += formatOne("#define NUM_LIGHTS %0{u}\n", desc.lightCount);
		// The count is tested before the division; 4 lights give 0.25.
		if (desc.lightCount != 0 && desc.lighting)
			s += formatOne("#define INV_NUM_LIGHTS %0{f}\n", 1.0f / float(desc.lightCount));
		if (desc.effect == EFFECT_TERRAIN_WITH_LAVA) s += "#define TERRAIN_WITH_LAVA\n";
		if (desc.effect == EFFECT_TERRAIN_WITH_WATER) s += "#define TERRAIN_WITH_WATER\n";
		if (desc.effect == EFFECT_SPRITE_ATLAS) s += "#define USE_SPRITE_ATLAS\n";
		if (desc.textures > 0) s += "#define TEXTURE0\n";
		if (desc.vertexColors) s += "#define VERTEXCOLOR\n";
		if (desc.alphaTest) s += "#define ALPHA_TEST\n";
		// Normal mapping is compiled in only when lighting is on and at least one light exists.
		if (desc.normalMap && desc.lighting && desc.lightCount != 0) s += "#define MAP_NORMAL\n";
		if (desc.specularMap) s += "#define MAP_SPECULAR\n";
		if (desc.emissiveMap) s += "#define MAP_EMISSIVE\n";
		if (desc.ambientMap) s += "#define MAP_AMBIENT\n";
		if (desc.colorMap) s += "#define MAP_COLOR\n";
		if (desc.quality & HAS_ATMOSPHERE) s += "#define ATMOSPHERE\n";
		if (desc.quality & HAS_HEAT_GRADIENT) s += "#define HEAT_COLOURING\n";
		if (desc.quality & HAS_ECLIPSES) s += "#define ECLIPSE\n";
		// The octave count sits in the upper bits of quality: 0x50000 >> 16 gives 5.
		if (desc.quality & HAS_OCTAVES) s += formatOne("#define FBM_OCTAVES %0{u}\n", desc.quality >> 16);
		if (desc.instanced) s += "#define USE_INSTANCING\n";
		return s;
	}

} // namespace Graphics::OGL
