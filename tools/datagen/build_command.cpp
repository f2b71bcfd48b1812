// Placeholder until the data-set generator is implemented.
#include <cstdio>
#include "app/vyrdata_commands.h"
namespace vyr {
int VyrdataBuild(int, char**) { std::fputs("vyrdata: build is not implemented yet\n", stderr); return 2; }
} // namespace vyr
