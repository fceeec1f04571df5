/*
 * Shared groundwork for model loaders: reads a model definition in one of two text formats and
 * turns its parts into renderer materials, decal materials and patterns. LoadModelDefinition also
 * records the definition's folder in m_curPath, which FindPatterns later scans. The material and
 * pattern methods work on m_model, and GetMaterial also on m_definition, so both must be set
 * before meshes are converted.
 */
#include "scenegraph/loader/BaseLoader.h"

#include "core/Log.h"
#include "filesystem/ContainedFile.h"
#include "filesystem/FileData.h"
#include "filesystem/FileEnumerator.h"
#include "filesystem/FileSystem.h"
#include "filesystem/Paths.h"
#include "graphics/Renderer.h"
#include "graphics/TextureLoader.h"
#include "graphics/shaders/Shader.h"
#include "scenegraph/Model.h"
#include "scenegraph/TextureSlots.h"
#include "scenegraph/loader/BlockParser.h"
#include "scenegraph/loader/LineParser.h"

#include <xxhash.h>

#include <cctype>

namespace SceneGraph {

	namespace {
		// The casts to uint8_t matter because tolower is undefined for negative char values.
		bool EndsWithNoCase(const std::string &s, std::string_view suffix)
		{
			if (s.size() < suffix.size()) return false;
			for (size_t i = 0; i < suffix.size(); ++i)
				if (std::tolower(uint8_t(s[s.size() - suffix.size() + i])) != std::tolower(uint8_t(suffix[i]))) return false;
			return true;
		}
	} // namespace

	Pattern MakePattern(const std::string &name, const std::string &dir, Graphics::Renderer *r)
	{
		Pattern p;
		// Sampling options are read from fixed places in the file name: an 's' at index 12 smooths
		// the colour map, an 'n' at index 10 turns off smoothing of the pattern.
		// "pattern_01n_s.png" has both; "pattern_01.png" has neither and keeps the defaults.
		p.smoothColor = name.size() > 12 && name[12] == 's';
		p.smoothPattern = !(name.size() > 10 && name[10] == 'n');
		p.name = name;
		Graphics::TextureLoader loader(FileSystem::JoinPathBelow(dir, name),
			p.smoothPattern ? Graphics::LINEAR_CLAMP : Graphics::NEAREST_CLAMP, true, true, false, true, true);
		p.texture.Reset(loader.GetOrCreateTexture(r, "pattern"));
		return p;
	}

	BaseLoader::BaseLoader(Graphics::Renderer *r) :
		m_renderer(r)
	{
		Graphics::TextureLoader loader("fonts/label3d.dds", Graphics::LINEAR_CLAMP, true, true, true, true, true);
		Graphics::Texture *tex = loader.GetOrCreateTexture(r, "model");
		// Parsing the font definition costs more than reading a whole compiled model, so the font
		// is made once per label texture and shared by every loader (main thread only). The font
		// keeps only the texture's address, and the texture lives in its renderer's cache: a
		// texture at a reused address is the same file's texture, for which the font is the same.
		static std::map<Graphics::Texture *, RefCountedPtr<Text::DistanceFieldFont>> fonts;
		// A reference to the map's entry, so the Reset below fills the map itself and the next
		// loader finds the font there.
		RefCountedPtr<Text::DistanceFieldFont> &font = fonts[tex];
		if (!font) font.Reset(new Text::DistanceFieldFont("fonts/sdf_definition.txt", tex));
		m_labelFont = font;
	}

	BaseLoader::~BaseLoader() = default;

	std::unique_ptr<ModelDefinition> BaseLoader::LoadModelDefinition(const std::string &path)
	{
		// Definitions come from data and mod folders, which may hold links and special files.
		FileSystem::ContainedRead read;
		RefCountedPtr<FileSystem::FileData> data = FileSystem::ReadContainedFile(FileSystem::gameDataFiles, path, &read);
		// A file refused for its kind or place throws, while one that can't be read for another
		// reason gives a warning and null, so callers must handle both.
		if (read == FileSystem::ContainedRead::NOT_REGULAR || read == FileSystem::ContainedRead::OUTSIDE_FOLDER)
			throw LoadingError(fmt::format("{}: {}", path, FileSystem::DescribeContainedRead(read)));
		if (!data) {
			Log::Warning("LoadModelDefinition: {}: could not read file\n", path);
			return nullptr;
		}
		// "models/ship/ship.model" gives the folder "models/ship" and the model name "ship"; a
		// path without a slash gives an empty folder.
		const size_t slash = path.rfind('/');
		m_curPath = slash == std::string::npos ? std::string() : path.substr(0, slash);
		const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);

		auto def = std::make_unique<ModelDefinition>();
		const std::string_view text = data->AsStringView();
		// The block format is recognised by its first nine characters in any letter case. A
		// shorter text, or one with anything before those characters, goes to the line parser.
		bool block = text.size() >= 9;
		for (size_t i = 0; block && i < 9; ++i)
			block = std::tolower(uint8_t(text[i])) == uint8_t("version 2"[i]);
		if (block) {
			std::string where;
			if (!BlockParser::Parse(std::string(text), fileName, m_curPath, *def, &where))
				throw LoadingError(where.empty() ? std::string("Failed to parse!") : fmt::format("Failed to parse! ({})", where));
		} else {
			try {
				LineParser parser(std::string(text), m_curPath);
				parser.Parse(*def);
			} catch (const ParseError &err) {
				Log::Info("{}\n", err.what());
				// Rethrown as LoadingError so that a failure in either parser reaches the caller
				// as the same type.
				throw LoadingError(err.what());
			}
		}
		const size_t dot = fileName.rfind('.');
		def->name = dot == std::string::npos ? fileName : fileName.substr(0, dot);
		return def;
	}

	RefCountedPtr<Graphics::Material> BaseLoader::GetMaterial(std::string_view name, const Graphics::VertexFormatDesc &format)
	{
		const uint64_t h = format.GetHash();
		m_vertexFormats.emplace(h, format);
		// The format's hash seeds the name's hash, so one material name used with two vertex
		// formats gives two materials, each made for its own format.
		const uint64_t key = XXH64(name.data(), name.size(), h);
		auto it = m_materialCache.find(key);
		if (it != m_materialCache.end()) return it->second;

		const MaterialDefinition *found = nullptr;
		for (const MaterialDefinition &md : m_definition->matDefs)
			if (md.name == name) {
				found = &md;
				break;
			}
		if (!found) {
			// Needs at least one material definition, as front() of an empty list is undefined.
			// The result is cached under the requested name, so the warning comes once per name
			// and format, while the model lists the material under the name of the definition
			// used.
			found = &m_definition->matDefs.front();
			Log::Warning("{}: No material definition found for material name {}, using material {}", m_definition->name, name, found->name);
		}
		RefCountedPtr<Graphics::Material> mat = ConvertMaterialDefinition(*found, format);
		m_model->GetMaterials().emplace_back(found->name, mat);
		m_materialCache[key] = mat;
		return mat;
	}

	RefCountedPtr<Graphics::Material> BaseLoader::ConvertMaterialDefinition(const MaterialDefinition &d, const Graphics::VertexFormatDesc &format)
	{
		Graphics::MaterialDescriptor desc;
		desc.lighting = !d.unlit;
		desc.alphaTest = d.alphaTest;
		desc.colorMap = d.usePatterns;
		desc.textures = 1;
		desc.quality = Graphics::HAS_HEAT_GRADIENT;
		// The shader options must be known before CreateMaterial, so the texture names are scanned
		// here and the textures themselves bound further down.
		for (const auto &tex : d.textures) {
			if (tex.first == "specular") desc.specularMap = true;
			else if (tex.first == "glow") desc.emissiveMap = true;
			else if (tex.first == "ambient") desc.ambientMap = true;
			else if (tex.first == "normal") desc.normalMap = true;
		}
		RefCountedPtr<Graphics::Material> mat(m_renderer->CreateMaterial(d.shader, desc, d.renderState, format));
		mat->diffuse = d.diffuse;
		mat->specular = d.specular;
		mat->emissive = d.emissive;
		mat->shininess = d.shininess;
		// The fraction is cut off: opacity 50 gives 127.5, stored as 127. From 100 upwards the
		// alpha of the diffuse colour stays as defined.
		if (d.opacity < 100.f) mat->diffuse.a = uint8_t(d.opacity / 100.f * 255.f);

		// The model shaders call their base texture "diffuse"; the simple ones (unlit) call it
		// "texture0". A material of either kind gets its base texture, white when none is named.
		auto bindTexture = [&](const std::string &slot, Graphics::Texture *t) {
			return mat->SetTexture(Graphics::OGL::HashName(slot), t) ||
				(slot == "diffuse" && mat->SetTexture(SceneGraph::TextureSlots::texture0, t));
		};
		if (d.textures.empty()) {
			bindTexture("diffuse", Graphics::TextureLoader::GetWhiteTexture(m_renderer));
		} else {
			for (const auto &tex : d.textures) {
				Graphics::TextureLoader loader(tex.second, Graphics::LINEAR_REPEAT, true, false, false, true, true);
				Graphics::Texture *t = loader.GetOrCreateTexture(m_renderer, "model");
				// A slot the shader doesn't have costs only that texture: the material is still
				// returned with the rest bound.
				if (!bindTexture(tex.first, t))
					Log::Warning("Model {}: Binding texture {} to slot {} failed for material {} (invalid slot).",
						m_definition ? m_definition->name : std::string(), tex.second, tex.first, d.name);
			}
		}
		return mat;
	}

	// Decal numbers start at 1 and the model's slots at 0, so n must not be 0: the unsigned n - 1
	// would wrap. A material already in the slot is reused, so all meshes with the same decal
	// number share it.
	RefCountedPtr<Graphics::Material> BaseLoader::GetDecalMaterial(unsigned int n)
	{
		if (Graphics::Material *m = m_model->GetDecalMaterial(n - 1)) return RefCountedPtr<Graphics::Material>(m);
		Graphics::MaterialDescriptor desc;
		desc.lighting = true;
		desc.textures = 1;
		Graphics::RenderStateDesc rs;
		rs.blendMode = Graphics::BlendMode::ALPHA;
		rs.depthWrite = false;
		RefCountedPtr<Graphics::Material> mat(m_renderer->CreateMaterial("multi", desc, rs, Graphics::VertexFormatDesc::FromAttribSet(0x2b)));
		// The key equals TextureSlots::texture0, whose value is asserted in TextureSlots.h. The
		// transparent texture leaves the blended decal with nothing to show until another is
		// bound.
		mat->SetTexture(0x57BE0DF964D4350Cull, Graphics::TextureLoader::GetTransparentTexture(m_renderer));
		mat->specular = Color(0, 0, 0, 255);
		mat->diffuse = Color(255, 255, 255, 255);
		m_model->SetDecalMaterial(n - 1, mat.Get());
		return mat;
	}

	void BaseLoader::FindPatterns(std::vector<Pattern> &out)
	{
		for (FileSystem::FileEnumerator files(FileSystem::gameDataFiles, m_curPath, 0); !files.Finished(); files.Next()) {
			const FileSystem::FileInfo &info = files.Current();
			if (!info.IsFile()) continue;
			const std::string name = info.GetName();
			// The prefix is case-sensitive and the extension is not: "pattern_01.PNG" is taken,
			// "Pattern_01.png" is not. The order of enumeration decides each pattern's index.
			if (name.size() > 6 && name.compare(0, 7, "pattern") == 0 && (EndsWithNoCase(name, ".png") || EndsWithNoCase(name, ".dds")))
				out.push_back(MakePattern(name, m_curPath, m_renderer));
		}
	}

	void BaseLoader::SetUpPatterns()
	{
		// A reference to the model's own list, so FindPatterns adds to the model directly.
		std::vector<Pattern> &patterns = m_model->GetPatterns();
		FindPatterns(patterns);
		if (patterns.empty()) {
			Pattern dummy;
			dummy.smoothColor = false;
			dummy.smoothPattern = false;
			dummy.name = "Dummy";
			dummy.texture.Reset(Graphics::TextureLoader::GetWhiteTexture(m_renderer));
			patterns.push_back(dummy);
		}
		m_model->SetColors({ Color(255, 0, 0, 255), Color(0, 255, 0, 255), Color(0, 0, 255, 255) });
		// Must follow the filling of the list, since it selects a pattern by index.
		m_model->SetPattern(0);
	}

} // namespace SceneGraph
