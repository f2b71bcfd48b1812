// The module initialisation of the show, in its fixed order.
#pragma once

#include "host/display.h"

namespace vyr {

// Every module's start-up procedure in order, the display window included.
DisplayStatus InitModules();
// The same without a window: the FrameBuffer is allocated and cleared, and
// nothing talks to the platform (the offline driver, tests, benchmarks).
void InitModulesHeadless();
// The renderer's light levels at their start-up value.
void ResetAmbientLevels();

// What is wrong with an archive OpenArchive has just been asked to open
// (null when it could not be opened): nullptr when nothing, else the reason
// in words. `usable` says whether any entry can be read.
const char* ArchiveProblem(const char* path, const struct Archive* archive, bool& usable);
// Opens the show's archive like OpenArchive, and notes a data fault when it
// cannot be opened, is no archive, or is damaged (the show goes on with
// what it holds).
void OpenShowArchive(const char* path);
// Notes a data fault when the module file is shorter than its own headers
// say (the player takes it and plays its samples cut short).
void CheckModuleFile(const char* path);
// From now on each data fault is printed on stderr as it is noted.
void PrintDataFaults();
// After a run: kExitDamagedData, with one closing line, when data faults
// were noted; otherwise `status`. Any status other than kExitOk wins.
int StatusAfterDataFaults(int status);

} // namespace vyr
