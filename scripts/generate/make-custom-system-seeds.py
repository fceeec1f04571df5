#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_custom_system_json into tests/fuzz/corpus/fuzz_custom_system_json/.

One seed per shape the custom-system reader tells apart: a full system, several systems in one
file, links that do not form a tree, trees at and beyond the depth bound, numbers out of their
range and values of the wrong kind. Inputs that once failed are added by hand.
"""
import json
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fuzz", "corpus",
                    "fuzz_custom_system_json")
DEPTH_BOUND = 64  # kMaxCustomBodyDepth


def system(name="Seed", bodies=None, **extra):
    doc = {"name": name, "stars": ["STAR_G"], "sector": [1, -2, 3], "pos": [1.5, 2.5, 3.5]}
    if bodies is not None:
        doc["bodies"] = bodies
    doc.update(extra)
    return doc


def star(name="Sun", children=None):
    body = {"name": name, "type": "STAR_G", "radius": 1, "mass": 1, "aspectRatio": 1, "averageTemp": 5800}
    if children is not None:
        body["children"] = children
    return body


def planet(name, sma, children=None, **extra):
    body = {"name": name, "type": "PLANET_TERRESTRIAL", "radius": 1, "mass": 1, "aspectRatio": 1,
            "semiMajorAxis": sma, "averageTemp": 280}
    if children is not None:
        body["children"] = children
    body.update(extra)
    return body


def chain(levels):
    # A star with a line of moons below it, each far enough out from its parent.
    bodies = [star(children=[1] if levels > 1 else [])]
    for i in range(1, levels):
        bodies.append(planet("Moon %d" % i, 0.5, children=[i + 1] if i + 1 < levels else []))
    return system("Chain", bodies)


SEEDS = {
    "full.json": system("Full", [
        star(children=[1, 3]),
        planet("Rock", 1.0, children=[2], atmosDensity="f1/0", atmosColor=[10, 20, 30, 40], hasRings=True,
               ringsMinRadius=1.2, ringsMaxRadius=2, ringsBaseColor=[200, 100, 50, 255]),
        {"name": "Dock", "type": "STARPORT_ORBITAL", "aspectRatio": 1, "semiMajorAxis": 0.001},
        planet("Giant", 5.0, type="PLANET_GAS_GIANT", mass=300, radius=10),
    ], seed=7, explored=True, lawlessness="f0/1073741824", govType="CISLIBDEM", faction="Someone",
        otherNames=["Other"], shortDesc="short", longDesc="long", overrideRandom=True, index=3),
    "no-bodies.json": system("Bare"),
    "six-stars.json": system("Crowd", stars=["STAR_G", "STAR_K", "STAR_M", "STAR_M", "STAR_K", "STAR_G"]),
    "several.json": [system("One", [star()]), system("Two"), system("One", [star("Other sun")]), 5, None],
    "several-object.json": {"a": system("A", [star()]), "b": system("A")},
    "cycle.json": system("Cycle", [star(children=[1]), planet("P", 1.0, children=[0])]),
    "twice-a-child.json": system("Twice", [star(children=[1, 2]), planet("P", 1.0, children=[2]), planet("Q", 2.0)]),
    "bad-child-index.json": system("Bad", [star(children=[5, -1])], root=7),
    "too-close.json": system("Close", [star(children=[1]), planet("Inside", 0.000001)]),
    "station-too-close.json": system("Close", [star(children=[1]),
                                               {"name": "Skimmer", "type": "STARPORT_ORBITAL", "aspectRatio": 1,
                                                "semiMajorAxis": 0.0000001}]),
    "depth-at-bound.json": chain(DEPTH_BOUND),
    "depth-over-bound.json": chain(DEPTH_BOUND + 1),
    "pos-huge.json": system("Far", [star()], pos=[1e300, 0, 0]),
    "pos-negative.json": system("Below", pos=[-0.5, 1, 1]),
    "sector-wide.json": system("Wide", sector=[1099511627776, 0, 0]),
    "index-negative.json": system("Negative", index=-1, overrideRandom=True),
    "fixed-forms.json": system("Forms", [star()], lawlessness=2, seed=0),
    "wrong-kinds.json": system("Kinds", [star()], pos="here", stars="STAR_G"),
    "unknown-type.json": system("Unknown", [{"name": "X", "type": "NOT_A_TYPE"}]),
    "not-object.json": [1, "two", [3]],
}


def main():
    os.makedirs(ROOT, exist_ok=True)
    for name, doc in SEEDS.items():
        with open(os.path.join(ROOT, name), "w", encoding="utf-8") as f:
            json.dump(doc, f, indent=1, sort_keys=True)
            f.write("\n")
    # A file cut short, as a crashed writer leaves it.
    with open(os.path.join(ROOT, "full.json"), encoding="utf-8") as f:
        text = f.read()
    with open(os.path.join(ROOT, "truncated.json"), "w", encoding="utf-8") as f:
        f.write(text[: len(text) // 2])


if __name__ == "__main__":
    main()
