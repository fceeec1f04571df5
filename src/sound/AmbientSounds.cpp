/*
 * Picks and mixes looping background sounds from the player's flight state, polled once per
 * Update. Each state has its own handler, which fades the loops that belong to other states and
 * starts its own loop if that is not already playing. All of them share one process-wide State
 * holding the sound events, the last system seed and the situation set by Init. Loop volumes are
 * fixed when a loop starts, so a camera change corrects them separately through a signal, while
 * the airflow layers are recomputed on each flying update.
 */
#include "sound/AmbientSounds.h"

#include "sound/Event.h"
#include "sound/Sound.h"

#include <sigc++/connection.h>

#include <algorithm>
#include <array>
#include <string>

namespace AmbientSounds {

	namespace {

		constexpr float kLoopVolume = 0.3f; // of the base volume
		constexpr float kFadeRate = 1.0f; // per second
		constexpr float kDroneRise = 0.05f; // per second
		constexpr float kOldDroneFade = 0.1f; // per second, after arriving in a new system
		// Brings speed times air density to the scale of the airflow layers: a speed of 2000 at
		// density 1 gives 1, where the first layer is at full level.
		constexpr double kAirflowScale = 0.0005;

		// Weakest wind first; the order must match the levels computed in UpdateFlying.
		constexpr std::array<const char *, 4> kAirflow = { "airflow01", "airflow02", "airflow03", "airflow04" };

		constexpr std::array<const char *, 3> kStations = { "Large_Station_ambient", "Medium_Station_ambient", "Small_Station_ambient" };

		// Rows by seed mod 12; the storm list has nothing past row 5.
		constexpr std::array<const char *, 12> kSurface = { "Wind", "Thunder_1", "Thunder_2", "Thunder_3", "Thunder_4", "Storm",
			"Rain_Light", "River", "RainForestIntroducedNight", "RainForestIntroduced", "NormalForestIntroduced",
			"RainForestIndigeniusNight" };
		constexpr std::array<const char *, 12> kStorm = { "Wind", "Thunder_1", "Thunder_2", "Thunder_3", "Thunder_4", "Storm",
			nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };

		// The thresholds on the raw 32.32 values: 0.2 and 0.1 rounded down to the grid.
		constexpr fixed kLifeThreshold = fixed::FromRaw(858993459);
		constexpr fixed kStormThreshold = fixed::FromRaw(int64_t(1) << 31); // 0.5 exactly
		constexpr fixed kWindThreshold = fixed::FromRaw(429496729);

		struct State {
			Sound::Event stationNoise;
			Sound::Event starNoise;
			Sound::Event planetNoise;
			std::array<Sound::Event, 4> airflow;
			// Survives Uninit, so a later game in the same system is not taken for an arrival in a
			// new one.
			uint32_t lastSystemSeed = 0;
			Situation *situation = nullptr;
			sigc::connection cameraChanged;
		};

		State &GetState()
		{
			// Built on first use and kept until the program ends, which is why the loops outlive
			// Uninit.
			static State state;
			return state;
		}

		// The effects volume, halved in the cockpit.
		float BaseVolume(const Situation &situation)
		{
			return Sound::GetSfxVolume() * (situation.IsExteriorView() ? 1.0f : 0.5f);
		}

		// Returns null for a body without a drone, which tells UpdateFlying to try the parent
		// frame.
		const char *StarSample(const BodyInfo &body)
		{
			switch (body.type) {
			case kBrownDwarf: return "Brown_Dwarf_Substellar_Object";
			case kWhiteDwarf: return "White_Dwarf_Star";
			case kStarM: return "M_Red_Star";
			case kStarK: return "K_Star";
			case kStarG: return "G_Star";
			case kStarF: return "F_Star";
			case kStarA: return "A_Star";
			case kStarB: return "B_Hot_Blue_STAR";
			case kStarO: return "Blue_Super_Giant";
			case kGasGiant:
				// Largest limit first, and each limit is exclusive: a mass of exactly 80 fails the
				// second test and gives the medium sample.
				if (body.mass > fixed::FromInt(400)) return "Very_Large_Gas_Giant";
				if (body.mass > fixed::FromInt(80)) return "Large_Gas_Giant";
				if (body.mass > fixed::FromInt(20)) return "Medium_Gas_Giant";
				return "Small_Gas_Giant";
			default: return nullptr;
			}
		}

		const char *PlanetSample(const BodyInfo &body)
		{
			// Life takes precedence over storms, and storms over plain wind. Seed 17 gives row 5,
			// "Storm", in both tables.
			if (body.life > kLifeThreshold)
				return kSurface[body.seed % 12];
			// A dense atmosphere with a seed in rows 6 to 11 returns null here and stays silent;
			// it does not fall through to the wind test. Seed 20, for example, gives row 8.
			if (body.atmosDensity > kStormThreshold)
				return kStorm[body.seed % 12];
			if (body.atmosDensity > kWindThreshold)
				return "Wind";
			return nullptr;
		}

		void FadeIfPlaying(Sound::Event &event)
		{
			if (event.IsPlaying())
				event.FadeOut(kFadeRate, Sound::OpLoop);
		}

		void UpdateLanded(State &s, const Situation &situation, float v)
		{
			FadeIfPlaying(s.starNoise);
			for (Sound::Event &layer : s.airflow)
				FadeIfPlaying(layer);
			FadeIfPlaying(s.stationNoise);
			// Once the loop plays, the sample is not chosen again and v is not applied again. If
			// no sample was found, the lookup is repeated at the next update.
			if (s.planetNoise.IsPlaying())
				return;
			const FrameId frame = situation.GetPlayerFrame();
			if (frame == kNoFrame)
				return;
			const std::optional<BodyInfo> body = situation.GetFrameSystemBody(frame);
			const char *sample = body ? PlanetSample(*body) : nullptr;
			if (sample)
				s.planetNoise.Play(sample, kLoopVolume * v, kLoopVolume * v, Sound::OpLoop);
		}

		void UpdateDocked(State &s, const Situation &situation, float v)
		{
			FadeIfPlaying(s.starNoise);
			for (Sound::Event &layer : s.airflow)
				FadeIfPlaying(layer);
			FadeIfPlaying(s.planetNoise);
			if (s.stationNoise.IsPlaying())
				return;
			const std::optional<BodyInfo> body = situation.GetDockedStationBody();
			// The size in the sample's name comes from the seed and not from the station: seed 7
			// gives 7 mod 3 = 1, the medium hum.
			if (body)
				s.stationNoise.Play(kStations[body->seed % 3], kLoopVolume * v, kLoopVolume * v, Sound::OpLoop);
		}

		void UpdateFlying(State &s, const Situation &situation, float v)
		{
			if (s.planetNoise.IsPlaying()) {
				// Just taken off: the surface sounds stop once the ship is clear of the planet.
				const FrameId frame = situation.GetPlayerFrame();
				if (frame != kNoFrame && situation.IsRotatingFrame(frame)) {
					if (situation.IsFrameBodyPlanet(frame))
						s.planetNoise.Stop();
				} else if (situation.IsHyperspace()) {
					s.planetNoise.Stop();
				}
				// While the surface loop plays, the drone and airflow code below is not reached,
				// so they start no earlier than the update after it stops.
				return;
			}
			FadeIfPlaying(s.stationNoise);

			// In hyperspace the seed is not looked at, so the current drone carries on until the
			// ship is in a system again.
			if (!situation.IsHyperspace()) {
				const std::optional<uint32_t> seed = situation.GetSystemSeed();
				if (seed && *seed != s.lastSystemSeed) {
					// A new system: the old drone fades out on its own while a new one is chosen.
					s.lastSystemSeed = *seed;
					s.starNoise.FadeOut(kOldDroneFade, Sound::OpLoop);
					// A fresh event reports that it is not playing, so the search below picks the
					// new drone in this same update.
					s.starNoise = Sound::Event();
				}
			}

			const FrameId playerFrame = situation.GetPlayerFrame();
			if (!s.starNoise.IsPlaying()) {
				if (playerFrame == kNoFrame)
					return;
				// The nearest body with a drone, walking up the frames.
				for (FrameId frame = playerFrame;;) {
					// The search ends at the first drone, at a frame without a system body or past
					// the root. If it finds nothing, it runs again at the next update.
					const std::optional<BodyInfo> body = situation.GetFrameSystemBody(frame);
					if (!body)
						break;
					if (const char *sample = StarSample(*body)) {
						// Starts silent and then rises. With v at 1 the target is 0.3, which at
						// 0.05 per second takes 6 seconds.
						s.starNoise.Play(sample, 0.0f, 0.0f, Sound::OpLoop);
						s.starNoise.VolumeAnimate(kLoopVolume * v, kLoopVolume * v, kDroneRise, kDroneRise);
						break;
					}
					frame = situation.GetParentFrame(frame);
					if (frame == kNoFrame)
						break;
				}
			}

			// Airflow needs the rotating frame of a planet. kNoFrame is tested first so that it is
			// never passed to the other two queries.
			if (playerFrame == kNoFrame || !situation.IsRotatingFrame(playerFrame) || !situation.IsFrameBodyPlanet(playerFrame)) {
				for (Sound::Event &layer : s.airflow)
					layer.FadeOut(kFadeRate, Sound::OpLoop);
				return;
			}
			// In the planet's own frame, the length of the position is the distance from its
			// centre.
			const double density = situation.GetAtmosphericDensity(playerFrame, situation.GetPlayerPosition().Length());
			const float t = float(situation.GetPlayerVelocity().Length() * density * kAirflowScale);
			// The layers start at t = 0, 1, 2 and 4 and reach full level at 1, 3, 6 and 12, so
			// stronger wind adds layers. For t = 3 the levels are 1, 1, 0.25 and 0.
			const std::array<float, 4> levels = {
				std::clamp(t, 0.0f, 1.0f),
				std::clamp((t - 1.0f) * 0.5f, 0.0f, 1.0f),
				std::clamp((t - 2.0f) * 0.25f, 0.0f, 1.0f),
				std::clamp((t - 4.0f) * 0.125f, 0.0f, 1.0f),
			};
			for (size_t k = 0; k < kAirflow.size(); ++k) {
				// Airflow is scaled by the base volume alone, without kLoopVolume, so a full layer
				// is louder than the other loops.
				const float level = levels[k] * v;
				// A layer starts even at level 0, after which its volume glides to each new level
				// instead of jumping.
				if (s.airflow[k].IsPlaying())
					s.airflow[k].VolumeAnimate(level, level, kFadeRate, kFadeRate);
				else
					s.airflow[k].Play(kAirflow[k], level, level, Sound::OpLoop);
			}
		}

		// A camera change sets the loops to the new view's volume at once. The airflow layers
		// follow at the next update.
		void OnCameraChanged()
		{
			State &s = GetState();
			if (!s.situation)
				return;
			// The same product the loops start with: at an effects volume of 0.8 it is 0.24
			// outside and 0.12 in the cockpit.
			const float x = BaseVolume(*s.situation) * kLoopVolume;
			for (Sound::Event *event : { &s.stationNoise, &s.starNoise, &s.planetNoise })
				if (event->IsPlaying())
					event->SetVolume(x, x);
		}

	} // namespace

	void Init(Situation *situation)
	{
		State &s = GetState();
		// Calling Init again must not leave the handler connected to the previous situation's
		// signal.
		s.cameraChanged.disconnect();
		s.situation = situation;
		if (situation)
			if (sigc::signal<void> *signal = situation->GetCameraChangedSignal())
				s.cameraChanged = signal->connect(&OnCameraChanged);
	}

	void Uninit()
	{
		State &s = GetState();
		// Cut before the situation is forgotten, since the signal belongs to the game and may
		// outlast this use of it.
		s.cameraChanged.disconnect();
		s.situation = nullptr;
	}

	void Update()
	{
		State &s = GetState();
		if (!s.situation)
			return;
		const Situation &situation = *s.situation;
		// Computed once per update so that every loop started or adjusted in it uses the same base
		// volume.
		const float v = BaseVolume(situation);
		switch (situation.GetFlightState()) {
		case FlightState::Landed: UpdateLanded(s, situation, v); break;
		case FlightState::Docked: UpdateDocked(s, situation, v); break;
		case FlightState::Flying: UpdateFlying(s, situation, v); break;
		}
	}

} // namespace AmbientSounds
