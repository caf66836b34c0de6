/*
 * Program entry: hands the command line to RunApplication and returns its result.
 */
#include "Application.h"

int main(int argc, char** argv) { return ravavu::RunApplication(argc, argv); }
