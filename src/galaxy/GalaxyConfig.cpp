/*
 * Sets the defaults first and then reads galaxy.ini over them, so keys absent from the file keep
 * their values; a filled test source replaces the user folder, and a dirty result is saved.
 */
#include "galaxy/GalaxyConfig.h"

#include "core/Seam.h"
#include "filesystem/FileSystem.h"

namespace {
	SeamObject<FileSystem::FileSourceFS> s_source { "GalaxyConfig.fileSource", Seams::None,
		"tests point it at a scratch folder; empty, the user folder" };
}

void GalaxyConfig::SetFileSource(FileSystem::FileSourceFS *source)
{
	s_source.Fill("GalaxyConfig::SetFileSource", source);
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
