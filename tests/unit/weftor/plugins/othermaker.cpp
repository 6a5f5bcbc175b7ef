// A test library that is an image plug-in of another maker: ROK leaves it alone without a word.
#include "rok_plugin.h"

namespace {
const ROK_image_key key = {ROK_KEY_VERSION, "other", nullptr, nullptr, nullptr,
                           nullptr,         nullptr, nullptr, nullptr};
}

extern "C" {
__attribute__((visibility("default"))) const char *type = ROK_PLUGIN_TYPE;
__attribute__((visibility("default"))) const char *program = "Another maker's image plug-in";
__attribute__((visibility("default"))) const ROK_image_key *imageKey = &key;
}
