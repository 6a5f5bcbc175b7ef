// Icon pictures as the interface shows them: loaded through wxImage, transparent parts on a given colour,
// kept in a cache by file name.
#include "xpm_util.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/settings.h>

#include <map>

namespace {
// Cache of the pictures the interface shows; only the main thread touches it.
std::map<std::string, wxBitmap> &cache() {
  static std::map<std::string, wxBitmap> pictures;
  return pictures;
}

bool load_image(const std::string &path, wxImage &image) {
  wxLogNull quiet;  // a file that is no picture is an answer, not an error to pop up
  if (!wxImage::CanRead(wxString::FromUTF8(path))) return false;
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
