// The command window: statements of the command language typed by the user, their output and errors.
#pragma once

#include <wx/frame.h>

#include <deque>
#include <string>

#include "application.h"
#include "command_history.h"
#include "command_window_place.h"

class wxTextCtrl;

class TcommandWindow : public wxFrame {
 public:
  TcommandWindow();
  ~TcommandWindow() override;

  // Puts the window at rect (the work area's bottom-right corner, see command_window_rect).
  void place(const screen_rect &rect);
  // The folder the window's script commands start in (the user script directory).
  void setScriptDirectory(const std::string &dir) { fScriptDirectory = dir; }
  const std::string &scriptDirectory() const { return fScriptDirectory; }

  // Appends a line of output (results, errors, warnings, what commands print); errors show in red.
  void append(const std::string &text, bool error = false);
  std::string history() const;
  // Runs a statement as the user would by typing it (echo: show it in the output first).
  void runStatement(const std::string &text, bool echo = true);
  // Statements typed while the application was busy (opening the start-up scene, running start-up
  // commands) wait here and run in the order typed once it is free.
  void runWaiting();

  void stow() { Hide(); }
  void unStow() {
    Show();
    Raise();
  }
  // The reporter side: hands the application's command output to this window (and to standard output).
  std::unique_ptr<TcommandReporter> makeReporter();

  static TcommandWindow *theCommandWindow();  // null when none is open

 private:
  void onEnter(wxCommandEvent &);
  void onInputKey(wxKeyEvent &);
  void onClose(wxCloseEvent &);
  void saveHistory();
  command_history fHistory;
  wxTextCtrl *fOutput = nullptr;
  wxTextCtrl *fInput = nullptr;
  std::string fScriptDirectory;
  std::deque<std::string> fWaiting;
};
