// The entropy analyser: a window per image with the byte histogram of its coded colour data.
#pragma once

// Opens a histogram window for the counts of the image just read (pv.entropy_counts, pv.image_name).
void show_entropy_window();
// Keeps the program alive while analyser windows are open (their events dispatched meanwhile).
void wait_for_entropy_windows();
