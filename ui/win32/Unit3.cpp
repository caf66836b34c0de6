#include "Unit3.h"

#include <commctrl.h>
#include <mmsystem.h>

#include <algorithm>
#include <stdexcept>

#include "Connect.h"
#include "DeviceText.h"
#include "ErrorBox.h"
#include "Link.h"
#include "LogMemo.h"
#include "Pump.h"
#include "WindowDesign.h"

namespace ravavu {

TForm3* Form3 = nullptr;
std::unique_ptr<ReadThread> ReaderThread;
const char* const kHoverCueFile = design::kHoverCueFile;
const char* const kPressCueFile = design::kPressCueFile;

void PlayCue(const char* fileName) { (void)PlaySoundA(fileName, nullptr, SND_ASYNC); }

std::wstring TextOf(HWND control) {
    const int length = GetWindowTextLengthW(control);
    if (length <= 0) return std::wstring();
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), length + 1)));
    return text;
}

namespace {

const wchar_t* const kFormClass = L"TForm3";
const wchar_t* const kPanelClass = L"TPanel";
using design::kClientHeight;
using design::kClientWidth;
using design::kStatusPanelWidths;

COLORREF ColourOf(const design::Rgb& rgb) { return RGB(rgb.red, rgb.green, rgb.blue); }

template <typename Function>
Function User32Function(const char* name) {
    const FARPROC address = GetProcAddress(GetModuleHandleW(L"user32.dll"), name);
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

// Per-monitor resolution where the system knows it (Windows 10 and later), the screen's
// otherwise.
UINT WindowDpi(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
    if (getDpiForWindow != nullptr) {
        if (const UINT dpi = getDpiForWindow(window)) return dpi;
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

RECT WindowRectForClient(int width, int height, DWORD style, DWORD exStyle, UINT dpi) {
    using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = User32Function<AdjustForDpiFn>("AdjustWindowRectExForDpi");
    RECT rect{0, 0, width, height};
    if (adjustForDpi == nullptr || !adjustForDpi(&rect, style, FALSE, exStyle, dpi)) {
        rect = RECT{0, 0, width, height};
        AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    }
    return rect;
}

// Setting what a control already shows must cost nothing: the pump does it every millisecond.
void SetText(HWND control, const std::wstring& text) {
    if (TextOf(control) != text) SetWindowTextW(control, text.c_str());
}

void RegisterClasses(HINSTANCE instance, WNDPROC formProc, WNDPROC panelProc) {
    static bool registered = false;
    if (registered) return;
    WNDCLASSEXW form{};
    form.cbSize = sizeof(form);
    form.lpfnWndProc = formProc;
    form.hInstance = instance;
    form.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    form.lpszClassName = kFormClass;
    // The icon of the program's resources; a test program has none and gets the default.
    form.hIcon = static_cast<HICON>(
        LoadImageW(instance, L"MAINICON", IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    form.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    WNDCLASSEXW panel{};
    panel.cbSize = sizeof(panel);
    panel.lpfnWndProc = panelProc;
    panel.hInstance = instance;
    panel.hCursor = form.hCursor;
    panel.lpszClassName = kPanelClass;
    if (RegisterClassExW(&form) == 0 || RegisterClassExW(&panel) == 0) {
        throw std::runtime_error("The main window's classes could not be registered.");
    }
    registered = true;
}

}  // namespace

COLORREF TForm3::StartColour() { return GetSysColor(COLOR_BTNFACE); }
COLORREF TForm3::RestColour() { return ColourOf(design::kRestColour); }
COLORREF TForm3::DeviceLostColour() { return ColourOf(design::kDeviceLostColour); }
COLORREF TForm3::PanelColour() { return GetSysColor(COLOR_GRADIENTACTIVECAPTION); }

TForm3::TForm3(CuePlayer cues) : background_(StartColour()), cues_(std::move(cues)) {
    Form3 = this;
    try {
        Make();
    } catch (...) {
        // No destructor runs for a constructor that throws: nothing may be left pointing at this
        // object (the window's data, Form3, which the error box asks for its owner).
        Release();
        throw;
    }
    // A failure here is shown and the window is still created without what was left undone.
    RunHandler([this] { FormCreate(); });
}

void TForm3::Make() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterClasses(instance, &WindowProcedure<TForm3>, &TForm3::PanelProc);
    backgroundBrush_ = CreateSolidBrush(background_);
    panelBrush_ = CreateSolidBrush(PanelColour());

    // A dialog border: fixed size, no minimise or maximise box, the close box in the title bar;
    // its own taskbar button.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;
    handle_ = CreateWindowExW(exStyle, kFormClass, WideText(design::kCaption).c_str(), style,
                              CW_USEDEFAULT, CW_USEDEFAULT, kClientWidth, kClientHeight, nullptr,
                              nullptr, instance, this);
    if (handle_ == nullptr) throw std::runtime_error("The main window could not be created.");
    dpi_ = WindowDpi(handle_);
    const RECT frame = WindowRectForClient(MulDiv(kClientWidth, dpi_, 96),
                                           MulDiv(kClientHeight, dpi_, 96), style, exStyle, dpi_);
    SetWindowPos(handle_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CreateControls();
    Layout();

    SetErrorBoxOwner(handle_);

    // Started now; its ticks arrive only once a message loop runs. The first settles its rate.
    Timer1 =
        std::make_unique<PumpTimer>(handle_, WM_TIMER1, static_cast<UINT>(kBusyInterval.count()));
}

void TForm3::Release() noexcept {
    Timer1.reset();
    if (handle_ != nullptr) {
        // Destroyed as a stranger: this object's handlers (which would end the message loop)
        // hear nothing of it.
        SetWindowLongPtrW(handle_, kSlot, 0);
        ForgetErrorBoxOwner(handle_);
        DestroyWindow(handle_);
        handle_ = nullptr;
    }
    memo_ = nullptr;
    if (font_ != nullptr) DeleteObject(font_);
    font_ = nullptr;
    if (backgroundBrush_ != nullptr) DeleteObject(backgroundBrush_);
    if (panelBrush_ != nullptr) DeleteObject(panelBrush_);
    backgroundBrush_ = panelBrush_ = nullptr;
    if (Form3 == this) Form3 = nullptr;
}

TForm3::~TForm3() {
    if (ReaderThread) ReaderThread->Shutdown();
    Timer1.reset();
    if (handle_ != nullptr) DestroyWindow(handle_);
    if (font_ != nullptr) DeleteObject(font_);
    if (backgroundBrush_ != nullptr) DeleteObject(backgroundBrush_);
    if (panelBrush_ != nullptr) DeleteObject(panelBrush_);
    if (Form3 == this) Form3 = nullptr;
}

void TForm3::CreateControls() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const auto child = [&](DWORD exStyle, const wchar_t* cls, const wchar_t* text, DWORD style,
                           HWND parent, int id) {
        HWND control =
            CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        if (control == nullptr) throw std::runtime_error("A control could not be created.");
        return control;
    };
    // Created in the tab order: the dialog manager follows the order of the windows.
    Button1 = child(0, WC_BUTTONW, L"Connect", WS_TABSTOP | BS_PUSHBUTTON, handle_, kButton1Id);
    Edit1 =
        child(WS_EX_CLIENTEDGE, WC_EDITW, L"Edit1", WS_TABSTOP | ES_AUTOHSCROLL, handle_, kEdit1Id);
    Panel1 = child(WS_EX_CONTROLPARENT, kPanelClass, L"", 0, handle_, kPanel1Id);
    Button5 = child(0, WC_BUTTONW, L"-> USB Mass Storage", WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON,
                    Panel1, kButton5Id);
    // The log: wraps long lines, a vertical scroll bar only, Return types a line break, no limit
    // on its lines.
    // A failure inside the log's own handling (a huge paste, memory running out while typing) is
    // shown as every handler's is.
    LogMemo::SetExceptionHandler(&ShowCurrentException);
    Memo1 =
        LogMemo::Create(WS_EX_CLIENTEDGE, WS_VISIBLE | WS_TABSTOP | WS_VSCROLL, handle_, kMemo1Id);
    memo_ = LogMemo::FromWindow(Memo1);
    SetWindowTextW(Memo1, L"Memo1");
    Label1 = child(0, WC_STATICW, L"WAITING FOR CONNECTION:", SS_LEFTNOWORDWRAP | SS_NOPREFIX,
                   handle_, kLabel1Id);
    StatusBar1 =
        child(0, STATUSCLASSNAMEW, L"", CCS_NOPARENTALIGN | CCS_NORESIZE, handle_, kStatusBar1Id);
    for (HWND control : {Button1, Edit1, Button5, Memo1}) {
        SetWindowSubclass(control, &TForm3::ControlProc, 0, reinterpret_cast<DWORD_PTR>(this));
    }
}

void TForm3::Layout() {
    // Scaled with the monitor; every control uses the window's font.
    HFONT font = CreateFontW(-MulDiv(design::kFontPoints, static_cast<int>(dpi_), 72), 0, 0, 0,
                             FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                             WideText(design::kFontFamily).c_str());
    if (font == nullptr) font = font_;  // keep the old size rather than the system font
    const auto scale = [this](int value) { return MulDiv(value, static_cast<int>(dpi_), 96); };
    for (const design::Placement& place : design::kLayout) {
        HWND control = ControlNamed(place.control);
        if (control == nullptr) continue;
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        SetWindowPos(control, nullptr, scale(place.left), scale(place.top), scale(place.width),
                     scale(place.height), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Only once no control holds it (the log keeps its font selected, and a selected font is
    // not deleted).
    if (font_ != nullptr && font_ != font) DeleteObject(font_);
    font_ = font;
    const int parts[2] = {scale(kStatusPanelWidths[0]),
                          scale(kStatusPanelWidths[0] + kStatusPanelWidths[1])};
    SendMessageW(StatusBar1, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
    // The label's width for its text at this resolution.
    const std::wstring label = TextOf(Label1);
    SetWindowTextW(Label1, L"");
    SetLabelText(label);
    InvalidateRect(handle_, nullptr, TRUE);
}

HWND TForm3::ControlNamed(const std::string& name) const {
    const std::pair<const char*, HWND> controls[] = {
        {"Label1", Label1},   {"Edit1", Edit1}, {"Button1", Button1},       {"Panel1", Panel1},
        {"Button5", Button5}, {"Memo1", Memo1}, {"StatusBar1", StatusBar1},
    };
    for (const auto& [controlName, handle] : controls) {
        if (name == controlName) return handle;
    }
    return nullptr;
}

void TForm3::SetLabelText(const std::wstring& text) {
    if (TextOf(Label1) == text) return;
    // The label sizes itself to its text: the new width first, so that the text is drawn once,
    // whole, at its final size.
    HDC dc = GetDC(Label1);
    SIZE extent{0, 0};
    if (dc != nullptr) {
        HGDIOBJ old = SelectObject(dc, font_);
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        SelectObject(dc, old);
        ReleaseDC(Label1, dc);
    }
    RECT rect;
    GetWindowRect(Label1, &rect);
    if (dc != nullptr && extent.cx != rect.right - rect.left) {
        SetWindowPos(Label1, nullptr, 0, 0, extent.cx, rect.bottom - rect.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // What the old, wider text covered is window background again.
        MapWindowPoints(nullptr, handle_, reinterpret_cast<POINT*>(&rect), 2);
        InvalidateRect(handle_, &rect, TRUE);
    }
    SetWindowTextW(Label1, text.c_str());
    InvalidateRect(Label1, nullptr, TRUE);
}

void TForm3::Show() {
    RECT frame;
    GetWindowRect(handle_, &frame);
    RECT desktop;
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0)) {
        desktop = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    SetWindowPos(handle_, nullptr, desktop.left + (desktop.right - desktop.left - width) / 2,
                 desktop.top + (desktop.bottom - desktop.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(handle_, SW_SHOW);
    UpdateWindow(handle_);
    SetFocus(Button1);
}

bool TForm3::PreTranslateMessage(const MSG& message) {
    if (message.message != WM_KEYDOWN) return false;
    bool previous = false;
    switch (message.wParam) {
        case VK_LEFT:
        case VK_UP:
            previous = true;
            break;
        case VK_RIGHT:
        case VK_DOWN:
            break;
        default:
            return false;
    }
    HWND focus = GetFocus();
    if (focus != Button1 && focus != Button5) return false;
    SendMessageW(handle_, WM_NEXTDLGCTL, previous ? 1 : 0, FALSE);
    return true;
}

void TForm3::MoveFocus(WPARAM wParam, LPARAM lParam) {
    HWND target = nullptr;
    if (LOWORD(lParam) != 0) {
        target = reinterpret_cast<HWND>(wParam);
    } else {
        HWND from = GetFocus();
        if (from == nullptr || !IsChild(handle_, from)) from = focusedControl_;
        target = GetNextDlgTabItem(handle_, from, wParam != 0);
    }
    if (target == nullptr || !IsChild(handle_, target)) return;
    // As the dialog manager does: an edit box that asks for it comes in with its text selected.
    if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
        SendMessageW(target, EM_SETSEL, 0, -1);
    }
    SetFocus(target);
}

void TForm3::RestoreFocus() {
    HWND target = focusedControl_;
    if (target == nullptr || !IsWindow(target) || !IsChild(handle_, target)) target = Button1;
    // The control may have been disabled while the window was inactive.
    if (!IsWindowEnabled(target) || !IsWindowVisible(target)) {
        target = GetNextDlgTabItem(handle_, target, FALSE);
    }
    if (target != nullptr) SetFocus(target);
}

void TForm3::HandFocusOnFrom(HWND control) {
    // A disabled control loses the focus to no window at all, and with it the keyboard.
    if (GetFocus() == control) {
        SendMessageW(handle_, WM_NEXTDLGCTL, 0, FALSE);
    } else if (focusedControl_ == control) {
        focusedControl_ = GetNextDlgTabItem(handle_, control, FALSE);
    }
}

void TForm3::FormCreate() {
    SetWindowTextW(Form3->Memo1, L"");
    // The reader only posts the change; the window applies it on its own thread. A post to a
    // window that is gone fails harmlessly, and the reader is cut off before that anyway.
    HWND window = handle_;
    ReaderThread = std::make_unique<ReadThread>(
        false, [window] { (void)PostMessageW(window, WM_DEVICE_LOST, 0, 0); });
}

// Applied at every tick while no device is open: what the window already knows to be so is not
// asked of the controls again (under Wine each question costs a trip through the window
// system). Edit1 says when the user changes its text (EN_CHANGE); the log knows its own.
void TForm3::ApplyDisconnectedState() {
    if (memo_ != nullptr && !memo_->IsEmpty()) memo_->Clear();
    if (edit1MayHaveText_) {
        SetText(Edit1, std::wstring());
        edit1MayHaveText_ = false;
    }
    SetStatusText(0, std::wstring());
    SetStatusText(1, std::wstring());
    SetButton5Enabled(false);
}

void TForm3::SetButton5Enabled(bool enabled) {
    if (button5Enabled_ == enabled) return;
    if (!enabled) HandFocusOnFrom(Button5);
    EnableWindow(Button5, enabled);
    button5Enabled_ = enabled;
}

void TForm3::ApplyRestColour() { SetBackground(RestColour()); }

void TForm3::ApplyIdentifiedState(const std::string& modelText, const std::string& uniqueIdText,
                                  MassStorageSwitch massStorage) {
    if (massStorage != MassStorageSwitch::Unchanged) {
        SetButton5Enabled(massStorage == MassStorageSwitch::Allowed);
    }
    SetLabelText(WideText(modelText));
    SetText(Edit1, WideText(uniqueIdText));
}

void TForm3::ApplyDeviceLostState() {
    SetLabelText(WideText(kDeviceLostText));
    SetBackground(DeviceLostColour());
}

void TForm3::AppendLogLine(const std::string& line) {
    std::wstring text = WideText(line);
    ShowLineBreaksAsSpaces(text.data(), text.size());
    if (memo_ != nullptr) memo_->AppendLine(text);
}

void TForm3::SetBackground(COLORREF colour) {
    if (colour == background_) return;
    HBRUSH brush = CreateSolidBrush(colour);
    if (brush == nullptr) return;
    DeleteObject(backgroundBrush_);
    backgroundBrush_ = brush;
    background_ = colour;
    InvalidateRect(handle_, nullptr, TRUE);
    InvalidateRect(Label1, nullptr, TRUE);
}

void TForm3::SetStatusText(int panel, const std::wstring& text) {
    if (statusTexts_[panel] == text) return;
    statusTexts_[panel] = text;
    SendMessageW(StatusBar1, SB_SETTEXTW, static_cast<WPARAM>(panel),
                 reinterpret_cast<LPARAM>(text.c_str()));
}

void TForm3::Button1Click() {
    const ConnectResult result = Connect(*this);
    if (result.outcome != ConnectOutcome::Opened) {
        // Silent for the user; a debugger or DebugView says why.
        const std::wstring why =
            result.outcome == ConnectOutcome::NoDevice
                ? L"ravavu: Connect: no controller 0483:5750 found\n"
                : L"ravavu: Connect: the controller could not be opened: " + result.reason + L"\n";
        OutputDebugStringW(why.c_str());
    }
    UpdateTimer1();
}

void TForm3::Button1MouseEnter() {
    if (cues_) cues_(kHoverCueFile);
}

void TForm3::Button1MouseDown() {
    if (cues_) cues_(kPressCueFile);
}

void TForm3::Button5Click() { SendCommand(cmdMassStorage); }

void TForm3::Timer1Timer() {
    PumpTick(*this);
    UpdateTimer1();
}

void TForm3::UpdateTimer1() {
    if (Timer1) Timer1->SetInterval(static_cast<UINT>(PumpInterval().count()));
}

LRESULT TForm3::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER1:
            RunHandler([this] {
                // Only once the tick is done may the next be posted: taken earlier, a tick longer
                // than the interval would find the next one already waiting, and the loop, which
                // takes posted messages before input and painting, would do nothing else. Taken
                // also when the tick throws, before the box opens: its loop must go on ticking.
                struct AcknowledgeOnExit {
                    TForm3* form;
                    ~AcknowledgeOnExit() {
                        if (form->Timer1) form->Timer1->Acknowledge();
                    }
                } acknowledge{this};
                Timer1Timer();
            });
            return 0;
        case WM_TIMER:
            if (wParam == WM_TIMER1) RunHandler([this] { Timer1Timer(); });
            return 0;
        case WM_DEVICE_LOST:
            // The slower rate from now on: the grey shows until the next tick, for a frame.
            RunHandler([this] {
                ApplyDeviceLostState();
                UpdateTimer1();
            });
            return 0;
        case WM_COMMAND:
            if (HIWORD(wParam) == EN_CHANGE) {
                if (LOWORD(wParam) == kEdit1Id) edit1MayHaveText_ = true;
            }
            if (HIWORD(wParam) == BN_CLICKED) {
                if (LOWORD(wParam) == kButton1Id) RunHandler([this] { Button1Click(); });
                if (LOWORD(wParam) == kButton5Id) RunHandler([this] { Button5Click(); });
            }
            return 0;  // IDOK and IDCANCEL (Return, Escape) have nothing to do here
        // The keyboard as the dialog manager has it. DefWindowProc would give the focus to the
        // window itself on activation, where no key does anything.
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(handle_)) RestoreFocus();
            return 0;
        case WM_SETFOCUS:
            RestoreFocus();
            return 0;
        case WM_NEXTDLGCTL:
            MoveFocus(wParam, lParam);
            return 0;
        case DM_GETDEFID: {
            // The focused push button is the default one, so Return clicks it as Space does;
            // elsewhere there is none (Return in the ID box does nothing).
            HWND focus = GetFocus();
            if (focus == Button1 || focus == Button5) {
                return MAKELRESULT(static_cast<WORD>(GetDlgCtrlID(focus)), DC_HASDEFID);
            }
            return 0;
        }
        case WM_ERASEBKGND: {
            RECT client;
            GetClientRect(handle_, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, backgroundBrush_);
            return 1;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetBkColor(dc, background_);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<LRESULT>(backgroundBrush_);
        }
        case WM_DPICHANGED: {
            dpi_ = HIWORD(wParam);
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(handle_, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            Layout();
            return 0;
        }
        case WM_DESTROY:
            // Before the controls go: the reader must not post to them any more.
            if (ReaderThread) ReaderThread->Shutdown();
            Timer1.reset();
            memo_ = nullptr;  // goes with its window
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(handle_, message, wParam, lParam);
    }
}

TForm3* TForm3::Attach(HWND hwnd, const CREATESTRUCTW& create) noexcept {
    auto* form = static_cast<TForm3*>(create.lpCreateParams);
    form->handle_ = hwnd;
    return form;
}

void TForm3::Detach() noexcept {
    ForgetErrorBoxOwner(handle_);
    handle_ = nullptr;
}

LRESULT TForm3::Failed() noexcept {
    ShowCurrentException();
    return 0;
}

LRESULT CALLBACK TForm3::PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND: {
            // Painted by the panel itself, raised, in the title bar's gradient colour.
            RECT client;
            GetClientRect(hwnd, &client);
            HDC dc = reinterpret_cast<HDC>(wParam);
            if (Form3 != nullptr) FillRect(dc, &client, Form3->panelBrush_);
            DrawEdge(dc, &client, BDR_RAISEDINNER, BF_RECT);
            return 1;
        }
        case WM_CTLCOLORBTN:
            if (Form3 != nullptr) return reinterpret_cast<LRESULT>(Form3->panelBrush_);
            break;
        case WM_COMMAND:
            // Button5's click belongs to the window.
            return SendMessageW(GetParent(hwnd), message, wParam, lParam);
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK TForm3::ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR, DWORD_PTR data) {
    auto* form = reinterpret_cast<TForm3*>(data);
    switch (message) {
        case WM_SETFOCUS:
            // Kept at every change: the window may be disabled (by a message box it owns), and
            // the focus gone, before it hears that it is no longer active.
            form->focusedControl_ = hwnd;
            break;
        case WM_NCDESTROY:
            if (form->focusedControl_ == hwnd) form->focusedControl_ = nullptr;
            RemoveWindowSubclass(hwnd, &TForm3::ControlProc, 0);
            break;
        default:
            if (hwnd == form->Button1) form->Button1Message(message);
            break;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

void TForm3::Button1Message(UINT message) {
    switch (message) {
        case WM_MOUSEMOVE:
            if (!pointerOverButton1_) {
                pointerOverButton1_ = true;
                TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, Button1, 0};
                TrackMouseEvent(&track);
                RunHandler([this] { Button1MouseEnter(); });
            }
            break;
        case WM_MOUSELEAVE:
            pointerOverButton1_ = false;
            break;
        // Every press of every button, the second press of a double-click included.
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
        case WM_XBUTTONDOWN:
        case WM_XBUTTONDBLCLK:
            RunHandler([this] { Button1MouseDown(); });
            break;
        default:
            break;
    }
}

}  // namespace ravavu
