/*
 * Passes the command line on; the exit status is 0 once run returns.
 */
#include "lib/run.h"

int main(int argc, char** argv)
{
    kelvora::run(argc, argv);
}
