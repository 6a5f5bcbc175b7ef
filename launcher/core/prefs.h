// Preferences of the core: the preference manager, its items and the option variables.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "command_engine.h"
#include "tstring.h"

class TprefItem {
 public:
  virtual ~TprefItem() = default;
  // Appends the statements that restore the item (one a line).
  virtual void write(std::string &script) const = 0;
};

// Option variables: named values (int, float, text, text array) kept across runs in userPrefs.ksl.
class TprefOptionVars : public TprefItem {
 public:
  const TkslValue *getVar(const std::string &name) const;
  void addVar(const std::string &name, TkslValue value);
  void appendToArray(const std::string &name, const std::string &text);
  bool removeVar(const std::string &name);
  void removeAllVars() { fVars.clear(); }
  const std::map<std::string, TkslValue> &vars() const { return fVars; }
  void write(std::string &script) const override;

 private:
  std::map<std::string, TkslValue> fVars;
};

class TglobalPrefMgr {
 public:
  static constexpr int kOptionVarsItem = 1402;

  static void setDirectory(const std::string &dir);
  static const std::string &directory();
  static void setHeader(const std::string &header);
  static void setCurrentPrefVersion(float version);
  static float currentPrefVersion();
  // Writes userPrefs.ksl in the preference directory: the header, then each item's statements. Written to a
  // temporary file and renamed, so a failed save never leaves a cut file. Fills error on failure.
  // When the file that was there could not be read (refused at start-up), it is kept and the preferences go
  // beside it, into userPrefs.ksl.new, with one warning per run that says so.
  static bool savePrefs(Tstring &error);
  // Marks the preference file as refused (not read at start-up): savePrefs never writes over it.
  static void keepRefusedFile(bool keep);
  static bool refusedFileKept();
  static TprefItem *getPrefItem(int id);  // item 1402 exists once the core is set up
  static TprefOptionVars *optionVars();   // item 1402 as option variables, or null
  static void cleanUp();                  // releases every item

  // Baskets of preferences that the launchers add (kova's progress window basket).
  struct Tbasket {
    virtual ~Tbasket() = default;
  };
  static std::vector<std::unique_ptr<Tbasket>> fBasketList;
};
