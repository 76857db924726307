#!/usr/bin/env python3
"""Writes the seed files of the ELF reader's fuzz target: small ELF-64 files with a version text,
and a few spoiled variants. Run from fuzz/corpus/: python3 make_elf_reader_corpus.py"""
import struct

EHDR = "<16sHHIQQQIHHHHHH"
SHDR = "<IIQQQQIIQQ"
SYM = "<IBBHQQ"


def build(data, strtab_name=b".strtab", symbol_type=1, shndx=1, value=0x4000, entsize=24):
    names = b"\0.data\0.shstrtab\0" + strtab_name + b"\0.symtab\0"
    symnames = b"\0main\0_ZL7version\0"
    syms = struct.pack(SYM, 0, 0, 0, 0, 0, 0)
    syms += struct.pack(SYM, 1, (1 << 4) | 2, 0, 1, 0x4000, 4)
    syms += struct.pack(SYM, 6, symbol_type, 0, shndx, value, len(data))
    body = b""
    offsets = []
    for part in (data, names, symnames, syms):
        offsets.append(64 + len(body))
        body += part
    shoff = 64 + len(body)
    shdrs = struct.pack(SHDR, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
    shdrs += struct.pack(SHDR, 1, 1, 0, 0x4000, offsets[0], len(data), 0, 0, 1, 0)
    shdrs += struct.pack(SHDR, 7, 3, 0, 0, offsets[1], len(names), 0, 0, 1, 0)
    shdrs += struct.pack(SHDR, 17, 3, 0, 0, offsets[2], len(symnames), 0, 0, 1, 0)
    shdrs += struct.pack(SHDR, 17 + len(strtab_name) + 1, 2, 0, 0, offsets[3], len(syms), 3, 0, 8, entsize)
    ident = b"\x7fELF\x02\x01\x01" + b"\0" * 9
    header = struct.pack(EHDR, ident, 2, 62, 1, 0, 0, shoff, 0, 64, 0, 0, 64, 5, 2)
    return header + body + shdrs


text = b"$Id: Sample, v5.1.2.0 Dec 14 2026 08:00:00 Quorvex Co Ltd $\0"
files = {
    "valid": build(text),
    "absolute": build(text, shndx=0xFFF1, value=64),
    "upper_strtab": build(text, strtab_name=b".STRTAB"),
    "function": build(text, symbol_type=2),
    "short_entries": build(text, entsize=8),
    "truncated": build(text)[:150],
}
for name, data in files.items():
    with open("elf_reader/" + name, "wb") as f:
        f.write(data)
