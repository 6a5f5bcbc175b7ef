// Starting ROK once per process with the image plug-ins found next to the program.
#include "rok_startup.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "rok.h"
#include "rok_plugin.h"

namespace {

// Lists the plug-in folder beside the program and feeds its libraries to ROK one at a time.
// rok_startup opens a listing and publishes it through active_listing, because ROK's enumerator
// has no context argument; ROK_init is given enumerate, and each call of that loads and checks one
// candidate. `started` is set only after ROK_init succeeds, which is what lets a failed start be
// repeated.
bool started = false;
plugin_listing *active_listing = nullptr;  // the listing ROK_init is walking through

// Answers 0 when no listing is active, so a call outside rok_startup ends at once.
int enumerate(void **module, const char **name) {
  return active_listing != nullptr && active_listing->next(module, name) ? 1 : 0;
}

// The text a data symbol holds, or null when the library does not export it.
const char *exported_text(void *module, const char *symbol) {
  // The symbol is itself a pointer variable, so dlsym gives the address of that pointer and one
  // dereference yields the text.
  auto p = static_cast<const char *const *>(dlsym(module, symbol));
  return p != nullptr ? *p : nullptr;
}

}  // namespace

std::string program_file() {
  char buffer[4096];
  // readlink writes no terminator, hence the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string("./Weftor");
}

// "/opt/w/Weftor" gives "/opt/w/plug-ins/image/"; a bare "Weftor" gives "./plug-ins/image/".
std::string plugin_directory_of(const std::string &program_path) {
  const size_t cut = program_path.find_last_of("/\\");
  const std::string dir = cut == std::string::npos ? std::string(".") : program_path.substr(0, cut);
  return dir + "/plug-ins/image/";
}

void *load_plugin_candidate(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "Plugin %s not found.\n", path.c_str());
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "File %s is a directory.\n", path.c_str());
    return nullptr;
  }
  // Clears an older error, so that the message below belongs to this dlopen.
  dlerror();
  // RTLD_LOCAL keeps the plug-ins apart, as they all export the same three names; RTLD_NOW makes
  // unresolved functions fail here and not at a first call.
  void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char *why = dlerror();
    std::fprintf(stderr, "Cannot open plugin %s%s%s.\n", path.c_str(), why ? ": " : "", why ? why : "");
    return nullptr;
  }
  const char *type = exported_text(module, "type");
  const char *program = exported_text(module, "program");
  if (type == nullptr || program == nullptr || std::strcmp(type, ROK_PLUGIN_TYPE) != 0 ||
      std::strcmp(program, ROK_VENDOR) != 0) {
    dlclose(module);  // a library of another kind or of another maker: not ours to complain about
    return nullptr;
  }
  auto key = static_cast<const void *const *>(dlsym(module, "imageKey"));
  if (key == nullptr || *key == nullptr) {
    std::fprintf(stderr, "Error; plugin %s has no key.\n", path.c_str());
    dlclose(module);
    return nullptr;
  }
  return module;
}

bool plugin_listing::open(const std::string &directory) {
  directory_ = directory;
  if (!directory_.empty() && directory_.back() != '/' && directory_.back() != '\\') directory_ += '/';
  entries_.clear();
  at_ = 0;
  DIR *d = ::opendir(directory_.c_str());
  if (d == nullptr) {
    std::fprintf(stderr, "ROK plugin path invalid: %s\n", directory.c_str());
    return false;
  }
  while (dirent *e = ::readdir(d)) entries_.emplace_back(e->d_name);
  ::closedir(d);
  std::sort(entries_.begin(), entries_.end());  // the same order on every machine
  return true;
}

bool plugin_listing::next(void **module, const char **name) {
  while (at_ < entries_.size() && entries_[at_][0] == '.') at_++;
  if (at_ >= entries_.size()) return false;
  // Kept in a member because the caller receives a pointer into it, good until the next step. The
  // position advances before loading, so an invalid entry is not tried again.
  current_ = directory_ + entries_[at_++];
  *module = load_plugin_candidate(current_);
  *name = *module != nullptr ? current_.c_str() : nullptr;
  // True for an invalid entry too: false would end the enumeration before the remaining files.
  return true;
}

int rok_startup(const std::string &program_path) {
  if (started) return 0;
  plugin_listing listing;
  if (!listing.open(plugin_directory_of(program_path))) return -1;
  active_listing = &listing;
  const int result = ROK_init(0, enumerate);
  // The listing is a local, so the pointer must not outlive this call.
  active_listing = nullptr;
  if (result != 0) {
    std::fprintf(stderr, "ROK initialize failed\n");
    return -1;
  }
  started = true;
  return 0;
}

bool rok_started() {
  return started;
}
