#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into tests/fuzz/corpus/<target>/.

Seeds are small, one per input shape the target distinguishes. Inputs that once failed are
added to the corpus by hand (named after what they show) and are not written by this script.
"""
import gzip
import os
import sys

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

CORPORA = {
    "fuzz_saved_document": SAVES,
    "fuzz_save_dumper": SAVES,
    "fuzz_json_patch": PATCHES,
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
