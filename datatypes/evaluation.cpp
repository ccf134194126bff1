// The table the evaluator fills in at start-up.
#include "datatypes/evaluation.h"

namespace zub::evaluation {

Hooks g_hooks{};

}  // namespace zub::evaluation
