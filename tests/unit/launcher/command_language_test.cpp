// The command language and engine: forms, values, variables, errors with file and line, scenes as scripts.
#include <gtest/gtest.h>

#include <fstream>

#include "application.h"
#include "command_engine.h"
#include "journal.h"
#include "launcher_commands.h"
#include "launcher_test_util.h"
#include "prefs.h"
#include "scene.h"

namespace {

// Runs script text through a TcommandEngine built afresh for each test and checks status, printed
// output, error text and typed results. SetUp registers the built-in and launcher commands, makes
// this engine the current one and starts a new scene, so calls that take no engine, such as
// sourceFile, work on the same state as run. TearDown withdraws the pointer before the engine
// member is destroyed. Tests that need a script on disk put it in the temporary home with write.
class Language : public ::testing::Test {
 protected:
  void SetUp() override {
    registerBuiltinCommands();
    registerLauncherCommands();
    setTheCommandEngine(&engine);
    Tscene::makeNew();
  }
  void TearDown() override { setTheCommandEngine(nullptr); }

  // Runs text; returns status, captured stdout and stderr.
  struct Run {
    int status;
    std::string out, err;
  };
  // Both streams are captured around one execute call, so Run describes this text alone, while
  // engine state from earlier runs in the same test stays. Google Test allows one capture per
  // stream at a time, so a test that captures by itself calls the engine directly.
  Run run(const std::string &text, TkslCmdResult *result = nullptr) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int s = engine.execute(text, "", true, result);
    std::string out = testing::internal::GetCapturedStdout();
    return {s, out, testing::internal::GetCapturedStderr()};
  }
  // The stream is a temporary that closes at the end of its statement, so the script is complete
  // on disk before its path is returned.
  std::string write(const std::string &name, const std::string &text) {
    auto p = home.dir / name;
    std::ofstream(p) << text;
    return p.string();
  }

  // Declared before the engine, so HOME is already replaced when the engine is constructed and is
  // restored only after the engine is destroyed.
  TempHome home;
  TcommandEngine engine;
};

// print puts nothing between its arguments and adds no newline, so both forms give a12.5-3.
TEST_F(Language, CommandAndCallFormsMeanTheSame) {
  EXPECT_EQ(run("print \"a\" 1 2.5 -3;").out, "a12.5-3");
  EXPECT_EQ(run("print(\"a\", 1, 2.5, -3);").out, "a12.5-3");
}

TEST_F(Language, StringEscapesCommentsAndStatements) {
  // C++ resolves its own escapes first; the engine still sees backslash sequences inside the
  // quotes. The trailing comment ends at the newline, which leaves the last semicolon to close the
  // second print.
  Run r = run("// a comment\nprint \"q\\\"b\\\\ \\n\\t|\"; /* two\nlines */ print \"x\" // trailing\n;");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "q\"b\\ \n\t|x");
}

TEST_F(Language, VariablesHoldValuesAndResults) {
  TkslCmdResult result;
  // Backquotes, the call form and a bare command after the equals sign each assign a command's
  // result; -ex gives 1 because n exists.
  Run r =
      run("optionVar -iv \"n\" 7; $a = 3; $b = `optionVar -q \"n\"`; $c = optionVar(\"-q\", \"n\"); "
          "$d = optionVar -ex \"n\"; $e = {\"p\", 2}; print $a \" \" $b \" \" $c \" \" $d \" \" $e;",
          &result);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "3 7 7 1 p 2");
  ASSERT_NE(engine.variable("e"), nullptr);
  // One text element makes the whole array text, so the number 2 is held as a string.
  EXPECT_EQ(engine.variable("e")->kind, TkslValue::kStringArray);
}

TEST_F(Language, ErrorsNameFileAndLineAndStopTheScript) {
  std::string path = write("bad.ksl", "print \"one\\n\";\n\nnope 1 2;\nprint \"two\\n\";\n");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = sourceFile(Tstring(path), 0);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(status, 0);
  EXPECT_EQ(out, "one\n");
  EXPECT_EQ(err, "// Error: " + path + " line 3: Unknown command \"nope\".\n");
}

TEST_F(Language, SyntaxErrorsRunNothing) {
  struct Row {
    const char *text;
    const char *error;
  };
  const Row rows[] = {
      {"print \"a\";\nprint \"open;\n", "line 2: Syntax error: Unterminated string."},
      {"print \"a\";\nprint(1,;\n", "line 2: Syntax error: Unexpected \";\"."},
      {"print \"a\";\n/* never closed", "line 2: Syntax error: Unterminated comment."},
      {"print \"a\";\n$ = 4;", "line 2: Syntax error: A variable name must follow \"$\"."},
      {"print \"a\";\n$x 4;", "line 2: Syntax error: Expected \"=\" after $x."},
      {"print \"a\";\n12;", "line 2: Syntax error: Expected a command name, found \"12\"."},
  };
  for (auto &row : rows) {
    // Rows share one file name; opening the stream truncates the file, so nothing of an earlier
    // row remains.
    std::string path = write("syntax.ksl", row.text);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_NE(engine.source(path), 0) << row.text;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << row.text;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "// Error: " + path + " " + row.error + "\n");
  }
}

TEST_F(Language, DeepNestingIsRefusedNotACrash) {
  // Without a depth limit, 5000 nested levels could exhaust the stack of a recursive parser and
  // end the process instead of returning a status.
  std::string deep = "print" + std::string(5000, '(') + std::string(5000, ')') + ";";
  EXPECT_NE(run(deep).status, 0);
  std::string arrays = "print " + std::string(5000, '{') + std::string(5000, '}') + ";";
  EXPECT_NE(run(arrays).status, 0);
}

// NUL bytes in a script once made the tokenizer stand still and fill memory.
TEST_F(Language, NulBytesAreAnErrorNotAHang) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_NE(engine.runFile(FL_FIXTURES "/kovabatch_nul_bytes_in_script.ksl"), 0);
  testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("kovabatch_nul_bytes_in_script.ksl line 2: Syntax error"), std::string::npos) << err;
  // The length is given because a NUL would end the C string: ten characters of print statement,
  // the NUL and a semicolon make 12.
  EXPECT_NE(run(std::string("print \"a\";\0;", 12)).status, 0);
}

TEST_F(Language, UnknownCommandsAndVariablesAreNamed) {
  EXPECT_EQ(run("frobnicate;").err, "// Error: Unknown command \"frobnicate\".\n");
  EXPECT_EQ(run("print $nothing;").err, "// Error: Undefined variable \"$nothing\".\n");
  EXPECT_EQ(run("error \"stop\"; print \"no\";").out, "");
}

TEST_F(Language, HelpListsTheCommands) {
  TkslCmdResult result;
  Run r = run("help;", &result);
  TstringArray names;
  ASSERT_TRUE(result.getResult(names));
  for (const char *n : {"source", "print", "file", "optionVar", "quit", "evalDeferred", "savePrefs"})
    EXPECT_NE(std::find(names.begin(), names.end(), Tstring(n)), names.end()) << n;
  // Newlines on both sides match file as a whole line, not as part of a longer name.
  EXPECT_NE(r.out.find("\nfile\n"), std::string::npos);
}

TEST_F(Language, DeferredStatementsRunWhenTheTopLevelTextEnds) {
  // The deferred text waits until the other statements are done, yet runs before execute returns,
  // so one capture holds both words.
  EXPECT_EQ(run("evalDeferred \"print \\\"later\\\"\"; print \"now \";").out, "now later");
}

TEST_F(Language, RefusedAccessForUntrustedText) {
  // With only kCmdPure allowed, the refusal comes before the command acts: source reports it
  // instead of the absent x.ksl.
  engine.setAllowed(kCmdPure);
  EXPECT_EQ(run("source \"x.ksl\";").err, "// Error: \"source\" is not allowed here.\n");
  EXPECT_EQ(run("quit;").err, "// Error: \"quit\" is not allowed here.\n");
  EXPECT_EQ(run("savePrefs;").err, "// Error: \"savePrefs\" is not allowed here.\n");
}

TEST_F(Language, ResultsThroughTheLaunchersCalls) {
  run("optionVar -sv \"s\" \"text\" -fv \"f\" 0.5;");
  // The caller owns the returned result, so the unique_ptr frees it.
  std::unique_ptr<TkslCmdResult> r(executeCommandWithResult(Tstring("optionVar -q \"s\""), false, true));
  ASSERT_TRUE(r);
  Tstring s;
  EXPECT_TRUE(r->getResult(s));
  EXPECT_EQ(s.str(), "text");
  int i = 0;
  // A text result is not turned into a number; getResult returns false for a type that does not
  // fit.
  EXPECT_FALSE(r->getResult(i));
  r.reset(executeCommandWithResult(Tstring("optionVar -q \"f\""), false, true));
  double f = 0;
  EXPECT_TRUE(r->getResult(f));
  EXPECT_EQ(f, 0.5);
  testing::internal::CaptureStderr();
  EXPECT_EQ(executeCommandWithResult(Tstring("nope"), false, true), nullptr);
  testing::internal::GetCapturedStderr();
}

TEST_F(Language, JournalHearsTopLevelStatementsInOneLineForm) {
  std::vector<std::string> heard;
  // The recorder hears a statement split over two lines as one line, with the newline inside the
  // string escaped again. The print inside inner.ksl is not heard because it is not top-level, and
  // quit is left out too.
  engine.recorder = [&](const std::string &s) { heard.push_back(s); };
  std::string path = write("inner.ksl", "print \"\";\n");
  run("$v = 2;\nprint(\"a\\nb\",\n 3); source \"" + path + "\"; quit;");
  // The lambda refers to the local vector, so it is detached before that vector goes out of scope.
  engine.recorder = nullptr;
  EXPECT_EQ(heard, (std::vector<std::string>{"$v = 2;", "print(\"a\\nb\", 3);", "source \"" + path + "\";"}));
}

TEST_F(Language, ScenesOpenExportAndKnowWhetherTheyChanged) {
  std::string tex = write("tex.ksl", "fileInfo \"texture\" \"wood.iff\";\n");
  std::string scene =
      write("scene.ksl",
            "requires \"strakel\" \"1.2\";\nfileInfo \"author\" \"A \\\"B\\\"\";\nsource \"" + tex + "\";\n");
  EXPECT_EQ(run("file -f -o \"" + scene + "\";").status, 0);
  Tscene *s = Tscene::current();
  ASSERT_NE(s, nullptr);
  // The fileInfo lines run while a scene is being opened do not count as changes; the one typed
  // later does.
  EXPECT_FALSE(s->isChanged(true, nullptr));
  TstringArray files;
  s->createArchiveList(files, true);
  // The scene itself and the texture script it sources make the two files.
  EXPECT_EQ(files.size(), 2u);
  EXPECT_NE(std::find(files.begin(), files.end(), Tstring(tex)), files.end());

  run("fileInfo \"note\" \"x\";");
  EXPECT_TRUE(Tscene::current()->isChanged());
  EXPECT_NE(run("file -new;").status, 0);  // unsaved changes need -force
  std::string out = (home.dir / "out.ksl").string();
  EXPECT_EQ(run("file -f -ea -type kovaUbr \"" + out + "\";").status, 0);
  EXPECT_NE(run("file -ea -type mayaAscii \"" + out + "\";").status, 0);

  // Reading the export back shows that it holds the sourced and later edits, the escaped quotes
  // and the required plug-in.
  EXPECT_EQ(run("file -f -o \"" + out + "\";").status, 0);
  TkslCmdResult r;
  run("fileInfo -q \"author\";", &r);
  EXPECT_EQ(r.display(), "A \"B\"");
  run("fileInfo -q \"note\";", &r);
  EXPECT_EQ(r.display(), "x");
  run("pluginInfo -q -pluginsInUse;", &r);
  EXPECT_EQ(r.display(), "strakel 1.2");
  run("file -q -sn;", &r);
  EXPECT_EQ(r.display(), out);
}

TEST_F(Language, FailedSceneOpeningIsAnError) {
  Run r = run("file -f -o \"/no/such/scene.ksl\";");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("The scene file \"/no/such/scene.ksl\" is missing."), std::string::npos);
}

TEST(Tstring, FormatReplacesNumberedReferences) {
  // A reference with an argument is replaced, a doubled caret becomes one, and the third reference
  // stays as written because only two arguments are given.
  EXPECT_EQ(Tstring("file -o \"^1s\" ^2d ^^ ^3s").format("a", 5).str(), "file -o \"a\" 5 ^ ^3s");
}

}  // namespace
