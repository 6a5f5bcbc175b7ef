// The current scene, its model and the data of the scene modules.
#include "scene.h"

#include <algorithm>

#include "command_engine.h"

namespace {
// The index of an entry in modules() is the slot that registerSceneData returns and Tscene::data
// takes, so entries may only be appended, never removed or reordered.
struct Module {
  std::string name;
  TsceneDataFactory factory;
};
// As a function-local static the list is built on first use, so a registration made during static
// initialisation already finds it.
std::vector<Module> &modules() {
  static std::vector<Module> m;
  return m;
}
std::unique_ptr<Tscene> &current_scene() {
  static std::unique_ptr<Tscene> s;
  return s;
}
std::vector<Tscene::Client> &clients() {
  static std::vector<Tscene::Client> c;
  return c;
}

std::string quoted(const std::string &s) {
  return TkslValue::text(s).source();
}

// A known key keeps its place and only its value changes, so writeScript gives the pairs in the
// order in which their keys first came.
void set_pair(Tscene::Tpairs &pairs, const std::string &key, const std::string &value) {
  for (auto &p : pairs)
    if (p.first == key) {
      p.second = value;
      return;
    }
  pairs.emplace_back(key, value);
}
}  // namespace

// Registering a name again swaps the factory but keeps the slot; scenes that already hold data for
// that slot keep what the earlier factory made.
int registerSceneData(const char *name, TsceneDataFactory factory) {
  for (size_t i = 0; i < modules().size(); ++i)
    if (modules()[i].name == name) {
      modules()[i].factory = factory;
      return int(i);
    }
  modules().push_back({name, factory});
  return int(modules().size() - 1);
}

TdisplayLayer *TdisplayLayerManager::find(const std::string &name) {
  for (auto &l : fLayers)
    if (l.name == name) return &l;
  return nullptr;
}

// The reference points into the vector, so adding another layer may invalidate it.
TdisplayLayer &TdisplayLayerManager::add(const std::string &name) {
  if (TdisplayLayer *l = find(name)) return *l;
  fLayers.push_back({name, {}});
  return fLayers.back();
}

void Tmodel::makeActive(const std::string &name, int adjust) {
  if (adjust != 2) fActive.clear();
  if (std::find(fActive.begin(), fActive.end(), name) == fActive.end()) fActive.push_back(name);
}

Tscene::Tscene() {
  // A module without a factory still gets a null entry, which keeps fData's indices equal to the
  // slots.
  for (auto &m : modules()) fData.push_back(m.factory ? m.factory() : nullptr);
}
Tscene::~Tscene() = default;

Tscene *Tscene::current() {
  return current_scene().get();
}
// The new scene is fully built before the assignment destroys the old one; pointers obtained from
// the old scene dangle afterwards.
void Tscene::makeNew() {
  current_scene() = std::make_unique<Tscene>();
}
std::unique_ptr<Tscene> Tscene::replaceCurrent(std::unique_ptr<Tscene> next) {
  std::swap(next, current_scene());
  return next;
}

TsceneData *Tscene::data(int slot) {
  // Modules registered after this scene was made get their data on first use.
  while (fData.size() < modules().size()) {
    auto &m = modules()[fData.size()];
    fData.push_back(m.factory ? m.factory() : nullptr);
  }
  return slot >= 0 && size_t(slot) < fData.size() ? fData[size_t(slot)].get() : nullptr;
}

void Tscene::addReferencedFile(const std::string &f) {
  if (f != fFile && std::find(fReferenced.begin(), fReferenced.end(), f) == fReferenced.end())
    fReferenced.push_back(f);
}

void Tscene::createArchiveList(TstringArray &files, bool sorted) const {
  std::vector<std::string> all;
  if (!fFile.empty()) all.push_back(fFile);
  all.insert(all.end(), fReferenced.begin(), fReferenced.end());
  for (auto &d : fData)
    if (d) {
      TstringArray more;
      d->archiveFiles(more);
      for (auto &m : more) all.push_back(m.str());
    }
  if (sorted) std::sort(all.begin(), all.end());
  // unique drops only neighbouring equals: sorted, a b a becomes a b, but with sorted false both
  // a's stay.
  all.erase(std::unique(all.begin(), all.end()), all.end());
  for (auto &f : all) files.push_back(Tstring(f));
}

void Tscene::addRequirement(const std::string &plugin, const std::string &version) {
  set_pair(fRequires, plugin, version);
}
void Tscene::setFileInfo(const std::string &key, const std::string &value) {
  set_pair(fFileInfo, key, value);
}

std::string Tscene::writeScript() const {
  std::string out = "// Kova Ubrant Edition scene\n";
  for (auto &[p, v] : fRequires) out += "requires " + quoted(p) + " " + quoted(v) + ";\n";
  for (auto &[k, v] : fFileInfo) out += "fileInfo " + quoted(k) + " " + quoted(v) + ";\n";
  for (auto &d : fData)
    if (d) d->write(out);
  return out;
}

// The list belongs to no single scene, so clients stay when the current scene is replaced; one
// added twice is called twice per message.
void Tscene::addClient(Client c) {
  clients().push_back(c);
}
void Tscene::notifyClients(Message m) {
  for (auto c : clients()) c(*this, m);
}

Tmodel *TmodelList::activeModel() {
  return Tscene::current() ? &Tscene::current()->model() : nullptr;
}
