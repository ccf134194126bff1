// Where the system services lend themselves to the datatypes below them: file! and url! actions
// that reach the file system and the network, and the image codecs. One start-up step, before the
// registry, which builds the action table with them.
#pragma once

namespace zub::services {

void install();

}  // namespace zub::services
