#include "CuePlayer.h"

#include <canberra.h>
#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>
#include <type_traits>

namespace ravavu {

const char* const kCanberraLibrary = "libcanberra.so.0";

namespace {

// libcanberra and the codecs and helpers it pulls in are opened when the cues are first needed
// rather than linked: the dynamic loader would otherwise map and relocate all of them before the
// window can appear. The package still depends on the library.
struct CanberraApi {
    decltype(&ca_context_create) create;
    decltype(&ca_context_destroy) destroy;
    decltype(&ca_context_change_props) changeProps;
    decltype(&ca_context_cancel) cancel;
    decltype(&ca_context_play) play;
};

// Null when the library or one of its functions is missing: then there is no sound. The library
// stays loaded; its back ends may still be running threads.
const CanberraApi* Canberra() {
    static const CanberraApi* const api = []() -> const CanberraApi* {
        void* library = dlopen(kCanberraLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        static CanberraApi loaded;
        const auto resolve = [library](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)> >(
                dlsym(library, name));
            return function != nullptr;
        };
        if (!resolve(loaded.create, "ca_context_create") ||
            !resolve(loaded.destroy, "ca_context_destroy") ||
            !resolve(loaded.changeProps, "ca_context_change_props") ||
            !resolve(loaded.cancel, "ca_context_cancel") ||
            !resolve(loaded.play, "ca_context_play")) {
            return nullptr;
        }
        return &loaded;
    }();
    return api;
}

class CanberraPlayer final : public CuePlayer {
public:
    ~CanberraPlayer() override {
        if (context_ != nullptr) api_->destroy(context_);
    }

    void Prepare() override {
        if (prepared_) return;
        prepared_ = true;
        api_ = Canberra();
        if (api_ == nullptr || api_->create(&context_) != CA_SUCCESS) {
            context_ = nullptr;
            return;
        }
        api_->changeProps(context_, CA_PROP_APPLICATION_NAME, "RAVAVU", CA_PROP_APPLICATION_ID,
                          "ravavu", nullptr);
    }

    void Play(const char* fileName) override {
        Prepare();
        if (context_ == nullptr) return;
        // One cue at a time: the new one cuts off whatever is still playing.
        api_->cancel(context_, kCueId);
        const QFileInfo file(QDir::current(), QString::fromLocal8Bit(fileName));
        if (file.isFile()) {
            const QByteArray path = QFile::encodeName(file.absoluteFilePath());
            api_->play(context_, kCueId, CA_PROP_MEDIA_FILENAME, path.constData(),
                       CA_PROP_MEDIA_ROLE, "event", nullptr);
        } else {
            // The desktop's default sound, as for a missing cue file.
            api_->play(context_, kCueId, CA_PROP_EVENT_ID, "bell", CA_PROP_MEDIA_ROLE, "event",
                       nullptr);
        }
    }

private:
    static constexpr std::uint32_t kCueId = 1;
    bool prepared_ = false;
    const CanberraApi* api_ = nullptr;
    ca_context* context_ = nullptr;
};

}  // namespace

std::unique_ptr<CuePlayer> CreatePlatformCuePlayer() { return std::make_unique<CanberraPlayer>(); }

}  // namespace ravavu
