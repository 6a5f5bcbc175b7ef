// Output format table: render format codes to the native writer or the converter's format words.
#include "output_formats.h"

#include <algorithm>
#include <iterator>

namespace krender {
namespace {

constexpr output_format formats[] = {
    {0, "gif", "gif", "gif", 1, true},          {1, "softimage", "pic", "pic", 1, true},
    {2, "rla", "rla", "rla", 1, true},          {3, "tiff", "tif", "tif", 1, true},
    {4, "tiff16", "tif", "tif", 2, true},       {5, "rgb", "rgb", "rgb", 1, true},
    {6, "ostra", "ost", "ost", 1, true},        {7, "iff", nullptr, "iff", 1, true},
    {8, "jpeg", "jpg", "jpg", 1, true},         {9, "eps", nullptr, "eps", 1, false},
    {10, "iff16", nullptr, "iff", 2, true},     {11, "cineon", "cin", "cin", 1, true},
    {12, "quantel", "qtl", "qtl", 1, true},     {13, "rgb16", "rgb", "rgb", 2, true},
    {19, "targa", "tga", "tga", 1, true},       {20, "bmp", "bmp", "bmp", 1, true},
    {21, "mv", nullptr, "mv", 1, false},        {22, "QuickTime", nullptr, "qt", 1, false},
    {23, "avi", nullptr, "avi", 1, false},      {24, "png", "png", "png", 1, true},
    {25, "exr", nullptr, "exr", 2, true, true},
};

// The codes of formats that hold straight colour (not multiplied by alpha): Targa and PNG.
constexpr int straight_codes[] = {19, 24};

}  // namespace

output_format find_format(int code) {
  for (output_format f : formats)
    if (f.code == code) {
      f.straight =
          std::find(std::begin(straight_codes), std::end(straight_codes), code) != std::end(straight_codes);
      return f;
    }
  return {code, "unknown", nullptr, "", 1, false};
}

}  // namespace krender
