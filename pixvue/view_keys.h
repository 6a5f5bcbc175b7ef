// The keys and buttons of the lookups, views, tools and writing, hooked into the viewing loop's dispatcher,
// and what runs after each drawing (writing a requested picture, tracking cross-hairs).
#pragma once

// Builds the lookup tables from the start-up values and hooks the keys and the menu bar into the window.
void install_tools();
// Passes the loop's first frame through the lookups when the start-up values (-g, -K) make them active.
void apply_start_lookups();
// Drawn by the loop over the picture before the buffers are swapped: tracking cross-hair, tile outlines.
void draw_overlays();
// Called by the loop after each drawing pass.
void after_draw();
