// The Linux entry point: the arguments are UTF-8 (or any bytes) already.
#include "commands/commands.h"

int main(int argc, char** argv) { return korvalin::kvpack_main(argc, argv); }
