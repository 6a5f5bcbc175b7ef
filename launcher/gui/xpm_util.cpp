// Icon pictures as the interface shows them: loaded through wxImage, transparent parts on a given colour,
// kept in a cache by file name.
#include "xpm_util.h"

#include <wx/image.h>
#include <wx/wfstream.h>
#include <wx/log.h>
#include <wx/settings.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace {
// Cache of the pictures the interface shows; only the main thread touches it.
std::map<std::string, wxBitmap> &cache() {
  static std::map<std::string, wxBitmap> pictures;
  return pictures;
}

// The quoted strings of an XPM file, which is C source: the toolkit's own file reader copies overlapping
// memory while it strips comments, so the strings are taken out here and handed over as data.
bool load_xpm(const std::string &path, wxImage &image) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.find("XPM") == std::string::npos) return false;
  std::vector<std::string> strings;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      size_t end = text.find("*/", i + 2);
      if (end == std::string::npos) break;
      i = end + 1;
    } else if (text[i] == '"') {
      std::string s;
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        s += text[i];
      }
      strings.push_back(std::move(s));
    }
  }
  if (strings.empty()) return false;
  // The header says how many strings follow; fewer would be read past the end.
  long w = 0, h = 0, colours = 0;
  if (std::sscanf(strings[0].c_str(), "%ld %ld %ld", &w, &h, &colours) != 3 || w <= 0 || h <= 0 || colours <= 0 ||
      size_t(h) + size_t(colours) + 1 > strings.size())
    return false;
  std::vector<const char *> data;
  for (const auto &s : strings) data.push_back(s.c_str());
  image = wxImage(data.data());
  return image.IsOk();
}

bool load_image(const std::string &path, wxImage &image) {
  wxLogNull quiet;  // a file that is no picture is an answer, not an error to pop up
  if (!wxImage::CanRead(wxString::FromUTF8(path))) return false;
  wxImageHandler *xpm = wxImage::FindHandler(wxBITMAP_TYPE_XPM);
  wxFileInputStream probe(wxString::FromUTF8(path));
  if (xpm && probe.IsOk() && xpm->CanRead(probe)) return load_xpm(path, image);
  return image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_ANY) && image.IsOk();
}
}  // namespace

wxBitmap TxpmUtil::getTransPixmap(const std::string &path, const wxColour &transparent) {
  if (wxImage::GetHandlers().GetCount() <= 1) wxInitAllImageHandlers();
  wxImage image;
  if (!load_image(path, image)) return wxBitmap();
  if (image.HasMask()) {
    image.SetMaskColour(image.GetMaskRed(), image.GetMaskGreen(), image.GetMaskBlue());
    image.Replace(image.GetMaskRed(), image.GetMaskGreen(), image.GetMaskBlue(), transparent.Red(),
                  transparent.Green(), transparent.Blue());
    image.SetMask(false);
  }
  if (image.HasAlpha()) {
    unsigned char *rgb = image.GetData();
    const unsigned char *alpha = image.GetAlpha();
    const int bg[3] = {transparent.Red(), transparent.Green(), transparent.Blue()};
    for (long i = 0, n = long(image.GetWidth()) * image.GetHeight(); i < n; ++i)
      for (int c = 0; c < 3; ++c) rgb[3 * i + c] = (rgb[3 * i + c] * alpha[i] + bg[c] * (255 - alpha[i])) / 255;
    image.ClearAlpha();
  }
  return wxBitmap(image);
}

bool TxpmUtil::loadImage(const std::string &path, wxImage &image) { return load_image(path, image); }

wxBitmap TxpmUtil::pixmap(const std::string &path) {
  auto found = cache().find(path);
  if (found != cache().end()) return found->second;
  wxBitmap bitmap = getTransPixmap(path, wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
  cache()[path] = bitmap;
  return bitmap;
}

void TxpmUtil::reloadPixmap(const std::string &path) {
  cache().erase(path);
  pixmap(path);
}

void TxpmUtil::clearCache() { cache().clear(); }
