// Placeholder until this command is implemented.
#include <cstdio>
#include "app/vyrdata_commands.h"
namespace vyr {
int VyrdataList(int, char**) { std::fputs("vyrdata: this command is not implemented yet\n", stderr); return 2; }
int VyrdataCat(int, char**) { std::fputs("vyrdata: this command is not implemented yet\n", stderr); return 2; }
int VyrdataPng(int, char**) { std::fputs("vyrdata: this command is not implemented yet\n", stderr); return 2; }
} // namespace vyr
