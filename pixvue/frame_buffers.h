// Picture buffers handed back by frames the cache dropped, reused for the next frames decoded so that
// playback does not map, fault in and unmap tens of megabytes per frame.
#pragma once

#include <cstddef>

// A zero-filled block of `bytes`: a returned block of that size when one is kept, else a new one. Null when
// memory is short. The block may be released with std::free or handed back with give_frame_buffer.
void *take_frame_buffer(size_t bytes);
// Hands a block of `bytes` back for reuse; a few are kept, the others are freed.
void give_frame_buffer(void *block, size_t bytes);
// Frees every kept block (the viewing loop has ended).
void release_frame_buffers();
// Blocks kept now.
size_t kept_frame_buffers();
