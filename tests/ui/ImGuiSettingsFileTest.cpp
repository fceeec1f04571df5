// The window layout file read and written through the project's file code, in a scratch folder.
#include "ui/ImGuiSettingsFile.h"

#include "filesystem/FileSourceFS.h"
#include "support/ImGuiHeadless.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

	void PanelFrame(ImGuiHeadless &gui, ImVec2 *pos = nullptr)
	{
		gui.Frame([&] {
			ImGui::SetNextWindowPos(ImVec2(30, 40), ImGuiCond_FirstUseEver);
			ImGui::Begin("Panel");
			if (pos)
				*pos = ImGui::GetWindowPos();
			ImGui::End();
		});
	}

	bool IsType(const std::string &path, mode_t type)
	{
		struct stat st;
		return lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
	}

} // namespace

TEST(ImGuiSettingsFile, ALayoutIsLoadedAndSavedWholeThroughALink)
{
	TestSupport::TempDir dir;
	dir.Write("kept/layout.ini", "[Window][Panel]\nPos=123,45\nSize=200,100\nCollapsed=0\n");
	ASSERT_EQ(symlink("kept/layout.ini", (dir / "imgui.ini").c_str()), 0);
	FileSystem::FileSourceFS source(dir.Path());

	ImGuiHeadless gui;
	KxGui::ImGuiSettingsFile file(source, "imgui.ini");
	file.Load();
	EXPECT_TRUE(file.IsWritable());
	ImVec2 pos;
	PanelFrame(gui, &pos);
	EXPECT_EQ(pos.x, 123.0f);
	EXPECT_EQ(pos.y, 45.0f);

	gui.Frame([] {
		ImGui::SetNextWindowPos(ImVec2(77, 88));
		ImGui::Begin("Panel");
		ImGui::End();
	});
	ASSERT_TRUE(file.Save());
	EXPECT_FALSE(ImGui::GetIO().WantSaveIniSettings);
	const std::string saved = dir.Read("kept/layout.ini").value_or("");
	EXPECT_NE(saved.find("[Window][Panel]\nPos=77,88\n"), std::string::npos) << saved;
	EXPECT_TRUE(IsType(dir / "imgui.ini", S_IFLNK));

	// A missing file is created at the first save.
	KxGui::ImGuiSettingsFile fresh(source, "fresh.ini");
	fresh.Load();
	EXPECT_TRUE(fresh.IsWritable());
	ASSERT_TRUE(fresh.Save());
	EXPECT_NE(dir.Read("fresh.ini").value_or("").find("[Window][Panel]"), std::string::npos);
}

// A pipe (or a folder) in the layout file's place is neither waited on nor replaced: the layout
// starts from the defaults, the file is named in one warning, and saving leaves it alone.
TEST(ImGuiSettingsFile, WhatIsNotARegularFileIsNeitherReadNorReplaced)
{
	TestSupport::TempDir dir;
	ASSERT_EQ(mkfifo((dir / "pipe.ini").c_str(), 0644), 0);
	ASSERT_EQ(symlink("pipe.ini", (dir / "linked.ini").c_str()), 0);
	dir.MakeDir("folder.ini");
	FileSystem::FileSourceFS source(dir.Path());

	for (const char *name : { "pipe.ini", "linked.ini", "folder.ini" }) {
		SCOPED_TRACE(name);
		ImGuiHeadless gui;
		KxGui::ImGuiSettingsFile file(source, name);
		TestSupport::LogCapture log;
		file.Load();
		EXPECT_FALSE(file.IsWritable());
		ASSERT_EQ(log.lines.size(), 1u);
		EXPECT_NE(log.lines[0].find("Could not read the UI layout file '" + dir / name + "'"), std::string::npos) << log.lines[0];
		ImVec2 pos;
		PanelFrame(gui, &pos);
		EXPECT_EQ(pos.x, 30.0f); // the window's own first position
		ImGui::GetIO().WantSaveIniSettings = true;
		EXPECT_FALSE(file.Save());
		EXPECT_FALSE(ImGui::GetIO().WantSaveIniSettings);
	}
	EXPECT_TRUE(IsType(dir / "pipe.ini", S_IFIFO));
	EXPECT_TRUE(IsType(dir / "linked.ini", S_IFLNK));
	EXPECT_TRUE(IsType(dir / "folder.ini", S_IFDIR));
}
