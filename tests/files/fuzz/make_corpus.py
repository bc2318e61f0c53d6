#!/usr/bin/env python3
"""Writes the seed corpus of the signal file fuzz target into corpus/."""
import pathlib
import random
import struct

here = pathlib.Path(__file__).resolve().parent / "corpus"
here.mkdir(exist_ok=True)

def header(identifier=b"Zelvorant Signal File", kind=0x07):
    return b"TPF0" + bytes([kind, len(identifier)]) + identifier

def short(text):
    return b"\x06" + bytes([len(text)]) + text

def long(text):
    return b"\x0C" + struct.pack("<i", len(text)) + text

def wide(text):
    units = text.encode("utf-16-le", "surrogatepass")
    return b"\x12" + struct.pack("<i", len(units) // 2) + units

def utf8(raw):
    return b"\x14" + struct.pack("<i", len(raw)) + raw

rng = random.Random(4711)
values = b"".join(short(str(rng.randrange(256)).encode()) for _ in range(600))
seeds = {
    "empty": b"",
    "signature_cut": b"TPF",
    "signature_only": b"TPF0",
    "wrong_signature": b"TPF1" + header()[4:] + short(b"1"),
    "valid_cut_short": header() + values,
    "identifier_0x87": header(kind=0x87) + short(b"5") * 20,
    "identifier_true": b"TPF0\x09" + short(b"1"),
    "identifier_case": header(b"zelvorant signal file") + short(b"1"),
    "value_texts": header() + b"".join(short(t) for t in
        [b"256", b"-1", b"+7", b" 7", b"007", b"$FF", b"0x1A", b"X7f", b"-$80000000", b"7\x00x", b"7 "]),
    "record_forms": header() + long(b"42") + long(b" " * 300 + b"1") + wide("42") + wide("\u20ac")
        + utf8(b"42") + utf8(b"\xc3\xa9") + utf8(b"\xf0\x9f\x98\x80") + short(b"9"),
    "malformed_texts": header() + wide("7\ud800") + utf8(b"\xc0\x80") + utf8(b"\xed\xa0\x80"),
    "lengths": header() + b"\x0C" + struct.pack("<i", -1) + b"\x12" + struct.pack("<i", 0x40000000)
        + b"\x14" + struct.pack("<i", 0x7fffffff),
    "bad_type": header() + short(b"1") + b"\x86\x011",
}
for name, data in seeds.items():
    (here / name).write_bytes(data)
