/*
 * Hands the arguments to programMain and returns its exit status.
 */
#include "app/run_normal.h"

int main(int argc, char** argv) { return tolvan::programMain(argc, argv); }
