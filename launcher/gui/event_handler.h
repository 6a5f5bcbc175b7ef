// Idle-time work of the interface: handlers run when the window loop has nothing else to do.
#pragma once

#include <functional>

struct TeventHandler {
  // Above 0 while idle processing is suspended (a modal dialog of the core is open).
  static int fIdleEventsSuspended;
  // Adds a handler; it answers whether it wants more idle time.
  static void addIdle(std::function<bool()> handler);
  // Runs every handler once; true when any wants more idle time.
  static bool doIdles();
  static void clearIdles();
};

// Suspends idle processing while it lives.
struct TidleSuspension {
  TidleSuspension() { ++TeventHandler::fIdleEventsSuspended; }
  ~TidleSuspension() { --TeventHandler::fIdleEventsSuspended; }
  TidleSuspension(const TidleSuspension &) = delete;
  TidleSuspension &operator=(const TidleSuspension &) = delete;
};
