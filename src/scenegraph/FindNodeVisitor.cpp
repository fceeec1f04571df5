/*
 * Compares each visited node's name with the pattern and then goes on to its children, whether it
 * matched or not.
 */
#include "scenegraph/FindNodeVisitor.h"

#include "scenegraph/Node.h"

namespace SceneGraph {

	FindNodeVisitor::FindNodeVisitor(Criteria criteria, const std::string &pattern) :
		m_criteria(criteria), m_pattern(pattern) {}

	void FindNodeVisitor::ApplyNode(Node &n)
	{
		const std::string &name = n.GetName();
		// Unnamed nodes are never collected, but an empty prefix or suffix matches every named
		// one.
		if (!name.empty()) {
			bool match;
			const size_t len = m_pattern.size();
			switch (m_criteria) {
			case Criteria::MATCH_NAME_ENDSWITH:
				// The length test comes first because the unsigned subtraction would wrap for
				// shorter names.
				match = name.size() >= len && name.compare(name.size() - len, len, m_pattern) == 0;
				break;
			case Criteria::MATCH_NAME_STARTSWITH:
				match = name.size() >= len && name.compare(0, len, m_pattern) == 0;
				break;
			default:
				match = name == m_pattern;
				break;
			}
			if (match)
				m_results.push_back(&n);
		}
		n.Traverse(*this);
	}

} // namespace SceneGraph
