/*
 * Hands the command line to pagerMain and returns its exit status.
 */
#include "app/pager_run.h"

int main(int argc, char** argv) { return tolvan::pagerMain(argc, argv); }
