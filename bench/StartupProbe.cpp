// The product's start-up exactly as main.cpp does it, plus a hook that prints the time of the
// window's first paint and closes it.
#include <QEvent>
#include <QTimer>
#include <cstdio>

#include "Application.h"
#include "BenchClock.h"
#include "FirstPaint.h"
#include "Unit3.h"

using ravavu::bench::FirstPaint;

int main(int argc, char** argv) {
    FirstPaint* hook = nullptr;
    const int rc = ravavu::RunApplication(argc, argv, [&hook](ravavu::TForm3& window) {
        hook = new FirstPaint(&window);
        window.installEventFilter(hook);
    });
    delete hook;
    return rc;
}
