// Placeholder until this command is implemented.
#include <cstdio>
#include "app/vyrdata_commands.h"
namespace vyr {
int VyrdataInfo(int, char**) { std::fputs("vyrdata: this command is not implemented yet\n", stderr); return 2; }
} // namespace vyr
