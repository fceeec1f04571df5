#!/usr/bin/env python3
"""Writes the models the cameras and the cockpit use in data/models/: two small ships for the
camera tests (one without any camera tag, one with a front and a top camera tag) and
"default_cockpit", the interior drawn around the internal front camera (a dashboard below the
view and two frame posts at its sides, shaded by the scene's light). It borrows the mesh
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


def cockpit_tris():
    """The frame round the window, in the camera's axes (it looks along -z from the origin): a
    dashboard across the bottom whose top slopes up towards the window with a raised rim on its
    front edge, a post at each side leaning in, and a brace under the dashboard. Faces turned
    every way, each with its own normal, so the light of the scene shades them apart."""
    # The dashboard's top, 2.4 m wide, tilted 25 degrees towards the eye.
    top = mm.rotate_tris(mm.box_tris(1.2, 0.04, 0.22), "x", 25)
    top = [tuple((p[0], p[1] - 0.42, p[2] - 1.0) for p in t) for t in top]
    tris = top
    # Its front face and the rim along the window.
    tris += mm.box_tris(1.2, 0.25, 0.06, 0, -0.62, -1.18) + mm.box_tris(1.2, 0.03, 0.05, 0, -0.30, -1.15)
    # The posts, leaning in at the top.
    for side in (-1, 1):
        post = mm.rotate_tris(mm.box_tris(0.06, 1.0, 0.08), "z", 8 * side)
        tris += [tuple((p[0] + 0.92 * side, p[1], p[2] - 1.0) for p in t) for t in post]
    # The brace under the dashboard.
    tris += mm.box_tris(1.0, 0.05, 0.3, 0, -0.9, -0.9)
    return tris


def cockpit():
    d = os.path.join(mm.ROOT, "cockpits", "default_cockpit")
    mm.write(os.path.join(d, "default_cockpit.model"), """version 2
# The interior around the internal front camera: a dashboard across the lower part of the view
# and a frame post at each side, shaded by the scene's light, with a faint glow of its own so it
# never goes black.
material 'panel' {
	diffuse 0.75 0.1 0.08
	specular 0.4 0.3 0.3
	shininess 40
	emissive 0.12 0.015 0.01
}
lod 100 {
	mesh 'default_cockpit.dae'
}
""")
    geos = [mm.dae_mesh("frame-geo", "panel", cockpit_tris())]
    nodes = mm.geo_node("frame", "frame-geo", "panel")
    mm.write(os.path.join(d, "default_cockpit.dae"),
             mm.dae(geos, ["panel"], nodes).replace("make-models.py", "make-camera-models.py"))


if __name__ == "__main__":
    camera_ship("camview_plain", "", "A ship without camera tags: its six views look out from the origin.")
    camera_ship("camview_front",
                tag("tag_camera_front", (0, 0.5, -3), 30) + tag("tag_camera_top", (0, 1.5, 1)),
                "A ship with a front camera tag (turned 30 degrees about y) and a top camera tag.")
    cockpit()
    sys.exit(0)
