/*
 * Runs vantleshow_main on the arguments and exits with its result.
 */
#include "show/command_line.h"

int main(int argc, char** argv) { return vantlepack::vantleshow_main(argc, argv); }
