#include "sound/LoadSoundJob.h"

#include "core/Log.h"
#include "filesystem/FileSystem.h"
#include "sound/OggStream.h"
#include "sound/Sound.h"

#include <cctype>

namespace Sound {

	namespace {
		bool HasOggExtension(const std::string &name)
		{
			if (name.size() <= 3)
				return false;
			static const char ext[] = ".ogg";
			const size_t start = name.size() - 4;
			for (size_t i = 0; i < 4; ++i)
				if (std::tolower(static_cast<unsigned char>(name[start + i])) != ext[i])
					return false;
			return true;
		}

		// Sounds shorter than this are decoded at load time; longer ones are streamed.
		constexpr float StreamFromSeconds = 10.0f;
	} // namespace

	LoadSoundJob::LoadSoundJob(const std::string &path, bool isMusic) :
		m_path(path),
		m_isMusic(isMusic)
	{
	}

	void LoadSoundJob::OnRun()
	{
		using FileSystem::FileEnumerator;
		for (FileEnumerator files(FileSystem::gameDataFiles, m_path, FileEnumerator::Recurse); !files.Finished(); files.Next()) {
			if (IsCancelled())
				return;
			const FileSystem::FileInfo &info = files.Current();
			const std::string fileName = info.GetName();
			if (!HasOggExtension(fileName))
				continue;
			const std::string &path = info.GetPath();
			const std::string name = m_isMusic ? path.substr(0, path.size() - 4) : fileName.substr(0, fileName.size() - 4);
			LoadFile(path, name);
		}
	}

	// A bad file must not end the program from a worker thread: it is logged and left out.
	void LoadSoundJob::LoadFile(const std::string &path, const std::string &name)
	{
		RefCountedPtr<FileSystem::FileData> data = FileSystem::gameDataFiles.ReadFile(path);
		if (!data) {
			Log::Warning("Could not read '{}'", path);
			return;
		}
		std::unique_ptr<OggStream> stream = OggStream::Open(std::move(data));
		if (!stream || stream->GetFrames() < 0) {
			Log::Warning("Vorbis could not understand '{}'", path);
			return;
		}
		const int rate = stream->GetRate();
		if (rate != 22050 && rate != 44100) {
			Log::Warning("Vorbis file {} is not {}Hz or {}Hz. Bad!", path, 44100, 22050);
			return;
		}
		const int channels = stream->GetChannels();
		if (channels != 1 && channels != 2) {
			Log::Warning("Vorbis file {} is not mono or stereo. Bad!", path);
			return;
		}
		if (m_samples.count(name))
			return; // the first file found keeps the name

		const int64_t frames = stream->GetFrames();
		Sample sample;
		sample.length = uint32_t(frames * channels);
		sample.channels = channels;
		sample.upsample = rate == 22050 ? 2 : 1;
		sample.path = path;
		sample.isMusic = m_isMusic;
		if (float(frames) / float(rate) < StreamFromSeconds) {
			// Value-initialised, so a file that decodes shorter than it claims ends in silence.
			sample.data.reset(new int16_t[sample.length]());
			stream->Read(sample.data.get(), size_t(sample.length) * sizeof(int16_t), false);
		}
		m_samples.emplace(name, std::move(sample));
	}

	void LoadSoundJob::OnFinish()
	{
		AddSamples(std::move(m_samples));
		m_samples.clear();
	}

} // namespace Sound
