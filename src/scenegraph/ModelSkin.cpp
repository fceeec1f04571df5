/*
 * Keeps a model's colours, decal names and label, and copies them into a model on Apply. Random
 * colours come from a local generator that picks hue, saturation and brightness in turn and
 * converts them to RGB. The decal methods check their slot through one helper, and an empty name
 * stands for a slot without a decal. Saving and loading use the same three fields, and JSON
 * library errors are rethrown as SavedGameCorruptException.
 */
#include "scenegraph/ModelSkin.h"

#include "core/FormatString.h"
#include "core/JsonForms.h"
#include "core/Random.h"
#include "core/SavedGameCorruptException.h"
#include "graphics/TextureLoader.h"
#include "scenegraph/Model.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <stdexcept>

namespace SceneGraph {

	namespace {
		// Random colours of a chosen hue band and luminosity, drawn from a seeded generator so
		// that generated ships and stations look the same on every run.
		class RandomColorGenerator {
		public:
			explicit RandomColorGenerator(Random &rand) :
				m_rand(rand) {}

			// A random hue at bright luminosity.
			Color Next()
			{
				// The three draws must keep this order and number, or the same seed would give
				// other colours. Saturation needs the hue's band, and the brightness floor needs
				// the saturation.
				const int hue = RandomWithin(0, 360);
				const ColorInfo *info = LookupColor(hue);
				const int saturation = RandomWithin(55, info ? info->saturationMax : 100);
				const int minBrightness = info ? MinimumBrightness(*info, saturation) : 0;
				const int brightness = RandomWithin(minBrightness, 100);
				return HsvToRgb(hue, saturation, brightness);
			}

		private:
			struct ColorInfo {
				int hueMin, hueMax;
				std::vector<std::pair<int, int>> lowerBounds; // (saturation, minimum brightness)
				int saturationMin, saturationMax;
			};

			// The hue bands in lookup order. The first band covers every hue from 0 to 360, so only it
			// and the reds (for the hues wrapped below 0) can be chosen; the narrower bands after
			// them would never be reached and are left out.
			static const std::map<int, ColorInfo> &Dictionary()
			{
				static const std::map<int, ColorInfo> dict = {
					{ 1, { 0, 360, { { 0, 0 }, { 100, 0 } }, 0, 100 } },
					{ 2, { -26, 18, { { 20, 100 }, { 30, 92 }, { 40, 89 }, { 50, 85 }, { 60, 78 }, { 70, 70 }, { 80, 60 }, { 90, 55 }, { 100, 50 } }, 20, 100 } },
				};
				return dict;
			}

			// a + (draw mod (b - a + 2)): the upper end b + 1 can occur.
			int RandomWithin(int a, int b) { return a + int(m_rand.Int32() % uint32_t(b - a + 2)); }

			static const ColorInfo *LookupColor(int hue)
			{
				// Moves the reds at the top of the circle below 0, next to those just above it:
				// 350 becomes -10 and falls in the second band. Hue 360 becomes 0 and falls in the
				// first.
				if (hue >= 334 && hue <= 360) hue -= 360;
				for (const auto &[index, info] : Dictionary())
					if (hue >= info.hueMin && hue <= info.hueMax)
						return &info;
				return nullptr;
			}

			// Interpolates along the segment that holds s, with an integer slope cut towards zero.
			// In the red band s = 75 lies between (70, 70) and (80, 60), so the slope is -1 and
			// the result 65; for s = 55 the slope -7/10 becomes 0 and the result stays 85. Outside
			// the segments the floor is 0.
			static int MinimumBrightness(const ColorInfo &info, int s)
			{
				for (size_t i = 0; i + 1 < info.lowerBounds.size(); ++i) {
					const auto [sA, mA] = info.lowerBounds[i];
					const auto [sB, mB] = info.lowerBounds[i + 1];
					if (s >= sA && s <= sB)
						return mA + (s - sA) * ((mB - mA) / (sB - sA));
				}
				return 0;
			}

			static Color HsvToRgb(int hue, int saturation, int brightness)
			{
				// Both ends are pulled inwards by one degree, so that 360 stays in sector 5
				// instead of reaching 6.
				const double h = hue == 0 ? 1.0 / 360.0 : hue == 360 ? 359.0 / 360.0
																	 : double(hue) / 360.0;
				// The whole part picks one of six sectors, the fraction the place within it. Hue
				// 90 at full saturation and brightness gives h6 = 1.5, sector 1, q = 0.5 and the
				// bytes (127, 255, 0).
				const double h6 = h * 6.0;
				const double i = std::floor(h6);
				const double f = h6 - i;
				const double s = saturation / 100.0, v = brightness / 100.0;
				const double p = v * (1.0 - s), q = v * (1.0 - f * s), t = v * (1.0 - (1.0 - f) * s);
				double r, g, b;
				switch (int(i)) {
				case 0: r = v, g = t, b = p; break;
				case 1: r = q, g = v, b = p; break;
				case 2: r = p, g = v, b = t; break;
				case 3: r = p, g = q, b = v; break;
				case 4: r = t, g = p, b = v; break;
				case 5: r = v, g = p, b = q; break;
				default: r = g = b = 256.0; break;
				}
				// Keeps the low eight bits and does not clamp. The 256.0 of the default case
				// becomes 65280, whose low byte is 0, so that case yields black.
				const auto byte = [](double x) { return uint8_t(int64_t(std::floor(x * 255.0)) & 0xFF); };
				return Color(byte(r), byte(g), byte(b), 255);
			}

			Random &m_rand;
		};

		// Returns the index so that it can stand inside a subscript; the throw then comes before
		// any slot is touched.
		unsigned int CheckSlot(unsigned int index)
		{
			if (index >= ModelSkin::kMaxDecals)
				throw std::out_of_range("ModelSkin: decal index " + std::to_string(index) + " is not between 0 and 3");
			return index;
		}
	} // namespace

	// Starts with three opaque blacks, since Apply and SaveToJson need at least three colours.
	ModelSkin::ModelSkin() :
		m_colors(3, Color(0, 0, 0, 255)) {}

	ModelSkin::~ModelSkin() {}

	void ModelSkin::SetRandomColors(Random &rand)
	{
		RandomColorGenerator gen(rand);
		std::vector<Color> colors;
		for (int i = 0; i < 3; ++i)
			colors.push_back(gen.Next());
		m_colors = colors;
	}

	void ModelSkin::SetDecal(const std::string &name, unsigned int index)
	{
		m_decals[CheckSlot(index)] = name;
	}

	void ModelSkin::ClearDecal(unsigned int index)
	{
		m_decals[CheckSlot(index)].clear();
	}

	void ModelSkin::ClearDecals()
	{
		for (std::string &d : m_decals)
			d.clear();
	}

	const std::string &ModelSkin::GetDecal(unsigned int index) const
	{
		return m_decals[CheckSlot(index)];
	}

	void ModelSkin::Apply(Model *model) const
	{
		// With fewer than three colours this throws before the decals or the label are touched.
		model->SetColors(m_colors);
		for (unsigned int i = 0; i < kMaxDecals; ++i) {
			// Clearing matters when the model wore another skin before: its decal would otherwise
			// stay in the slot.
			if (m_decals[i].empty()) {
				model->ClearDecal(i);
				continue;
			}
			const FormatArgT<std::string> arg(nullptr, m_decals[i]);
			const FormatArg *args[] = { &arg };
			const std::string path = FormatString("textures/decals/%0.dds", 1, args);
			Graphics::Texture *t = Graphics::TextureLoader(path, Graphics::LINEAR_CLAMP, true, true, false, true, true, Graphics::TEXTURE_2D, 1)
									   .GetOrCreateTexture(model->GetRenderer(), "decal");
			model->SetDecalTexture(t, i);
		}
		model->SetLabel(m_label);
	}

	void ModelSkin::SaveToJson(Json &out) const
	{
		// Built apart and attached last, so out is unchanged if m_colors.at throws for a short
		// list.
		Json skin = Json::object();
		Json colors = Json::array();
		for (int i = 0; i < 3; ++i) {
			Json c;
			JsonUtils::ColorToJson(c, m_colors.at(size_t(i)));
			colors.push_back(std::move(c));
		}
		skin["colors"] = std::move(colors);
		Json decals = Json::array();
		// Empty names are written too, because the position in the array is the slot number.
		for (const std::string &d : m_decals)
			decals.push_back(d);
		skin["decals"] = std::move(decals);
		skin["label"] = m_label;
		out["model_skin"] = std::move(skin);
	}

	void ModelSkin::LoadFromJson(const Json &in)
	{
		try {
			// The contains test must come first: operator[] on a const object needs an existing
			// key.
			if (!in.is_object() || !in.contains("model_skin") || !in["model_skin"].is_object())
				throw SavedGameCorruptException("saved skin: no \"model_skin\" object");
			const Json &skin = in["model_skin"];

			const Json &colors = skin.at("colors");
			if (!colors.is_array() || colors.size() != 3)
				throw SavedGameCorruptException("saved skin: \"colors\" is not an array of three colours");
			// SetColors accepts a list of any length, so the three elements written below may not
			// exist yet.
			if (m_colors.size() < 3)
				m_colors.resize(3, Color(0, 0, 0, 255));
			// An entry that is not an array is skipped, and that colour keeps its present value.
			for (size_t i = 0; i < 3; ++i)
				if (colors[i].is_array())
					JsonUtils::JsonToColor(m_colors[i], colors[i]);

			const Json &decals = skin.at("decals");
			if (!decals.is_array())
				throw SavedGameCorruptException("saved skin: \"decals\" is not an array");
			// Surplus entries are ignored. Slots with no entry, or one that is not a string, keep
			// their present decal.
			for (size_t i = 0; i < kMaxDecals && i < decals.size(); ++i)
				if (decals[i].is_string())
					m_decals[i] = decals[i].get<std::string>();

			const Json &label = skin.at("label");
			if (!label.is_string())
				throw SavedGameCorruptException("saved skin: \"label\" is not a string");
			m_label = label.get<std::string>();
		} catch (const Json::exception &e) {
			throw SavedGameCorruptException(std::string("saved skin: ") + e.what());
		}
	}

} // namespace SceneGraph
