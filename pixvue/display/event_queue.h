// The viewer's event queue: a ring of 50 (device code, value) entries with the redraw and quit rules.
#pragma once

#include <cstdint>
#include <functional>

namespace display {

struct event {
  int code = 0;
  int16_t value = 0;
};

class event_queue {
 public:
  static constexpr int size = 50;

  // Adds an event: an unread redraw is not queued twice, quit empties the queue first, and on overflow
  // the newest event is lost (the write index steps back so the next one overwrites it).
  void queue(int code, int value);
  void reset() { read_ = write_ = 0; }
  bool empty() const { return read_ == write_; }
  // Code of the next event without taking it, 0 when empty.
  int peek() const { return empty() ? 0 : entries_[read_].code; }
  // Takes the next event; the queue must not be empty.
  event take();
  int count() const { return (write_ - read_ + size) % size; }
  // Removes every unread event for which `drop` says true, keeping the order of the others. Each removed
  // event is passed to `seen` first when given.
  void drop_if(const std::function<bool(const event &)> &drop,
               const std::function<void(const event &)> &seen = nullptr);

  bool quit_flag = false;

 private:
  bool holds_unread(int code) const;
  event entries_[size];
  int read_ = 0, write_ = 0;
};

// The process-wide queue the window feeds and the viewing loop reads.
event_queue &events();

}  // namespace display
