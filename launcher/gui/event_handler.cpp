// Idle-time work of the interface: handlers run when the window loop has nothing else to do.
#include "event_handler.h"

#include <vector>

namespace {
// The handlers of the one window loop of the process.
std::vector<std::function<bool()>> &handlers() {
  static std::vector<std::function<bool()>> list;
  return list;
}
}  // namespace

int TeventHandler::fIdleEventsSuspended = 0;

void TeventHandler::addIdle(std::function<bool()> handler) { handlers().push_back(std::move(handler)); }

bool TeventHandler::doIdles() {
  bool more = false;
  // A handler may add another; index so that growth is safe.
  for (size_t i = 0; i < handlers().size(); ++i) {
    auto handler = handlers()[i];
    more = handler() || more;
  }
  return more;
}

void TeventHandler::clearIdles() { handlers().clear(); }
