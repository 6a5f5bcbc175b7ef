// The application object: document manager, recent files, the idle turns that drive a run.
#include "weftor_app.h"

#include <wx/config.h>

#include <cstdio>

#include "main_frame.h"
#include "weftor_doc.h"
#include "weftor_view.h"

wxIMPLEMENT_APP_NO_MAIN(CWeftorApp);

namespace {

constexpr int recent_files = 4;

// Four recent settings files, the way the application has always kept them, shown in the File menu
// before "Exit" (the main frame places them).
class weftor_doc_manager : public wxDocManager {
 public:
  weftor_doc_manager() : wxDocManager(0, false) { Initialize(); }
  wxFileHistory *OnCreateFileHistory() override { return new wxFileHistory(recent_files); }
  void AddFileToHistory(const wxString &file) override {
    wxDocManager::AddFileToHistory(file);
    show_recent_files();
  }
  void RemoveFileFromHistory(size_t i) override {
    wxDocManager::RemoveFileFromHistory(i);
    show_recent_files();
  }
  void FileHistoryLoad(const wxConfigBase &config) override {
    wxDocManager::FileHistoryLoad(config);
    show_recent_files();
  }

 private:
  void show_recent_files() {
    if (auto *frame = wxDynamicCast(wxTheApp->GetTopWindow(), CMainFrame))
      frame->show_recent_files(*GetFileHistory());
  }
};

constexpr const char *recent_key = "/Recent File List";

}  // namespace

bool CWeftorApp::OnInit() {
  // No base OnInit: the command line is ours (three names, further words ignored).
  SetAppName("Weftor");
  SetVendorName("Local AppWizard-Generated Applications");
  doc_manager_ = new weftor_doc_manager;
  new wxDocTemplate(doc_manager_, "Weftor Document", "*", "", "", "Weftor.Document", "Weftor View",
                    CLASSINFO(CWeftorDoc), CLASSINFO(CWeftorView));
  doc_manager_->SetMaxDocsOpen(1);

  auto *frame = new CMainFrame(doc_manager_);
  SetTopWindow(frame);
  wxConfigBase *config = wxConfig::Get();
  config->SetPath(recent_key);
  doc_manager_->FileHistoryLoad(*config);
  config->SetPath("/");

  doc_manager_->CreateNewDocument();
  frame->Show();
  main_window_ready_ = true;

  if (argc > 3) {
    CWeftorDoc *doc = document();
    doc->run.set_from_names(argv[1].ToStdString(), argv[2].ToStdString(), argv[3].ToStdString());
    doc->run.quit_when_done = true;
    if (!doc->start_run()) {
      // Refused before anything was written: said on standard error as without a window, status 1.
      std::fprintf(stderr, "Weftor: %s\n", doc->run.refusal.c_str());
      run_failed_ = true;
      CallAfter([this] {
        if (wxWindow *top = GetTopWindow()) top->Close(true);
      });
    }
  }
  Bind(wxEVT_IDLE, &CWeftorApp::on_idle, this);
  return true;
}

int CWeftorApp::OnExit() {
  if (doc_manager_ != nullptr) {
    wxConfigBase *config = wxConfig::Get();
    config->SetPath(recent_key);
    doc_manager_->FileHistorySave(*config);
    config->SetPath("/");
    config->Flush();
    delete doc_manager_;
    doc_manager_ = nullptr;
  }
  return wxApp::OnExit();
}

int CWeftorApp::OnRun() {
  const int status = wxApp::OnRun();
  return run_failed_ ? 1 : status;
}

CWeftorDoc *CWeftorApp::document() const {
  if (doc_manager_ == nullptr) return nullptr;
  const wxList &docs = doc_manager_->GetDocuments();
  return docs.empty() ? nullptr : wxDynamicCast(docs.GetFirst()->GetData(), CWeftorDoc);
}

// One frame per idle turn; more idle turns are asked for while the run goes on.
void CWeftorApp::on_idle(wxIdleEvent &event) {
  event.Skip();
  CWeftorDoc *doc = document();
  if (doc == nullptr && doc_manager_ != nullptr) {
    // A settings file that could not be opened leaves no document behind; default settings take its place.
    main_window_ready_ = false;
    doc_manager_->CreateNewDocument();
    main_window_ready_ = true;
    return;
  }
  if (doc == nullptr || !doc->run.running) return;
  if (doc->step()) {
    event.RequestMore();
  } else if (doc->run.quit_when_done) {
    run_failed_ = doc->run.failures > 0;
    if (wxWindow *top = GetTopWindow()) top->Close(true);
  }
}
