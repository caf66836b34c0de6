#include <windows.h>

#include "Application.h"

// The program takes no arguments and ends with 0 in every case.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return ravavu::RunApplication(); }
