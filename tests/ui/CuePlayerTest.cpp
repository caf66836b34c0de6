// The Linux player keeps the sound library out of start-up: it is opened when the player is asked
// to get ready (or to play), not when the player is created.
#include <dlfcn.h>

#include <QtTest>

#include "CuePlayer.h"

using namespace ravavu;

namespace {

bool SoundLibraryLoaded() {
    void* handle = dlopen(kCanberraLibrary, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);  // RTLD_NOLOAD took a reference
    return true;
}

}  // namespace

class CuePlayerTest : public QObject {
    Q_OBJECT

private slots:
    void soundLibraryLoadsWhenThePlayerGetsReady();
};

void CuePlayerTest::soundLibraryLoadsWhenThePlayerGetsReady() {
    auto player = CreatePlatformCuePlayer();
    QVERIFY2(!SoundLibraryLoaded(), "the program links the sound library or its player opened it");
    player->Prepare();
    QVERIFY2(SoundLibraryLoaded(), "getting ready did not open the sound library");
}

QTEST_APPLESS_MAIN(CuePlayerTest)
#include "CuePlayerTest.moc"
