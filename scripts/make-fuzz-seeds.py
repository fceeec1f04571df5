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

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fuzz", "corpus")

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

CORPORA = {
    "fuzz_saved_document": SAVES,
    "fuzz_save_dumper": SAVES,
    "fuzz_json_patch": PATCHES,
    "fuzz_ini_config": INIS,
    "fuzz_zip_archive": ZIPS,
    "fuzz_dds_image": DDSS,
    "fuzz_shader_def": SHADERS,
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
