// The main window's design, stated once for both front ends: its caption and size, its colours,
// its font, where each control sits, the cue files. No toolkit: each front end turns these into
// its own kinds. Sizes are pixels at 96 dpi.
#pragma once

namespace ravavu::design {

constexpr const char* kCaption = "Ravko RAVAVU v1.19";
constexpr int kClientWidth = 319;
constexpr int kClientHeight = 632;

struct Rgb {
    int red, green, blue;
};
// The background of every state but start and device-lost.
constexpr Rgb kRestColour{170, 204, 170};
// The background from a failed read until the next tick (the classic desktop's medium grey).
constexpr Rgb kDeviceLostColour{160, 160, 164};
// Panel1's background: the gradient end of an active title bar, where the desktop names no such
// colour (the classic desktop's).
constexpr Rgb kPanelColour{185, 209, 234};

// Every control uses the window's font.
constexpr const char* kFontFamily = "Tahoma";
constexpr int kFontPoints = 8;

// Where each control sits within its parent's client area (Button5's parent is Panel1). Label1
// sizes its width to its text.
struct Placement {
    const char* control;
    int left, top, width, height;
};
constexpr Placement kLayout[] = {
    {"Label1", 8, 4, 143, 13},       {"Edit1", 8, 19, 297, 21},    {"Button1", 8, 43, 86, 25},
    {"Panel1", 10, 74, 297, 119},    {"Button5", 16, 83, 265, 25}, {"Memo1", 8, 199, 299, 402},
    {"StatusBar1", 0, 611, 319, 21},
};
// The status bar's two panels, left to right.
constexpr int kStatusPanelWidths[2] = {150, 50};

// The Connect button's cues, looked up relative to the working directory.
constexpr const char* kHoverCueFile = "voice//focus.wav";
constexpr const char* kPressCueFile = "voice//mouse.wav";

}  // namespace ravavu::design
