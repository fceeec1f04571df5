/*
 * Hands the stored text to each label the traversal reaches.
 */
#include "scenegraph/LabelUpdateVisitor.h"

#include "scenegraph/Label3D.h"

namespace SceneGraph {

	void LabelUpdateVisitor::ApplyLabel(Label3D &l) { l.SetText(m_text); }

} // namespace SceneGraph
