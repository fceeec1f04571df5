#pragma once
// Sets one text on every label of a graph.

#include "scenegraph/NodeVisitor.h"

#include <string>

namespace SceneGraph {

	class LabelUpdateVisitor : public NodeVisitor {
	public:
		explicit LabelUpdateVisitor(const std::string &text) :
			m_text(text) {}
		void ApplyLabel(Label3D &l) override;

	private:
		std::string m_text;
	};

} // namespace SceneGraph
