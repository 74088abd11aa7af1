#!/usr/bin/env python3
"""Writes the seed files of the fuzz targets: python3 fuzz/seeds/make_seeds.py

The seeds are small, valid or nearly valid inputs: the fuzzer mutates from
them, so each one should reach a different branch of the reader. The JPEG
seeds are not made here (no encoder in the standard library): they were
written once with libjpeg-turbo's TurboJPEG API, see fuzz/README.md.
"""
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- BMP ----

def bmp(width, height, bits, pixels_rows, palette=b"", compression=0, top_down=False):
    header_size = 14 + 40 + len(palette)
    image = b"".join(pixels_rows) if isinstance(pixels_rows, list) else pixels_rows
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits, compression,
                       len(image), 2835, 2835, len(palette) // 4, 0)
    file_header = struct.pack("<2sIHHI", b"BM", header_size + len(image), 0, 0, header_size)
    return file_header + info + palette + image


def rows(width, height, bits, seed):
    row_bytes = (width * bits + 31) // 32 * 4
    out = []
    for y in range(height):
        row = bytes((seed + x * 37 + y * 11) & 0xFF for x in range(width * bits // 8))
        out.append(row + b"\0" * (row_bytes - len(row)))
    return out


def bmp_seeds():
    grey = b"".join(bytes((i, i, i, 0)) for i in range(256))
    put("fuzz_bmp", "rgb24_5x3", bmp(5, 3, 24, rows(5, 3, 24, 1)))
    put("fuzz_bmp", "rgb24_topdown", bmp(3, 2, 24, rows(3, 2, 24, 2), top_down=True))
    put("fuzz_bmp", "pal8_6x4", bmp(6, 4, 8, rows(6, 4, 8, 3), palette=grey))
    put("fuzz_bmp", "rgb32_2x2", bmp(2, 2, 32, rows(2, 2, 32, 4)))
    small = b"".join(bytes((i * 80, 0, 255 - i * 80, 0)) for i in range(4))
    put("fuzz_bmp", "pal4_7x2", bmp(7, 2, 4, [b"\x01\x23\x30\x00", b"\x32\x10\x20\x00"], palette=small))
    put("fuzz_bmp", "pal1_9x2", bmp(9, 2, 1, [b"\xa5\x80\x00\x00", b"\x5a\x00\x00\x00"], palette=small[:8]))
    # RLE8: a run, an absolute run, a delta, end of line, end of picture.
    rle8 = bytes([3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 0, 2, 9, 0, 1])
    put("fuzz_bmp", "rle8_6x3", bmp(6, 3, 8, rle8, palette=grey, compression=1))
    rle4 = bytes([4, 0x12, 0, 4, 0x34, 0x56, 0, 0, 3, 0x70, 0, 1])
    put("fuzz_bmp", "rle4_5x2", bmp(5, 2, 4, rle4, palette=small, compression=2))
    # Bit fields, 16 bits per pixel 5-6-5.
    info = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 16, 3, 8, 0, 0, 0, 0)
    masks = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    image = struct.pack("<HHHH", 0xF800, 0x07E0, 0x001F, 0xFFFF)
    put("fuzz_bmp", "bitfields16", struct.pack("<2sIHHI", b"BM", 14 + 40 + 12 + 8, 0, 0, 66) + info + masks + image)
    # An old OS/2 header.
    core = struct.pack("<IHHHH", 12, 2, 2, 1, 24)
    put("fuzz_bmp", "core24", struct.pack("<2sIHHI", b"BM", 14 + 12 + 16, 0, 0, 26) + core +
        b"".join(rows(2, 2, 24, 5)))


# ---- GSUB ----

class Gsub:
    def __init__(self):
        self.b = bytearray()

    def here(self):
        return len(self.b)

    def u16(self, *vs):
        for v in vs:
            self.b += struct.pack(">H", v & 0xFFFF)

    def u32(self, v):
        self.b += struct.pack(">I", v)

    def tag(self, t):
        self.b += t.encode()

    def patch16(self, at, v):
        self.b[at:at + 2] = struct.pack(">H", v)


def build_gsub(tag):
    """A 'liga' feature with lookup 0 and a `tag` feature with lookups 1 and 2
    (single substitutions of both formats, one behind an extension)."""
    g = Gsub()
    g.u16(1, 0, 0)
    feature_list_at = g.here(); g.u16(0)
    lookup_list_at = g.here(); g.u16(0)
    feature_list = g.here(); g.patch16(feature_list_at, feature_list)
    g.u16(2)
    g.tag("liga"); g.u16(0)
    g.tag(tag); g.u16(0)
    g.patch16(feature_list + 6, g.here() - feature_list); g.u16(0, 1, 0)
    g.patch16(feature_list + 12, g.here() - feature_list); g.u16(0, 2, 1, 2)
    lookup_list = g.here(); g.patch16(lookup_list_at, lookup_list)
    g.u16(3, 0, 0, 0)

    def lookup(i, kind):
        g.patch16(lookup_list + 2 + 2 * i, g.here() - lookup_list)
        g.u16(kind, 0, 1, 8)

    lookup(0, 1); g.u16(1, 6, 100); g.u16(1, 1, 10)
    lookup(1, 1); g.u16(2, 10, 2, 21, 31); g.u16(1, 2, 20, 30)
    lookup(2, 7); g.u16(1, 1); g.u32(8); g.u16(1, 6, 1000); g.u16(2, 2, 31, 31, 0, 40, 45, 1)
    return bytes(g.b)


def gsub_seeds():
    put("fuzz_gsub", "vert", build_gsub("vert"))
    put("fuzz_gsub", "vrt2", build_gsub("vrt2"))


# ---- PNG ----

def png(width, height, colour_type, depth, rows, interlace=0, extra=b""):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace)
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(raw)) +
            chunk(b"IEND", b""))


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_seeds():
    put("fuzz_png", "rgb8_3x2", png(3, 2, 2, 8, [bytes(range(9)), bytes(range(9, 18))]))
    put("fuzz_png", "rgba8_2x2", png(2, 2, 6, 8, [b"\xff\0\0\x80\0\xff\0\0", b"\0\0\xff\xff\x10\x20\x30\x40"]))
    put("fuzz_png", "grey1_9x1", png(9, 1, 0, 1, [b"\xa5\x80"]))
    put("fuzz_png", "grey16_2x1", png(2, 1, 0, 16, [b"\x12\x34\xab\xcd"]))
    put("fuzz_png", "greyalpha8_2x1", png(2, 1, 4, 8, [b"\x40\x80\xc0\x00"]))
    plte = png_chunk(b"PLTE", b"\xff\0\0\0\xff\0\0\0\xff")
    trns = png_chunk(b"tRNS", b"\xff\x00")
    put("fuzz_png", "pal2_5x2_trns", png(5, 2, 3, 2, [b"\x1b\x80", b"\x6c\x40"], extra=plte + trns))
    put("fuzz_png", "rgb16_1x1", png(1, 1, 2, 16, [b"\x01\x02\x03\x04\x05\x06"]))
    put("fuzz_png", "interlaced_rgb8_4x4", png(4, 4, 2, 8, [bytes(range(12))] * 4, interlace=1))
    put("fuzz_png", "gamma_rgb8_1x1", png(1, 1, 2, 8, [b"\x80\x80\x80"], extra=png_chunk(b"gAMA", struct.pack(">I", 45455))))


# ---- events files of the headless host ----

def events_seeds():
    put("fuzz_events", "every_event",
        b"# one of each\n@0 move 10 20\n+100 click 100 100\n+0 rclick -5 32767\n@200 down 1 2\n@200 up 1 2\n"
        b"@300 wheel -120\n@400 key enter\n@400 keydown ctrl\n@450 keyup CTRL\n@500 key a\n@500 key f12\n"
        b"@600 char x\n@600 char space\n@700 menu 65535\n@800 answer yes\n@800 answer Cancel\n"
        b"@900 input  two leading spaces\n@900 input \xe5\x90\x8d\xe5\x89\x8d\n@1000 shot out.bmp\n@4294967295 quit\n")
    put("fuzz_events", "crlf_bom", b"\xef\xbb\xbf@10 click 1 1\r\n\t# comment\r\n\r\n+20 key escape\r\n")
    put("fuzz_events", "alt_keys", b"@0 keydown alt\n@5 key enter\n@6 key f10\n@7 keyup alt\n@8 key pagedown\n")
    put("fuzz_events", "bad_line", b"@10 click 1\n")
    with open(os.path.join(ROOT, "..", "..", "tests", "demo_events.txt"), "rb") as f:
        put("fuzz_events", "demo", f.read())


# ---- profile files: "section\0key\0text" ----

def ini_seeds():
    text = (b"; settings\n[Main]\nName = Zumret\nquoted=\"  spaced  \"\nsingle='x'\n[main]\nName=second\n"
            b"[ \x83\x5c\x83\x74\x83\x67 ]\nkey=\x95\x5c\n[a]b]\nk=v\r\n")
    put("fuzz_ini", "main_name", b"main\0NAME\0" + text)
    put("fuzz_ini", "sjis_section", b"\x83\x5c\x83\x74\x83\x67\0key\0" + text)
    put("fuzz_ini", "bracket", b"a]b\0k\0" + text)
    put("fuzz_ini", "long_value", b"s\0k\0[s]\nk=" + b"\x82\xa0" * 130 + b"\n")
    put("fuzz_ini", "names_from_text", b"[x]\n y = 1 \n")


def registry_seeds():
    text = ("\ufeff[Software\\Maker\\Game]\nInstallDir=C:\\Games\\Game\nPlayer = \"名前\"\n"
            "[software\\maker\\game]\nPlayer=second\nEmoji=\U0001F600 and \u00e9\n").encode("utf-8")
    put("fuzz_registry", "player", "Software\\Maker\\Game\0player\0".encode("utf-8") + text)
    put("fuzz_registry", "emoji", "SOFTWARE\\MAKER\\GAME\0Emoji\0".encode("utf-8") + text)
    put("fuzz_registry", "bad_utf8", b"k\0n\0[k]\nn=\xe3\x81\n\xff\xfe\n")
    put("fuzz_registry", "names_from_text", "[鍵]\n値=データ\n".encode("utf-8"))


# ---- CSV: a pattern byte, then the file ----

def csv_seeds():
    put("fuzz_csv", "mixed", b"\x55" + b"1,-2,abc\r\n\x96\xbc\x91\x4f,12,\xb6\xc5\r\n2147483647,,x\n")
    put("fuzz_csv", "numbers", b"\x00" + b" 1 , +2,\t-3 ,4294967297,99999999999\n")
    put("fuzz_csv", "lead_before_comma", b"\xff" + b"a\x81,b\n\x82")
    put("fuzz_csv", "empty_fields", b"\xaa" + b",,\n\n,")


# ---- scripts: raw text after an "R" ----

def script_seeds():
    tests = os.path.join(ROOT, "..", "..", "tests", "scripts")
    for name in sorted(os.listdir(tests)):
        for script in ("0.txt", "00.txt"):
            path = os.path.join(tests, name, script)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    put("fuzz_script", "raw_" + name, b"R" + f.read())
    sjis = lambda s: s.encode("cp932")
    put("fuzz_script", "raw_tour", b"R" + sjis(
        ";mode320\n*define\nnumalias n,3\nstralias s,\"a.bmp\"\ndim ?0[2][3]\ndefsub sq\n"
        "effect 2,10,100\ngame\n*start\nbg \"a.bmp\",2\nlsp 1,\":l/3,100,0;wide.bmp\",10,10\nprint 1\n"
        "mov %0,n*2+1\nmov $0,s+\"x\"\nmov ?0[1][2],%0\nfor %1=1 to 3\nitoa $1,%1\nnext\n"
        "if %0==7 && $0!=\"\" gosub *sub\nsq 5\ncsvopen \"data.csv\",\"r\"\ncsvread %2,%3,$2\ncsvclose\n"
        "getini $3,\"conf.ini\",\"main\",\"name\"\nselect \"はい\",*yes,\"いいえ\",*no\n*yes\n*no\n"
        "あいう@\nbtndef \"wide.bmp\"\nbtn 1,0,0,8,6,0,0\nbtnwait %4\nend\n"
        "*sub\nsetwindow 10,10,10,4,12,12,0,2,0,0,1,#000000,0,0,319,239\nreturn\n"
        "*sq\ngetparam %5\nmul %5,%5\nreturn\n"))


if __name__ == "__main__":
    bmp_seeds()
    gsub_seeds()
    png_seeds()
    events_seeds()
    ini_seeds()
    registry_seeds()
    csv_seeds()
    script_seeds()
