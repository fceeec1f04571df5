// The hold on the textures a frame's draw lists name (ui/FrameTextures.h), over a headless ImGui
// context: a texture whose owner lets it go while its frame is built lives on past the frame's
// render, until the next frame begins or the context ends; then it goes,
// so that one made every frame does not pile up. The check before a render finds a command that
// names a texture its frame does not hold, and one whose texture is gone is drawn untextured.

#include "core/RefCounted.h"
#include "graphics/dummy/TextureDummy.h"
#include "ui/FrameTextures.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>

namespace {

	Graphics::Texture *NewDummyTexture() { return new Graphics::TextureDummy(Graphics::TextureDescriptor()); }

	class FrameTextures : public ::testing::Test {
	protected:
		void SetUp() override
		{
			previous = ImGui::GetCurrentContext();
			MakeContext();
		}
		void MakeContext()
		{
			context = ImGui::CreateContext();
			ImGui::SetCurrentContext(context);
			ImGuiIO &io = ImGui::GetIO();
			io.IniFilename = nullptr;
			io.DisplaySize = ImVec2(320, 240);
			io.DeltaTime = 1.0f / 60.0f;
			unsigned char *pixels;
			int w, h;
			io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
		}
		void TearDown() override
		{
			if (context) ImGui::DestroyContext(context);
			ImGui::SetCurrentContext(previous);
		}

		// A frame whose window runs body, ended by ImGui::Render (the draw data made).
		static void Build(const std::function<void()> &body)
		{
			ImGui::NewFrame();
			// Sized: a new window of no set size is hidden for its first frame.
			ImGui::SetNextWindowPos(ImVec2(0, 0));
			ImGui::SetNextWindowSize(ImVec2(200, 200));
			ImGui::Begin("FT");
			body();
			ImGui::End();
			ImGui::Render();
		}

		ImGuiContext *previous = nullptr;
		ImGuiContext *context = nullptr;
	};

	// How the hold ends: the next frame begins, or the context is destroyed.
	enum class FrameEnd { NextFrame,
		ContextEnds };

} // namespace

TEST_F(FrameTextures, ATextureLetGoWhileItsFrameIsBuiltLivesUntilTheFrameIsDone)
{
	for (FrameEnd end : { FrameEnd::NextFrame, FrameEnd::ContextEnds }) {
		SCOPED_TRACE(int(end));
		if (!context) MakeContext();
		const void *address = nullptr;
		Build([&] {
			RefCountedPtr<Graphics::Texture> owner(NewDummyTexture());
			address = owner.Get();
			ImGui::Image(KxGui::FrameTexture(owner.Get()), ImVec2(16, 16));
		}); // the owner's reference went here
		EXPECT_TRUE(Graphics::Texture::IsLive(address)) << "held until the frame is done";
		const KxGui::FrameDrawCheck check = KxGui::CheckFrameDraws(ImGui::GetDrawData(), ImGui::GetIO().Fonts->TexID);
		EXPECT_EQ(check.held, 1u);
		EXPECT_EQ(check.unheld, 0u);
		switch (end) {
		case FrameEnd::NextFrame: ImGui::NewFrame(); break;
		case FrameEnd::ContextEnds:
			ImGui::DestroyContext(context);
			context = nullptr;
			break;
		}
		EXPECT_FALSE(Graphics::Texture::IsLive(address)) << "gone with the hold";
		if (context) {
			ImGui::EndFrame();
			ImGui::DestroyContext(context);
			context = nullptr;
		}
	}
}

TEST_F(FrameTextures, AnImageMadeEveryFrameDoesNotPileUp)
{
	const size_t live = Graphics::Texture::GetNumLive();
	for (int frame = 0; frame < 50; ++frame) {
		Build([] {
			RefCountedPtr<Graphics::Texture> portrait(NewDummyTexture());
			// Drawn three times: held once.
			for (int i = 0; i < 3; ++i)
				ImGui::Image(KxGui::FrameTexture(portrait.Get()), ImVec2(8, 8));
		});
		ASSERT_EQ(KxGui::GetNumFrameTextures(), 1u);
		ASSERT_EQ(Graphics::Texture::GetNumLive(), live + 1);
	}
	ImGui::NewFrame();
	EXPECT_EQ(Graphics::Texture::GetNumLive(), live);
	EXPECT_EQ(KxGui::GetNumFrameTextures(), 0u);
	ImGui::EndFrame();
}

TEST_F(FrameTextures, TheCheckBeforeTheRenderFindsATextureTheFrameDoesNotHold)
{
	RefCountedPtr<Graphics::Texture> kept(NewDummyTexture());
	const void *gone = nullptr;
	Build([&] {
		RefCountedPtr<Graphics::Texture> owner(NewDummyTexture());
		gone = owner.Get();
		// Drawn past the hold: the kept texture lives on, the other goes before the render.
		ImGui::Image(static_cast<ImTextureID>(kept.Get()), ImVec2(8, 8));
		ImGui::Image(static_cast<ImTextureID>(owner.Get()), ImVec2(8, 8));
		ImGui::Image(nullptr, ImVec2(8, 8)); // untextured: not a texture to hold
	});
	ASSERT_FALSE(Graphics::Texture::IsLive(gone));
	ImDrawData *data = ImGui::GetDrawData();
	const KxGui::FrameDrawCheck check = KxGui::CheckFrameDraws(data, ImGui::GetIO().Fonts->TexID);
	EXPECT_EQ(check.held, 0u);
	EXPECT_EQ(check.unheld, 2u);
	EXPECT_EQ(check.dead, 1u);
	int keptDraws = 0;
	for (int n = 0; n < data->CmdListsCount; ++n)
		for (const ImDrawCmd &cmd : data->CmdLists[n]->CmdBuffer) {
			EXPECT_NE(cmd.TextureId, gone) << "the freed texture is never read";
			keptDraws += cmd.TextureId == kept.Get();
		}
	EXPECT_EQ(keptDraws, 1);
}
