// The usage texts, line by line.
#include "usage_text.h"

#include <initializer_list>

namespace {
// Each piece gets its own line end, the last one included, so further text can be appended to the
// result directly. The pieces must not be null.
std::string lines(std::initializer_list<const char *> ls) {
  std::string out;
  // Both appends work on the same string, as += returns a reference to it.
  for (const char *l : ls) (out += l) += '\n';
  return out;
}
// Continuation lines of the render usage start in column 40.
const std::string cont(39, ' ');
// Continuation lines of the optimize usage: a tab and twenty spaces.
const std::string opt_cont = "\t" + std::string(20, ' ');
// In the stroke rows the option name takes 22 columns, the flag 14, the argument 10 and the colon
// with its space 2. That makes 48, so continuation text starts in column 49, under the
// description.
const std::string stroke_cont(48, ' ');
}  // namespace

std::string generalUsageText() {
  // Descriptions start in column 26 and their continuation lines four columns further in.
  // "-optimizeRender [file] [outfile]" is 32 characters long and runs past that column, so its
  // description begins on the next line.
  return lines({
      "Flags:",
      "-v                       prints the product version and cut number",
      "-batch                   for batch mode",
      "-prompt                  for interactive non-gui mode",
      "-proj [dir]              look for files in the specified project dir",
      "-command [ksl command]   runs the specified command on startup",
      "-file  [file]            opens the specified file",
      "-script  [file]          sources the specified file on startup",
      "-log [file]              copies stdout and stderr messages to the specified file",
      "                             (use complete file name)",
      "-recover                 recover the last journal file",
      "-render  [file]          renders the specified file",
      "                             (use 'Render -help' for more options)",
      "-optimizeRender [file] [outfile]",
      "                         optimize kova file efficient for rendering",
      "                             purposes, and put result in outfile",
      "                             (use 'kova -optimizeRender -help' for more options)",
      "-archive [file]          displays a list of files required to archive",
      "                             the specified scene.",
      "-help                    prints this message",
  });
}

// Uses opt_cont, a string built during static initialization, so it must not be called from
// another source file's static initializers.
std::string optimizeUsageText() {
  std::string out = "\nUsage: kova -optimizeRender <options> kovaFile optimizedKovaFile\n\n";
  // The bool marks a row that begins a flag; false marks a row that continues the description
  // above it. The flag column is 20 characters wide, as in "-botRes" with 4 spaces, "<int>" and 4
  // more, which is what opt_cont makes up for. The -tessFreeze arguments overrun it, so that
  // description sits wholly in continuation rows.
  const std::pair<bool, const char *> rows[] = {
      {true, "-botRes    <int>    minimum file texture resolution that will cause"},
      {false, "BOT files to be produced.  For example, specifying"},
      {false, "\"-botRes 256\" means that all file textures bigger"},
      {false, "than 256x256 will be converted to BOT format."},
      {true, "-botLoca   <name>   directory in which BOT files reside (default"},
      {false, "is in the same directory as the original file)."},
      {true, "-help               prints this message."},
      {true, "-noBOT              avoid BOT creations."},
      {true, "-noCleanup          avoid cleaning up useless data."},
      {true, "-tessFreeze <start frame> <end frame> <by frame>"},
      {false, "calculate NURB tessellation which gives the best"},
      {false, "image quality based on the camera projection."},
  };
  // The conditional mixes a literal with a std::string, so its result is a std::string and the +
  // that follows joins text. With two plain literals it would not compile.
  for (auto &[flag_line, text] : rows) out += (flag_line ? "\t" : opt_cont) + text + "\n";
  return out;
}

// Builds the text and prints nothing, leaving the choice of stream to the caller. The flag adds
// the stroke options and changes nothing else.
std::string renderUsageText(bool with_strokes) {
  std::string c = cont;
  // The last row of this block is continued by the first add call below, so a new option must not
  // be put between them.
  std::string out = lines({
      "Usage: Render <options> <filename>",
      "     where <filename> is a Kova Ubr file.",
      "",
      "startFrame            -s   <float>     starting frame for an animation sequence",
      "endFrame              -e   <float>     end frame for an animation sequence",
      "byFrame               -b   <float>     by frame (or step)",
  });
  // Holds a reference to out and adds one line per call, so call order is output order. An empty
  // string gives the blank line that separates groups.
  auto add = [&out](const std::string &line) { (out += line) += '\n'; };
  add(c + "for an animation sequence");
  // Shows the column rule for the rows: name padded to 22 characters, flag and argument to 17,
  // description from column 40. Here that is 14 letters and 8 spaces, then "-se", 2 spaces,
  // "<int>" and 7 spaces. Continuation lines begin with c, 39 spaces, to meet the same column.
  add("startExtension        -se  <int>       starting number for the output image");
  add(c + "frame file name extensions");
  add("byExtension           -be  <int>       by extension (or step) for the output");
  add(c + "image frame file name extension");
  add("extensionPadding      -pad <int>       number of digits in the output image");
  add(c + "frame file name extension");
  add("");
  add("project               -proj <dir>      project directory to use");
  // A relative folder given here ends up in the project folder, through resolveProjectOutput in
  // render_batch.
  add("renderDirectory       -rd  <path>      directory in which to store image file");
  add("");
  // This flag and the next are two spellings of one option, and apply_overrides likewise has a
  // single image value to copy. Change the two rows together, since each names the other.
  add("image                 -im  <filename>  image file output name (identical to -p)");
  add("pix                   -p   <filename>  image file output name (identical to -im)");
  add("kovaExtension         -me  <boolean>   append kova file name to image name");
  add(c + "if true");
  add("kovaFormat            -mf  <boolean>   append image file format to image name");
  add(c + "if true");
  add("");
  // The position of -cam on the command line matters, unlike that of most flags, so this entry
  // takes seven lines. apply_overrides keeps the cameras in the order they were given.
  add("cameraOverride        -cam <name>      all subsequent -im -p -ar -sa flags");
  add(c + "apply only to <camera_name>");
  add(c + "(specifying '-cam <camera_name>' enables");
  add(c + "rendering for that camera). If '-cam");
  add(c + "<camera_name>' is on the command line,");
  add(c + "then only the camera(s) specified on the");
  add(c + "command line will be rendered.");
  add("gamma                 -g   <float>     gamma value");
  add("ignoreFilmGate        -ifg <boolean>   use the film gate for rendering if false");
  add("imageHeight           -ih  <int>       height of image in pixels");
  add("imageWidth            -iw  <int>       width of image in pixels");
  add("deviceAspectRatio     -ard <float>     device aspect ratio for the rendered image");
  add("aspectRatio           -ar  <float>     aspect ratio for the film aperture");
  // The unit belongs in the text: the number is copied unconverted into max_memory_mb.
  add("maximumMemory         -mm  <int>       renderer maximum memory use");
  add(c + "(in Megabytes)");
  add("motionBlur            -mb  <boolean>   motion blur on/off");
  add("motionBlurByFrame     -mbf <float>     motion blur by frame");
  add("shutterAngle          -sa  <float>     shutter angle for motion blur (1-360)");
  // A longer flag takes its room from the padding: "-mb2d", a space, "<boolean>" and 2 spaces
  // still make 17 characters, so the description stays in column 40.
  add("motionBlur2D          -mb2d <boolean>  motion blur 2D on/off");
  add("blurLength            -bll <float>     2D motion blur blur length");
  add("blurSharpness         -bls <float>     2D motion blur blur sharpness");
  add("smoothValue           -smv <int>       2D motoin blur smooth value");
  add("smoothColor           -smc <boolean>   2D motion blur smooth color on/off");
  add("keepMotionVector      -kmv <boolean>   keep motion vector for 2D motion blur on/off");
  add("");
  add("useFileCache          -uf  <boolean>   use the tessellation file cache");
  add("optimizeInstances     -oi  <boolean>   dynamically detects similarly");
  add(c + "tessellated surfaces");
  add("reuseTessellations    -rut <boolean>   reuse render geometry to");
  add(c + "generate depth maps");
  add("useDisplacementBbox   -udb <boolean>   use the displacement bounding box scale to");
  add(c + "optimize displacement-map performance");
  add("enableDepthMaps       -edm <boolean>   enable depth map usage");
  add("enableRayTrace        -ert <boolean>   enable ray tracing");
  add("reflections           -rfl <int>       maximum ray-tracing reflection level");
  add("refractions           -rfr <int>       maximum ray-tracing refraction level");
  // The argument may be a boolean or a name, and apply_overrides follows suit: names go to
  // render_layers, a boolean to each_render_layer.
  add("renderLayers     \t  -rl <boolean|name>  render each layer separately");
  add("renderPasses \t      -rp <boolean|name>  render passes separately");
  add("renderSubdirs  \t      -rs <boolean>    render layer output placed in subdirectories");
  add("shadowLevel           -sl  <int>       maximum ray-tracing shadow ray depth");
  // The four words stand in the order of quality_samples, from 16 samples per pixel for highest to
  // 1 for low. A change to that table's order has to be matched here.
  add("edgeAntiAliasing      -eaa <quality>   The anti-aliasing quality of EAS ");
  add(c + "(Abuffer). One of highest high medium low");
  add("useFilter             -ufil <boolean>  if true, use the multi-pixel filtering");
  add(c + "otherwise use single pixel filtering.");
  add("pixelFilterType       -pft  <filter>   when useFilter is true, identifies one of the");
  add(c + "following filters: box, triangle");
  add("," + c + "gaussian, quadraticbspline, plugin");
  // A count given here takes precedence over the anti-aliasing quality: 6 samples with quality
  // highest renders with 6.
  add("shadingSamples        -ss  <int>       global number of shading samples");
  add(c + "per surface in a pixel");
  add("maxShadingSamples     -mss <int>       maximum number of adaptive shading");
  add(c + "samples per surface in a pixel");
  add("visibilitySamples     -mvs <int>       number of motion blur visibility samples");
  add("maxVisibilitySamples  -mvm <int>       maximum number of motion blur");
  add(c + "visibility samples");
  add("volumeSamples         -vs  <int>       global number of volume shading samples");
  add("particleSamples       -pss <int>       number of particle visibility samples");
  add("redThreshold          -rct <float>     red channel contrast threshold");
  add("greenThreshold        -gct <float>     green channel contrast threshold");
  add("blueThreshold         -bct <float>     blue channel contrast threshold");
  add("coverageThreshold     -cct <float>     pixel coverage contrast threshold");
  add(c + "(default is 1.0/8.0)");
  add("");
  // Commas separate formats and spaces separate names for the same format. A group can run over a
  // line break, so "si soft" here and "softimage" on the next line belong together.
  add("outputFormat          -of  <format>    output image file format. One of: si soft");
  add(c + "softimage, gif, rla qwv quellmark, tiff");
  add(c + "tif, tiff16 tif16, qrg rgb, qrg16 rgb16");
  add(c + "ostra ost pix, iff vrx ondrel kova, jpeg");
  add(c + "jpg, eps, kova16 iff16, cineon cin fido,");
  add(c + "qtl quantel, tga targa, bmp, png, exr");
  add("");
  add("shadowPass            -sp <boolean>    generate shadow depth maps only");
  // This row and the next show no argument, so their descriptions follow a wider gap to reach
  // column 40.
  add("abortOnMissingTexture -amt             abort renderer when encountered missing texture");
  add("dontReplaceRendering  -rep             do not replace the rendered image if it already exists");
  // The flag and its argument are too long for the 17 characters, so one space follows them and
  // the description starts in column 42.
  add("verbose               -verbose <boolean> perform the render verbosely if on");
  // An IPR render runs on one thread whatever the processor count says, as apply_overrides sets
  // the count to 1 afterwards.
  add("iprFile               -ipr             create an IPR file");
  // Sets the same width as imageWidth, and wins when both are given.
  add("xResolution           -x   <int>       set X resolution of the final image");
  add("yResolution           -y   <int>       set Y resolution of the final image");
  add("");
  // The four edges are independent: apply_overrides copies each one that was given and leaves the
  // others as the scene has them.
  add("xLeft                 -xl  <int>       set X sub-region left pixel boundary");
  add(c + "of the final image");
  add("xRight                -xr  <int>       set X sub-region right pixel boundary");
  add(c + "of the final image");
  add("yLow                  -yl  <int>       set Y sub-region low pixel boundary");
  add(c + "of the final image");
  add("yHigh                 -yh  <int>       set Y sub-region high pixel boundary");
  add(c + "of the final image");
  add("");
  add("displayLayer          -l  <name>       one or more displayLayer names to render");
  // Zero is a meaningful value here, which is why apply_overrides tests a separate "given" flag
  // instead of comparing the number with 0.
  add("numberOfProcessors    -n  <int>        number of processors to use. 0 indicates");
  add(c + "use all available.");
  add("");
  add("tileWidth             -tw <int>        force the width of the tiles.  Valid values");
  add(c + "are between 16 and 256.");
  add("tileHeight            -th <int>        force the height of the tiles.  Valid values");
  add(c + "are between 16 and 256.");
  add("");
  // Options without a long name keep 22 blanks in its place, so the flag still lines up with the
  // others.
  add("                      -cont            allow renderer to continue when it hits errors");
  add("");
  add("                      -keepPreImage    keep the renderings prior to post-process around");
  add("");
  // Placed before the closing remarks, so those end the text with or without the stroke options.
  if (with_strokes) {
    // These rows have their own layout, with a colon before the description, so continuation lines
    // use stroke_cont instead of c.
    add("Enable Stroke Render  -strokeRender <boolean> : turn Strakel stroke rendering on/off");
    add("Only Render Stokes    -onlyStroke   <boolean> : only render Strakel stokes if true");
    add(stroke_cont + "(no geometry is rendered)");
    add(stroke_cont + "Requires -strokeFile if set to true.");
    add("Strokes Image File    -strokeFile   <filename>: name of image file to render Strakel strokes");
    add(stroke_cont + "on top of. This MUST be specified");
    add(stroke_cont + "if -onlyStroke is true.");
  }
  add("    *** Remember to place a space between option flags and their arguments. ***");
  // Explains the <boolean> placeholder once for all the rows above, so they need not repeat the
  // accepted words.
  add("Any boolean flag will take on, yes, true, or 1, as TRUE,");
  add("and off, no, false, or 0 as FALSE.");
  add("");
  // In this sample -x and -y give a 512 by 512 image, and -cam limits the render to persp. The
  // scene file comes last; scene_name_of turns "file.kvu" into "file".
  add("    e.g. Render -x 512 -y 512 -cam persp -im test -of qrg -mb on -sa 180 file.kvu");
  // The text already ends in a line end, so a caller need not add one.
  return out;
}
