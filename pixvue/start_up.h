// Start-up of the viewer: settings from the command line, then each file argument loaded and shown.
#pragma once

int pixvue_main(int argc, char **argv);
