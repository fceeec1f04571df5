/*
 * Fills a fixed number of point sprites, first with stars sampled from the galaxy and then with
 * random ones, and draws either those or hyperspace streaks. Fill splits the sphere around the
 * centre into z slices and runs two rounds of tasks: sampling, then scaling against the mean of
 * the slices' reference values. It also places the streak anchors, from which Draw rebuilds the
 * streak lines in every hyperspace frame. Init must come first, since it makes the sprites and
 * reads the colour ranges that Fill uses.
 */
#include "galaxy/background/Starfield.h"

#include "core/IniConfig.h"
#include "core/Log.h"
#include "core/Random.h"
#include "core/TaskGraph.h"
#include "core/TaskSet.h"
#include "filesystem/FileSystem.h"
#include "galaxy/Galaxy.h"
#include "galaxy/SystemPath.h"
#include "galaxy/background/GameServices.h"
#include "galaxy/background/SampleStarsTask.h"
#include "galaxy/background/SortStarsTask.h"
#include "graphics/Material.h"
#include "graphics/MeshObject.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/TextureLoader.h"
#include "graphics/VertexBuffer.h"
#include "graphics/VertexList.h"
#include "graphics/drawables/PointSprites.h"
#include "graphics/shaders/Shader.h"

#include <algorithm>
#include <cmath>

namespace Background {

	namespace {
		constexpr uint64_t kTexture0 = Graphics::OGL::HashName("texture0");

		constexpr Color M(255, 128, 51), K(255, 255, 102), G(255, 255, 242), F(255, 255, 255), A(255, 255, 255),
			B(204, 204, 255), O(255, 204, 255);

		// Indexed directly by body type, so the rows must stay in the order of the enum; the
		// assertion below checks the length but not the order.
		const StarTypeData kStarData[] = {
			{ Color(0, 0, 0), 0.0 }, // GRAVPOINT
			{ Color(128, 0, 0), 0.0003 }, // BROWN_DWARF
			{ Color(255, 255, 255), 0.1 }, // WHITE_DWARF
			{ M, 0.08 }, { K, 0.38 }, { G, 1.2 }, { F, 5.1 }, { A, 24.0 }, { B, 100.0 }, { O, 200.0 },
			{ M, 1000.0 }, { K, 2000.0 }, { G, 4000.0 }, { F, 6000.0 }, { A, 8000.0 }, { B, 9000.0 }, { O, 12000.0 },
			{ M, 12000.0 }, { K, 14000.0 }, { G, 18000.0 }, { F, 24000.0 }, { A, 30000.0 }, { B, 50000.0 }, { O, 100000.0 },
			{ M, 125000.0 }, { K, 150000.0 }, { G, 175000.0 }, { F, 200000.0 }, { A, 200000.0 }, { B, 200000.0 }, { O, 200000.0 },
			{ Color(255, 153, 153), 50000.0 }, { Color(204, 204, 255), 100000.0 }, { Color(255, 204, 255), 200000.0 }, // Wolf-Rayet
			{ Color(22, 0, 24), 0.0003 }, { Color(16, 0, 20), 0.00003 }, { Color(10, 0, 16), 0.000003 }, // black holes
		};
		static_assert(sizeof(kStarData) / sizeof(kStarData[0]) == SystemBodyType::TYPE_STAR_MAX + 1);

		// Dividing by 2^32 keeps the result below 1, so scaled ranges exclude their upper end.
		double U(Random &rand) { return double(rand.Int32()) / 4294967296.0; }
	} // namespace

	const StarTypeData &GetStarTypeData(SystemBodyType::BodyType type)
	{
		// A type outside the table gets row 0, black with no luminosity.
		const int i = int(type);
		return kStarData[(i >= 0 && i <= SystemBodyType::TYPE_STAR_MAX) ? i : 0];
	}

	Starfield::Starfield(Graphics::Renderer *renderer) :
		Element(renderer)
	{
		Init();
	}

	Starfield::~Starfield() = default;

	void Starfield::Init()
	{
		m_pointSprites = std::make_unique<Graphics::Drawables::PointSprites>();

		Graphics::RenderStateDesc rsd;
		rsd.blendMode = Graphics::BlendMode::ALPHA;
		rsd.cullMode = Graphics::CullMode::BACK;
		rsd.primitiveType = Graphics::PrimitiveType::POINTS;
		rsd.depthTest = false;
		rsd.depthWrite = false;
		// The star variant samples the point texture; the galaxy band's variant of the same shader
		// has none.
		Graphics::MaterialDescriptor desc;
		desc.textures = 1;
		// The sprites must already exist here, because the material is built for their vertex
		// format.
		m_material.Reset(m_renderer->CreateMaterial("starfield", desc, rsd, m_pointSprites->GetVertexFormatDesc()));
		Graphics::TextureLoader loader("textures/star_point.png", Graphics::LINEAR_CLAMP, true, false, false, true, false, Graphics::TEXTURE_2D, 1);
		m_material->SetTexture(kTexture0, loader.GetOrCreateTexture(m_renderer, "billboard"));
		m_material->emissive = Color(255, 255, 255, 255);

		// The streak material reuses the state above with another primitive type, so it too blends
		// by alpha and ignores depth.
		rsd.primitiveType = Graphics::PrimitiveType::LINES;
		m_materialStreak.Reset(m_renderer->CreateMaterial("vtxColor", Graphics::MaterialDescriptor(), rsd,
			Graphics::VertexFormatDesc::FromAttribSet(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR)));
		m_materialStreak->emissive = Color(255, 255, 255, 255);

		ReadConfig();
	}

	void Starfield::ReadConfig()
	{
		IniConfig cfg;
		cfg.Read(FileSystem::gameDataFiles, "configs/Starfield.ini");
		// The clamp keeps the bounds between 0.2 and 1, so that they fit a byte when Fill
		// multiplies them by 255.
		auto range = [&cfg](const char *key, float def) { return std::clamp(cfg.Float("", key, def), 0.2f, 1.0f); };
		rMin = range("rMin", 0.6f);
		rMax = range("rMax", 1.0f);
		gMin = range("gMin", 0.6f);
		gMax = range("gMax", 1.0f);
		bMin = range("bMin", 0.6f);
		bMax = range("bMax", 1.0f);
	}

	int Starfield::StarCount(float amount)
	{
		// Linear from 1 star at amount 0 to 500000 at amount 1; 0.5 gives 250000. The single star
		// at 0 makes Fill stop early.
		return int(amount * 500000.0f + (1.0f - amount));
	}

	int Starfield::SamplingRadius(int stars)
	{
		// The radius grows with the cube root of the count, so eight times the stars double it.
		// 500000 stars give 8 * 27.09, cut to 216; the cap of 500 takes effect above about 6.1
		// million stars.
		return std::min(500, int(8.0 * std::cbrt(0.238732414637843 * double(stars) / 6.0)));
	}

	void Starfield::Fill(Random &rand, const SystemPath *path, RefCountedPtr<Galaxy> &galaxy)
	{
		const GameServices &services = GameServices::Get();
		const int N = StarCount(services.GetAmount());
		// Dropped before the early return, so with too few stars hyperspace shows no streaks even
		// though older points stay.
		m_animMesh.reset();
		if (N <= 1) return; // the stars of an earlier fill stay
		const float S = services.GetSizeFactor() / 7.0f;

		// Two thirds of these arrays are line vertices that Draw rewrites, and the last third are
		// the fixed anchors. The vertex buffer below holds the line vertices alone.
		m_hyperVtx.assign(3 * kNumStreaks, vector3f());
		m_hyperCol.assign(3 * kNumStreaks, Color(0, 0, 0, 255));
		const Graphics::VertexFormatDesc streakFormat =
			Graphics::VertexFormatDesc::FromAttribSet(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR);
		Graphics::VertexBuffer *vb = m_renderer->CreateVertexBuffer(Graphics::BufferUsage::DYNAMIC, kStreakLineVertices, streakFormat.bindings[0].stride);
		m_animMesh.reset(m_renderer->CreateMeshObject(streakFormat, vb));

		std::vector<vector3f> positions;
		std::vector<Color> colors;
		std::vector<float> sizes;
		positions.reserve(size_t(N));
		colors.reserve(size_t(N));
		sizes.reserve(size_t(N));

		if (path && galaxy) {
			const int l = SamplingRadius(N);
			// From light years to whole sectors: 216 becomes 27. Fewer than 26 stars give a radius
			// of 0, hence no slices, and the whole field is random.
			const int r = l / 8;
			const Color cmin(uint8_t(rMin * 255.0f), uint8_t(gMin * 255.0f), uint8_t(bMin * 255.0f), 255);
			const Color cmax(uint8_t(rMax * 255.0f), uint8_t(gMax * 255.0f), uint8_t(bMax * 255.0f), 255);
			TaskGraph *graph = services.taskGraph;
			const int workers = graph ? graph->GetNumWorkerThreads() : 0;
			// At most one slice per z layer, so none is empty. Without a task graph this comes to
			// a single slice.
			const int m = std::min(2 * r, std::min(workers + 1, 8));
			if (m > 0) {
				// Stars wanted per cubic sector of the sphere with radius r.
				const double density = double(N) / (4.1887902047863905 * double(r) * r * r);
				std::vector<StarRecord> records(static_cast<size_t>(m));
				std::vector<double> value70(size_t(m), 0.0);
				std::vector<SampleStarsTask::Params> params(static_cast<size_t>(m));
				int t = 0, assigned = 0;
				for (int i = 0; i < m; ++i) {
					// Ends are spread evenly over 2r layers and each slice advances by at least
					// one. With r = 27 and m = 8 they fall at 6, 13, 20, 27, 33, 40, 47 and 54.
					const int e = i == m - 1 ? 2 * r : std::max(t + 1, int(double(i + 1) * 2.0 * r / double(m)));
					SampleStarsTask::Params &p = params[size_t(i)];
					p.galaxy = galaxy;
					p.centre = *path;
					p.radius = r;
					p.cutoffSqr = double(l) * double(l);
					p.colorMin = cmin;
					p.colorMax = cmax;
					p.sliceBegin = t;
					p.sliceEnd = e;
					if (i < m - 1) {
						const double w = double(e - t);
						// The quota is the slice's share of the sphere's volume, where a2 and b2
						// are the squared radii of the circles at its two faces. For layers 0 to 6
						// of r = 27, a2 = 0, b2 = 288 and w = 6, about 2827 cubic sectors; at
						// 500000 stars that is 17146.
						const double a2 = double(r) * r - double(r - t) * (r - t);
						const double b2 = double(r) * r - double(r - e) * (r - e);
						p.quota = int((w * w + 3.0 * a2 + 3.0 * b2) * M_PI * w / 6.0 * density);
						assigned += p.quota;
					} else {
						// The last slice takes the remainder, so that rounding loses no stars and
						// the quotas add up to N.
						p.quota = N - assigned;
					}
					t = e;
				}

				if (graph) {
					// The tasks write through raw pointers into the local vectors, which were
					// sized beforehand and must not grow until the wait returns.
					TaskSet *set = new TaskSet();
					for (int i = 0; i < m; ++i)
						set->AddTask(new SampleStarsTask(params[size_t(i)], &records[size_t(i)], &value70[size_t(i)]));
					graph->QueueTaskSet(set);
					graph->WaitForTaskSet(set);
				} else {
					for (int i = 0; i < m; ++i)
						SampleStarsTask(params[size_t(i)], &records[size_t(i)], &value70[size_t(i)]).OnExecute(TaskRange());
				}

				// The reference needs the value of every slice, which is why the scaling is a
				// second round and not part of the sampling.
				double reference = 0.0;
				for (double v : value70)
					reference += v;
				reference /= double(m);

				if (graph) {
					TaskSet *set = new TaskSet();
					for (int i = 0; i < m; ++i)
						set->AddTask(new SortStarsTask(&records[size_t(i)], reference, S));
					graph->QueueTaskSet(set);
					graph->WaitForTaskSet(set);
				} else {
					for (int i = 0; i < m; ++i)
						SortStarsTask(&records[size_t(i)], reference, S).OnExecute(TaskRange());
				}

				// Joined in slice order, so the order does not depend on which worker finished
				// first.
				for (const StarRecord &rec : records) {
					positions.insert(positions.end(), rec.positions.begin(), rec.positions.end());
					colors.insert(colors.end(), rec.colors.begin(), rec.colors.end());
					sizes.insert(sizes.end(), rec.sizes.begin(), rec.sizes.end());
				}
			}
		}

		const int picked = int(positions.size());
		Log::LogPrintf(Log::Severity::Info, "Stars picked from galaxy: %d\n", picked);
		// Brings the arrays to exactly N entries: a shortfall is padded for the loop below, a
		// surplus is cut off.
		positions.resize(size_t(N));
		colors.resize(size_t(N), Color(0, 0, 0, 255));
		sizes.resize(size_t(N), 0.0f);

		Log::LogPrintf(Log::Severity::Info, "Generating %d random stars\n", std::max(0, N - picked));
		for (int i = picked; i < N; ++i) {
			// Brightness from 0.2 up to 0.9. Six draws are taken per star, and reordering them
			// would change the sky that a given seed yields.
			const double b = U(rand) * 0.7 + 0.2;
			const double fr = U(rand), fg = U(rand), fb = U(rand);
			const double theta = U(rand) * 2.0 * M_PI;
			// A uniform height and a uniform angle give an even spread over the sphere, s being
			// the radius of the circle at height h. The factor 0.4 then squeezes z, so the stars
			// crowd towards the plane z = 0.
			const double h = U(rand) * 2.0 - 1.0;
			const double s = std::sqrt(1.0 - h * h);
			positions[size_t(i)] = vector3f(float(1000.0 * std::cos(theta) * s), float(1000.0 * h), float(1000.0 * 0.4 * std::sin(theta) * s));
			// With b = 0.55 the level is 140; a red range of 0.6 to 1 and fr = 0.5 then give 0.8 *
			// 140 = 112.
			const double level = std::floor(b * 255.0);
			colors[size_t(i)] = Color(uint8_t((rMin + fr * (rMax - rMin)) * level), uint8_t((gMin + fg * (gMax - gMin)) * level),
				uint8_t((bMin + fb * (bMax - bMin)) * level), 255);
			sizes[size_t(i)] = float(b);
		}

		// Streak anchors, after the line vertices.
		for (int i = 0; i < kNumStreaks; ++i) {
			// Spread like the random stars but flattened along y instead of z. These draws come
			// after those of the stars, so they depend on how many stars were random.
			const double theta = U(rand) * 2.0 * M_PI;
			const double h = U(rand) * 2.0 - 1.0;
			const double s = std::sqrt(1.0 - h * h);
			m_hyperVtx[size_t(kStreakLineVertices + i)] = vector3f(float(1000.0 * std::cos(theta) * s), float(1000.0 * 0.4 * h), float(1000.0 * std::sin(theta) * s));
			m_hyperCol[size_t(kStreakLineVertices + i)] = Color(204, 204, 204, 204);
		}

		Log::LogPrintf(Log::Severity::Info, "Final stars number: %d\n", picked > N ? picked : N);
		m_numStars = N;
		m_pointSprites->SetData(N, std::move(positions), std::move(colors), sizes.data());
	}

	void Starfield::Draw()
	{
		HyperspaceState hs;
		const GameServices &services = GameServices::Get();
		if (services.hyperspace && services.hyperspace(hs)) {
			// Without a mesh nothing is drawn in hyperspace, not even the points.
			if (!m_animMesh) return;
			// The player's Z axis in the starfield's permuted axes: (x, y, z) stands at (y, z, x).
			const vector3d z(hs.playerZAxis.z, hs.playerZAxis.x, hs.playerZAxis.y);
			// The offset grows with time in the jump and shrinks with its length: a duration of
			// 1209600 is 2 weeks, so a timeInJump of 500 moves the streaks by 500 * 0.001 / 2 =
			// 0.25 along the axis. A zero duration gives no offset instead of a division by zero.
			const double weeks = hs.jumpDuration / 604800.0;
			const vector3f o(weeks > 0.0 ? z * (hs.timeInJump * 0.001 / weeks) : vector3d());
			for (int i = 0; i < kNumStreaks; ++i) {
				const vector3f &a = m_hyperVtx[size_t(kStreakLineVertices + i)];
				const Color &c = m_hyperCol[size_t(kStreakLineVertices + i)];
				// Each line runs radially from twice the anchor to the anchor, both shifted by o.
				// Starting from the untouched anchor each frame keeps the offsets from adding up.
				m_hyperVtx[size_t(2 * i)] = a * 2.0f + o;
				m_hyperVtx[size_t(2 * i + 1)] = a + o;
				m_hyperCol[size_t(2 * i)] = c;
				m_hyperCol[size_t(2 * i + 1)] = c;
			}
			Graphics::VertexList list(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR);
			list.position.assign(m_hyperVtx.begin(), m_hyperVtx.begin() + kStreakLineVertices);
			list.diffuse.assign(m_hyperCol.begin(), m_hyperCol.begin() + kStreakLineVertices);
			list.WriteToBuffer(m_animMesh->GetVertexBuffer());
			m_renderer->DrawMesh(m_animMesh.get(), m_materialStreak.Get());
			return;
		}
		m_pointSprites->Draw(m_renderer, m_material.Get());
	}

} // namespace Background
