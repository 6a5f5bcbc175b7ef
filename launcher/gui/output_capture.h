// The application's output window feed: what the process writes to standard output and standard error still
// reaches the terminal, and each line is also handed to the interface on the main thread.
#pragma once

#include <functional>
#include <string>

class output_capture {
 public:
  // deliver(line, is_error) runs on the main thread (queued through the wx application) for every line.
  static void start(std::function<void(const std::string &, bool)> deliver);
  // Puts the standard streams back and stops the copying thread; output written until then is delivered
  // to the terminal.
  static void stop();
  static bool running();
};
