// The Connect button's audio cues. A cue plays asynchronously, cuts off the cue playing before
// it, and falls back to the platform's default sound when its file is missing. Failures of the
// sound system are ignored. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace ravavu {

class CuePlayer {
public:
    virtual ~CuePlayer() = default;
    // `fileName` is relative to the working directory at the time of the call.
    virtual void Play(const char* fileName) = 0;
    // Gets the sound system ready without playing anything, so that the first cue does not wait
    // for it. The window calls it once, after its first paint; Play works without it.
    virtual void Prepare() {}
};

// The desktop's player, libcanberra, opened by Prepare or the first Play, not at start-up.
std::unique_ptr<CuePlayer> CreatePlatformCuePlayer();

// The file name the player opens the sound library by.
extern const char* const kCanberraLibrary;

}  // namespace ravavu
