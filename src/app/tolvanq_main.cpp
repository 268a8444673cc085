/*
 * Hands the command line to queryMain and returns its exit status.
 */
#include "app/query_client.h"

int main(int argc, char** argv) { return tolvan::queryMain(argc, argv); }
