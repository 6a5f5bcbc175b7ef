// The interface's inventory of windows: every window the application made, by name, in creation order.
#pragma once

#include <string>
#include <vector>

class wxTopLevelWindow;

class TuiInventory {
 public:
  void add(wxTopLevelWindow *window, bool ignoreDeleteUICmd = false);
  void remove(wxTopLevelWindow *window);
  wxTopLevelWindow *find(const std::string &name) const;
  std::vector<wxTopLevelWindow *> windows() const;
  // Windows that "deleteUI" leaves alone (the command window).
  bool ignoresDeleteUICmd(const wxTopLevelWindow *window) const;
  bool contains(const wxTopLevelWindow *window) const;

 private:
  struct entry {
    wxTopLevelWindow *window;
    bool ignoreDeleteUICmd;
  };
  std::vector<entry> fEntries;
};

extern TuiInventory gUIInventory;
