// Icon pictures as the interface shows them: loaded through wxImage, transparent parts on a given colour,
// kept in a cache by file name.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/image.h>

#include <string>

struct TxpmUtil {
  // The picture in path (.xpm, .bmp, .dib or anything wxImage reads) with its transparent parts filled with
  // the colour; an invalid bitmap when the file is no picture.
  static wxBitmap getTransPixmap(const std::string &path, const wxColour &transparent);
  // The cached picture of path, loaded on first use.
  static wxBitmap pixmap(const std::string &path);
  // Loads path afresh into the cache (after the user picked a changed file).
  static void reloadPixmap(const std::string &path);
  static void clearCache();
  // The picture of a file (an .xpm read through its strings); false when it is no picture.
  static bool loadImage(const std::string &path, wxImage &image);
};
