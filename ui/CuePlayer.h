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
};

// The platform's player: PlaySound on Windows, libcanberra elsewhere.
std::unique_ptr<CuePlayer> CreatePlatformCuePlayer();

}  // namespace ravavu
