#pragma once
// Collects the nodes whose names match a pattern, in pre-order. Holds no references.

#include "scenegraph/NodeVisitor.h"

#include <string>
#include <vector>

namespace SceneGraph {

	class FindNodeVisitor : public NodeVisitor {
	public:
		enum class Criteria {
			MATCH_NAME_FULL = 0,
			MATCH_NAME_STARTSWITH = 1,
			MATCH_NAME_ENDSWITH = 2,
		};

		FindNodeVisitor(Criteria criteria, const std::string &pattern);
		void ApplyNode(Node &n) override;
		const std::vector<Node *> &GetResults() const { return m_results; }

	private:
		std::vector<Node *> m_results;
		Criteria m_criteria;
		std::string m_pattern;
	};

} // namespace SceneGraph
