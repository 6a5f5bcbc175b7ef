// A test library that says it is an image plug-in of the right maker but hands ROK no key.
#include "rok_plugin.h"

extern "C" {
__attribute__((visibility("default"))) const char *type = ROK_PLUGIN_TYPE;
__attribute__((visibility("default"))) const char *program = ROK_VENDOR;
__attribute__((visibility("default"))) const void *imageKey = nullptr;
}
