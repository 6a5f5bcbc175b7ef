// An output frame written under a temporary name in its folder and put in place only when it is complete.
#pragma once

#include <string>

#include "flib/staging.h"

// Makes an interrupt or termination remove the temporary file of the frame being written before the
// program ends as the signal says.
void remove_staged_output_on_signals();

class staged_output {
 public:
  // Prepares the name to write to. A regular file (or none) under `final_name` gets a fresh temporary
  // file beside it with the same extension; a device or pipe is written as it is. False (errno set) when
  // no temporary file can be made in that folder.
  bool begin(const std::string &final_name);
  // The name the writer opens.
  const std::string &write_name() const { return staged_.temp.empty() ? staged_.final : staged_.temp; }
  // Puts the finished file in place under the final name, with the mode the file had or a new file's mode.
  // False (errno set) when that fails; the temporary file is then gone.
  bool commit();
  // Removes the temporary file: the file under the final name stays as it was.
  void discard();
  ~staged_output() { discard(); }

 private:
  fl_staged_path staged_;
};
