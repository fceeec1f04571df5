#pragma once
// One named keyframe animation of a model: a duration, a play position and one channel of
// position, rotation and scale keys per animated node. Interpolating writes the local transform
// of each animated node for the current position.

#include "core/Quaternion.h"
#include "core/vector3.h"

#include <string>
#include <vector>

namespace SceneGraph {

	class MatrixTransform;
	class Node;

	struct PositionKey {
		double time;
		vector3f position;
	};

	struct RotationKey {
		double time;
		Quaternionf rotation;
	};

	struct ScaleKey {
		double time;
		vector3f scale;
	};

	struct AnimationChannel {
		std::vector<PositionKey> positionKeys; // each list in ascending time
		std::vector<RotationKey> rotationKeys;
		std::vector<ScaleKey> scaleKeys;
		MatrixTransform *node = nullptr; // not owned
	};

	class Animation {
	public:
		Animation(const std::string &name, double duration);
		// Copies name, duration and channels; the copy starts at time 0.
		Animation(const Animation &other);
		Animation &operator=(const Animation &) = delete;

		const std::string &GetName() const { return m_name; }
		double GetDuration() const { return m_duration; }
		std::vector<AnimationChannel> &GetChannels() { return m_channels; }
		const std::vector<AnimationChannel> &GetChannels() const { return m_channels; }

		double GetProgress() const { return m_time / m_duration; }
		// Clamped to [0, 1].
		void SetProgress(double p);

		// Points each channel at the transform of the same name under root (null when none).
		void UpdateChannelTargets(Node *root);
		// Channels without a node are skipped.
		void Interpolate();

	private:
		double m_duration;
		double m_time;
		std::string m_name;
		std::vector<AnimationChannel> m_channels;
	};

} // namespace SceneGraph
