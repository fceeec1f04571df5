#pragma once
// Source node to copy, alive for one clone of a graph, so that a subtree held by several groups
// is copied once and shared the same way in the clone.

#include "scenegraph/Node.h"

#include <map>

namespace SceneGraph {

	class NodeCopyCache {
	public:
		// A copy of source made with T's copy constructor. Only nodes with more than one holder
		// are remembered: a node held once cannot be met again in the same walk.
		template <typename T>
		T *Copy(const T *source)
		{
			const int32_t refs = source->GetRefCount();
			if (refs > 1) {
				auto it = m_copies.find(source);
				if (it != m_copies.end())
					return static_cast<T *>(it->second);
			}
			T *copy = new T(*source, this);
			if (refs > 1)
				m_copies[source] = copy;
			return copy;
		}

	private:
		std::map<const Node *, Node *> m_copies;
	};

} // namespace SceneGraph
