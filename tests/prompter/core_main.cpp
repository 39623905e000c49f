/*
 * Hands the command line to the shared test entry point and returns its result.
 */
#include "test_support.h"

int main(int argc, char **argv)
{
    return prompterTestMain(argc, argv);
}
