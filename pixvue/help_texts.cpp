// The six help texts of the viewer, shown by -h and by the Help menu.
#include "help_texts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "flib/process.h"

namespace {

// Keeps the help wording and puts it out, one text at a time or all of them through a pager.
// help_text hands out an entry as stored, while shown_help_text and print_help pass it through
// shown_form, which turns doubled percent signs into single ones. The entries stand in the order
// of help_text_id because the id is the array index: HELP_LOOKUP is 3 and picks the fourth text.
// Each entry is a run of adjacent string literals that ends only at its comma, so dropping a comma
// would merge two texts and shift those after it.
const char *const TEXTS[] = {
    // Command-line options.
    "\npixvue, command line options:\n\n"
    "\td: demo mode, the picture is centred on a screen-covering window\n"
    "\tg <gamma>: initial gamma of the three colour channels\n"
    "\th: prints this help\n"
    "\tp: pads frame numbers to four digits when no padding is known\n"
    "\tv: verbose, prints the chunk tree and a summary of each file\n"
    "\tw: waits for images that are still being written\n"
    "\tz: does not load the Z buffer\n"
    "\tB: no 20 pixel border around animations (IRIX Only)\n"
    "\tD: stereo mode (IRIX Only)\n"
    "\tF: full resolution, large pictures are not shrunk, their centre is shown\n"
    "\tG <gamma>: gamma given to the external converters (RLAGAMMA)\n"
    "\tK: Kodak Cineon correction, log to linear\n"
    "\tS: sequence mode, the files are shown over and over\n"
    "\tZ: loads Z buffers in animation mode too\n"
    "\tC <arg>: (IRIX Only)\n"
    "\tR <arg>: (IRIX Only)\n"
    "\tT <seconds>: time each file is shown in sequence mode\n"
    "\tm <zoom>: magnification, 1 to 8\n"
    "\ts <shrink>: shrink factor, 1 or more\n"
    "\tk <factor>: memory factor, 0 reloads every frame from its file\n"
    "\tr <rate>: play rate in frames per second, or pal (25), film (24),\n"
    "\t\tntsc (30)\n"
    "\tn <start> <end> <step>: animation from start to end by step\n"
    "\te <stops>: exposure in stops before the display transform (-e alone:\n"
    "\t\tthe entropy analyser)\n"
    "\t-ocio <file>: colour configuration (else $OCIO, else the suite's own)\n"
    "\t-cs <space>: colour space of the pictures (else the file's own, the\n"
    "\t\tconfiguration's file rules, scene_linear for float, sRGB for 8/16 bits)\n"
    "\t-display <name>, -view <name>: the display transform (default: the\n"
    "\t\tconfiguration's, sRGB and Standard); also in the View menu\n"
    "\n"
    "\tA name ending with a period (pixvue shot.) makes pixvue find the\n"
    "\tnumbered files beginning with that name and work out the start, end\n"
    "\tand step of the animation.\n",
    // Keyboard controls.
    "pixvue, keyboard controls:\n\n"
    "\tF: double buffering on or off\n"
    "\tR,G,B,A,M: red, green, blue plane, alpha mask\n"
    "\tK: Kodak Cineon correction (log to linear)\n"
    "\tL: luminance\n"
    "\t\t<Shift>-L toggles line and point painting\n"
    "\tZ: Z buffer, linear\n"
    "\t\t<Shift>-Z Z buffer, logarithmic\n"
    "\tC: all colour channels\n"
    "\tN: bump view, up and down arrows change the gain\n"
    "\tI: inverted bump view\n"
    "\tQ: dithering off\n"
    "\tE: dithering on\n"
    "\tU: reloads the image from its file\n"
    "\tH, J: exposure down, up by half a stop, <Ctrl> back to the start\n"
    "\t\t<Shift>-H, <Shift>-J gamma down, up by 0.1, <Ctrl><Shift> back to 1\n"
    "\tW: writes the image, <Shift>-W the animation\n"
    "\tF5: tracking mode on or off\n"
    "\t\tMB2 records the tracked point of the frame\n"
    "\tF6: prints the tracking data\n"
    "\t\t<Shift>-F6 to write a Lamina curve\n"
    "\tF8: luminance curve mode on or off\n"
    "\tF11: overwrite mode on or off\n"
    "\tF12: shows the tiles of the file while held\n"
    "\t1-9 (keypad): scroll the picture, <Ctrl>-5 back to the start\n"
    "\t0 (keypad): zoom down\n"
    "\t. (keypad): zoom up\n"
    "\n"
    "\tKeypad / and * change the colour percentage of the bump view\n"
    "\t(default is 1, <Shift> = 5, <Alt> = 10, <Ctrl> none or all).\n",
    // Mouse controls.
    "\npixvue, mouse controls:\n\n"
    "\tleft button: scrubs an animation, pans a picture (or with a modifier key)\n"
    "\tmiddle button: prints the pixel position (and the values of a float\n"
    "\t\tpicture: R 4.2031 G 1.0000 B 0.5000 A 1.0000), records tracking points\n"
    "\tright button: paints into the selected channels (<Ctrl> paints black)\n",
    // Lookup manipulations.
    "\npixvue, lookup manipulations\n\n"
    "\t+-: luminance\n"
    "\t[]: gamma\n"
    "\t;': saturation\n"
    "\t/\\: offset\n"
    "\t\tdefault is 1%%, <Shift> = 10%%\n"
    "\t\t<Alt> = 50%%, <Ctrl> resets the value\n"
    "\tX: negative, <Shift>-X reverse matte, <Ctrl>-X all off\n"
    "\tD: resets luminance, gamma, saturation and offset\n"
    "\tP: prints the control values, <Shift>-P the minimum and maximum\n"
    "\tF1: red channel only\n"
    "\tF2: green channel only\n"
    "\tF3: blue channel only\n"
    "\tF4: all channels\n"
    "\t\t<Shift>-F1..F3 select cyan, magenta, yellow\n",
    // Animation controls.
    "pixvue, animation controls:\n\n"
    "\t<>: play backward, forward\n"
    "\t\t<Shift> sets the in or out point, <Alt> plays once\n"
    "\tspace bar: pause\n"
    "\t0..9: step between frames (0 is 10)\n"
    "\t->: next frame, <Ctrl> the out point\n"
    "\t<-: previous frame, <Ctrl> the in point\n"
    "\tS: swing on or off\n"
    "\tT: real time on or off (frames are skipped to keep the rate)\n"
    "\tkeypad +-: play rate up or down, <Shift> 2, <Alt> 5, <Ctrl> reset\n"
    "\n"
    "\tHold the left mouse button and move the pointer to scrub through\n"
    "\tthe animation.\n",
    // Image formats compatibility.
    "pixvue, image formats compatibility:\n\n"
    "\tImages that are not in the native format are converted by the\n"
    "\texternal converter (pelk). It reads:\n\n"
    "\t\tAbekas NTSC or PAL (.yuv, .qnt)\n"
    "\t\tOstra (.ost)\n"
    "\t\tOndrel (.ond)\n"
    "\t\tOpenEXR (.exr)\n"
    "\t\tGIF (.gif)\n"
    "\t\tJPEG (.jpg, .jpeg)\n"
    "\t\tKodak Cineon (.cin)\n"
    "\t\tLucasFilm (.lff)\n"
    "\t\tPixibox PXB and SCN (.pxb, .scn)\n"
    "\t\tPNG (.png)\n"
    "\t\tPPM raw/ascii (.ppm)\n"
    "\t\tPrisms (.pri)\n"
    "\t\tQuantel (.qtl)\n"
    "\t\tQRG (.qrg, .rgb)\n"
    "\t\tSoftimage (.pic)\n"
    "\t\tTarga (.tga)\n"
    "\t\tTIFF 6.0 (.tif, .tiff)\n"
    "\t\tVista (.vst)\n"
    "\t\tQuellmark RLA (.rla)\n"
    "\t\tWindows Bitmap (.bmp, .dib)\n\n"
    "\tUse these extensions: some formats carry no tag to recognise them.\n"
    "\tFor frame numbers padded before the extension use for example:\n"
    "\t\tpixvue -n <start> <end> <step> image.#.rla\n",
};

// The texts are printf forms: "%%" shows as "%".
std::string shown_form(const char *t) {
  std::string s;
  // Reading t[1] stays inside the string even at the last character, where it is the terminating
  // zero.
  for (; *t; t++) {
    s += *t;
    // The first sign of a pair is already copied, so only the second is skipped: "1%%" comes out
    // as "1%". A lone percent sign is kept as it is.
    if (t[0] == '%' && t[1] == '%') t++;
  }
  return s;
}

}  // namespace

// The pointer is to static storage, so it stays valid for the whole run and must not be freed. The
// id is not checked against the array's size; a new enumerator needs its text at the same
// position.
const char *help_text(help_text_id id) { return TEXTS[id]; }

// Builds a new string on each call, so the caller owns the result and the stored text keeps its
// doubled signs.
std::string shown_help_text(help_text_id id) { return shown_form(TEXTS[id]); }

// Starts the pager on the read end of a pipe, writes the texts into the other end, then closes
// that end and waits for the pager to finish. The call therefore blocks until the user leaves the
// pager.
void print_help() {
  // This stays standard output unless a pager was started, so the comparison with stdout further
  // down also decides whether there is a child to wait for.
  FILE *out = stdout;
  pid_t pager = -1;
  int fds[2];
  // Close-on-exec keeps the pager from inheriting the write end. If it held a copy, it would never
  // see the end of its input, even after this process closed its own. When no pipe can be made,
  // the texts go straight to standard output.
  if (pipe2(fds, O_CLOEXEC) == 0) {
    pager = fl_spawn_argv({"more"}, fds[0], -1);
    // Only the pager should hold the read end. If this process kept it open, a pager that quit
    // early would not break the pipe, and writing could block once the pipe was full.
    close(fds[0]);
    if (pager > 0) {
      // A stream over the descriptor lets one fputs loop serve both the pager and standard output;
      // closing the stream closes the descriptor too.
      out = fdopen(fds[1], "w");
    } else {
      // Without a child nobody reads the pipe, so its write end is dropped and the output stays on
      // stdout.
      close(fds[1]);
    }
  }
  if (!out) out = stdout;
  // The signs are already single here, so the text must go through fputs: given to printf as a
  // format, a single percent sign would start a conversion.
  for (const char *t : TEXTS) std::fputs(shown_form(t).c_str(), out);
  if (out != stdout) {
    // Closing comes before waiting. It flushes what is still buffered and gives the pager its end
    // of input; in the other order, the pager could wait for more text while this process waited
    // for the pager.
    std::fclose(out);
    fl_wait_child(pager);
  } else {
    // Standard output may be buffered, and the flush makes the help appear now rather than when
    // the program ends.
    std::fflush(stdout);
  }
}
