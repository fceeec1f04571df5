/*
 * Builds the settings in layers, where the order of the calls decides which value wins. Both
 * constructors hand over to Load, which sets the language and the DEFAULTS table, reads the file
 * over them and puts the caller's overrides on top.
 */
#include "core/files/GameConfig.h"

#include "filesystem/FileSystem.h"
#include "filesystem/OS.h"

namespace {

	// In the order they are set. Texts exactly as stored ("-10.0" keeps its point): scripts read
	// them back as text through the generic settings functions.
	const std::pair<const char *, const char *> DEFAULTS[] = {
		{ "AMD_MESA_HACKS", "0" },
		{ "DisableSound", "0" },
		{ "StartFullscreen", "0" },
		{ "ScrWidth", "1280" },
		{ "ScrHeight", "720" },
		{ "UIScaleFactor", "1" },
		{ "DetailCities", "1" },
		{ "DetailPlanets", "1" },
		{ "SfxVolume", "0.8" },
		{ "EnableJoystick", "1" },
		{ "InvertMouseY", "0" },
		{ "FOVVertical", "65" },
		{ "DisplayNavTunnel", "0" },
		{ "CompactRadar", "1" },
		{ "ConfirmQuit", "1" },
		{ "MasterVolume", "0.8" },
		{ "MusicVolume", "0.8" },
		{ "MasterMuted", "0" },
		{ "SfxMuted", "0" },
		{ "MusicMuted", "0" },
		{ "SectorViewXRotation", "-10.0" },
		{ "SectorViewZRotation", "0" },
		{ "SectorViewZoom", "2.0" },
		{ "MaxPhysicsCyclesPerRender", "4" },
		{ "AntiAliasingMode", "2" },
		{ "JoystickDeadzone", "0.2" },
		{ "DefaultLowThrustPower", "0.25" },
		{ "VSync", "1" },
		{ "UseTextureCompression", "1" },
		{ "WorkerThreads", "0" },
		{ "SpeedLines", "0" },
		{ "EnableCockpit", "0" },
		{ "HudTrails", "0" },
		{ "EnableServerAgent", "0" },
		{ "AmountOfBackgroundStars", "0.25" },
		{ "StarFieldStarSizeFactor", "0.7" },
		{ "UseAnisotropicFiltering", "0" },
		{ "RendererName", "Opengl 3.x" },
		{ "EnableGLDebug", "0" },
		{ "EnableGPUJobs", "1" },
		{ "GL3ForwardCompatible", "1" },
		{ "LogVerbose", "1" },
		{ "ProfileSlowFrames", "0" },
		{ "ProfilerZoneOutput", "0" },
		{ "CameraSmoothing", "0" },
		{ "AimingSensitivity", "1.0" },
	};

} // namespace

GameConfig::GameConfig(const OverrideMap &overrides)
{
	Load(FileSystem::userFiles, "config.ini", overrides);
}

GameConfig::GameConfig(FileSystem::FileSourceFS &source, const std::string &path, const OverrideMap &overrides)
{
	Load(source, path, overrides);
}

void GameConfig::Load(FileSystem::FileSourceFS &source, const std::string &path, const OverrideMap &overrides)
{
	// Kept out of the table because its value is asked of the system at run time; set before Read,
	// so that a language stored in the file wins.
	SetDefault("", "Lang", OS::GetUserLangCode());
	for (const auto &[key, value] : DEFAULTS)
		SetDefault("", key, value);
	// Has to stay between the two loops: with a default ScrWidth of 1280, 1920 in the file and an
	// override of 800, the result is 800. If the file is missing or unreadable, nothing is parsed
	// and the defaults stand. Read also remembers the source and path that Save writes to.
	Read(source, path);
	for (const auto &[key, value] : overrides)
		SetDefault("", key, value);
}
