// The sub-commands of vyrdata; each returns the process exit status.
// argv[0] is the sub-command's name.
#pragma once

namespace vyr {

int VyrdataList(int argc, char** argv);  // list ARCHIVE
int VyrdataCat(int argc, char** argv);   // cat ARCHIVE NAME
int VyrdataPng(int argc, char** argv);   // png ARCHIVE NAME OUT.png [W H]
int VyrdataInfo(int argc, char** argv);  // info ARCHIVE NAME
int VyrdataBuild(int argc, char** argv); // build DIR

} // namespace vyr
