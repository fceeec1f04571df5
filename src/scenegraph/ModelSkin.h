#pragma once
// The per-instance look of a model: three pattern colours (primary, secondary, trim), up to four
// decals named by file stem under "textures/decals/", and a label text. A plain value: applying
// it copies its state into a model.

#include "core/Color.h"
#include "core/Json.h"
#include "core/LuaWrappable.h"

#include <string>
#include <vector>

class Random;

namespace SceneGraph {

	class Model;

	class ModelSkin : public LuaWrappable {
	public:
		static constexpr unsigned int kMaxDecals = 4;

		ModelSkin();
		ModelSkin(const ModelSkin &) = default;
		ModelSkin &operator=(const ModelSkin &) = default;
		~ModelSkin() override;

		void Apply(Model *model) const;

		void SetColors(const std::vector<Color> &colors) { m_colors = colors; }
		const std::vector<Color> &GetColors() const { return m_colors; }
		// Three colours of random hue and bright luminosity; exactly nine draws of the generator.
		void SetRandomColors(Random &rand);

		// Slots 0 to 3; another index throws std::out_of_range and changes nothing.
		void SetDecal(const std::string &name, unsigned int index = 0);
		void ClearDecal(unsigned int index = 0);
		void ClearDecals();
		const std::string &GetDecal(unsigned int index) const;

		void SetLabel(const std::string &label) { m_label = label; }
		const std::string &GetLabel() const { return m_label; }

		// The object "model_skin" of out / of in. Loading a malformed object throws
		// SavedGameCorruptException; the fields read before the fault keep their new values.
		void SaveToJson(Json &out) const;
		void LoadFromJson(const Json &in);

	private:
		std::vector<Color> m_colors;
		std::string m_decals[kMaxDecals];
		std::string m_label;
	};

} // namespace SceneGraph
