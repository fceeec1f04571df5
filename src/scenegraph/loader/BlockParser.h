#pragma once
// Reader of model definitions in the block format (files that begin with "version 2"): a
// token stream with brace-delimited material, render-state and LOD blocks. Unexpected tokens
// are warnings that skip the rest of their line; wrong arguments abort the parse.

#include "graphics/Parser.h"
#include "scenegraph/loader/ModelDefinition.h"

#include <string>

namespace FileSystem {
	class FileData;
}

namespace SceneGraph {

	class BlockParser {
	public:
		// Fills def from the file. True when the whole text parsed and a mesh is defined; the
		// definition may hold part of the file otherwise. dir resolves the paths; name is the
		// file name used in messages. When the parse aborts, where (if given) receives the
		// location of the statement that stopped it ("name:line:column").
		static bool Parse(const std::string &text, const std::string &name, const std::string &dir, ModelDefinition &def,
			std::string *where = nullptr);
		static bool Parse(const FileSystem::FileData &file, ModelDefinition &def);
	};

	class TopLevelCtx : public Config::Parser::Context {
	public:
		TopLevelCtx(ModelDefinition &def, const std::string &dir) :
			m_def(def), m_dir(dir) {}
		int Parse(Config::Parser *parser, const Config::Token &token) override;

	private:
		ModelDefinition &m_def;
		std::string m_dir;
	};

	class ParseMaterialCtx : public Config::Parser::Context {
	public:
		ParseMaterialCtx(MaterialDefinition &mat, const std::string &dir) :
			m_mat(mat), m_dir(dir) {}
		int Parse(Config::Parser *parser, const Config::Token &token) override;

	private:
		MaterialDefinition &m_mat;
		std::string m_dir;
	};

	class ParseRenderStateCtx : public Config::Parser::Context {
	public:
		explicit ParseRenderStateCtx(Graphics::RenderStateDesc &rs) :
			m_rs(rs) {}
		int Parse(Config::Parser *parser, const Config::Token &token) override;

	private:
		Graphics::RenderStateDesc &m_rs;
	};

	class ParseLodCtx : public Config::Parser::Context {
	public:
		ParseLodCtx(LodDefinition &lod, const std::string &dir) :
			m_lod(lod), m_dir(dir) {}
		int Parse(Config::Parser *parser, const Config::Token &token) override;

	private:
		LodDefinition &m_lod;
		std::string m_dir;
	};

} // namespace SceneGraph
