// Where the evaluator lends itself to the layers below it: the datatypes' evaluation table and the
// built-ins' specs. One start-up step, before the registry, so no value is made without them.
#pragma once

namespace zub::hooks {

void install();

}  // namespace zub::hooks
