#pragma once
// What the model loader and the compiled-model converter share: the model under construction,
// reading definition files (either format), the graphics materials made from the definition's
// materials (one per name and vertex format), decal materials, patterns and the label font.

#include "core/RefCounted.h"
#include "graphics/Material.h"
#include "graphics/VertexFormatDesc.h"
#include "scenegraph/DistanceFieldFont.h"
#include "scenegraph/Pattern.h"
#include "scenegraph/loader/LoadingError.h"
#include "scenegraph/loader/ModelDefinition.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Graphics {
	class Renderer;
}

namespace SceneGraph {

	class Model;

	// A pattern texture found beside a definition; "n" at index 10 of the name selects nearest
	// sampling of the pattern, "s" at index 12 a smooth colour map.
	Pattern MakePattern(const std::string &name, const std::string &dir, Graphics::Renderer *r);

	class BaseLoader {
	public:
		explicit BaseLoader(Graphics::Renderer *r);
		virtual ~BaseLoader();

		Graphics::Renderer *GetRenderer() const { return m_renderer; }
		// The definition at path, or null when it cannot be read; LoadingError when it does not parse.
		std::unique_ptr<ModelDefinition> LoadModelDefinition(const std::string &path);

		RefCountedPtr<Graphics::Material> GetMaterial(std::string_view name, const Graphics::VertexFormatDesc &format);
		RefCountedPtr<Graphics::Material> ConvertMaterialDefinition(const MaterialDefinition &def, const Graphics::VertexFormatDesc &format);
		// n from 1 to 4.
		RefCountedPtr<Graphics::Material> GetDecalMaterial(unsigned int n);
		void FindPatterns(std::vector<Pattern> &out);
		void SetUpPatterns();

		const RefCountedPtr<Text::DistanceFieldFont> &GetLabelFont() const { return m_labelFont; }
		const std::string &GetCurPath() const { return m_curPath; }

	protected:
		Graphics::Renderer *m_renderer;
		Model *m_model = nullptr;
		const ModelDefinition *m_definition = nullptr;
		std::string m_curPath;
		RefCountedPtr<Text::DistanceFieldFont> m_labelFont;
		std::map<uint64_t, Graphics::VertexFormatDesc> m_vertexFormats;
		std::map<uint64_t, RefCountedPtr<Graphics::Material>> m_materialCache;
	};

} // namespace SceneGraph
