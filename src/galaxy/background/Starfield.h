#pragma once
// The stars behind every 3-D view: point sprites taken from the real galaxy around the current
// system (sampled over the task graph) and topped up with random stars, and, in hyperspace,
// streaks in place of the points.

#include "core/Color.h"
#include "core/RefCounted.h"
#include "core/vector3.h"
#include "galaxy/background/Element.h"
#include "galaxy/SystemBody.h"

#include <memory>
#include <vector>

class Galaxy;
class Random;
class SystemPath;

namespace Graphics {
	class MeshObject;
	namespace Drawables {
		class PointSprites;
	}
} // namespace Graphics

namespace Background {

	// Colour and luminosity (in suns) of a star type, for stars sampled from the galaxy.
	struct StarTypeData {
		Color color;
		double luminosity;
	};
	const StarTypeData &GetStarTypeData(SystemBodyType::BodyType type);

	class Starfield : public Element {
	public:
		static constexpr int kNumStreaks = 8000;
		static constexpr int kStreakLineVertices = 2 * kNumStreaks; // then NUM_STREAKS anchors

		explicit Starfield(Graphics::Renderer *renderer);
		~Starfield() override;

		// Replaces the stars: sampled from galaxy around path (both may be null), the rest random.
		void Fill(Random &rand, const SystemPath *path, RefCountedPtr<Galaxy> &galaxy);
		void Draw();

		// The number of stars of an amount setting, and the sampling radius in light years for it.
		static int StarCount(float amount);
		static int SamplingRadius(int stars);

		float rMin = 0.6f, rMax = 1.0f, gMin = 0.6f, gMax = 1.0f, bMin = 0.6f, bMax = 1.0f;

		Graphics::Drawables::PointSprites *GetPointSprites() const { return m_pointSprites.get(); }
		Graphics::Material *GetStreakMaterial() const { return m_materialStreak.Get(); }
		Graphics::MeshObject *GetStreakMesh() const { return m_animMesh.get(); }
		int GetNumStars() const { return m_numStars; }
		const std::vector<vector3f> &GetStreakPoints() const { return m_hyperVtx; }

	private:
		void Init();
		void ReadConfig();

		RefCountedPtr<Graphics::Material> m_materialStreak;
		std::unique_ptr<Graphics::Drawables::PointSprites> m_pointSprites;
		std::vector<vector3f> m_hyperVtx;
		std::vector<Color> m_hyperCol;
		std::unique_ptr<Graphics::MeshObject> m_animMesh;
		int m_numStars = 0;
	};

} // namespace Background
