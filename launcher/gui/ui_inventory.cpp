// The interface's inventory of windows: every window the application made, by name, in creation order.
#include "ui_inventory.h"

#include <wx/toplevel.h>

#include <algorithm>

// Keeps one list of raw window pointers, which lookups walk from the front. The list does not own
// the windows: remove only forgets a pointer. A window must therefore be removed before it is
// destroyed, because find calls GetName on the stored pointers.
TuiInventory gUIInventory;

// Adding a window again changes nothing: it keeps its place and its first ignoreDeleteUICmd value.
void TuiInventory::add(wxTopLevelWindow *window, bool ignoreDeleteUICmd) {
  if (!contains(window)) fEntries.push_back({window, ignoreDeleteUICmd});
}

void TuiInventory::remove(wxTopLevelWindow *window) {
  std::erase_if(fEntries, [&](const entry &e) { return e.window == window; });
}

// Names may repeat; the window added earliest wins.
wxTopLevelWindow *TuiInventory::find(const std::string &name) const {
  for (const auto &e : fEntries)
    if (e.window->GetName().utf8_string() == name) return e.window;
  return nullptr;
}

std::vector<wxTopLevelWindow *> TuiInventory::windows() const {
  std::vector<wxTopLevelWindow *> out;
  for (const auto &e : fEntries) out.push_back(e.window);
  return out;
}

bool TuiInventory::ignoresDeleteUICmd(const wxTopLevelWindow *window) const {
  for (const auto &e : fEntries)
    if (e.window == window) return e.ignoreDeleteUICmd;
  return false;
}

bool TuiInventory::contains(const wxTopLevelWindow *window) const {
  return std::any_of(fEntries.begin(), fEntries.end(), [&](const entry &e) { return e.window == window; });
}
