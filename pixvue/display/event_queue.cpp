// The viewer's event queue: a ring of 50 (device code, value) entries with the redraw and quit rules.
#include "display/event_queue.h"

#include <vector>

#include "display/device_codes.h"

namespace display {

// Implements the ring buffer behind the viewer's input, where equal read and write indices mean
// empty, so one of the 50 slots stays free and at most 49 events wait.
bool event_queue::holds_unread(int code) const {
  for (int i = read_; i != write_; i = (i + 1) % size)
    if (entries_[i].code == code) return true;
  return false;
}

void event_queue::queue(int code, int value) {
  if (code == dev_redraw && holds_unread(dev_redraw)) return;
  if (code == dev_quit) reset();
  entries_[write_] = {code, static_cast<int16_t>(value)};
  write_ = (write_ + 1) % size;
  // With read_ 0 and write_ 49, the new entry goes into slot 49 and write_ wraps to 0, which would
  // look empty; stepping back to 49 keeps the 49 older events.
  if (write_ == read_) write_ = (write_ + size - 1) % size;
}

event event_queue::take() {
  event e = entries_[read_];
  read_ = (read_ + 1) % size;
  return e;
}

void event_queue::drop_if(const std::function<bool(const event &)> &drop,
                          const std::function<void(const event &)> &seen) {
  std::vector<event> kept;
  while (!empty()) {
    event e = take();
    if (drop(e)) {
      if (seen) seen(e);
    } else {
      kept.push_back(e);
    }
  }
  // Refilling from slot 0 needs no wrap.
  reset();
  for (const event &e : kept) {
    entries_[write_] = e;
    write_++;
  }
}

event_queue &events() {
  static event_queue queue;
  return queue;
}

}  // namespace display
