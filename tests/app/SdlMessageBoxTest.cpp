#include "app/SdlMessageBox.h"

#include "core/Log.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// Runs in a child without any display, so SDL can never put up a blocking box.
TEST(SdlMessageBox, FallsBackToStandardErrorAndHonoursTheSwitch)
{
	struct Case {
		std::optional<std::string> noBoxes;
		bool handlerCalled;
	};
	for (const Case &c : { Case { std::nullopt, true }, { "0", true }, { "1", false }, { "yes", false } }) {
		TestSupport::ProcessOptions options;
		options.env = { { "KESTRIX_NO_MESSAGEBOX", c.noBoxes }, { "DISPLAY", std::nullopt },
			{ "WAYLAND_DISPLAY", std::nullopt }, { "SDL_VIDEODRIVER", "dummy" },
			{ "PATH", "/nonexistent" } }; // SDL would try a helper program from PATH
		TestSupport::ProcessResult r = TestSupport::RunInChild([] {
			InstallSdlMessageBoxHandler();
			Log::ShowMessageBox(Log::MessageBoxIcon::Error, "Box title", "box text");
			return 0;
		},
			options);
		const std::string label = c.noBoxes.value_or("(unset)");
		EXPECT_EQ(r.exitCode, 0) << label;
		EXPECT_EQ(r.err.rfind("Box title: box text\n", 0), 0u) << label << ": " << r.err;
		EXPECT_EQ(r.err.find("(no message box:") != std::string::npos, c.handlerCalled) << label << ": " << r.err;
	}
}
