// Where the datatypes lend themselves to the runtime below them: the values cache hears that buffers
// moved, and a raised error records the calls it was raised in. One start-up step, before the
// system's and the evaluator's (docs/source-tree.md lists every such hook).
#pragma once

namespace zub::hooks {

void install_datatypes();

}  // namespace zub::hooks
