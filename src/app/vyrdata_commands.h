// The sub-commands of vyrdata; each returns the process exit status.
// argv[0] is the sub-command's name.
#pragma once

#include <cstdint>
#include <vector>

namespace vyr {

int VyrdataList(int argc, char** argv);  // list ARCHIVE
int VyrdataCat(int argc, char** argv);   // cat ARCHIVE NAME
int VyrdataPng(int argc, char** argv);   // png ARCHIVE NAME OUT.png [W H]
int VyrdataInfo(int argc, char** argv);  // info ARCHIVE NAME
int VyrdataBuild(int argc, char** argv); // build DIR
int VyrdataIcon(int argc, char** argv);  // icon OUT.png

// Shared by the inspecting commands: opening an archive (with a message on
// failure) and reading one entry whole from the archives, never from a disk
// file of the same name.
struct Archive;
// Says what is wrong with the archive; null when no entry can be read.
// `damaged` (optional) tells whether anything was wrong.
Archive* OpenOrComplain(const char* fileName, bool* damaged = nullptr);
bool ReadWholeEntry(const char* name, std::vector<std::uint8_t>& out);

} // namespace vyr
