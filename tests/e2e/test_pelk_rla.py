"""16-bit RLA byte order: files trasko writes decode right by the format's own rules, and pelk reads
big-endian byte planes made by hand."""
import os
import struct
import subprocess

from test_pelk import PELK, parse_native, run_pelk

TRASKO = os.path.join(os.path.dirname(PELK), "trasko")


def unpack_packets(block, size):
    """RLA packets: a signed count byte; negative: that many literal bytes follow, else one byte repeated."""
    out, i = bytearray(), 0
    while len(out) < size:
        c = struct.unpack("b", block[i:i + 1])[0]
        if c < 0:
            out += block[i + 1:i + 1 - c]
            i += 1 - c
        else:
            out += bytes([block[i + 1]]) * (c + 1)
            i += 2
    assert len(out) == size and i == len(block)
    return out


def decode_rla(data):
    """Rows top first of (R, G, B[, A]) from an RLA file; every number big-endian, byte planes most
    significant first."""
    left, right, bottom, top = struct.unpack(">4h", data[8:16])
    width, height = right - left + 1, top - bottom + 1
    colours, mattes = struct.unpack(">HH", data[20:24])
    bits = struct.unpack(">H", data[658:660])[0]
    planes = (bits + 7) // 8
    offsets = struct.unpack(">%dI" % height, data[740:740 + 4 * height])
    rows = []
    for off in offsets:  # bottom row first
        channels, at = [], off
        for _ in range(colours + mattes):
            length = struct.unpack(">H", data[at:at + 2])[0]
            raw = unpack_packets(data[at + 2:at + 2 + length], width * planes)
            at += 2 + length
            channels.append([int.from_bytes(bytes(raw[p * width + x] for p in range(planes)), "big")
                             for x in range(width)])
        rows.append(list(zip(*channels)))
    return bits, rows[::-1]


def ppm16(path, width, height, value):
    body = b"".join(struct.pack(">3H", *value(x, y)) for y in range(height) for x in range(width))
    path.write_bytes(b"P6 %d %d 65535\n" % (width, height) + body)


def test_sixteen_bit_rla_from_trasko_decodes_to_the_source_values(tmp_path):
    def value(x, y):
        return (0x1234 + x * 257, 0xFF00 - y * 255, (x * 4099 + y * 611) % 65536)

    src, out = tmp_path / "deep.ppm", tmp_path / "deep.rla"
    ppm16(src, 7, 3, value)
    r = subprocess.run([TRASKO, str(src), str(out)], capture_output=True, timeout=120)
    assert r.returncode == 0, r.stderr
    bits, rows = decode_rla(out.read_bytes())
    assert bits == 16
    assert rows == [[value(x, y) for x in range(7)] for y in range(3)]


def rla_file(width, height, rows_bottom_first, bits):
    """A hand-made RLA: header, offset table, rows of literal packets per plane, high plane first."""
    header = bytearray(740)
    struct.pack_into(">4H", header, 0, 0, width - 1, 0, height - 1)
    struct.pack_into(">4H", header, 8, 0, width - 1, 0, height - 1)
    struct.pack_into(">HH", header, 20, 3, 0)
    struct.pack_into(">H", header, 658, bits)
    body, offsets = b"", []
    base = 740 + 4 * height
    for row in rows_bottom_first:
        offsets.append(base + len(body))
        for c in range(3):
            block = b""
            for shift in (8, 0):  # most significant plane first
                plane = bytes((p[c] >> shift) & 0xFF for p in row)
                block += struct.pack("b", -len(plane)) + plane
            body += struct.pack(">H", len(block)) + block
    return bytes(header) + struct.pack(">%dI" % height, *offsets) + body


def test_pelk_reads_big_endian_sixteen_bit_planes(tmp_path):
    bottom = [(0x0102, 0x8000, 0xFFFE), (0x00FF, 0xFF00, 0x1234)]
    top = [(0xABCD, 0x0001, 0x7FFF), (0x4321, 0x0100, 0xFEDC)]
    path = tmp_path / "hand.rla"
    path.write_bytes(rla_file(2, 2, [bottom, top], 16))
    r = run_pelk(["-s", str(path), "stdout"])
    assert r.returncode == 0, r.stderr
    header, rows = parse_native(r.stdout)
    assert (header["bytes"], header["channels"]) == (2, 1)
    assert rows == [top, bottom]
