#include "galaxy/GalaxyConfig.h"

#include "filesystem/FileSystem.h"

namespace {
	FileSystem::FileSourceFS *s_source = nullptr;
}

void GalaxyConfig::SetFileSource(FileSystem::FileSourceFS *source)
{
	s_source = source;
}

GalaxyConfig::GalaxyConfig()
{
	SetDefault("", "GalaxyExploredMax", "90");
	SetDefault("", "GalaxyExploredMin", "65");
	SetDefault("", "GalaxyExploredMix", "40");
	FileSystem::FileSourceFS &source = s_source ? *s_source : FileSystem::userFiles;
	Read(source, "galaxy.ini");
	if (IsDirty())
		Save();
}
