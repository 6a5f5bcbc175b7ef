// Where the command window opens: its bottom-right corner on the bottom-right corner of the work area.
#pragma once

struct screen_rect {
  int left, top, width, height;
  bool operator==(const screen_rect &) const = default;
};

inline constexpr int command_window_width = 530;
inline constexpr int command_window_height = 276;

constexpr screen_rect command_window_rect(const screen_rect &work_area) {
  return {work_area.left + work_area.width - command_window_width,
          work_area.top + work_area.height - command_window_height, command_window_width,
          command_window_height};
}
