// The random generator of `rand` and `srand`: the 4.3BSD additive feedback generator, degree 31,
// separation 3.
#include "expr_internal.h"

namespace fl_expr_detail {
namespace {

constexpr int degree = 31;
constexpr int separation = 3;

struct generator {
  uint32_t state[degree] = {};
  int front = separation;  // the word that receives the sum
  int back = 0;            // the word added to it
};

generator g;

}  // namespace

uint32_t random_draw() {
  g.state[g.front] += g.state[g.back];
  uint32_t result = g.state[g.front] >> 1;
  g.front = (g.front + 1) % degree;
  g.back = (g.back + 1) % degree;
  return result;
}

// Seeding fills the state from the seed with a linear congruence, then stirs it by drawing ten rounds.
void random_seed(uint32_t seed) {
  g.state[0] = seed;
  for (int i = 1; i < degree; ++i) g.state[i] = 1103515245u * g.state[i - 1] + 12345u;
  g.front = separation;
  g.back = 0;
  for (int i = 0; i < 10 * degree; ++i) random_draw();
}

}  // namespace fl_expr_detail
