"""trasko writing movies: each movie read back by ffprobe and ffmpeg (codec, pixel format, frame count, rate,
timecode, colour tags; frames decoded by ffmpeg against oiiotool's display transform of the same EXR frames),
odd sizes padded, and every failure leaving no movie (nor a temporary file) behind."""
import array
import json
import math
import os
import shutil
import subprocess

import pytest
from PIL import Image, ImageChops, ImageStat

from conftest import run

CONFIG = os.path.join(os.path.dirname(__file__), "..", "..", "data", "ocio", "config.ocio")
LINEAR = "Linear Rec.709 (sRGB)"

pytestmark = pytest.mark.skipif(shutil.which("ffprobe") is None or shutil.which("oiiotool") is None,
                                reason="ffmpeg or oiiotool is not installed")


def oiiotool(*args):
    r = subprocess.run(["oiiotool", "--colorconfig", CONFIG, *map(str, args)], capture_output=True, timeout=60)
    assert r.returncode == 0, r.stderr


def exr_frames(folder, count, width=256, height=128, first=1):
    """Scene-linear half frames that change from frame to frame: a ramp up to 4 and a moving grey block."""
    for i in range(first, first + count):
        name = folder / f"f.{i:04d}.exr"
        x = 8 + 6 * i
        oiiotool("--pattern", "constant:color=0.18,0.18,0.18", "16x16", 3,
                 "--pattern", "fill:topleft=0.02,0.05,0.3:topright=4,0.8,0.1:bottomleft=0.1,1.5,0.02:"
                 "bottomright=0.5,0.2,2", f"{width}x{height}", 3, "--paste", f"+{x}+20",
                 "-d", "half", "-o", name)


def probe(movie):
    r = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_streams", "-show_format", "-of", "json",
                        str(movie)], capture_output=True, timeout=60)
    assert r.returncode == 0, r.stderr
    info = json.loads(r.stdout)
    video = [s for s in info["streams"] if s["codec_type"] == "video"]
    assert len(video) == 1
    return video[0], info


def decoded(movie, folder):
    """Every frame as ffmpeg decodes it, in RGB at 8 bits (the conversion rounding accurately)."""
    out = folder / "dec"
    out.mkdir()
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", str(movie), "-sws_flags",
                        "bicubic+accurate_rnd+full_chroma_int", "-pix_fmt", "rgb24", str(out / "%d.png")],
                       capture_output=True, timeout=120)
    assert r.returncode == 0, r.stderr
    return [Image.open(out / f"{i}.png").convert("RGB") for i in range(1, len(os.listdir(out)) + 1)]


def psnr(a, b):
    mse = sum(v * v for v in ImageStat.Stat(ImageChops.difference(a, b)).rms) / 3
    return math.inf if mse == 0 else 10 * math.log10(255 * 255 / mse)


# words, movie, codec, profile, pixel format, rate, timecode
MOVIES = [
    ([], "daily.mov", "prores", "HQ", "yuv422p10le", "24/1", None),
    # FFmpeg's decoder reads ProRes 4444 at 12 bits.
    (["-codec", "prores4444"], "daily.mov", "prores", "4444", "yuva444p12le", "24/1", None),
    (["-codec", "dnxhr_hq", "-fps", "25"], "daily.mov", "dnxhd", "DNXHR HQ", "yuv422p", "25/1", None),
    (["-fps", "29.97", "-tc", "01:00:00:00"], "daily.mov", "prores", "HQ", "yuv422p10le", "30000/1001",
     "01:00:00:00"),
    ([], "daily.mp4", "h264", "High", "yuv420p", "24/1", None),
    (["-fps", "23.976", "-crf", "23", "-preset", "fast"], "daily.mp4", "h264", "High", "yuv420p", "24000/1001",
     None),
    (["-codec", "h264", "-fps", "12.5"], "daily.mov", "h264", "High", "yuv420p", "25/2", None),
]


@pytest.mark.parametrize("words, movie, codec, profile, pixels, rate, timecode", MOVIES,
                         ids=[f"{m} {' '.join(w)}" for w, m, *_ in MOVIES])
def test_movies_as_ffprobe_reads_them(tmp_path, words, movie, codec, profile, pixels, rate, timecode):
    exr_frames(tmp_path, 5)
    r = run("trasko", "-n", 1, 5, 1, *words, tmp_path / "f.#.exr", tmp_path / movie)
    assert r.returncode == 0, r.stderr
    assert r.stderr == b""
    video, info = probe(tmp_path / movie)
    assert (video["codec_name"], video["profile"], video["pix_fmt"]) == (codec, profile, pixels)
    assert (video["width"], video["height"]) == (256, 128)
    assert video["nb_read_frames"] == "5" and video["r_frame_rate"] == rate
    # Tagged as BT.709 in the range the codec uses, so that players show what the display transform made.
    assert (video["color_primaries"], video["color_transfer"], video["color_space"], video["color_range"]) == \
        ("bt709", "bt709", "bt709", "tv")
    tags = {**info["format"].get("tags", {}), **video.get("tags", {})}
    assert tags.get("timecode") == timecode
    if timecode:
        assert any(s["codec_tag_string"] == "tmcd" for s in info["streams"])
    assert sorted(os.listdir(tmp_path)) == sorted([movie] + [f"f.{i:04d}.exr" for i in range(1, 6)])


@pytest.mark.parametrize("movie, codec_words, least_db", [("daily.mov", [], 45.0), ("daily.mp4", [], 40.0)])
def test_frames_are_the_display_transform_of_the_renders(tmp_path, movie, codec_words, least_db):
    exr_frames(tmp_path, 4, 160, 96)
    r = run("trasko", "-ocio", CONFIG, "-n", 1, 4, 1, "-display", "sRGB", "-view", "Standard", *codec_words,
            tmp_path / "f.#.exr", tmp_path / movie)
    assert r.returncode == 0, r.stderr
    frames = decoded(tmp_path / movie, tmp_path)
    assert len(frames) == 4
    for i, frame in enumerate(frames, 1):
        ref = tmp_path / f"ref{i}.png"
        oiiotool(tmp_path / f"f.{i:04d}.exr", "--iscolorspace", LINEAR, "--ociodisplay", "sRGB", "Standard",
                 "-d", "uint8", "-o", ref)
        assert psnr(frame, Image.open(ref).convert("RGB")) >= least_db, f"frame {i}"


def test_odd_sizes_are_padded_by_repeating_the_edge(tmp_path):
    exr_frames(tmp_path, 3, 95, 63)
    r = run("trasko", "-n", 1, 3, 1, tmp_path / "f.#.exr", tmp_path / "odd.mp4")
    assert r.returncode == 0, r.stderr
    assert r.stderr.decode().count("95x63 padded to 96x64") == 1
    video, _ = probe(tmp_path / "odd.mp4")
    assert (video["width"], video["height"]) == (96, 64)
    frame = decoded(tmp_path / "odd.mp4", tmp_path)[0]
    for y in (5, 40, 62):
        assert max(abs(a - b) for a, b in zip(frame.getpixel((95, y)), frame.getpixel((94, y)))) <= 6
    for x in (3, 50, 94):
        assert max(abs(a - b) for a, b in zip(frame.getpixel((x, 63)), frame.getpixel((x, 62)))) <= 6


def test_a_movie_that_cannot_be_finished_leaves_nothing_and_keeps_the_old_movie(tmp_path):
    exr_frames(tmp_path, 3)
    assert run("trasko", "-n", 1, 3, 1, tmp_path / "f.#.exr", tmp_path / "daily.mov").returncode == 0
    before = (tmp_path / "daily.mov").read_bytes()
    # Frame 4 at another size, frame 5 missing: each ends the movie naming the frame.
    oiiotool("--pattern", "constant:color=1,0,0", "80x64", 3, "-d", "half", "-o", tmp_path / "f.0004.exr")
    for last, named in [(4, "f.0004.exr is 80x64 where the movie is 256x128"), (5, "f.0004.exr")]:
        if last == 5:
            (tmp_path / "f.0004.exr").unlink()
        r = run("trasko", "-n", 1, last, 1, tmp_path / "f.#.exr", tmp_path / "daily.mov")
        assert r.returncode == 1
        assert named in r.stderr.decode()
        assert "daily.mov not written" in r.stderr.decode()
        assert (tmp_path / "daily.mov").read_bytes() == before
        assert not [n for n in os.listdir(tmp_path) if n.startswith(".")]
    # A new movie never appears at all.
    r = run("trasko", "-n", 1, 5, 1, tmp_path / "f.#.exr", tmp_path / "new.mp4")
    assert r.returncode == 1 and not (tmp_path / "new.mp4").exists()


@pytest.mark.parametrize("words, movie, message", [
    (["-fps", "0"], "m.mov", "-fps 0 is no frame rate"),
    (["-fps", "fast"], "m.mov", "-fps fast is no frame rate"),
    (["-fps", "-24"], "m.mov", "-fps -24 is no frame rate"),
    (["-tc", "24:00:00:00"], "m.mov", "-tc 24:00:00:00 is no timecode HH:MM:SS:FF at 24"),
    (["-fps", "25", "-tc", "00:00:00:25"], "m.mov", "-tc 00:00:00:25 is no timecode"),
    (["-tc", "1:00:00:00"], "m.mov", "-tc 1:00:00:00 is no timecode"),
    (["-codec", "prores4444"], "m.mp4", "-codec prores4444 cannot be written in .mp4 (choose h264)"),
    (["-codec", "mpeg2"], "m.mov", "(choose prores422hq, prores4444, dnxhr_hq, h264)"),
    (["-crf", "60"], "m.mp4", "-crf 60 is not a number from 0 to 51"),
    (["-crf", "18"], "m.mov", "-crf applies to h264 only, not to prores422hq"),
    (["-preset", "quick"], "m.mp4", "-preset quick is unknown (choose ultrafast"),
])
def test_bad_movie_words_are_refused_before_any_frame(tmp_path, words, movie, message):
    exr_frames(tmp_path, 1)
    r = run("trasko", *words, tmp_path / "f.0001.exr", tmp_path / movie)
    assert r.returncode == 1
    assert message in r.stderr.decode()
    assert not (tmp_path / movie).exists()


def test_integer_frames_and_a_single_picture_make_movies_too(tmp_path):
    # An 8-bit PNG goes in as its code values: ffmpeg's decode of the ProRes frame gives them back closely.
    oiiotool("--pattern", "fill:left=0.1,0.2,0.8:right=0.9,0.6,0.1", "64x32", 3, "-d", "uint8",
             "-o", tmp_path / "still.png")
    r = run("trasko", tmp_path / "still.png", tmp_path / "still.mov")
    assert r.returncode == 0, r.stderr
    frames = decoded(tmp_path / "still.mov", tmp_path)
    assert len(frames) == 1
    assert psnr(frames[0], Image.open(tmp_path / "still.png").convert("RGB")) >= 45.0


def ffmpeg(*args):
    r = subprocess.run(["ffmpeg", "-v", "error", "-y", *map(str, args)], capture_output=True, timeout=120)
    assert r.returncode == 0, r.stderr


def source_movie(path, codec_words, frames=12, extra=()):
    """A movie made by ffmpeg itself (key frames every 4 frames, B-frames for H.264): the reading side is
    checked on files that trasko did not write."""
    ffmpeg("-f", "lavfi", "-i", f"testsrc2=size=128x96:rate=24", "-frames:v", frames, *codec_words, *extra, path)


def stored16(path):
    """A PNG's code values as ffmpeg reads them, and the largest code value of its depth."""
    deep = Image.open(path).info.get("bitdepth", 0) == 16 or _png_depth(path) == 16
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-f", "rawvideo", "-pix_fmt",
                        "rgb48le" if deep else "rgb24", "-"], capture_output=True, timeout=60)
    assert r.returncode == 0, r.stderr
    return (list(array.array("H", r.stdout)) if deep else list(r.stdout)), 65535 if deep else 255


def _png_depth(path):
    with open(path, "rb") as f:
        return f.read(25)[24]  # the IHDR's bit depth


READ_MOVIES = {
    "H.264 mp4": ("m.mp4", ["-c:v", "libx264", "-g", "4", "-bf", "2", "-pix_fmt", "yuv420p"], "rgb24"),
    "ProRes HQ mov (10 bits)": ("m.mov", ["-c:v", "prores_ks", "-profile:v", "hq"], "rgb48be"),
}
ORDERS = {"forward": ["-n", 1, 12, 1], "reverse": ["-n", 12, 1, -1], "scattered": ["-r", "9,2,12,5,1,6"]}


@pytest.mark.parametrize("kind", READ_MOVIES)
@pytest.mark.parametrize("order", ORDERS)
def test_frames_read_from_a_movie_equal_ffmpegs_decode(tmp_path, kind, order):
    name, codec_words, pixels = READ_MOVIES[kind]
    source_movie(tmp_path / name, codec_words)
    (tmp_path / "ff").mkdir()
    ffmpeg("-i", tmp_path / name, "-sws_flags", "bicubic+accurate_rnd+full_chroma_int", "-pix_fmt", pixels,
           tmp_path / "ff" / "%d.png")
    r = run("trasko", *ORDERS[order], tmp_path / name, tmp_path / "x.#.png")
    assert r.returncode == 0, r.stderr
    wanted = sorted({int(n) for n in ([*range(1, 13)] if order != "scattered" else "9,2,12,5,1,6".split(","))})
    for n in wanted:
        ours, top = stored16(tmp_path / f"x.{n:04d}.png")
        theirs, their_top = stored16(tmp_path / "ff" / f"{n}.png")
        assert top == their_top  # 10-bit sources come out at 16 bits, 8-bit ones at 8
        assert max(abs(a - b) for a, b in zip(ours, theirs)) <= 1, f"frame {n}"


def test_a_movie_of_variable_rate_holds_the_frame_shown_at_each_time(tmp_path):
    # Frames 3 and 4 dropped: their times show frame 2, frame 5 is the decoder's third picture.
    source_movie(tmp_path / "vfr.mp4", ["-vf", "select='not(between(n,2,3))'", "-vsync", "vfr",
                                        "-c:v", "libx264", "-g", "4"], frames=8)
    (tmp_path / "ff").mkdir()
    ffmpeg("-i", tmp_path / "vfr.mp4", "-vsync", "passthrough", "-sws_flags", "bicubic+accurate_rnd+full_chroma_int",
           "-pix_fmt", "rgb24", tmp_path / "ff" / "%d.png")
    r = run("trasko", "-n", 1, 5, 1, tmp_path / "vfr.mp4", tmp_path / "x.#.png")
    assert r.returncode == 0, r.stderr
    frame = {n: stored16(tmp_path / f"x.{n:04d}.png")[0] for n in range(1, 6)}
    assert frame[3] == frame[2] and frame[4] == frame[2]
    theirs = stored16(tmp_path / "ff" / "3.png")[0]
    assert max(abs(a - b) for a, b in zip(frame[5], theirs)) <= 1


def test_damaged_and_strange_movies_give_a_clear_error(tmp_path):
    source_movie(tmp_path / "good.mp4", ["-c:v", "libx264", "-g", "4", "-movflags", "+faststart"], frames=24)
    data = (tmp_path / "good.mp4").read_bytes()
    (tmp_path / "cut.mp4").write_bytes(data[:len(data) * 2 // 3])
    # Frames before the cut are read; the first beyond it is an error naming the frame, status 1.
    r = run("trasko", "-n", 1, 24, 1, tmp_path / "cut.mp4", tmp_path / "c.#.png")
    assert r.returncode == 1
    made = sorted(p.name for p in tmp_path.glob("c.*.png"))
    assert made[:12] == [f"c.{n:04d}.png" for n in range(1, 13)] and "c.0024.png" not in made
    assert "cut.mp4 : frame 24 cannot be decoded" in r.stderr.decode()

    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", tmp_path / "audio.mp4")
    source_movie(tmp_path / "huge.mov", ["-c:v", "prores_ks"], frames=2)
    huge = bytearray((tmp_path / "huge.mov").read_bytes())
    # The width and height of the sample description and of each frame's own header.
    at = [huge.index(b"apch") + 4 + 24]
    at += [i + 4 + 8 for i in range(len(huge)) if huge[i:i + 4] == b"icpf"]
    for entry in at:
        huge[entry:entry + 4] = b"\xff\xff\xff\xff"
    (tmp_path / "huge.mov").write_bytes(bytes(huge))
    (tmp_path / "text.mov").write_bytes(b"not a movie at all\n" * 40)
    for name, said in [("audio.mp4", "holds no pictures"), ("huge.mov", "declares no picture size that can be read"),
                       ("text.mov", "cannot be"), ("good.mp4", "frame 30 is beyond the movie's end")]:
        r = run("trasko", "-r", "30" if name == "good.mp4" else "1", tmp_path / name, tmp_path / "o.png")
        assert r.returncode == 1, name
        assert said in r.stderr.decode(), (name, r.stderr)
        assert not (tmp_path / "o.png").exists()


@pytest.mark.parametrize("channels", [3, 4])
@pytest.mark.parametrize("words", [[], ["-display", "sRGB", "-view", "Standard"]])
def test_half_renders_make_the_movie_their_float_copies_make(tmp_path, words, channels):
    # Half frames are read as halves, float frames as floats: the same values must make the same movie, alpha
    # (partial, empty), negative and over-range colour included.
    corners = {"topleft": [-0.5, 0.02, 0, 0.5], "topright": [6, 0.8, 0.1, 1], "bottomleft": [0.1, 1.5, 0.02, 0.3],
               "bottomright": [0.5, 0.2, 2, 0]}
    for i in (1, 2):
        corners["topleft"][2] = i
        fill = ":".join(f"{k}=" + ",".join(map(str, v[:channels])) for k, v in corners.items())
        oiiotool("--pattern", f"fill:{fill}", "64x48", channels, "-d", "half", "-o", tmp_path / f"h.{i:04d}.exr")
        oiiotool(tmp_path / f"h.{i:04d}.exr", "-d", "float", "-o", tmp_path / f"s.{i:04d}.exr")
    frames = {}
    for kind in ("h", "s"):
        movie = tmp_path / f"{kind}.mov"
        r = run("trasko", "-ocio", CONFIG, "-n", 1, 2, 1, "-codec", "prores4444", *words, tmp_path / f"{kind}.#.exr",
                movie)
        assert r.returncode == 0, r.stderr
        (tmp_path / kind).mkdir()
        frames[kind] = decoded(movie, tmp_path / kind)
    assert len(frames["h"]) == 2
    for a, b in zip(frames["h"], frames["s"]):
        assert ImageChops.difference(a, b).getbbox() is None
