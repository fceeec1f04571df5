#pragma once
// What the sphere tests share: a renderer that draws nothing but records materials, transforms
// and draws; a material that keeps every value handed to it; a terrain that counts its samples;
// and an environment with a task graph, the sphere services and the patch context.

#include "TerrainTestSupport.h"
#include "core/DetailSettings.h"
#include "core/TaskGraph.h"
#include "core/TaskGraphJobQueueImpl.h"
#include "graphics/dummy/Material.h"
#include "graphics/dummy/RendererDummy.h"
#include "graphics/shaders/Shader.h"
#include "support/TestData.h"
#include "terrain/BaseSphere.h"
#include "terrain/GeoPatch.h"
#include "terrain/GeoSphere.h"
#include "terrain/SphereServices.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace SphereTest {

	inline uint64_t Hash(const char *name) { return Graphics::OGL::HashName(name); }

	class RecordingMaterial : public Graphics::Dummy::Material {
	public:
		RecordingMaterial(std::string shader_, const Graphics::MaterialDescriptor &desc, const Graphics::RenderStateDesc &state) :
			Graphics::Dummy::Material(desc, state), shader(std::move(shader_)) {}

		bool SetTexture(size_t name, Graphics::Texture *tex) override
		{
			textures[name] = tex;
			return true;
		}
		bool SetBufferData(size_t name, void *data, size_t size) override
		{
			const uint8_t *p = static_cast<const uint8_t *>(data);
			buffers[name].assign(p, p + size);
			return true;
		}
		bool SetPushConstant(size_t name, int i) override
		{
			ints[name] = i;
			return true;
		}
		bool SetPushConstant(size_t name, float f) override
		{
			floats[name] = f;
			return true;
		}

		// The float at a byte offset of a recorded block.
		float BlockFloat(const char *block, size_t offset) const
		{
			float f = 0.0f;
			std::memcpy(&f, buffers.at(Hash(block)).data() + offset, sizeof f);
			return f;
		}

		std::string shader;
		std::map<size_t, Graphics::Texture *> textures;
		std::map<size_t, std::vector<uint8_t>> buffers;
		std::map<size_t, int> ints;
		std::map<size_t, float> floats;
	};

	class RecordingRenderer : public Graphics::RendererDummy {
	public:
		Graphics::Material *CreateMaterial(const std::string &shader, const Graphics::MaterialDescriptor &desc, const Graphics::RenderStateDesc &state, const Graphics::VertexFormatDesc &) override
		{
			shaders.push_back(shader);
			return new RecordingMaterial(shader, desc, state);
		}
		bool SetTransform(const matrix4x4f &m) override
		{
			transform = m;
			transforms.push_back(m);
			return true;
		}
		matrix4x4f GetTransform() const override { return transform; }
		bool SetProjection(const matrix4x4f &m) override
		{
			projection = m;
			return true;
		}
		matrix4x4f GetProjection() const override { return projection; }
		bool SetAmbientColor(const Color &c) override
		{
			m_ambient = c;
			return true;
		}
		bool DrawMesh(Graphics::MeshObject *, Graphics::Material *material) override
		{
			draws.push_back(material);
			return true;
		}

		matrix4x4f transform = matrix4x4f::Identity();
		matrix4x4f projection = matrix4x4f::Identity();
		std::vector<matrix4x4f> transforms;
		std::vector<std::string> shaders;
		std::vector<Graphics::Material *> draws;
	};

	// Height fractal H with the test colour half; counts its calls and samples (any thread).
	template <typename H>
	class CountingTerrain final : public TerrainHeightFractal<H>, public TerrainTest::TestColorHalf {
	public:
		explicit CountingTerrain(const SystemBody *body) :
			Terrain(body), TerrainHeightFractal<H>(body), TerrainTest::TestColorHalf(body) {}
		void GetHeights(const vector3d *positions, double *heightsOut, size_t count) const override
		{
			calls++;
			samples += count;
			TerrainHeightFractal<H>::GetHeights(positions, heightsOut, count);
		}
		mutable std::atomic<int> calls { 0 };
		mutable std::atomic<size_t> samples { 0 };
	};

	// A plain grey surface: a stand-in colour half where pixels must show the lighting alone.
	class GreyColorHalf : virtual public Terrain {
	public:
		explicit GreyColorHalf(const SystemBody *body) :
			Terrain(body) {}
		vector3d GetColor(const vector3d &, double, const vector3d &) const override { return vector3d(0.6, 0.6, 0.6); }
		const char *GetColorFractalName() const override { return "Grey"; }
	};

	template <typename H>
	class GreyTerrain final : public TerrainHeightFractal<H>, public GreyColorHalf {
	public:
		explicit GreyTerrain(const SystemBody *body) :
			Terrain(body), TerrainHeightFractal<H>(body), GreyColorHalf(body) {}
	};

	// A task graph with `workers` threads as the spheres' job queue, at a planet detail level,
	// with the patch context made over a recording renderer.
	class Env {
	public:
		explicit Env(int workers, int detail = 0) :
			m_planets(DetailSettings::Process().planets)
		{
			if (workers > 0)
				graph.SetWorkerThreads(workers);
			DetailSettings::Process().planets = detail;
			SphereServices::Get().jobQueue.Fill("test", graph.GetJobQueue());
			BaseSphere::Init(&renderer);
		}
		~Env()
		{
			BaseSphere::Uninit();
			SphereServices::Get().jobQueue.Clear();
			DetailSettings::Process().planets = m_planets;
		}

		// Updates the spheres and delivers finished jobs until done() holds; false when it does
		// not within the waiting bound (time: on a loaded machine any number of rounds can pass
		// before a worker runs).
		bool PumpUntil(const std::function<bool()> &done)
		{
			const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
			do {
				GeoSphere::UpdateAll();
				graph.GetJobQueue()->FinishJobs();
				if (done())
					return true;
				std::this_thread::yield();
			} while (std::chrono::steady_clock::now() < giveUp);
			return false;
		}

		GraphicsTest::GameData data; // the shipped detail textures
		TaskGraph graph;
		RecordingRenderer renderer;

	private:
		int m_planets; // the process's detail level, given back
	};

	inline bool AllRootsHaveHeights(const GeoSphere &sphere)
	{
		for (int face = 0; face < 6; ++face)
			if (!sphere.GetRoot(face) || !sphere.GetRoot(face)->HasHeights())
				return false;
		return true;
	}

} // namespace SphereTest
