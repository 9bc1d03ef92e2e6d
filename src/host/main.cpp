/*
 * Passes the command line to host::run() and returns its result.
 */
#include "host/host_main.h"

int main(int argc, char** argv) { return host::run(argc, argv); }
