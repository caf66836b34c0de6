#include "CuePlayer.h"

#ifdef _WIN32
#include <mmsystem.h>
#include <windows.h>
#else
#include <canberra.h>

#include <QDir>
#include <QFileInfo>
#endif

namespace ravavu {
namespace {

#ifdef _WIN32

// SND_ASYNC alone: asynchronous, looked up as an alias and then as a file, the default sound
// when neither is found, and a new cue stops the one playing.
class PlaySoundPlayer final : public CuePlayer {
public:
    void Play(const char* fileName) override { (void)PlaySoundA(fileName, nullptr, SND_ASYNC); }
};

#else

class CanberraPlayer final : public CuePlayer {
public:
    CanberraPlayer() {
        if (ca_context_create(&context_) != CA_SUCCESS) {
            context_ = nullptr;
            return;
        }
        ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "RAVAVU",
                                CA_PROP_APPLICATION_ID, "ravavu", nullptr);
    }
    ~CanberraPlayer() override {
        if (context_ != nullptr) ca_context_destroy(context_);
    }

    void Play(const char* fileName) override {
        if (context_ == nullptr) return;
        // One cue at a time: the new one cuts off whatever is still playing.
        ca_context_cancel(context_, kCueId);
        const QFileInfo file(QDir::current(), QString::fromLocal8Bit(fileName));
        if (file.isFile()) {
            const QByteArray path = QFile::encodeName(file.absoluteFilePath());
            ca_context_play(context_, kCueId, CA_PROP_MEDIA_FILENAME, path.constData(),
                            CA_PROP_MEDIA_ROLE, "event", nullptr);
        } else {
            // The desktop's default sound, as for a missing cue file.
            ca_context_play(context_, kCueId, CA_PROP_EVENT_ID, "bell", CA_PROP_MEDIA_ROLE, "event",
                            nullptr);
        }
    }

private:
    static constexpr std::uint32_t kCueId = 1;
    ca_context* context_ = nullptr;
};

#endif

}  // namespace

std::unique_ptr<CuePlayer> CreatePlatformCuePlayer() {
#ifdef _WIN32
    return std::make_unique<PlaySoundPlayer>();
#else
    return std::make_unique<CanberraPlayer>();
#endif
}

}  // namespace ravavu
