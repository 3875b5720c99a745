// Must not compile: a single-move rule without quick_moves.  The build of
// the native tests compiles it and expects the contract's message naming
// the missing member.
#include "iteration.h"

struct RuleWithoutQuickMoves {
  static constexpr bool kBatch = false;
  void assign(int, int, int *, int *) {}
  void sum_members(int, int, int *, int *) {}
  void start_cluster(int) {}
  bool moves(double, double) const { return false; }
  void transfer(int, int, int) {}
  double removal(int, int) const { return 0.0; }
  double insertion(int, int) const { return 0.0; }
  bool improve(int, int, double *) const { return false; }
};

static_assert(hw::RuleContract<RuleWithoutQuickMoves>());
