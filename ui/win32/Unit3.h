// The main window on the platform's controls and a log box of its own. It implements the window
// states (the one place that says what each does to which control) and the handlers of its
// controls. User-interface thread only; the reader thread reaches it only by posting the
// device-lost message.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "PumpTimer.h"
#include "Read_tr.h"
#include "WideText.h"
#include "WindowProcedure.h"
#include "WindowStates.h"

namespace ravavu {

class LogMemo;

// Plays one cue by its file name. The program plays it with PlaySoundA; tests listen.
using CuePlayer = std::function<void(const char* fileName)>;

// PlaySoundA with SND_ASYNC alone: looked up as an alias and then as a file relative to the
// working directory, the default sound when neither is found, and a new cue stops the one
// playing. Its result is of no use to anybody and is ignored.
void PlayCue(const char* fileName);

// Messages of the main window.
constexpr UINT WM_TIMER1 = WM_APP + 1;       // a tick of Timer1
constexpr UINT WM_DEVICE_LOST = WM_APP + 2;  // posted by the reader thread after a failed read

// Control IDs. None is IDOK or IDCANCEL, which the dialog manager sends for Return and Escape.
enum ControlId : int {
    kButton1Id = 101,
    kEdit1Id,
    kPanel1Id,
    kMemo1Id,
    kLabel1Id,
    kStatusBar1Id,
    kButton5Id,
};

class TForm3 : public WindowStates {
public:
    // Sets Form3, creates the window and its controls (hidden) and starts Timer1, then runs
    // FormCreate; an exception from FormCreate is shown and the window is still made.
    explicit TForm3(CuePlayer cues = PlayCue);
    // Cuts the reader thread off, then destroys the window if it is still there.
    ~TForm3() override;

    TForm3(const TForm3&) = delete;
    TForm3& operator=(const TForm3&) = delete;

    // Shows the window centred on the desktop, with the keyboard focus on Connect.
    void Show();
    HWND Handle() const { return handle_; }
    // The message loop's hook for keys the dialog manager would get wrong: the arrows on a push
    // button move to the next or previous tab stop, as Tab does (the dialog manager would walk
    // every control of the group, the label and the status bar among them). True when the
    // message was handled.
    bool PreTranslateMessage(const MSG& message);

    // Window states.
    void ApplyDisconnectedState() override;
    void ApplyRestColour() override;
    void ApplyIdentifiedState(const std::string& modelText, const std::string& uniqueIdText,
                              MassStorageSwitch massStorage) override;
    void ApplyDeviceLostState() override;
    void AppendLogLine(const std::string& line) override;

    // Handlers.
    void FormCreate();
    void Button1Click();
    void Button1MouseEnter();
    void Button1MouseDown();
    void Button5Click();
    // The pump tick, then Timer1's rate for what is left to do (see PumpInterval).
    void Timer1Timer();

    // The background colours of the states.
    static COLORREF StartColour();
    static COLORREF RestColour();
    static COLORREF DeviceLostColour();
    static COLORREF PanelColour();
    COLORREF Background() const { return background_; }
    // Screen pixels per inch of the window's monitor; the layout is given at 96.
    UINT Dpi() const { return dpi_; }

    // The controls, in the order the window declares them.
    HWND Button1 = nullptr;
    HWND Edit1 = nullptr;
    HWND Panel1 = nullptr;
    HWND Memo1 = nullptr;
    std::unique_ptr<PumpTimer> Timer1;
    HWND Label1 = nullptr;
    HWND StatusBar1 = nullptr;
    HWND Button5 = nullptr;

private:
    // The window procedure's parts (see WindowProcedure.h).
    friend LRESULT CALLBACK WindowProcedure<TForm3>(HWND, UINT, WPARAM, LPARAM);
    static constexpr int kSlot = GWLP_USERDATA;
    static TForm3* Attach(HWND hwnd, const CREATESTRUCTW& create) noexcept;
    void Detach() noexcept;
    static LRESULT Failed() noexcept;
    static LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR id, DWORD_PTR data);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // The keyboard as a dialog has it: WM_NEXTDLGCTL's move, and the control that gets the
    // focus back when the window does.
    void MoveFocus(WPARAM wParam, LPARAM lParam);
    void RestoreFocus();
    // Before `control` is disabled: the keyboard moves on to the next tab stop, now or, while
    // another window is active, when this one is activated again.
    void HandFocusOnFrom(HWND control);
    void Button1Message(UINT message);
    void UpdateTimer1();
    // The constructor's work; on a failure Release undoes what was made.
    void Make();
    void Release() noexcept;
    void CreateControls();
    // A control by the name the window's design gives it; null for another name.
    HWND ControlNamed(const std::string& name) const;
    void Layout();
    void SetBackground(COLORREF colour);
    void SetStatusText(int panel, const std::wstring& text);
    void SetLabelText(const std::wstring& text);

    HWND handle_ = nullptr;
    UINT dpi_ = 96;
    HFONT font_ = nullptr;
    COLORREF background_;
    HBRUSH backgroundBrush_ = nullptr;
    HBRUSH panelBrush_ = nullptr;
    std::wstring statusTexts_[2];
    void SetButton5Enabled(bool enabled);

    bool pointerOverButton1_ = false;
    HWND focusedControl_ = nullptr;  // the control that last had the keyboard focus
    LogMemo* memo_ = nullptr;        // Memo1's control, while its window lasts
    // What the disconnected state needs to know of the controls, kept here (see its definition).
    bool edit1MayHaveText_ = true;
    bool button5Enabled_ = false;
    CuePlayer cues_;
};

// The one main window, set before it is constructed; null once it is gone.
extern TForm3* Form3;

// The reader started by FormCreate. Shut down (and so cut off from the queue, the handle and the
// window) when the window goes; never waited for.
extern std::unique_ptr<ReadThread> ReaderThread;

// The cue files, relative to the working directory.
extern const char* const kHoverCueFile;
extern const char* const kPressCueFile;

// A control's text as it shows it.
std::wstring TextOf(HWND control);

}  // namespace ravavu
