"""trasko writing movies: each movie read back by ffprobe and ffmpeg (codec, pixel format, frame count, rate,
timecode, colour tags; frames decoded by ffmpeg against oiiotool's display transform of the same EXR frames),
odd sizes padded, and every failure leaving no movie (nor a temporary file) behind."""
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
