/*
 * Passes the command line to kelvora::run; once that returns, the process exits with status 0.
 */
#include "app/run.hpp"

int main(int argc, char** argv) { kelvora::run(argc, argv); }
