// The data files the programs read at run time by a fixed name, walked from one table: each must be
// in the checkout's data folder and load through the reader the code uses for it (images decode,
// JSON and INI files parse, Lua files compile, icon sheets rasterise, shaders compile and link
// under the GL renderer). A file removed or broken by mistake fails here, naming it.

#include "app/GuiApplication.h"
#include "EditorProcess.h"
#include "core/IniConfig.h"
#include "core/Json.h"
#include "core/files/JsonFiles.h"
#include "filesystem/FileEnumerator.h"
#include "filesystem/FileSourceFS.h"
#include "filesystem/FileSystem.h"
#include "graphics/DDSImage.h"
#include "graphics/Material.h"
#include "graphics/Renderer.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Surface.h"
#include "graphics/VertexFormatDesc.h"
#include "graphics/opengl/RendererOGL.h"
#include "lang/LanguageResource.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "ui/SVGRasterizer.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

	// How an entry is checked: the reader the code uses for files of that kind.
	enum class Kind {
		Image, // decoded as the texture loader's images are
		Dds, // a DDS header and data the DDS reader takes
		Ini, // parsed, with the key the code reads
		Json, // parsed as the data loader does
		JsonFolder, // every JSON file below it parses, and it has one
		Lua, // compiles
		Svg, // rasterises
		Lang, // a language resource whose English file loads with texts
		Text, // read, not empty
		Folder, // holds a file
	};

	struct Entry {
		const char *path;
		Kind kind;
		const char *key = nullptr; // an INI file's key the code reads
	};

	// Every file or folder below is named in the code, not found by listing a folder.
	const Entry FILES[] = {
		// Fallback textures of the texture loader and the materials without a texture.
		{ "textures/unknown.png", Kind::Image },
		{ "textures/white.png", Kind::Image },
		{ "textures/transparent.png", Kind::Image },
		// The window badge of the editor and the model compiler.
		{ "icons/badge.png", Kind::Image },
		// The background: star sprite, colour ranges, default sky box and its first numbered one.
		{ "textures/star_point.png", Kind::Image },
		{ "configs/Starfield.ini", Kind::Ini, "rMin" },
		{ "textures/skybox/skybox.dds", Kind::Dds },
		{ "textures/skybox/ub0.dds", Kind::Dds },
		// Model effects: thruster flame and glow, navigation light cells and their atlas, labels.
		{ "textures/thruster.dds", Kind::Dds },
		{ "textures/halo.dds", Kind::Dds },
		{ "textures/NavLights.ini", Kind::Ini, "NavLightsTexture" },
		{ "textures/navlights.png", Kind::Image },
		{ "textures/Sfx.ini", Kind::Ini, "explosionPacking" },
		{ "textures/smoke.png", Kind::Image },
		{ "textures/ecm.png", Kind::Image },
		{ "textures/explosions/explosions.png", Kind::Image },
		{ "fonts/label3d.dds", Kind::Dds },
		{ "fonts/sdf_definition.txt", Kind::Text },
		// UI fonts and the icon sheets they name.
		{ "fonts", Kind::JsonFolder },
		{ "icons/kxgui_icons.svg", Kind::Svg },
		{ "icons/editor_icons.svg", Kind::Svg },
		{ "kxgui/themes/default.lua", Kind::Lua },
		// Texts.
		{ "core", Kind::Lang },
		// Lua start-up and the galaxy's factions and name generator.
		{ "libs/autoload.lua", Kind::Lua },
		{ "libs/Event.lua", Kind::Lua },
		{ "libs/NameGen.lua", Kind::Lua },
		{ "factions", Kind::Folder },
		{ "factions/core.lua", Kind::Lua },
		// The galaxy: density map, custom systems, economy.
		{ "galaxy_dense.bmp", Kind::Image },
		{ "systems", Kind::Folder },
		{ "economy/economies.json", Kind::Json },
		{ "economy/consumables.json", Kind::Json },
		{ "economy/commodities", Kind::JsonFolder },
		// Ship definitions and the models they name (the model compiler's tests read the models).
		{ "ships", Kind::JsonFolder },
		{ "models", Kind::Folder },
		// Station types and city flavours.
		{ "stations", Kind::JsonFolder },
		{ "configs/buildings", Kind::JsonFolder },
	};

	// Empty when the entry loads; otherwise why it does not.
	std::string Check(const Entry &e)
	{
		FileSystem::FileSourceUnion &files = FileSystem::gameDataFiles;
		auto read = [&](const std::string &path) {
			RefCountedPtr<FileSystem::FileData> data = files.ReadFile(path);
			return data && data->GetSize() > 0 ? std::string(data->GetData(), size_t(data->GetSize())) : std::string();
		};
		switch (e.kind) {
		case Kind::Image:
			return LoadSurfaceFromFile(e.path) ? "" : "does not decode";
		case Kind::Dds: {
			const std::string bytes = read(e.path);
			DDSImage dds;
			std::string error;
			if (bytes.empty()) return "missing or empty";
			return dds.ReadFromMemory(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &error) ? "" : error;
		}
		case Kind::Ini: {
			if (read(e.path).empty()) return "missing or empty";
			IniConfig cfg;
			cfg.Read(files, e.path);
			const auto section = cfg.GetSections().find("");
			return section != cfg.GetSections().end() && section->second.count(e.key) ? "" : std::string("has no key ") + e.key;
		}
		case Kind::Json: {
			const Json json = JsonUtils::LoadJsonDataFile(e.path);
			return json.is_object() || json.is_array() ? "" : "does not parse";
		}
		case Kind::JsonFolder: {
			int count = 0;
			for (FileSystem::FileEnumerator it = files.RecursiveEnumerate(e.path, 0); !it.Finished(); it.Next()) {
				const std::string path = it.Current().GetPath();
				if (path.size() < 5 || path.compare(path.size() - 5, 5, ".json") != 0) continue;
				++count;
				if (JsonUtils::LoadJsonDataFile(path).is_null()) return path + " does not parse";
			}
			return count ? "" : "has no JSON files";
		}
		case Kind::Lua: {
			const std::string code = read(e.path);
			if (code.empty()) return "missing or empty";
			lua_State *l = luaL_newstate();
			const int rc = luaL_loadbuffer(l, code.data(), code.size(), e.path);
			std::string error = rc == LUA_OK ? "" : lua_tostring(l, -1);
			lua_close(l);
			return error;
		}
		case Kind::Svg: {
			const std::string svg = read(e.path);
			if (svg.empty()) return "missing or empty";
			return KxGui::RasterizeSVGData(svg.data(), svg.size(), e.path, 32, 32).empty() ? "does not rasterise" : "";
		}
		case Kind::Lang: {
			LanguageResource res(e.path, "en");
			return res.Load() && !res.strings.empty() ? "" : res.GetFilePath() + " does not load";
		}
		case Kind::Text:
			return read(e.path).empty() ? "missing or empty" : "";
		case Kind::Folder: {
			for (FileSystem::FileEnumerator it = files.RecursiveEnumerate(e.path, 0); !it.Finished(); it.Next())
				if (it.Current().IsFile()) return "";
			return "has no files";
		}
		}
		return "unknown kind";
	}

	// The shaders the code creates materials of, each with the material description its users
	// give it.
	struct ShaderUse {
		const char *name;
		int textures;
		bool lighting;
		bool alphaTest;
	};
	const ShaderUse SHADERS[] = {
		{ "ui", 1, false, true },
		{ "skybox", 0, false, false },
		{ "starfield", 1, false, false },
		{ "starfield", 0, false, false },
		{ "vtxColor", 0, false, false },
		{ "unlit", 0, false, false },
		{ "unlit", 1, false, false },
		{ "grid", 0, false, false },
		{ "gridsphere", 0, false, false },
		{ "label", 1, true, true },
		{ "shield", 0, true, false },
		{ "thruster", 1, false, false },
		// Models: lit and unlit materials, decals; navigation lights.
		{ "multi", 1, true, false },
		{ "multi", 1, false, false },
		{ "multi", 1, true, true },
		{ "billboards", 1, false, false },
		// The sector map's star discs and range spheres.
		{ "sphereimpostor", 0, false, false },
		{ "fresnel_sphere", 0, false, false },
	};

	struct DataFolder {
		FileSystem::FileSourceFS source { std::string(KX_SOURCE_DIR) + "/data" };
		DataFolder() { FileSystem::gameDataFiles.PrependSource(&source); }
		~DataFolder() { FileSystem::gameDataFiles.RemoveSource(&source); }
	};

} // namespace

// The shaders' half, in a process of its own (below): the renderer is made once per process.
TEST(ShippedDataGL, DISABLED_ShadersChild)
{
	DataFolder data;
	TestSupport::LogCapture log;
	IniConfig config;
	config.SetInt("", "ScrWidth", 64);
	config.SetInt("", "ScrHeight", 64);
	GuiApplication app("shipped data test");
	Graphics::RendererOGL::RegisterRenderer();
	app.StartVideo(config, true, false);
	Graphics::Renderer *r = app.GetRenderer();
	ASSERT_NE(r, nullptr);
	const Graphics::VertexFormatDesc format = Graphics::VertexFormatDesc::FromAttribSet(
		Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::NORMAL | Graphics::VertexAttrib::UV0);
	for (const ShaderUse &s : SHADERS) {
		Graphics::MaterialDescriptor desc;
		desc.textures = s.textures;
		desc.lighting = s.lighting;
		desc.alphaTest = s.alphaTest;
		RefCountedPtr<Graphics::Material> mat;
		try {
			mat.Reset(r->CreateMaterial(s.name, desc, Graphics::RenderStateDesc(), format));
		} catch (...) {
			// A missing or unreadable definition throws the shader's own exception type.
		}
		ASSERT_TRUE(mat) << s.name;
		EXPECT_TRUE(mat->IsProgramLoaded()) << s.name << " with " << s.textures << " textures";
	}
	EXPECT_EQ(log.Count("Error compiling shader"), 0);
	EXPECT_EQ(log.Count("Cannot find shaderdef file"), 0);
	app.EndVideo();
}

TEST(ShippedDataGL, EveryFileNamedInTheCodeIsShippedAndLoads)
{
	{
		DataFolder data;
		TestSupport::LogCapture log;
		for (const Entry &e : FILES)
			EXPECT_EQ(Check(e), "") << e.path;
	}

	// Shaders compile and link for the variants their users ask for, under the GL renderer.
	TestSupport::TempDir home;
	const TestSupport::ProcessResult r =
		TestSupport::RunOwnTest("ShippedDataGL.DISABLED_ShadersChild", EditorProcessOptions(home.Path()));
	EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
	EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out << r.err;
}
