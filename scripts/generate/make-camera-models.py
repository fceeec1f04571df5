#!/usr/bin/env python3
"""Writes the models the cameras and the cockpit use in data/models/: two small ships for the
camera tests (one without any camera tag, one with a front and a top camera tag) and
"default_cockpit", the interior drawn around the internal front camera (a dashboard below the
view and two frame posts at its sides, lit by its own emissive colour). It borrows the mesh
writers of make-models.py."""
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("make_models", os.path.join(HERE, "make-models.py"))
mm = importlib.util.module_from_spec(spec)
spec.loader.exec_module(mm)


def dae(geometries, nodes):
    return mm.dae(geometries, ["hull"], nodes).replace("make-models.py", "make-camera-models.py")


def tag(name, translate, rotate_y=0):
    rot = f'\n        <rotate sid="ry">0 1 0 {rotate_y}</rotate>' if rotate_y else ""
    return f"""      <node id="{name}" name="{name}" type="NODE">
        <translate sid="location">{translate[0]} {translate[1]} {translate[2]}</translate>{rot}
      </node>
"""


def camera_ship(name, children, comment):
    d = os.path.join(mm.ROOT, "ships", name)
    mm.write(os.path.join(d, name + ".model"), f"""version 2
# {comment}
material 'hull' {{
	diffuse 0.7 0.75 0.8
}}
lod 100 {{
	mesh '{name}.dae'
}}
collision '{name}_collision.obj'
""")
    mm.write(os.path.join(d, name + "_collision.obj"),
             mm.obj(name + "_coll", None, 2, 1, 4, with_uv=False).replace("make-models.py", "make-camera-models.py"))
    mm.write(os.path.join(d, name + ".dae"),
             dae([mm.dae_geometry(name + "-geo", "hull", 2, 1, 4)],
                 mm.geo_node(name, name + "-geo", "hull", children=children)))


def cockpit():
    d = os.path.join(mm.ROOT, "cockpits", "default_cockpit")
    mm.write(os.path.join(d, "default_cockpit.model"), """version 2
# The interior around the internal front camera: a dashboard across the lower part of the view
# and a frame post at each side, bright in any light.
material 'panel' {
	diffuse 0.9 0.1 0.1
	emissive 0.9 0.1 0.1
	unlit
}
lod 100 {
	mesh 'default_cockpit.dae'
}
""")
    geos = [mm.dae_geometry("dash-geo", "panel", 1.2, 0.25, 0.1, 0, -0.55, -1.0),
            mm.dae_geometry("post-left-geo", "panel", 0.05, 1.0, 0.05, -1.1, 0, -1.0),
            mm.dae_geometry("post-right-geo", "panel", 0.05, 1.0, 0.05, 1.1, 0, -1.0)]
    nodes = (mm.geo_node("dash", "dash-geo", "panel") + mm.geo_node("post_left", "post-left-geo", "panel") +
             mm.geo_node("post_right", "post-right-geo", "panel"))
    mm.write(os.path.join(d, "default_cockpit.dae"),
             mm.dae(geos, ["panel"], nodes).replace("make-models.py", "make-camera-models.py"))


if __name__ == "__main__":
    camera_ship("camview_plain", "", "A ship without camera tags: its six views look out from the origin.")
    camera_ship("camview_front",
                tag("tag_camera_front", (0, 0.5, -3), 30) + tag("tag_camera_top", (0, 1.5, 1)),
                "A ship with a front camera tag (turned 30 degrees about y) and a top camera tag.")
    cockpit()
    sys.exit(0)
