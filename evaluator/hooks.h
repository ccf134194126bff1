// Where the evaluator lends itself to the layers below it: the datatypes' evaluation table and the
// built-ins' specs, the compiled forms' hooks in the memory manager, the stack and the contexts, the
// hash index's comparison and the error hook of tracing. One start-up step, after the datatypes'
// (whose call capture tracing's error hook takes over) and before the registry, so no value is made
// without them (docs/source-tree.md lists every such hook).
#pragma once

namespace zub::hooks {

void install_evaluator();

}  // namespace zub::hooks
