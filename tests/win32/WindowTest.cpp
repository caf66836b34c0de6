// The Windows main window against in-process virtual controllers: its layout, its states, the
// pump, the buttons and the cues, read back from the controls as the user and assistive
// technology see them.
#include <windows.h>

#include <commctrl.h>

#include "WindowCases.h"
#include "WindowFixture.h"

namespace ravavu::test {
namespace {

using Window = WindowFixture;

// GetWindowRect gives screen coordinates; MapWindowPoints with a null source treats the RECT as
// two POINTs and moves both corners into the parent's client coordinates, so the result is
// independent of where the window sits on screen and compares directly with a layout row.
RECT RectInParent(HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Linear search over the seven named controls; a name not in the table gives nullptr, which the
// layout test asserts against so that a misspelt row fails instead of querying a null handle.
HWND ControlByName(const TForm3& form, const std::string& name) {
    const std::pair<const char*, HWND> controls[] = {
        {"Label1", form.Label1},         {"Edit1", form.Edit1},     {"Button1", form.Button1},
        {"Panel1", form.Panel1},         {"Button5", form.Button5}, {"Memo1", form.Memo1},
        {"StatusBar1", form.StatusBar1},
    };
    for (const auto& [controlName, handle] : controls) {
        if (name == controlName) return handle;
    }
    return nullptr;
}

class Layout : public WindowFixture, public ::testing::WithParamInterface<LayoutRow> {};

// Left, top and height are checked for every row and width for all but Label1. Button5's position
// is relative to Panel1, its parent, while every other control is relative to the main window.
TEST_P(Layout, ControlSitsWhereTheWindowPlacesIt) {
    const LayoutRow& row = GetParam();
    HWND control = ControlByName(*window, row.control);
    ASSERT_NE(control, nullptr);
    const RECT rect = RectInParent(control);
    EXPECT_EQ(rect.left, row.left);
    EXPECT_EQ(rect.top, row.top);
    EXPECT_EQ(rect.bottom - rect.top, row.height);
    // Label1 sizes itself to its text.
    if (std::string(row.control) != "Label1") {
        EXPECT_EQ(rect.right - rect.left, row.width);
    }
    const HWND expectedParent =
        std::string(row.control) == "Button5" ? window->Panel1 : window->Handle();
    EXPECT_EQ(GetParent(control), expectedParent);
}

// Each case is named after its row's control, so every control shows up as its own test; the names
// must therefore be unique and valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Window, Layout, ::testing::ValuesIn(LayoutRows()),
                         [](const auto& info) { return std::string(info.param.control); });

TEST_F(Window, Settings) {
    EXPECT_EQ(Text(window->Handle()), "Ravko RAVAVU v1.19");
    RECT client;
    GetClientRect(window->Handle(), &client);
    // Client area, not the outer frame: 319 by 632 pixels, so the border and caption do not enter
    // the check.
    EXPECT_EQ(client.right, 319);
    EXPECT_EQ(client.bottom, 632);

    // A dialog border: fixed size, no minimise or maximise box, a close box.
    const LONG_PTR style = GetWindowLongPtrW(window->Handle(), GWL_STYLE);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(GetWindowLongPtrW(window->Handle(), GWL_EXSTYLE) & WS_EX_APPWINDOW);

    // Tahoma 8 pt on every control.
    for (HWND control : {window->Label1, window->Edit1, window->Button1, window->Button5,
                         window->Memo1, window->StatusBar1}) {
        LOGFONTW font{};
        auto handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        ASSERT_NE(handle, nullptr);
        ASSERT_NE(GetObjectW(handle, sizeof(font), &font), 0);
        // A negative height is the character height in pixels: 8 pt at 96 dpi is 8 × 96 / 72 ≈
        // 10.67, rounded to 11, the same rule that gives -21 at 192 dpi further down.
        EXPECT_EQ(font.lfHeight, -11);
        EXPECT_STREQ(font.lfFaceName, L"Tahoma");
    }

    int parts[3] = {};
    // Room for three parts is passed, so a third part would make the count 3 rather than be cut
    // off; the entries are right edges, the first part ending at 150 and the second at 200.
    EXPECT_EQ(SendMessageW(window->StatusBar1, SB_GETPARTS, 3, reinterpret_cast<LPARAM>(parts)), 2);
    EXPECT_EQ(parts[0], 150);
    EXPECT_EQ(parts[1], 200);
    EXPECT_FALSE(Enabled(window->Button5));
    EXPECT_TRUE(Enabled(window->Button1));
    EXPECT_EQ(TForm3::PanelColour(), GetSysColor(COLOR_GRADIENTACTIVECAPTION));

    // The log: a vertical scroll bar only, and a line wider than the box wraps onto more rows.
    const LONG_PTR memo = GetWindowLongPtrW(window->Memo1, GWL_STYLE);
    EXPECT_TRUE(memo & WS_VSCROLL);
    EXPECT_FALSE(memo & WS_HSCROLL);
    // One logical line of 65 characters: LogLines counts it once, while EM_GETLINECOUNT counts
    // wrapped rows, which exceed one only because the memo has no horizontal scroll bar.
    window->AppendLogLine("USB: " + std::string(60, 'w'));
    EXPECT_EQ(LogLines().size(), 1u);
    EXPECT_GT(SendMessageW(window->Memo1, EM_GETLINECOUNT, 0, 0), 1);
    EXPECT_FALSE(GetWindowLongPtrW(window->Edit1, GWL_STYLE) & ES_READONLY);
}

TEST_F(Window, TabOrderIsConnectIdBoxMassStorageLog) {
    // GetNextDlgTabItem skips disabled controls, so Button5 must be enabled first or it would drop
    // out of the cycle; the last check shows the order wraps from Memo1 back to Button1.
    window->ApplyIdentifiedState("m", "id", MassStorageSwitch::Allowed);  // enabled: a tab stop
    HWND form = window->Handle();
    EXPECT_EQ(GetNextDlgTabItem(form, window->Button1, FALSE), window->Edit1);
    EXPECT_EQ(GetNextDlgTabItem(form, window->Edit1, FALSE), window->Button5);
    EXPECT_EQ(GetNextDlgTabItem(form, window->Button5, FALSE), window->Memo1);
    EXPECT_EQ(GetNextDlgTabItem(form, window->Memo1, FALSE), window->Button1);
}

TEST_F(Window, LaysItselfOutAgainForAnotherResolution) {
    RECT frame;
    GetWindowRect(window->Handle(), &frame);
    frame.right = frame.left + 700;
    frame.bottom = frame.top + 1300;
    // WM_DPICHANGED carries the new DPI in both words of wParam and points lParam at the suggested
    // frame, here 700 by 1300, which the window adopts before laying out its controls for 192 dpi.
    SendMessageW(window->Handle(), WM_DPICHANGED, MAKEWPARAM(192, 192),
                 reinterpret_cast<LPARAM>(&frame));
    EXPECT_EQ(window->Dpi(), 192u);
    const RECT memo = RectInParent(window->Memo1);
    EXPECT_EQ(memo.left, 16);
    EXPECT_EQ(memo.top, 398);
    EXPECT_EQ(memo.right - memo.left, 598);
    EXPECT_EQ(memo.bottom - memo.top, 804);
    const RECT button5 = RectInParent(window->Button5);
    EXPECT_EQ(button5.left, 32);
    EXPECT_EQ(button5.top, 166);
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window->Label1, WM_GETFONT, 0, 0)),
               sizeof(font), &font);
    EXPECT_EQ(font.lfHeight, -21);  // 8 pt at 192 dpi
}

// A plain TEST, not the fixture, because the fixture stops Timer1 and this test needs the real
// timer; it resets the link and the bus itself, and the braces destroy the window before the
// reader thread is waited on.
TEST(WindowStart, StartStateUntilTheFirstTickOfTheLoop) {
    ResetLink();
    vc::InProcessBus::Reset();
    std::vector<std::string> played;
    {
        TForm3 window([&](const char* file) { played.push_back(file); });
        EXPECT_EQ(Text(window.Memo1), "");  // never shows its design-time line
        EXPECT_EQ(Text(window.Edit1), "Edit1");
        EXPECT_EQ(Text(window.Label1), StartLabel());
        EXPECT_EQ(window.Background(), TForm3::StartColour());
        // Only here is Timer1 still present, since the fixture's SetUp resets it.
        ASSERT_TRUE(window.Timer1);
        EXPECT_TRUE(window.Timer1->Precise());

        // The first tick arrives through the message loop.
        ASSERT_TRUE(PumpUntil(window, [&] { return Text(window.Edit1).empty(); }));
        // The first tick swaps the start colour for the rest colour built from RestColour's three
        // components, yet the label keeps its start text.
        EXPECT_EQ(window.Background(), RGB(RestColour()[0], RestColour()[1], RestColour()[2]));
        EXPECT_EQ(Text(window.Label1), StartLabel());
    }
    // Destroying the window cuts the reader off, so its thread must end; resetting it and the link
    // leaves no state behind for the next test.
    ASSERT_TRUE(ReaderThread->WaitForExit(std::chrono::seconds(10)));
    ReaderThread.reset();
    // No cue plays without pointer input.
    EXPECT_TRUE(played.empty());
    ResetLink();
}

class IgnoredReport : public WindowFixture,
                      public ::testing::WithParamInterface<IgnoredReportCase> {};

// The "before" line fixes a baseline after identification; an ignored report must still leave the
// queue, while the log, label, id box and Button5 all keep their values.
TEST_P(IgnoredReport, ChangesNothing) {
    Attach();
    ConnectAndIdentify();
    window->AppendLogLine("before");
    const std::string label = Text(window->Label1), id = Text(window->Edit1);
    const bool button = Enabled(window->Button5);

    Enqueue(GetParam().report);
    // Enqueue places the report directly, so one tick dispatches it without waiting on the reader.
    window->Timer1Timer();
    EXPECT_EQ(QueueSize(), 0u);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"before"});
    EXPECT_EQ(Text(window->Label1), label);
    EXPECT_EQ(Text(window->Edit1), id);
    EXPECT_EQ(Enabled(window->Button5), button);
}

INSTANTIATE_TEST_SUITE_P(Window, IgnoredReport, ::testing::ValuesIn(IgnoredReportCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class DeviceText : public WindowFixture, public ::testing::WithParamInterface<DeviceTextCase> {};

TEST_P(DeviceText, IsOneLogLine) {
    Attach();
    ConnectAndIdentify();
    const std::string& payload = GetParam().payload;
    // The payload bytes are sealed under the device-text code; afterwards the whole log must equal
    // the single expected line.
    Enqueue(Sealed(kDeviceTextCode, std::vector<std::uint8_t>(payload.begin(), payload.end())));
    window->Timer1Timer();
    EXPECT_EQ(LogLines(), std::vector<std::string>{GetParam().line});
}

INSTANTIATE_TEST_SUITE_P(Window, DeviceText, ::testing::ValuesIn(DeviceTextCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class MassStorageButton : public WindowFixture,
                          public ::testing::WithParamInterface<MassStorageCase> {};

TEST_P(MassStorageButton, FollowsTheAnnouncement) {
    const MassStorageCase& c = GetParam();
    Attach();
    ConnectAndIdentify();
    // The first announcement sets the starting state: status 0xAA enables Button5 and 0x00
    // disables it, and the ASSERT makes that precondition hold before the case's own report.
    Enqueue(vc::Controller::AnnouncementReport(0xF00FE012, c.enabledBefore ? 0xAA : 0x00, {}));
    window->Timer1Timer();
    ASSERT_EQ(Enabled(window->Button5), c.enabledBefore);

    DeviceReport r = vc::Controller::AnnouncementReport(c.code, c.status, {});
    // Bytes 18 to 59 are overwritten after the report is built, and SealReport runs again so the
    // report still passes its check; the id box then still reads all zeros.
    for (std::size_t i = 18; i < 60; ++i) r[i] = 0x5A;  // not read
    SealReport(r);
    Enqueue(r);
    window->Timer1Timer();
    EXPECT_EQ(Enabled(window->Button5), c.enabledAfter);
    EXPECT_EQ(Text(window->Label1), c.label);
    // An empty id gives 24 zeros after the prefix.
    EXPECT_EQ(Text(window->Edit1), "Unique ID: 000000000000000000000000");
}

INSTANTIATE_TEST_SUITE_P(Window, MassStorageButton, ::testing::ValuesIn(MassStorageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class UniqueId : public WindowFixture, public ::testing::WithParamInterface<UniqueIdCase> {};

TEST_P(UniqueId, IsShownInTheIdBox) {
    Attach();
    ConnectAndIdentify();
    Enqueue(vc::Controller::AnnouncementReport(0xF00FE00D, 0, GetParam().id));
    window->Timer1Timer();
    EXPECT_EQ(Text(window->Edit1), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Window, UniqueId, ::testing::ValuesIn(UniqueIdCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Show lets focus and posted characters reach the boxes; the first tick sets the disconnected
// state, the pump waits until each box holds "typed", and a second disconnected tick must empty
// both.
TEST_F(Window, DisconnectedTickErasesWhatTheUserTyped) {
    window->Show();
    window->Timer1Timer();
    for (HWND box : {window->Memo1, window->Edit1}) {
        SetFocus(box);
        for (wchar_t c : std::wstring(L"typed")) PostMessageW(box, WM_CHAR, c, 1);
        ASSERT_TRUE(PumpUntil([&] { return Text(box) == "typed"; }));
    }
    window->Timer1Timer();
    EXPECT_EQ(Text(window->Memo1), "");
    EXPECT_EQ(Text(window->Edit1), "");
}

TEST_F(Window, LogKeepsEveryLine) {
    // More than a plain edit control holds by default (30,000 characters).
    auto controller = Attach();
    ConnectAndIdentify();
    const std::string text(55, 'x');
    // 700 lines of 5 + 55 characters plus CRLF come to 700 × 62 = 43,400 characters, above the
    // 30,000 default, so the memo's limit must be raised; the last line arriving intact shows
    // nothing was cut off at the end.
    for (int i = 0; i < 700; ++i) window->AppendLogLine("USB: " + text);
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 700u);
    EXPECT_EQ(lines.back(), "USB: " + text);
}

// Mouse messages as the system sends them to the button under the pointer.
struct CueCase {
    const char* name;
    UINT message;
    const char* cue;
    // Whether the message leads to a connection to the attached controller.
    bool connects;
};

class Cue : public WindowFixture, public ::testing::WithParamInterface<CueCase> {};

TEST_P(Cue, PlaysAndConnectsAsTheButtonSays) {
    const CueCase& c = GetParam();
    auto controller = Attach();
    // WM_MOUSEMOVE carries no key flags, every other message carries MK_LBUTTON; (10, 10) lies
    // inside the button.
    SendMessageW(window->Button1, c.message, c.message == WM_MOUSEMOVE ? 0 : MK_LBUTTON,
                 MAKELPARAM(10, 10));
    // Only a left press gets its release, completing a click; the other messages stand alone and
    // must play the press cue without connecting.
    if (c.message == WM_LBUTTONDOWN) {
        SendMessageW(window->Button1, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    }
    EXPECT_EQ(cues, std::vector<std::string>{c.cue});
    // A connection shows both as a non-null DeviceHandle and as exactly one frame sent to the
    // controller.
    EXPECT_EQ(DeviceHandle.load() != nullptr, c.connects);
    EXPECT_EQ(controller->HostFrames().size(), c.connects ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Window, Cue,
    ::testing::Values(CueCase{"pointer_enters", WM_MOUSEMOVE, "voice//focus.wav", false},
                      CueCase{"left_click", WM_LBUTTONDOWN, "voice//mouse.wav", true},
                      CueCase{"second_press_of_a_double_click", WM_LBUTTONDBLCLK,
                              "voice//mouse.wav", false},
                      CueCase{"right_button", WM_RBUTTONDOWN, "voice//mouse.wav", false},
                      CueCase{"middle_button", WM_MBUTTONDOWN, "voice//mouse.wav", false},
                      CueCase{"side_button", WM_XBUTTONDOWN, "voice//mouse.wav", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Window, HoverCuePlaysOncePerEntry) {
    // Three moves without a leave give a single cue; WM_MOUSELEAVE re-arms it, so the next move
    // plays a second one.
    for (int i = 0; i < 3; ++i) SendMessageW(window->Button1, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    SendMessageW(window->Button1, WM_MOUSELEAVE, 0, 0);
    SendMessageW(window->Button1, WM_MOUSEMOVE, 0, MAKELPARAM(6, 6));
    EXPECT_EQ(cues, (std::vector<std::string>{"voice//focus.wav", "voice//focus.wav"}));
}

// Space and Return on a focused button click it, without a cue.
struct KeyCase {
    const char* name;
    WPARAM key;
    bool massStorage;  // the key goes to Button5 instead of Button1
};

class KeyboardClick : public WindowFixture, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyboardClick, ClicksTheFocusedButton) {
    const KeyCase& c = GetParam();
    auto controller = Attach();
    window->Show();
    // Connecting and identifying first enables Button5, which it needs to take focus.
    if (c.massStorage) ConnectAndIdentify();
    HWND button = c.massStorage ? window->Button5 : window->Button1;
    SetFocus(button);
    ASSERT_EQ(GetFocus(), button);
    const std::size_t framesBefore = controller->HostFrames().size();

    // Posted rather than sent, so the keys pass through the pump as real input does; 0xC0000001 on
    // the release sets the previous-state and transition bits.
    PostMessageW(button, WM_KEYDOWN, c.key, 1);
    PostMessageW(button, WM_KEYUP, c.key, 0xC0000001);
    ASSERT_TRUE(PumpUntil([&] { return controller->HostFrames().size() > framesBefore; }));
    // Exactly one new frame, equal to the command of the button that had focus, and no cue since
    // the keyboard, not the pointer, clicked it.
    const DeviceReport expected = BuildCommand(c.massStorage ? cmdMassStorage : cmdIdentify);
    EXPECT_EQ(controller->HostFrames().back(), vc::Chunk(expected.begin(), expected.end()));
    EXPECT_EQ(controller->HostFrames().size(), framesBefore + 1);
    EXPECT_TRUE(cues.empty());
}

INSTANTIATE_TEST_SUITE_P(Window, KeyboardClick,
                         ::testing::Values(KeyCase{"space_on_connect", VK_SPACE, false},
                                           KeyCase{"return_on_connect", VK_RETURN, false},
                                           KeyCase{"space_on_mass_storage", VK_SPACE, true},
                                           KeyCase{"return_on_mass_storage", VK_RETURN, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Window, ReturnInTheLogTypesALineBreak) {
    auto controller = Attach();
    ConnectAndIdentify();
    window->Show();
    window->AppendLogLine("USB: a");
    SetFocus(window->Memo1);
    // The caret goes to the start, so Return inserts an empty line above "USB: a".
    SendMessageW(window->Memo1, EM_SETSEL, 0, 0);
    // The loop's TranslateMessage makes the character.
    PostMessageW(window->Memo1, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(window->Memo1, WM_KEYUP, VK_RETURN, 0xC0000001);
    ASSERT_TRUE(PumpUntil([&] { return LogLines().size() == 2; }));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"", "USB: a"}));
    // The only frame is the identify command from ConnectAndIdentify: Return in the log did not
    // click a default button.
    EXPECT_EQ(controller->HostFrames().size(), 1u);  // no button clicked
}

// Nothing that a repeated state sets again may ask for a repaint.
TEST_F(Window, RepeatedStatesDoNotRepaint) {
    window->Show();
    window->Timer1Timer();
    // Pumping until no update region remains, then UpdateWindow, clears all pending paints so that
    // the 200 repeated ticks start from a validated window.
    ASSERT_TRUE(PumpUntil([&] { return !GetUpdateRect(window->Handle(), nullptr, FALSE); }));
    UpdateWindow(window->Handle());
    for (int i = 0; i < 200; ++i) window->Timer1Timer();
    for (HWND control : {window->Handle(), window->Label1, window->Edit1, window->Memo1,
                         window->Button5, window->StatusBar1}) {
        // The control's text in the message tells which control asked for a repaint.
        EXPECT_FALSE(GetUpdateRect(control, nullptr, FALSE)) << Text(control);
    }
    // A real change still repaints.
    window->AppendLogLine("x");
    window->Timer1Timer();
    // This check shows that a real change is still detected, so the earlier checks for no repaint
    // are not passing trivially.
    EXPECT_TRUE(GetUpdateRect(window->Memo1, nullptr, FALSE));
}

}  // namespace
}  // namespace ravavu::test
