// The UI instance's layout file in a scratch user folder: ImGui never opens it itself, so a pipe
// there cannot hold the program, and a real file is loaded and saved at the end.
#include "support/GLFixture.h"
#include "filesystem/FileSystem.h"
#include "support/ChildScenario.h"
#include "support/TempDir.h"
#include "ui/Instance.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

	// One start of the UI with a window "Panel"; prints where the window stood.
	TestSupport::Scenario uiStart("ui-layout-file", [] {
		alarm(120); // a start held by the file ends the child instead of the test run
		KxGui::Instance *ui = new KxGui::Instance(nullptr);
		ui->IncRefCount();
		ui->Init(GLTest::GetRenderer());
		if (ImGui::GetIO().IniFilename != nullptr)
			return 10;
		for (int frame = 0; frame < 2; ++frame) {
			ImGui::GetIO().DisplaySize = ImVec2(float(GLTest::WIDTH), float(GLTest::HEIGHT));
			ui->NewFrame();
			ImGui::SetNextWindowPos(ImVec2(5, 6), ImGuiCond_FirstUseEver);
			ImGui::Begin("Panel");
			const ImVec2 pos = ImGui::GetWindowPos();
			ImGui::End();
			ui->Render();
			GLTest::FinishFrame(GLTest::GetRenderer());
			if (frame == 0)
				std::printf("panel at %g,%g\n", pos.x, pos.y);
		}
		ui->Uninit();
		return 0;
	});

	TestSupport::ProcessOptions UserFolder(const TestSupport::TempDir &home)
	{
		TestSupport::ProcessOptions options;
		options.env["HOME"] = home.Path();
		options.env["XDG_DATA_HOME"] = home.Path();
		return options;
	}

} // namespace

TEST(KxGuiInstanceGL, APipeAsTheLayoutFileNeitherHoldsTheStartNorIsReplaced)
{
	TestSupport::TempDir home;
	home.MakeDir("kestrix");
	const std::string ini = home / "kestrix/imgui.ini";
	ASSERT_EQ(mkfifo(ini.c_str(), 0644), 0);
	const TestSupport::ProcessResult r = TestSupport::RunScenario("ui-layout-file", UserFolder(home));
	EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
	EXPECT_NE(r.out.find("panel at 5,6"), std::string::npos) << r.out;
	struct stat st;
	ASSERT_EQ(lstat(ini.c_str(), &st), 0);
	EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(KxGuiInstanceGL, ALayoutFileIsLoadedAtTheStartAndSavedAtTheEnd)
{
	TestSupport::TempDir home;
	home.Write("kestrix/imgui.ini", "[Window][Panel]\nPos=20,10\nSize=40,30\nCollapsed=0\n");
	const TestSupport::ProcessResult r = TestSupport::RunScenario("ui-layout-file", UserFolder(home));
	EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
	EXPECT_NE(r.out.find("panel at 20,10"), std::string::npos) << r.out;
	const std::string saved = home.Read("kestrix/imgui.ini").value_or("");
	EXPECT_NE(saved.find("[Window][Panel]\nPos=20,10\n"), std::string::npos) << saved;

	// Without a file the start writes one.
	TestSupport::TempDir fresh;
	fresh.MakeDir("kestrix");
	EXPECT_EQ(TestSupport::RunScenario("ui-layout-file", UserFolder(fresh)).exitCode, 0);
	EXPECT_NE(fresh.Read("kestrix/imgui.ini").value_or("").find("[Window][Panel]\nPos=5,6\n"), std::string::npos);
}
