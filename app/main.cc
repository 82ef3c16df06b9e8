/*
 * Forwards the process arguments unchanged to vantlepack_main, whose result becomes the exit
 * status.
 */
#include "app/command_line.h"

int main(int argc, char** argv) { return vantlepack::vantlepack_main(argc, argv); }
