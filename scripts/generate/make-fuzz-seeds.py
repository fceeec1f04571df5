#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into tests/fuzz/corpus/<target>/.

Seeds are small, one per input shape the target distinguishes. Inputs that once failed are
added to the corpus by hand (named after what they show) and are not written by this script.
"""
import gzip
import io
import os
import struct
import sys
import zipfile
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fuzz", "corpus")

# A small saved game as JSON text, and one as CBOR: {"a": 1, "b": [true, null, "x"]}
SAVE_TEXT = b'{"b":[true,null,"x"],"a":1,"c":{"d":-2.5}}'
SAVE_CBOR = bytes([0xA2, 0x61, 0x61, 0x01, 0x61, 0x62, 0x83, 0xF5, 0xF6, 0x61, 0x78])


def gz(data):
    # A fixed time stamp, so that the file is the same on every run.
    return gzip.compress(data, mtime=0)


SAVES = {
    "text.json": SAVE_TEXT,
    "text.json.gz": gz(SAVE_TEXT),
    "cbor.bin": SAVE_CBOR,
    "cbor.bin.gz": gz(SAVE_CBOR),
    "truncated.gz": gz(SAVE_TEXT)[:-6],
    "array-root.json": b"[1,2,3]",
    "deep.json": b'{"a":' + b"[" * 40 + b"]" * 40 + b"}",
    "bad-utf8.json": b'{"\xff":"\xc3"}',
    "empty": b"",
}

PATCHES = {
    # A data file and its overlay, separated by a 0 byte.
    "merge.bin": b'{"a":{"b":1},"c":[1,2]}\0{"a":{"b":2,"n":null},"d":"x"}',
    "pointer-keys.bin": b'{"list":[0,1,2]}\0{"/list/1":7,"/list/-":3,"/new/0":true}',
    "array-growth.bin": b'{}\0{"/a/100000":1}',
    "not-object.bin": b'[1]\0"text"',
    "no-split.bin": b'{"a":1}',
}

# INI text (first byte even) or one setting to store (first byte odd: "section\0key\0value").
INIS = {
    "text.bin": b"\x00; a comment\nTop=1\n[general]\nName = a ship \nEmpty=\n[other]\nx=y=z\r\n",
    "headers.bin": b"\x02[a]\n[a]\nk=1\n[ b ]\nk=2\n[broken\nk=3",
    "setting.bin": b"\x01general\0key\0value",
    "setting-odd-key.bin": b"\x01\0[k]\0 v ",
}


def zip_bytes(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, date_time=(2001, 1, 1, 0, 0, 0))
            info.compress_type = method
            archive.writestr(info, data)
    return buffer.getvalue()


ZIP = zip_bytes([
    ("mod/", b"", zipfile.ZIP_STORED),
    ("mod/data/a.json", b'{"a":1}', zipfile.ZIP_DEFLATED),
    ("mod/readme.txt", b"stored text", zipfile.ZIP_STORED),
])
ZIPS = {
    "mod.zip": ZIP,
    "empty.zip": zip_bytes([]),
    "truncated.zip": ZIP[: len(ZIP) // 2],
}


def dds(width, height, four_cc, payload):
    # "DDS ", then the 124-byte header: size, flags, height, width, pitch, depth, mip count,
    # 11 reserved words, the 32-byte pixel format, caps and reserved words.
    pixel_format = struct.pack("<II4sIIIII", 32, 0x4, four_cc, 0, 0, 0, 0, 0)
    header = struct.pack("<7I", 124, 0x1007, height, width, 0, 0, 1) + b"\0" * 44 + pixel_format
    header += struct.pack("<5I", 0x1000, 0, 0, 0, 0)
    return b"DDS " + header + payload


DDSS = {
    "dxt1-4x4.dds": dds(4, 4, b"DXT1", b"\xff" * 8),
    "dxt5-8x8.dds": dds(8, 8, b"DXT5", b"\x00" * 64),
    "short-data.dds": dds(16, 16, b"DXT1", b"\x00" * 8),
    "header-only.dds": b"DDS " + b"\0" * 60,
}

SHADERS = {
    "label.shaderdef": b'Shader label\nVertex "a.vert"\nFragment "a.frag"\n'
                       b"Texture sampler2D texture0 binding = 0\nBuffer DrawData binding = 0\n"
                       b"PushConstant vec4 tint\n",
    "repeated-binding.shaderdef": b"Shader twice\nBuffer A binding = 1\nBuffer B binding = 1\n"
                                  b"PushConstant vec4 a binding = 2\nPushConstant vec4 b binding = 2\n",
    "unknown-word.shaderdef": b'Shader x\nVertex "v"\nSomething else = 99999999999999999999\n',
}

# Model definitions. Every input goes through both readers, so each seed serves both; block-format
# seeds begin with "version 2", line-format seeds do not.
MODEL_DEFINITIONS = {
    "block-full.model": b"version 2\n"
                        b"material 'hull' {\n    diffuse 0.8 0.8 0.8\n    specular 1 1 1\n"
                        b"    shininess 60\n    opacity 90\n    texture diffuse 'hull_d.dds'\n"
                        b"    use_patterns\n    render_state {\n        blend alpha\n        cull none\n"
                        b"        depth_write off\n    }\n}\n"
                        b"material \"glass\" { unlit alpha_test shader 'multi' }\n"
                        b"lod 100 {\n    mesh 'hull_lod1.obj'\n}\nlod 400 {\n    mesh 'hull.obj' mesh 'parts.dae'\n}\n"
                        b"collision 'hull_coll.obj'\nanim 'gear_down' 0 20 loop\n"
                        b"bound capsule hull_bound 'tag_front' 'tag_back' 5.5\n",
    "block-upper-case.model": b"VERSION 2\nmaterial 'm' {}\nlod 1 { mesh 'a.gltf' }\n",
    "block-bad-version.model": b"version 2.5\nlod 1 { mesh 'a.obj' }\n",
    "block-symbol-for-brace.model": b"version 2\nmaterial 'm' ;\nlod 10 ( mesh 'a.obj' }\n",
    "block-huge-numbers.model": b"version 2\nmaterial 'm' { diffuse 1e39 -1e39 3 shininess 99999999999999999999999999999999999999999 }\n"
                                b"lod 1e39 { mesh 'a.obj' }\nanim 'x' 0 1e40\nbound capsule b 's' 'e' 1e39\n",
    "block-negative-lod.model": b"version 2\nlod -50 { mesh 'a.obj' }\nlod 0.00001 { mesh 'b.obj' }\n",
    "block-nul-name.model": b"version 2\nmaterial 'm' { texture diffuse 'a\0b.dds' }\nlod 1 { mesh 'a\0.obj' }\n",
    "block-unclosed.model": b"version 2\nmaterial 'open' {\n diffuse 1 0 0\nlod 1 {\n mesh 'x.obj'\n",
    "block-climbing-path.model": b"version 2\nlod 1 { mesh '../../../../etc/passwd.obj' }\n",
    "block-comments-and-junk.model": b"version 2 # the version\n# a comment line\n@@ junk line\n"
                                     b"material 'm' { unknown 1 2 3\n render_state { weird on\n blend additive } }\n"
                                     b"lod 5 { other 'x'\n mesh \"quoted \\\" name.obj\" }\n",
    "line-full.model": b"material hull\ndiffuse 0.8 0.8 0.8\nspecular 1 1 1\nshininess 60\nopacity 50\n"
                       b"tex_diff hull_d.dds\ntex_norm hull_n.dds\nuse_patterns\nunlit\nalpha_test\n"
                       b"lod 100\nmesh hull_lod1.obj\nlod 400\nmesh hull.obj\ncollision coll.obj\n"
                       b"anim gear_down 0 20 loop\nbound capsule hull_bound tag_front tag_back 5.5\n",
    "line-bom-crlf.model": b"\xef\xbb\xbfmaterial m\r\ndiffuse 1 0 0\r\nmesh a.obj\r\n",
    "line-errors.model": b"material m\nlod -3\nmesh a.obj\nanim x 5 1\nbound sphere b s e 1\n",
    "line-huge-numbers.model": b"material m\ndiffuse 1e39 2 3\nlod 1e39\nmesh a.obj\nanim a 0 1e400\n",
    "line-nul-name.model": b"material m\nmesh a\0b.obj\n",
    "empty.model": b"",
}


def xxh32(data, seed=0):
    # The 32-bit hash the LZ4 frame header carries its checksum in.
    p1, p2, p3, p4, p5 = 2654435761, 2246822519, 3266489917, 668265263, 374761393
    mask = 0xFFFFFFFF

    def rotl(x, r):
        return ((x << r) | (x >> (32 - r))) & mask

    assert len(data) < 16  # headers only
    h = (seed + p5 + len(data)) & mask
    i = 0
    while i + 4 <= len(data):
        h = (h + struct.unpack_from("<I", data, i)[0] * p3) & mask
        h = (rotl(h, 17) * p4) & mask
        i += 4
    for b in data[i:]:
        h = (h + b * p5) & mask
        h = (rotl(h, 11) * p1) & mask
    h ^= h >> 15
    h = (h * p2) & mask
    h ^= h >> 13
    h = (h * p3) & mask
    h ^= h >> 16
    return h


def lz4_frame(data):
    # An LZ4 frame of stored (uncompressed) blocks: version 1, independent blocks, 4 MB blocks.
    descriptor = bytes([0x60, 0x70])
    out = struct.pack("<I", 0x184D2204) + descriptor + bytes([(xxh32(descriptor) >> 8) & 0xFF])
    for i in range(0, len(data), 4 << 20):
        block = data[i:i + (4 << 20)]
        out += struct.pack("<I", len(block) | 0x80000000) + block
    return out + struct.pack("<I", 0)


def raw_deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


class Sgm:
    """The body of a compiled model, written with the primitives of the format."""

    def __init__(self):
        self.b = bytearray()

    def i32(self, v):
        self.b += struct.pack("<I", v & 0xFFFFFFFF)
        return self

    def i16(self, v):
        self.b += struct.pack("<H", v & 0xFFFF)
        return self

    def byte(self, v):
        self.b += bytes([v & 0xFF])
        return self

    def f32(self, v):
        self.b += struct.pack("<f", v)
        return self

    def f64(self, v):
        self.b += struct.pack("<d", v)
        return self

    def string(self, s):
        data = s.encode() if isinstance(s, str) else s
        self.i32(len(data))
        self.b += data
        return self


IDENTITY = [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0]


def sgm_material(w, name, patterns=False):
    w.string(name).string("multi").i32(1).string("diffuse").string("textures/hull.dds")
    for colour in ((255, 255, 255, 255), (255, 255, 255, 255), (0, 0, 0, 0), (0, 0, 0, 0)):
        for c in colour:
            w.byte(c)
    w.i16(100).i16(100)               # shininess, opacity
    w.byte(0).byte(0).byte(1 if patterns else 0)  # alpha test, unlit, patterns
    w.i16(0).i16(0).byte(1).byte(1).byte(0)       # blend, cull, depth test, depth write, scissor


def sgm_node(w, kind, name, mask=1, flags=0):
    w.string(kind).string(name).i32(mask).i32(flags)


def sgm_empty_collision(w):
    for v in (0.0,) * 7:                  # the mesh's box and radius
        w.f64(v)
    w.i32(0).i32(0).i32(0).f64(0.0)       # tree: vertices, edges, triangles, radius
    for v in (0.0,) * 7:
        w.f64(v)
    w.i32(0)                              # edge count again
    w.i32(0)                              # dynamic trees
    w.i32(0)                              # total triangles


def sgm_model(children, animations=(), bounds=(), tags=(), version=9, name="fuzz", materials=("m",)):
    w = Sgm()
    w.i32(0x096D6773).i32(version).string(name)
    w.i32(len(materials))
    for m in materials:
        sgm_material(w, m)
    sgm_node(w, "Group", "root")
    w.i32(len(children))
    for child in children:
        child(w)
    sgm_empty_collision(w)
    w.f32(10.0)
    w.i32(len(animations))
    for anim in animations:
        anim(w)
    w.i32(len(bounds))
    for start, end in bounds:
        w.i16(0).string("bound").string(start).string(end).f32(1.5)
    w.i32(len(tags))
    for t in tags:
        w.string(t)
    return bytes(w.b)


def transform(name, children=(), kind="MatrixTransform", flags=0):
    def write(w):
        sgm_node(w, kind, name, flags=flags)
        for v in IDENTITY:
            w.f32(v)
        w.i32(len(children))
        for child in children:
            child(w)
    return write


def lod(children):
    def write(w):
        sgm_node(w, "LOD", "lod")
        w.i32(len(children))
        for size in range(len(children)):
            w.i32(100 * (size + 1))
        w.i32(len(children))
        for child in children:
            child(w)
    return write


def triangle(w):
    sgm_node(w, "StaticGeometry", "tri")
    for v in (0.0, 0.0, 0.0, 1.0, 1.0, 0.0):
        w.f64(v)
    w.i32(1).string("m").i32(0xB).i32(3)
    for x, y in ((0, 0), (1, 0), (0, 1)):
        for v in (x, y, 0.0, 0.0, 0.0, 1.0, x, y):  # position, normal, uv
            w.f32(float(v))
    w.i32(3).i32(0).i32(1).i32(2)


def collision_geometry(w):
    sgm_node(w, "CollisionGeometry", "collision_pad_cgeom")
    w.i32(3)
    for v in (0, 0, 0, 1, 0, 0, 0, 1, 0):
        w.f32(float(v))
    w.i32(3).i32(0).i32(1).i32(2).i32(1).byte(1)


def thruster(w):
    sgm_node(w, "Thruster", "thruster_linear", mask=2)
    w.byte(1)
    for v in (0, 0, 1, 0, 0, -2):
        w.f32(float(v))


def label(w):
    sgm_node(w, "Label3D", "label_name", mask=2)


def billboard(w):
    sgm_node(w, "Billboard", "no_loader")


def gear_animation(w):
    w.string("gear").f64(1.0).i32(1).string("gear_leg")
    w.i32(2).f64(0.0).f32(0).f32(0).f32(0).f64(1.0).f32(0).f32(1).f32(0)
    w.i32(2).f64(0.0).f32(1).f32(0).f32(0).f32(0).f64(1.0).f32(0).f32(1).f32(0).f32(0)
    w.i32(0)


def nested(depth):
    node = transform("leaf")
    for i in range(depth):
        node = transform("n%d" % i, [node])
    return node


FULL_SGM = sgm_model(
    [transform("gear_leg", [triangle]),
     transform("tag_front", kind="Tag", flags=1), transform("tag_back", kind="Tag", flags=1),
     lod([transform("hi", [triangle]), transform("lo", [collision_geometry])]),
     transform("thrusters", [thruster]), transform("labels", [label]), billboard],
    animations=[gear_animation], bounds=[("tag_front", "tag_back")], tags=["tag_front", "tag_back"])

COMPILED_MODELS = {
    "full.sgm": lz4_frame(FULL_SGM),
    "full-old-style.sgm": raw_deflate(FULL_SGM),
    "minimal.sgm": lz4_frame(sgm_model([])),
    "geometry.sgm": lz4_frame(sgm_model([triangle, collision_geometry])),
    "nested-100.sgm": lz4_frame(sgm_model([nested(100)])),
    "nested-600.sgm": raw_deflate(sgm_model([nested(600)])),
    "version-8.sgm": lz4_frame(sgm_model([], version=8)),
    "no-materials.sgm": lz4_frame(sgm_model([], materials=())),
    "bound-missing-tag.sgm": lz4_frame(sgm_model([], bounds=[("tag_a", "tag_b")])),
    "truncated.sgm": lz4_frame(FULL_SGM)[:200],
    "not-a-model.sgm": b"plain text, neither LZ4 nor deflate",
}


# Entries of the started game's "space"."bodies": the player's ship and the station it is docked
# at (in its bay PLAYER_BAY). The start is fixed, so these are too.
PLAYER_ENTRY = 4
STATION_ENTRY = 2
PLAYER_BAY = 0

# Saved games for the game's loader: overlays (JSON text; "$<JSON pointer>" keys reach into arrays) on
# the document of a game started docked at a station, and whole save files.
def deep_lua_list(levels):
    # Script data in the nested form older saves have: a linked list "levels" tables deep.
    node = '{"ref":2,"table":["value",1]}'
    for i in range(levels - 1):
        node = '{"ref":%d,"table":["next",%s,"value",%d]}' % (i + 3, node, i + 2)
    return ('{"lua_modules_json":{"lua_tables":null,"ref":1,"table":["savetest",%s]}}' % node).encode()


def cbor_bomb(count):
    # An array of empty maps: a byte each in the file, a map each once decoded.
    return gz(b"\x9a" + struct.pack(">I", count) + b"\xa0" * count)


SAVED_GAMES = {
    "started.json": b"{}",
    "lua-nested-200.json": deep_lua_list(200),
    "lua-flat-cycle.json": b'{"lua_modules_json":{"ref":1,"lua_tables":[{"ref":2,"table":["self",{"ref":2},"n",1]},'
                           b'{"ref":1,"table":["savetest",{"ref":2}]}]}}',
    "lua-listed-twice.json": b'{"lua_modules_json":{"ref":1,"lua_tables":[{"ref":1,"table":[]},{"ref":1,"table":[]}]}}',
    "player-index-0.json": b'{"player":0}',
    "first-body-no-frame.json": b'{"$/space/bodies/0/body/index_for_frame":4294967295}',
    "player-no-frame.json": b'{"$/space/bodies/%d/body/index_for_frame":4294967295}' % PLAYER_ENTRY,
    "bay-stage-7.json": b'{"$/space/bodies/%d/space_station/ship_docking/%d/stage":7}' % (STATION_ENTRY, PLAYER_BAY),
    "bay-out-of-type.json": b'{"$/space/bodies/%d/space_station/ship_docking/40":{"index_for_body":%d,"stage":14}}'
                            % (STATION_ENTRY, PLAYER_ENTRY + 1),
    "bomb.gz": cbor_bomb(6000000),
    "cbor.bin": SAVE_CBOR,
    "empty": b"",
}

CORPORA = {
    "fuzz_saved_document": SAVES,
    "fuzz_save_dumper": SAVES,
    "fuzz_json_patch": PATCHES,
    "fuzz_ini_config": INIS,
    "fuzz_zip_archive": ZIPS,
    "fuzz_dds_image": DDSS,
    "fuzz_shader_def": SHADERS,
    "fuzz_model_definition": MODEL_DEFINITIONS,
    "fuzz_compiled_model": COMPILED_MODELS,
    "fuzz_saved_game": SAVED_GAMES,
}


def main():
    for target, files in CORPORA.items():
        folder = os.path.join(ROOT, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
