// Memory figures for messages and limits: what the process holds, what it may hold, what is free.
#pragma once

#include <string>

namespace krender {

// Address space the process holds now, in bytes (0 when unknown).
double process_bytes();
// The address-space limit the process runs under (ulimit -v, prlimit --as), in bytes; 0 when there is none.
double address_space_limit();
// Memory that can still be had without swapping, from the kernel's own estimate; 0 when unknown.
double free_memory();
// Bytes as a short text: "3.2 MB", "412 MB".
std::string megabytes(double bytes);
// The process's memory and its limit, for messages: "the process holds 380 MB of the 400 MB it may use".
std::string memory_state();

}  // namespace krender
