// The document: the three sequences and the run, saved to and loaded from a settings file.
#include "weftor_doc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/log.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "rok_startup.h"
#include "settings_dlg.h"
#include "weftor_app.h"

wxIMPLEMENT_DYNAMIC_CLASS(CWeftorDoc, wxDocument);

namespace {

// Writes the bytes next to the file and renames them over it, so that a failed save loses nothing.
bool write_file_whole(const std::string &path, const std::vector<uint8_t> &bytes, std::string *why) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  // A new file gets the permissions any file of the user gets, not the private ones of a temporary file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  const int e = errno;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    *why = std::strerror(ok ? errno : e);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool CWeftorDoc::OnNewDocument() {
  if (!wxDocument::OnNewDocument()) return false;
  SetTitle("Untitled");  // the name the title bar and the question about saving use
  run.reset();
  if (wxGetApp().main_window_ready()) CallAfter([this] { show_settings(); });
  return true;
}

bool CWeftorDoc::OnOpenDocument(const wxString &file) {
  if (!wxDocument::OnOpenDocument(file)) return false;
  OnChangeFilename(true);  // the title names the file once it counts as saved
  CallAfter([this] { show_settings(); });
  return true;
}

bool CWeftorDoc::OnSaveDocument(const wxString &file) {
  if (!wxDocument::OnSaveDocument(file)) return false;
  OnChangeFilename(true);
  return true;
}

bool CWeftorDoc::DoOpenDocument(const wxString &file) {
  std::ifstream in(file.fn_str(), std::ios::binary);
  if (!in) {
    wxLogError("Cannot open the settings file %s: %s.", file, std::strerror(errno));
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string why;
  if (!read_settings(bytes.data(), bytes.size(), &run.sequences, &why)) {
    wxLogError("Cannot read the settings file %s: %s.", file, why);
    return false;
  }
  return true;
}

bool CWeftorDoc::DoSaveDocument(const wxString &file) {
  std::string why;
  if (!write_file_whole(file.ToStdString(), write_settings(run.sequences), &why)) {
    wxLogError("Cannot save the settings file %s: %s.", file, why);
    return false;
  }
  return true;
}

bool CWeftorDoc::start_run() {
  const bool started = run.start(program_file());
  UpdateAllViews();
  return started;
}

bool CWeftorDoc::step() {
  const bool more = run.step();
  UpdateAllViews();
  return more;
}

void CWeftorDoc::show_settings() {
  const sequence_set before = run.sequences;
  CSettingsDlg dialog(wxGetApp().GetTopWindow(), run);
  const bool go = dialog.ShowModal() == wxID_OK;
  // A sequence defined anew is an edit of the document, whether the dialog then ran it or not.
  if (run.sequences != before) Modify(true);
  if (go) start_run();
}
