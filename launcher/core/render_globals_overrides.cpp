// The process-wide render-global override record.
#include "render_globals_overrides.h"

TrenderGlobalsOverrides &TrenderGlobalsOverrides::theInstance() {
  static TrenderGlobalsOverrides instance;
  return instance;
}

TrenderGlobalsOverrides::~TrenderGlobalsOverrides() {
  while (cameras) {
    TcameraOverride *next = cameras->next;
    delete cameras;
    cameras = next;
  }
}

void TrenderGlobalsOverrides::initialize() {
  // A fresh record in place: every mark cleared, lists emptied, camera records released.
  this->~TrenderGlobalsOverrides();
  new (this) TrenderGlobalsOverrides();
}

TcameraOverride *TrenderGlobalsOverrides::addCamera(const std::string &name) {
  auto *c = new TcameraOverride;
  c->name = name;
  c->next = cameras;
  cameras = c;
  return c;
}
