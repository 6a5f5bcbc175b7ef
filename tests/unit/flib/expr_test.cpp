// Expression language: values, precedence, statements, built-ins, errors and their positions, the host API.
#include "flib/expr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "flib/error.h"

namespace {

// Evaluates short expression texts and compares values, error codes and error positions. Texts
// that must succeed go through eval_ok, which expects fl_expr_eval to return 0 and hands back the
// value, or -12345 if none was written. Texts that must fail call the API directly and then ask
// fl_expr_error for code and position. Variables and constants outlive an evaluation, so later
// rows and tests can build on earlier ones and their order matters. The last tests cover host
// functions, compiled programs, programs loaded from files, and curve() with its external program.
float eval_ok(const std::string &text) {
  float v = -12345;
  int pos = fl_expr_eval(text.c_str(), &v);
  EXPECT_EQ(pos, 0) << text << " error " << fl_expr_error(nullptr);
  return v;
}

struct value_case {
  const char *text;
  float value;
};

// Several rows pin down rules that differ from C. || and && share one level and group from the
// left, so 1 || 0 && 0 is (1 || 0) && 0 = 0. ** also groups from the left, so 2 ** 3 ** 2 is 8 **
// 2 = 64, and a sign binds tighter than **, so -2 ** 2 is 4. A round bracket may be closed by a
// curly one, and an unset variable reads as 0.
TEST(ExprValue, Table) {
  const value_case cases[] = {
      {"", 0},
      {"1; 2; 3", 3},
      {"(1, 2)", 2},
      {"1 || 0 && 0", 0},
      {"1 + 2 == 3", 1},
      {"1 < 2 == 1", 1},
      {"2 ** 3 ** 2", 64},
      {"-2 ** 2", 4},
      {"1 + (0 ? 5 : 7)", 8},
      {"0 ? 1 : 0 ? 2 : 3", 3},
      {"7 - 2 - 1", 4},
      {"8 / 4 / 2", 1},
      {"2 + 3 * 4", 14},
      {"{1; 2}", 2},
      {"(1; 2}", 2},
      {"()", 0},
      {"5;;", 5},
      {"1\n2\n", 2},
      {"1 # comment 7\n", 1},
      {"1 // comment\n + 1", 1},
      {"!0 + !3", 1},
      {"+-+4", -4},
      {"2 != 3, 2 <> 2", 0},
      {"3 >= 3 && 2 <= 1", 1},  // ((3 >= 3) && 2) <= 1
      {".5e1 + 1.", 6},
      {"1e39 > 1e38", 1},
      {"0 && 1/0", 0},
      {"1 || 1/0", 1},
      {"5 && 7", 1},
      {"unseen_name_a + 4", 4},
      {"(pi == PI) + (Pi == PI)", 2},
      {"TRUE + False", 1},
  };
  for (const auto &c : cases) EXPECT_EQ(eval_ok(c.text), c.value) << c.text;
  EXPECT_FLOAT_EQ(eval_ok("PI2"), 1.57079637f);
  EXPECT_FLOAT_EQ(eval_ok("pi4 * 4"), 3.14159274f);
}

TEST(ExprValue, AssignmentsAndIncrements) {
  EXPECT_EQ(eval_ok("ax = 5"), 5);
  // The postfix form yields the old value, 5, and leaves 6 in the variable.
  EXPECT_EQ(eval_ok("ax++"), 5);
  EXPECT_EQ(*fl_expr_var("ax"), 6);
  EXPECT_EQ(eval_ok("ax += 2"), 8);
  // Commas run the steps in order: 8 - 1 = 7, 7 * 3 = 21, 21 / 7 = 3.
  EXPECT_EQ(eval_ok("ax -= 1, ax *= 3, ax /= 7"), 3);
  EXPECT_EQ(eval_ok("ax--; ax"), 2);
  EXPECT_EQ(eval_ok("ax = ay = 3; ax + ay"), 6);
  EXPECT_EQ(eval_ok("AX"), 3);  // names ignore case
}

TEST(ExprValue, Statements) {
  // The rows share variables, so they must stay in this order. The first leaves rx at 6; a count
  // of 2.9 is cut to 2, so the later repeat takes rx from 6 to 8. A while loop has the value 0,
  // and the row after it reads wi to show that the loop ran: 0, 3, 6, 9, 12.
  const value_case cases[] = {
      {"rx = 0; repeat 3 rx += 2", 6},
      {"rx", 6},
      {"repeat 0 rx", 0},
      {"repeat -2 rx", 0},
      {"repeat 2.9 rx += 1", 8},
      {"if (0) 5", 0},
      {"if (1) 5 else 6", 5},
      {"if 0 5 else 6", 6},
      {"if (0) 5\n\nelse 6", 6},
      {"if (0) 5\n7", 7},
      {"wi = 0; while (wi < 10) wi += 3", 0},
      {"wi", 12},
      {"di = 0; do di++ while di < 5; di", 5},
      {"di = 10; do { di = di + 1 } while (0); di", 11},
      {"fs = 0; for (fi = 1; fi <= 4; fi++) fs += fi; fs", 10},
      {"fs = 0; for (; fs < 3;) fs++; fs", 3},
      {"const ck = 2 * PI; ck == 2 * pi", 1},
      {"const ck = 4", 4},
      {"cq = 7", 7},
      {"const cq; cq", 7},
      {"cr = 8; const cr; cr", 0},  // compiling made cr a constant (of 0) before the assignment could run
      {"const ck = ck + 1", 5},
  };
  for (const auto &c : cases) EXPECT_EQ(eval_ok(c.text), c.value) << c.text;
}

struct error_case {
  const char *text;
  int code;
  int position;  // 0: not checked
};

TEST(ExprError, CompileErrors) {
  // The rows that assign to ek, or apply an operator to it after const, need it to be a constant
  // already.
  fl_expr_eval("const ek = 2", nullptr);
  // Positions count from 1 and often mark the place right behind the last accepted token, before
  // any blanks. In "a b" that is 2, although b is the third character, and "1 +" gives 4, one past
  // its end.
  const error_case cases[] = {
      {"a b", FL_SYNTAX, 2},
      {"1 +", FL_SYNTAX, 4},
      {"(1 + 2", FL_SYNTAX, 7},
      {"1)", FL_UNBALANCED, 2},
      {"1 + )", FL_UNBALANCED, 4},
      {"1 & 2", FL_SYNTAX, 2},
      {"1 | 2", FL_SYNTAX, 2},
      {"1 ~ 2", FL_SYNTAX, 2},
      {"ek = 3", FL_ILLEGAL_ASSIGN, 3},
      {"1 = 2", FL_ILLEGAL_ASSIGN, 2},
      {"= 2", FL_ILLEGAL_ASSIGN, 1},
      {"(ex) = 2", FL_ILLEGAL_ASSIGN, 5},
      {"sin(1) = 2", FL_ILLEGAL_ASSIGN, 7},
      {"const ek2 = ex", FL_NON_CONSTANT, 12},
      {"const ek2 = sin(1)", FL_NON_CONSTANT, 12},
      {"const sin = 1", FL_CONST_NAME, 6},
      {"const 3", FL_CONST_NAME, 6},
      {"const if", FL_CONST_NAME, 6},
      {"const ek += 1", FL_CONST_OPERATION, 9},
      {"const ek++", FL_CONST_OPERATION, 9},
      {"const ek[1]", FL_CONST_OPERATION, 9},
      {"const ek3 = 1/0", FL_DIVIDE_BY_ZERO, 14},
      {"1 ? 2", FL_MISSING_COLON, 6},
      {"else 1", FL_ELSE_WITHOUT_IF, 1},
      {"if (1) 2; else 3", FL_ELSE_WITHOUT_IF, 10},
      {"do ex++", FL_DO_WITHOUT_WHILE, 8},
      {"rand", FL_MISSING_PAREN, 5},
      {"rand + 1", FL_MISSING_PAREN, 5},
      {"min()", FL_ARG_COUNT, 5},
      {"min(1,)", FL_ARG_COUNT, 7},
      {"min(1)", FL_MISSING_COMMA, 6},
      {"min(1 2)", FL_MISSING_COMMA, 6},
      {"min(1, 2, 3)", FL_SYNTAX, 9},
      {"rand(1)", FL_SYNTAX, 6},
      {"linear(1 2)", FL_MISSING_COMMA, 9},
      {"for ex = 1", FL_SYNTAX, 4},
      {"for (ex = 0; ex < 2; ex++", FL_SYNTAX, 26},
      {"foreach ex", FL_NOT_IMPLEMENTED, 1},
      {"++ex", FL_SYNTAX, 1},  // no prefix forms
      {"\"abc", FL_UNTERMINATED, 1},
      {"echo(\"abc", FL_UNTERMINATED, 6},
      {"echo(\"a\" + 1)", FL_SYNTAX, 9},
      {"\"lonely\"", FL_SYNTAX, 1},
      {"curve(3)", FL_SYNTAX, 7},
  };
  for (const auto &c : cases) {
    // Neighbouring rows often expect the same code, so without this reset a code left by the row
    // before could satisfy the check.
    fl_set_error(0);
    // A null value pointer is allowed when only the outcome matters.
    int pos = fl_expr_eval(c.text, nullptr);
    int epos = 0;
    EXPECT_EQ(fl_expr_error(&epos), c.code) << c.text;
    EXPECT_EQ(fl_get_error(), c.code) << c.text;
    EXPECT_EQ(pos, epos) << c.text;
    EXPECT_GT(pos, 0) << c.text;
    if (c.position) {
      EXPECT_EQ(pos, c.position) << c.text;
    }
    // Compiling alone already fails, so these errors are found before anything runs, even the
    // division by zero in a constant's value.
    EXPECT_EQ(fl_expr_compile(c.text), nullptr) << c.text;
  }
}

TEST(ExprError, StringLimits) {
  // 4095 characters is the longest string accepted. One more fails at position 6, the opening
  // quote after the five characters of echo( .
  std::string ok = "echo(\"" + std::string(4095, 'x') + "\")";
  std::string bad = "echo(\"" + std::string(4096, 'x') + "\")";
  fl_expr_program *p = fl_expr_compile(ok.c_str());
  EXPECT_NE(p, nullptr);
  fl_expr_free(p);
  EXPECT_EQ(fl_expr_eval(bad.c_str(), nullptr), 6);
  EXPECT_EQ(fl_expr_error(nullptr), FL_STRING_TOO_LONG);
}

TEST(ExprError, RunErrors) {
  float v = 99;
  fl_set_error(0);
  // A failure while running returns -1 and has no position in the text, whereas a compile error
  // returns a position above 0.
  EXPECT_EQ(fl_expr_eval("1/0", &v), -1);
  int pos = 0;
  EXPECT_EQ(fl_expr_error(&pos), FL_DIVIDE_BY_ZERO);
  EXPECT_EQ(pos, -1);
  EXPECT_EQ(fl_get_error(), FL_DIVIDE_BY_ZERO);
  EXPECT_EQ(v, 99);  // no value on failure
  EXPECT_EQ(fl_expr_eval("rz = 1; rz /= 0", &v), -1);
  // The failed division stores nothing, so rz keeps the 1 from the statement before it.
  EXPECT_EQ(*fl_expr_var("rz"), 1);

  // A negative base with a fractional exponent: the run goes on with 0 and leaves error 257.
  const value_case pows[] = {{"pow(-8, 1/3)", 0}, {"(-8) ** 0.5 + 1", 1}, {"gam(-8, 1/3)", 0}};
  // The second row shows that the run goes on: the power gives 0, then 1 is added. The return
  // value is 0 as well, so only fl_expr_error tells the host about the problem.
  for (const auto &c : pows) {
    EXPECT_EQ(fl_expr_eval(c.text, &v), 0) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(fl_expr_error(&pos), FL_DIVIDE_BY_ZERO) << c.text;
    EXPECT_EQ(pos, -1);
  }
  EXPECT_EQ(fl_expr_eval("pow(-2, 3)", &v), 0);
  EXPECT_EQ(v, -8);
  // A run without errors clears the code left by the one before; a whole exponent is fine with a
  // negative base.
  EXPECT_EQ(fl_expr_error(nullptr), 0);
}

TEST(ExprError, EndlessLoopsStopAtTheOperationBound) {
  // None of these would end in reasonable time by itself. The last has no loop in its text, but
  // the huge order given to jn counts against the bound too.
  const char *texts[] = {"while 1 0", "for (;;) 0", "do 0 while 1", "repeat 1e30 0", "jn(1e9, 2)"};
  for (const char *t : texts) {
    int pos = 0;
    EXPECT_EQ(fl_expr_eval(t, nullptr), -1) << t;
    EXPECT_EQ(fl_expr_error(&pos), FL_BREAK) << t;
    EXPECT_EQ(pos, -1);
  }
  // A long but finite loop is fine.
  EXPECT_EQ(eval_ok("lc = 0; repeat 100000 lc += 1; lc"), 100000);
}

TEST(ExprError, WorkAreaAndNestingLimits) {
  // Nesting depth is limited, so 100000 open brackets give an ordinary compile error. The chain of
  // ! below meets a limit without any bracket, while 50 pairs of brackets still compile.
  std::string deep(100000, '(');
  EXPECT_EQ(fl_expr_eval(deep.c_str(), nullptr) > 0, true);
  EXPECT_EQ(fl_expr_error(nullptr), FL_OVERFLOW);
  std::string minus(100000, '!');
  minus += "1";
  EXPECT_GT(fl_expr_eval(minus.c_str(), nullptr), 0);
  EXPECT_EQ(fl_expr_error(nullptr), FL_OVERFLOW);
  std::string shallow = std::string(50, '(') + "1" + std::string(50, ')');
  EXPECT_EQ(eval_ok(shallow), 1);

  std::string name(FL_EXPR_MAX_NAME, 'n');
  EXPECT_EQ(eval_ok(name + " = 2"), 2);
  // A name one character over the limit is refused at its first character, not shortened.
  EXPECT_EQ(fl_expr_eval((name + "n = 2").c_str(), nullptr), 1);
  EXPECT_EQ(fl_expr_error(nullptr), FL_OVERFLOW);

  std::string big;  // each term takes code words: the whole cannot fit in the work area
  for (int i = 0; i < 30000; ++i) big += "1+";
  big += "1";
  EXPECT_GT(fl_expr_eval(big.c_str(), nullptr), 0);
  EXPECT_EQ(fl_expr_error(nullptr), FL_OVERFLOW);

  std::string args = "linear(";  // fits as code, but the stack then has no room for all arguments
  for (int i = 0; i < 25000; ++i) args += "1,";
  args += "1)";
  // The result is -1 and not a position: the text compiles, and the overflow comes up only when
  // the 25001 arguments are pushed.
  EXPECT_EQ(fl_expr_eval(args.c_str(), nullptr), -1);
  EXPECT_EQ(fl_expr_error(nullptr), FL_OVERFLOW);
}

TEST(ExprBuiltin, Mathematics) {
  // A base of 0 gives 0 for any exponent tried here, even pow(0, 0), where the C function gives 1.
  // @ separates arguments just as a comma does.
  const value_case cases[] = {
      {"pow(0, -1)", 0},     {"pow(0, 0)", 0},         {"pow(2, 10)", 1024},    {"sat(0.5, 3)", 0.5f},
      {"sat(1, 2)", 1},      {"sat(0, 2)", 0},         {"sat(0.75, 1)", 0.75f}, {"min(3, 2)", 2},
      {"max(3, 2)", 3},      {"min(2 @ 3)", 2},        {"abs(-3)", 3},          {"sinc(0)", 1},
      {"sqrt(16)", 4},       {"cbrt(-27)", -3},        {"log10(1000)", 3},      {"exp(0)", 1},
      {"deg(1)", 57.29578f}, {"rad(1)", 0.017453292f}, {"atan(0)", 0},
  };
  for (const auto &c : cases) EXPECT_FLOAT_EQ(eval_ok(c.text), c.value) << c.text;
  // sinc(x) is sin(pi x) / (pi x): at 0.5 that is 1 / (pi / 2) = 2 / pi.
  EXPECT_NEAR(eval_ok("sinc(0.5)"), 2 / M_PI, 1e-6);
  EXPECT_NEAR(eval_ok("sin(PI2)"), 1, 1e-6);
  EXPECT_FLOAT_EQ(eval_ok("j0(2.5)"), static_cast<float>(j0(2.5)));
  EXPECT_FLOAT_EQ(eval_ok("j1(2.5)"), static_cast<float>(j1(2.5)));
  EXPECT_FLOAT_EQ(eval_ok("y0(2.5)"), static_cast<float>(y0(2.5)));
  EXPECT_FLOAT_EQ(eval_ok("y1(2.5)"), static_cast<float>(y1(2.5)));
  // The order is cut to a whole number, so 3.7 selects order 3.
  EXPECT_FLOAT_EQ(eval_ok("jn(3.7, 2.5)"), static_cast<float>(jn(3, 2.5)));
  EXPECT_FLOAT_EQ(eval_ok("yn(2, 2.5)"), static_cast<float>(yn(2, 2.5)));
  EXPECT_EQ(eval_ok("jn(sqrt(-1), 1) == j0(1)"), 1);  // an order that is no number counts as 0
}

// Arguments are pairs of value and key. With 10 at key 0 and 20 at key 10, frame 5 gives 10 + (20
// - 10) * 5 / 10 = 15, and frames outside the keys take the nearest end value. An odd count or no
// arguments gives 0, and a single pair is constant.
TEST(ExprBuiltin, LinearFollowsTheFrame) {
  const struct {
    float frame;
    const char *text;
    float value;
  } cases[] = {
      {5, "linear(10, 0, 20, 10)", 15},
      {-1, "linear(10, 0, 20, 10)", 10},
      {20, "linear(10, 0, 20, 10)", 20},
      {5, "linear(20, 10, 10, 0)", 15},  // pairs sorted by key
      {5, "linear(1, 2, 3)", 0},
      {5, "linear()", 0},
      {5, "linear(7, 3)", 7},
      {2, "linear(1, 0, 2, 2, 9, 2, 4, 4)", 9},  // the last pair whose key <= frame
  };
  for (const auto &c : cases) {
    ASSERT_EQ(fl_expr_set("frame", c.frame), 0);
    EXPECT_FLOAT_EQ(eval_ok(c.text), c.value) << c.text << " at " << c.frame;
  }
}

TEST(ExprBuiltin, RandomSequenceForAFixedSeed) {
  // srand takes the float's 32 bits as the seed (1.0 is 0x3F800000); the values are draw / 2147483647.
  const float expected[] = {0.6670844554901123f, 0.9199181199073792f, 0.09650918841362f, 0.9691538214683533f,
                            0.6289137005805969f};
  // The second round shows that srand restarts the sequence; without it the draws would simply
  // carry on.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(eval_ok("srand(1)"), 1);
    for (float e : expected) EXPECT_EQ(eval_ok("rand()"), e);
  }
}

TEST(ExprBuiltin, EchoWritesToStandardOutput) {
  testing::internal::CaptureStdout();
  float v = eval_ok("echo(\"a\\tb\\n\\\"q\\\"\\\\\"); echo(2.5)");
  // echo adds neither a blank nor a newline, so 2.5 follows the backslash directly.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\tb\n\"q\"\\2.5");
  EXPECT_EQ(v, 0);
}

// Adding 1000 per argument makes the count visible in the result: three arguments 1, 2 and 3 give
// 6 + 3000 = 3006.
float host_sum(int argc, const float *argv) {
  float s = 0;
  for (int i = 0; i < argc; ++i) s += argv[i];
  return s + 1000 * argc;
}
// Reading argv[1] relies on registration with a count of 2, which makes the compiler reject a call
// with one argument.
float host_diff(int argc, const float *argv) {
  return argv[0] - argv[1];
}

TEST(ExprHost, FunctionsVariablesAndConstants) {
  // A count of -1 accepts any number of arguments, including none.
  EXPECT_EQ(fl_expr_function("hsum", host_sum, -1), 0);
  EXPECT_EQ(fl_expr_function("hdiff", host_diff, 2), 0);
  EXPECT_EQ(fl_expr_function("hsum", host_diff, 2), 0);  // already there: unchanged
  EXPECT_EQ(fl_expr_function("sin", host_diff, 2), FL_ASSIGN_CONST);
  EXPECT_EQ(eval_ok("hsum()"), 0);
  EXPECT_EQ(eval_ok("hsum(1, 2 @ 3)"), 3006);
  EXPECT_EQ(eval_ok("hdiff(5, 2)"), 3);
  EXPECT_EQ(fl_expr_eval("hdiff(5)", nullptr), 8);
  EXPECT_EQ(fl_expr_error(nullptr), FL_MISSING_COMMA);

  EXPECT_EQ(fl_expr_set("hv", 4), 0);
  EXPECT_EQ(eval_ok("hv * 2"), 8);
  *fl_expr_var("hv") = 5;
  // fl_expr_var returned the variable's own storage, so the 5 written through the pointer is what
  // the expression reads.
  EXPECT_EQ(eval_ok("hv"), 5);
  EXPECT_EQ(fl_expr_set("PI", 3), FL_ASSIGN_CONST);
  EXPECT_EQ(fl_expr_set("while", 3), FL_ASSIGN_CONST);
  EXPECT_EQ(fl_expr_set("hsum", 3), FL_ASSIGN_CONST);
  EXPECT_EQ(fl_expr_const("hv", 9), 0);  // a variable becomes a constant
  EXPECT_EQ(eval_ok("hv"), 9);
  EXPECT_EQ(fl_expr_set("hv", 1), FL_ASSIGN_CONST);
  // The host may give a constant a new value with fl_expr_const, while fl_expr_set on it is
  // refused.
  EXPECT_EQ(fl_expr_const("hv", 10), 0);
  EXPECT_EQ(eval_ok("hv"), 10);
  EXPECT_EQ(fl_expr_const("if", 1), FL_ASSIGN_CONST);
  EXPECT_EQ(fl_expr_const("cos", 1), FL_ASSIGN_CONST);
}

TEST(ExprHost, CompileOnceRunMany) {
  // kx, kbias and kcalls have no values yet. The program reads them when it runs, so the host can
  // change them between runs without compiling again.
  fl_expr_program *p = fl_expr_compile("ky = kx * kx + kbias; kcalls += 1");
  ASSERT_NE(p, nullptr);
  fl_expr_set("kbias", 0.5f);
  fl_expr_set("kcalls", 0);
  for (int i = 0; i < 513; ++i) {
    fl_expr_set("kx", static_cast<float>(i));
    ASSERT_EQ(fl_expr_run(p), 0);
    // Exact comparison works because even the largest result, 512 * 512 + 0.5 = 262144.5, fits a
    // float without rounding.
    ASSERT_EQ(*fl_expr_var("ky"), static_cast<float>(i) * i + 0.5f);
  }
  EXPECT_EQ(*fl_expr_var("kcalls"), 513);
  float v = 0;
  EXPECT_EQ(fl_expr_run_value(p, &v), 0);
  // The value is that of the last statement, kcalls += 1, and this run is the 514th.
  EXPECT_EQ(v, 514);
  fl_expr_free(p);

  // A host function may evaluate another text while a program runs.
  fl_expr_function(
      "hnested",
      [](int, const float *a) {
        float v = 0;
        fl_expr_eval("100 + 1", &v);
        return v + a[0];
      },
      1);
  p = fl_expr_compile("hn = 0; repeat 3 hn += hnested(1); hn");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(fl_expr_run_value(p, &v), 0);
  // Each call gives 101 + 1 = 102, and three calls add up to 306, so the inner evaluation leaves
  // the outer run's state intact.
  EXPECT_EQ(v, 306);
  fl_expr_free(p);

  fl_expr_program *bad = fl_expr_compile("zz = 1; 1/(zz - 1)");
  ASSERT_NE(bad, nullptr);
  // fl_expr_run returns the error code itself, where fl_expr_eval would return -1.
  EXPECT_EQ(fl_expr_run(bad), FL_DIVIDE_BY_ZERO);
  fl_expr_free(bad);
}

TEST(ExprLoad, FilterProgramFromAFile) {
  fl_expr_program *p = fl_expr_load(FL_FIXTURES "/expr_triangle_kernel");
  ASSERT_NE(p, nullptr);
  fl_expr_set("blur", 100);
  // With blur at 100 the radius is 2 and the kernel is 1 - |x| / 2, not below 0: x = -1.5 gives
  // 0.25 and x = 3 gives 0.
  const struct { float x, y; } samples[] = {{0, 1}, {1, 0.5f}, {-1.5f, 0.25f}, {3, 0}};
  for (const auto &s : samples) {
    fl_expr_set("x", s.x);
    ASSERT_EQ(fl_expr_run(p), 0);
    EXPECT_FLOAT_EQ(*fl_expr_var("y"), s.y) << s.x;
  }
  EXPECT_EQ(*fl_expr_var("radius"), 2);
  fl_expr_free(p);

  EXPECT_EQ(fl_expr_load(FL_FIXTURES "/expr_unfinished"), nullptr);
  int pos = 0;
  EXPECT_EQ(fl_expr_error(&pos), FL_SYNTAX);
  EXPECT_EQ(pos, 9);  // just past the end

  fl_set_error(0);
  EXPECT_EQ(fl_expr_load(FL_FIXTURES "/no_such_filter"), nullptr);
  EXPECT_EQ(fl_get_error(), FL_SYSTEM);
}

// curve() starts merv from PATH; these tests put a stand-in merv first on PATH.
class ExprCurve : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/expr_curve_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    // The old PATH stays behind the new folder, because the merv script still needs to find awk.
    setenv("PATH", (dir_ + "/bin:" + old_path_).c_str(), 1);
    mkdir((dir_ + "/bin").c_str(), 0755);
  }
  void TearDown() override {
    // Restoring PATH comes before the folder is removed, so later tests don't search a folder that
    // is gone.
    setenv("PATH", old_path_.c_str(), 1);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  // A merv that counts its starts and prints the first line of its input times the frame it is given.
  void install_merv() {
    std::string merv = dir_ + "/bin/merv";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // chmod. The shell replaces $v with the line read from standard input and $2 with the script's
    // second argument, the frame.
    std::ofstream(merv) << "#!/bin/sh\n"
                           "echo x >> \""
                        << dir_
                        << "/starts\"\n"
                           "read v\n"
                           "awk \"BEGIN { print $v * $2 }\"\n";
    chmod(merv.c_str(), 0755);
  }
  std::string write_curve(const std::string &name, const char *content) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << content;
    return path;
  }
  int starts() {
    // If merv never ran there is no such file; the first getline then fails and the count is 0.
    std::ifstream in(dir_ + "/starts");
    int n = 0;
    std::string line;
    while (std::getline(in, line)) ++n;
    return n;
  }
  std::string dir_, old_path_;
};

TEST_F(ExprCurve, ValueAtTheFrameIsCachedPerFrame) {
  install_merv();
  std::string file = write_curve("c1.crv", "3\n");
  // The content 3 times frame 2 gives 6. The second evaluation compiles the text again yet starts
  // no merv, so the cached value outlives a single program. Frame 4 needs a new start and gives
  // 12.
  std::string text = "curve(\"" + file + "\")";
  fl_expr_set("frame", 2);
  EXPECT_EQ(eval_ok(text), 6);
  EXPECT_EQ(eval_ok(text), 6);
  EXPECT_EQ(starts(), 1);
  fl_expr_set("frame", 4);
  EXPECT_EQ(eval_ok(text), 12);
  EXPECT_EQ(starts(), 2);
}

TEST_F(ExprCurve, NameNeverReachesAShell) {
  install_merv();
  // A shell given this name would run touch and create the two files checked below. The result 5
  // also shows that the file was opened under its exact name.
  std::string file = write_curve("a;touch pwned; $(touch pwned2)", "5\n");
  std::string text = "curve(\"" + file + "\")";
  fl_expr_set("frame", 1);
  EXPECT_EQ(eval_ok(text), 5);
  EXPECT_NE(access("pwned", F_OK), 0);
  EXPECT_NE(access("pwned2", F_OK), 0);
}

TEST_F(ExprCurve, MissingFileOrProgramGivesZero) {
  fl_expr_set("frame", 1);
  std::string file = write_curve("c2.crv", "3\n");
  // eval_ok also demands a return value of 0, so a missing program counts as the value 0 and not
  // as a failed run.
  EXPECT_EQ(eval_ok("curve(\"" + file + "\")"), 0);  // no merv on PATH
  install_merv();
  EXPECT_EQ(eval_ok("curve(\"" + dir_ + "/absent.crv\")"), 0);
  // With merv installed but the curve file absent, merv is not started at all.
  EXPECT_EQ(starts(), 0);
}

}  // namespace
