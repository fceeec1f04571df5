#pragma once
// What the gas-giant tests share: a gas-giant body, a terrain whose colour is a plain function of
// the direction (so texels can be checked against it), a renderer that also records the cube
// faces uploaded to its textures, and an environment that runs both job roads on the calling
// thread through synchronous queues.

#include "GeoSphereTestSupport.h"
#include "support/TestData.h"
#include "core/IniConfig.h"
#include "core/SyncJobQueue.h"
#include "graphics/dummy/TextureDummy.h"
#include "terrain/GasGiant.h"
#include "terrain/GasGiantJobs.h"
#include "terrain/GasPatch.h"
#include "terrain/GasPatchContext.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GasGiantTest {

	// The direction itself, mapped from [-1, 1] to [0, 1], as the colour.
	class DirectionColorHalf : virtual public Terrain {
	public:
		explicit DirectionColorHalf(const SystemBody *body) :
			Terrain(body) {}
		vector3d GetColor(const vector3d &p, double, const vector3d &) const override { return (p + vector3d(1.0)) * 0.5; }
		const char *GetColorFractalName() const override { return name; }
		const char *name = "GGUranus";
	};

	class DirectionTerrain final : public TerrainHeightFractal<TerrainHeightFlat>, public DirectionColorHalf {
	public:
		explicit DirectionTerrain(const SystemBody *body) :
			Terrain(body), TerrainHeightFractal<TerrainHeightFlat>(body), DirectionColorHalf(body) {}
	};

	inline std::unique_ptr<SystemBody> MakeGasGiantBody(uint32_t seed, int bodyIndex = 3)
	{
		auto body = std::make_unique<SystemBody>(SystemPath(2, -1, 4, 0, bodyIndex), nullptr);
		body->name = "Test Giant";
		body->type = SystemBodyType::TYPE_PLANET_GAS_GIANT;
		body->seed = seed;
		body->radius = fixed(11, 1);
		body->mass = fixed(300, 1);
		body->aspectRatio = fixed(1, 1);
		return body;
	}

	inline RefCountedPtr<Terrain> MakeTerrain(const SystemBody &body)
	{
		return RefCountedPtr<Terrain>(new DirectionTerrain(&body));
	}

	// Keeps the six faces of every cube upload.
	class RecordingTexture : public Graphics::TextureDummy {
	public:
		using Graphics::TextureDummy::TextureDummy;
		using Graphics::TextureDummy::Update;
		void Update(const Graphics::TextureCubeData &data, const vector2f &size, Graphics::TextureFormat, uint32_t) override
		{
			const size_t bytes = size_t(size.x) * size_t(size.y) * 4;
			const void *faces[6] = { data.posX, data.negX, data.posY, data.negY, data.posZ, data.negZ };
			for (int i = 0; i < 6; ++i) {
				const uint8_t *p = static_cast<const uint8_t *>(faces[i]);
				cube[i].assign(p, p + bytes);
			}
			++uploads;
		}
		void BuildMipmaps(uint32_t) override { ++mipmapBuilds; }

		std::array<std::vector<uint8_t>, 6> cube;
		int uploads = 0;
		int mipmapBuilds = 0;
	};

	// Also tells each block as it arrives, since one material may get a block per draw.
	class Material : public SphereTest::RecordingMaterial {
	public:
		using SphereTest::RecordingMaterial::RecordingMaterial;
		bool SetBufferData(size_t name, void *data, size_t size) override
		{
			SphereTest::RecordingMaterial::SetBufferData(name, data, size);
			if (onBufferData)
				onBufferData(name, buffers[name]);
			return true;
		}
		std::function<void(size_t, const std::vector<uint8_t> &)> onBufferData;
	};

	class Renderer : public SphereTest::RecordingRenderer {
	public:
		Graphics::Material *CreateMaterial(const std::string &shader, const Graphics::MaterialDescriptor &desc, const Graphics::RenderStateDesc &state, const Graphics::VertexFormatDesc &) override
		{
			shaders.push_back(shader);
			auto *m = new Material(shader, desc, state);
			materials.push_back(m);
			return m;
		}
		std::vector<Material *> materials; // not owned
		Graphics::Texture *CreateTexture(const Graphics::TextureDescriptor &desc) override
		{
			auto *t = new RecordingTexture(desc);
			textures.push_back(t);
			return t;
		}
		std::vector<RecordingTexture *> textures; // not owned
	};

	// A renderer, the class started with a GasGiants.ini of the given text, and two synchronous
	// queues standing in for the background and main-thread job queues.
	class Env {
	public:
		explicit Env(const std::string &iniText = DefaultIni(), bool gpu = false, int detail = 0)
		{
			static GraphicsTest::GameData data; // the checkout's data: GasGiants.ini and the images
			(void)data;
			DetailSettings::Process().planets = detail;
			config.SetInt("", "EnableGPUJobs", gpu ? 1 : 0);
			SphereServices::Get().jobQueue.Fill("test", &background);
			SphereServices::Get().syncJobQueue.Fill("test", &mainThread);
			SphereServices::Get().config.Fill("test", &config);
			GasGiant::timeAccelRate.Fill("GasGiant tests", [this] { return rate; });
			GasGiant::Init(&renderer);
			IniConfig ini;
			ini.ReadFromText(iniText);
			GasGiant::ApplySettings(ini);
		}
		~Env()
		{
			GasGiant::Uninit();
			GasGiant::ResetSettings();
			GasGiant::timeAccelRate.Clear();
			SphereServices::Get().jobQueue.Clear();
			SphereServices::Get().syncJobQueue.Clear();
			SphereServices::Get().config.Clear();
			DetailSettings::Process().planets = 1;
		}

		static std::string DefaultIni()
		{
			return "texture_size_small=16\n"
				   "texture_size_0=64,64,4\ntexture_size_1=64,128,5\ntexture_size_2=128,256,6\n"
				   "texture_size_3=256,512,8\ntexture_size_4=512,512,8\n";
		}

		// Runs every queued job and delivers the results.
		void Pump()
		{
			background.RunJobs(1000);
			background.FinishJobs();
			mainThread.RunJobs(1000);
			mainThread.FinishJobs();
		}

		Renderer renderer;
		IniConfig config;
		SyncJobQueue background;
		SyncJobQueue mainThread;
		float rate = 1.0f;
	};

	inline const uint8_t *Texel(const std::vector<uint8_t> &face, int n, int x, int y)
	{
		return face.data() + (size_t(y) * size_t(n) + size_t(x)) * 4;
	}

} // namespace GasGiantTest
