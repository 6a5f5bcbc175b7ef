// Helpers of the launcher tests: argument vectors, a private HOME, captured standard streams.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "environment.h"
#include "kova_app.h"
#include "services.h"

// Words as the process would get them (word 0 is the program name).
struct Argv {
  std::vector<std::string> words;
  std::vector<char *> ptrs;
  explicit Argv(std::vector<std::string> w) : words(std::move(w)) {
    words.insert(words.begin(), "kovabatch");
    for (auto &s : words) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
  int argc() const { return int(words.size()); }
  char **argv() { return ptrs.data(); }
  void install() {
    Tenvironment::setArgc(argc());
    Tenvironment::setArgv(argv());
  }
};

// A temporary HOME for the core's directories, removed at the end.
struct TempHome {
  std::filesystem::path dir;
  std::string saved;
  TempHome() {
    char tmpl[] = "/tmp/kovatestXXXXXX";
    dir = mkdtemp(tmpl);
    if (const char *h = getenv("HOME")) saved = h;
    setenv("HOME", dir.c_str(), 1);
  }
  ~TempHome() {
    setenv("HOME", saved.c_str(), 1);
    std::filesystem::remove_all(dir);
  }
};

// Process-wide launch state back to a fresh start.
inline void reset_launch_state() {
  gBatchMode = true;
  impersonateBuilder = false;
  gKovaInBaseUIMode = false;
  unsetenv("KOVA_PROJECT");
  // The scan is what these tests look at: rendering counts as there, so "-render" loads no library.
  Tcondition::find("RenderingExists", true);
}
