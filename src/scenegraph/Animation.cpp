/*
 * Turns the play position of an animation into local transforms for the nodes it moves.
 * SetProgress only stores a time; Interpolate then finds the keys around that time in each
 * channel, blends the two neighbours and writes the result to the channel's node. A copied
 * animation still points at the nodes of its source, so UpdateChannelTargets has to run on the
 * copy, with the new root, before the copy is interpolated.
 */
#include "scenegraph/Animation.h"

#include "scenegraph/MatrixTransform.h"

#include <algorithm>
#include <cmath>

namespace SceneGraph {

	namespace {
		// Index of the key in force at t and the fraction towards the next one; has = false when
		// t lies on or after the last key (its value is used as it is).
		template <typename Key>
		size_t FindKey(const std::vector<Key> &keys, double t, float &f, bool &hasNext)
		{
			size_t i = 0;
			// Keys at 0, 2 and 4 with t = 3 stop at i = 1 with f = 0.5. Before the first key the
			// clamp holds f at 0. An empty list would return index 0, so callers check for that
			// first.
			while (i + 1 < keys.size() && keys[i + 1].time <= t)
				++i;
			hasNext = i + 1 < keys.size();
			f = 0.0f;
			if (hasNext) {
				const double span = keys[i + 1].time - keys[i].time;
				f = float(std::clamp((t - keys[i].time) / span, 0.0, 1.0));
			}
			return i;
		}

		Quaternionf Slerp(const Quaternionf &a, Quaternionf b, float f)
		{
			float d = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
			// q and -q are the same rotation; flipping one keeps the blend on the shorter arc.
			if (d < 0.0f) {
				b = Quaternionf(-b.w, -b.x, -b.y, -b.z);
				d = -d;
			}
			float ka, kb;
			// Nearly equal rotations make sin(omega) almost 0, so they are blended linearly
			// instead of dividing by it.
			if (1.0f - d > 0.0001f) {
				const float omega = std::acos(d);
				const float s = std::sin(omega);
				ka = std::sin((1.0f - f) * omega) / s;
				kb = std::sin(f * omega) / s;
			} else {
				ka = 1.0f - f;
				kb = f;
			}
			return Quaternionf(ka * a.w + kb * b.w, ka * a.x + kb * b.x, ka * a.y + kb * b.y, ka * a.z + kb * b.z);
		}

		vector3f Lerp(const vector3f &a, const vector3f &b, float f) { return a + (b - a) * f; }
	} // namespace

	Animation::Animation(const std::string &name, double duration) :
		m_duration(duration), m_time(0.0), m_name(name) {}

	Animation::Animation(const Animation &other) :
		m_duration(other.m_duration), m_time(0.0), m_name(other.m_name), m_channels(other.m_channels) {}

	void Animation::SetProgress(double p)
	{
		m_time = std::min(std::max(p, 0.0), 1.0) * m_duration;
	}

	void Animation::UpdateChannelTargets(Node *root)
	{
		for (AnimationChannel &chan : m_channels) {
			if (!chan.node) continue; // nothing to look for: the name went with the node
			// The search uses the old node's name, so that node must still exist here.
			Node *found = root ? root->FindNode(chan.node->GetName()) : nullptr;
			chan.node = dynamic_cast<MatrixTransform *>(found);
		}
	}

	void Animation::Interpolate()
	{
		const double t = m_time;
		for (AnimationChannel &chan : m_channels) {
			if (!chan.node) continue;
			// Starting from the current transform keeps the parts that have no keys.
			matrix4x4f m = chan.node->GetTransform();
			float f;
			bool hasNext;

			if (!chan.rotationKeys.empty()) {
				const size_t i = FindKey(chan.rotationKeys, t, f, hasNext);
				Quaternionf q = chan.rotationKeys[i].rotation;
				if (hasNext)
					q = Slerp(q, chan.rotationKeys[i + 1].rotation, f);
				const float w = q.w, x = q.x, y = q.y, z = q.z;
				m[0] = 1 - 2 * (y * y + z * z), m[1] = 2 * (x * y + w * z), m[2] = 2 * (x * z - w * y), m[3] = 0;
				m[4] = 2 * (x * y - w * z), m[5] = 1 - 2 * (x * x + z * z), m[6] = 2 * (y * z + w * x), m[7] = 0;
				m[8] = 2 * (x * z + w * y), m[9] = 2 * (y * z - w * x), m[10] = 1 - 2 * (x * x + y * y), m[11] = 0;
				m[15] = 1;

				// Scaling multiplies the basis just rebuilt from the rotation; on an old basis it
				// would build up with each call.
				if (!chan.scaleKeys.empty()) {
					const size_t si = FindKey(chan.scaleKeys, t, f, hasNext);
					vector3f s = chan.scaleKeys[si].scale;
					if (hasNext)
						s = Lerp(s, chan.scaleKeys[si + 1].scale, f);
					for (int r = 0; r < 4; ++r) {
						m[r] *= s.x;
						m[4 + r] *= s.y;
						m[8 + r] *= s.z;
					}
				}
			}

			if (!chan.positionKeys.empty()) {
				const size_t i = FindKey(chan.positionKeys, t, f, hasNext);
				vector3f p = chan.positionKeys[i].position;
				if (hasNext)
					p = Lerp(p, chan.positionKeys[i + 1].position, f);
				m[12] = p.x, m[13] = p.y, m[14] = p.z;
			}

			chan.node->SetTransform(m);
		}
	}

} // namespace SceneGraph
