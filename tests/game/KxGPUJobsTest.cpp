// The start-up's check of the GPU jobs, over a renderer whose gas-giant colour shader builds at the
// noise octaves a case says: switched off and saved when it builds at none, the driver's
// workaround when it builds only at the fewer octaves.

#include "core/files/GameConfig.h"
#include "filesystem/FileSourceFS.h"
#include "game/Kx.h"
#include "graphics/MaterialDescriptor.h"
#include "graphics/dummy/Material.h"
#include "graphics/dummy/RendererDummy.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

	class ShaderMaterial : public Graphics::Dummy::Material {
	public:
		ShaderMaterial(const Graphics::MaterialDescriptor &d, const Graphics::RenderStateDesc &s, bool built) :
			Graphics::Dummy::Material(d, s),
			m_built(built) {}
		bool IsProgramLoaded() const override { return m_built; }

	private:
		bool m_built;
	};

	// Builds the shader at the qualities listed; records every request.
	class ShaderRenderer : public Graphics::RendererDummy {
	public:
		explicit ShaderRenderer(std::set<uint32_t> builds) :
			m_builds(std::move(builds)) {}
		Graphics::Material *CreateMaterial(const std::string &shader, const Graphics::MaterialDescriptor &descriptor,
			const Graphics::RenderStateDesc &state, const Graphics::VertexFormatDesc &) override
		{
			requests.push_back(shader + " " + std::to_string(descriptor.quality));
			return new ShaderMaterial(descriptor, state, m_builds.count(descriptor.quality) != 0);
		}
		std::vector<std::string> requests;

	private:
		std::set<uint32_t> m_builds;
	};

} // namespace

TEST(Kx, TestGPUJobsSupportKeepsOrSwitchesOffTheGPUJobs)
{
	struct Case {
		const char *what;
		int enabled;
		std::set<uint32_t> builds;
		std::vector<std::string> requests;
		int enabledAfter;
		int mesaHacks;
		bool savedOff;
	};
	const std::string g = "gen_gas_giant_colour ";
	const Case cases[] = {
		{ "off: nothing is tried", 0, { 0x88000 }, {}, 0, 0, false },
		{ "eight octaves build", 1, { 0x88000, 0x58000 }, { g + "557056" }, 1, 0, false },
		{ "only five octaves build", 1, { 0x58000 }, { g + "557056", g + "360448" }, 1, 1, false },
		{ "nothing builds", 1, {}, { g + "557056", g + "360448" }, 0, 0, true },
	};
	for (const Case &c : cases) {
		TestSupport::TempDir dir;
		FileSystem::FileSourceFS source(dir.Path(), true);
		GameConfig config(source, "config.ini");
		config.SetInt("", "EnableGPUJobs", c.enabled);
		ShaderRenderer renderer(c.builds);
		Kx::config = &config;
		Kx::renderer = &renderer;
		TestSupport::LogCapture log;
		Kx::TestGPUJobsSupport();
		Kx::config = nullptr;
		Kx::renderer = nullptr;

		EXPECT_EQ(renderer.requests, c.requests) << c.what;
		EXPECT_EQ(config.Int("", "EnableGPUJobs", -1), c.enabledAfter) << c.what;
		EXPECT_EQ(config.Int("", "AMD_MESA_HACKS", -1), c.mesaHacks) << c.what;
		EXPECT_EQ(log.Count("EnableGPUJobs is DISABLED: shader compilation produced errors. Check output.txt and "
							"opengl.txt."),
			c.savedOff ? 1 : 0)
			<< c.what;
		// Switched off for good: saved (nothing else saves the configuration here).
		EXPECT_EQ(std::filesystem::exists(dir / "config.ini"), c.savedOff) << c.what;
		if (c.savedOff) {
			FileSystem::FileSourceFS reread(dir.Path(), true);
			GameConfig saved(reread, "config.ini");
			EXPECT_EQ(saved.Int("", "EnableGPUJobs", -1), 0) << "over the default of 1";
		}
	}
}
