// The help text of -h and its way to the user: through the pager, or on standard error.
#include "help.h"

#include "flib/path.h"
#include "flib/stream.h"

namespace {

// Each string is one printed line without its newline, which show_help adds; an empty string is a
// blank line, and the two at the end close the text with blank lines. The array takes its size
// from the list, so lines can be added or removed with no count to update. The text is written by
// hand and not built from the format table or the option parser, so a new format word, option or
// default has to be entered here as well. Some lines contain "%03d" and "%.2f", so a line must not
// be passed as a printf format.
const char *const help_lines[] = {
    "     NAME",
    "          trasko - image format convertion utility",
    "",
    "     SYNOPSIS",
    "          trasko [ options ] input_image output_image",
    "",
    "     OPTIONS",
    "          -f input_image_format    image format extension",
    "          -t output_image_format   image format extension",
    "          -n start end step        input sequence",
    "          -N start end step        output sequence",
    "          -r range                 input range",
    "          -R range                 output range",
    "          -h                       short help message",
    "          -s                       silent mode",
    "          -v                       verbose mode",
    "          -V pal/ntsc              video mode for yuv files",
    "          -C compression           TIFF compression types (default lzw)",
    "             LZW",
    "             NONE",
    "             ZIP PIZ DWAA RLE NONE for exr (default ZIP, else EXR_COMPRESSION)",
    "          -q N                     JPEG quality (0..100; 75 default)",
    "          -m                       Ondrel map format",
    "          -layer name              OpenEXR layer or view to read (else EXR_LAYER)",
    "          -cs from to              convert between colour spaces of the configuration",
    "          -display name            display transform to this display (default view)",
    "          -view name               view of the display transform (default display)",
    "          -ocio file               colour configuration (else OCIO, else the suite's own)",
    "          -fps rate                movie frame rate (23.976 24 25 29.97 30 48 50 59.94 60 ...; 24)",
    "          -tc HH:MM:SS:FF          movie start timecode",
    "          -codec name              movie codec: prores422hq (mov default), prores4444,",
    "                                   dnxhr_hq, h264 (mp4 default)",
    "          -crf N                   H.264 quality (0..51; 18 default)",
    "          -preset name             H.264 speed (ultrafast .. veryslow; medium default)",
    "",
    "     DESCRIPTION",
    "          trasko converts an image or a sequence to a different image",
    "          format.  The input and output image formats are usually",
    "          determined by filename extension or image content. However,",
    "          when the input or output image has no extension, or does not",
    "          contain an identifiable tag, the -f and -t options can be",
    "          used to select the desired formats.",
    "",
    "          When working on a sequence of images, the # and @ symbols are",
    "          used to reference the current frame number. # indicates a",
    "          four-digits padded number, wheras @ indicates a non padded",
    "          number. The following converts a sequence of 100 frames:",
    "",
    "          trasko -n 1 100 1 image_in.vrx.@ image_out.#.rla",
    "",
    "          For more precise control of the frame number format, use",
    "          either multiple @ symbols to set a specific padding or use",
    "          the standard printf(3S) notation:",
    "",
    "          trasko -n 1 100 1 image_in.@@@.rgb image_out.#.rla",
    "          trasko -n 1 100 1 image_in.%03d.rgb image_out.#.rla",
    "          trasko -n 1 100 1 image_in.%.2f.rgb image_out.#.rla",
    "",
    "          Simple input and output sequences can be specified with -n",
    "          and -N.  Use -r and -R for more complex sequences, like",
    "          discontinuous sets of frames. A sequence specifier is a list",
    "          of single frames or ranges separated by a , or a /. For each",
    "          range, an optional step can be specified after a x:",
    "",
    "          trasko -r 1-5 ...",
    "          trasko -r 1-5x2 ...",
    "          trasko -r 1-5,10-20x2,50 ...",
    "",
    "          Sequences can be reversed and offsets can be added to the",
    "          input or output frame number:",
    "",
    "          trasko -r 100-1 -R 1-100 in.#.rgb out.#.rla",
    "          trasko -r 1-100 in.#.rgb out.#+100.rla",
    "",
    "     FORMATS",
    "          The following image formats are supported:",
    "",
    "          image formats                      extensions           modes",
    "",
    "          Abekas NTSC or PAL                    yuv                rw",
    "          Ostra                                 ost                rw",
    "          Ondrel or IFF                         vrx iff            rw",
    "          GIF                                   gif                r",
    "          JPEG JFIF                             jpg jpeg           rw",
    "          Kodak Cineon                          cin                rw",
    "          LucasFilm                             lff                rw",
    "          Pixibox PXB                           pxb                rw",
    "          PNG                                   png                rw",
    "          PPM raw/ascii                         ppm                rw",
    "          Prisms                                pri                rw",
    "          Quantel                               qtl                rw",
    "          QRG                                   rgb qrg bw icon    rw",
    "          Softimage                             pic                rw",
    "          Targa RGB/BW                          tga                rw",
    "          TIFF 6.0                              tif tiff           rw",
    "          Vista                                 vst                rw",
    "          Quellmark RLA                         rla                rw",
    "          OpenEXR                               exr                rw",
    "          QuickTime movie (ProRes DNxHR H.264)  mov                w",
    "          MPEG-4 movie (H.264)                  mp4                w",
    "",
    "",
};

}  // namespace

// Gives a view of the static array, with no copy, that stays valid for the whole run. A caller can
// go through the lines without opening a stream or ending the process, which show_help does.
std::span<const char *const> help_text() {
  return help_lines;
}

// Picks a stream, writes the lines and ends the process. run_trasko calls this with no return or
// else after it, so control must not come back: the run would go on to choose names and convert
// images after a request for help.
void show_help() {
  // The shell would start even without the pager and the text would be lost, so look for it first.
  fl_stream *out = fl_find_program("more").empty() ? nullptr : fl_open("|more", "w");
  // Reached with null in two cases: no "more" was found, or the pipe to it did not open. Standard
  // error is the second choice because standard output is where image data goes when no output is
  // named.
  if (out == nullptr) out = fl_open("stderr", "w");
  // When neither stream opened, the text is skipped and the program still ends normally below.
  if (out != nullptr)
    for (const char *line : help_lines) {
      // The line goes out exactly as stored, with its leading spaces, since the columns of the
      // option and format lists are made with spaces in the strings.
      fl_puts(out, line);
      // Written for every entry, so an empty string still gives its blank line.
      fl_puts(out, "\n");
    }
  // Status 0, because help that was asked for is a successful run; a wrong command line goes
  // through usage_exit in the driver, which ends with 1. This also holds when no stream could be
  // opened, so the status doesn't tell a script whether the text was shown.
  fl_exit(0);
}
