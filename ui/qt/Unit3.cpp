#include "Unit3.h"

#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QStatusBar>
#include <QTimer>

#include "Connect.h"
#include "DeviceText.h"
#include "ErrorBox.h"
#include "Link.h"
#include "Pump.h"
#include "WindowDesign.h"
#include "ui_Unit3.h"

Q_LOGGING_CATEGORY(lcConnect, "ravavu.connect", QtWarningMsg)

namespace ravavu {

TForm3* Form3 = nullptr;
std::unique_ptr<ReadThread> ReaderThread;
const char* const kHoverCueFile = design::kHoverCueFile;
const char* const kPressCueFile = design::kPressCueFile;

namespace {

QFont WindowFont() {
    const QString wanted = QString::fromLatin1(design::kFontFamily);
    const QString family = QFontDatabase::families().contains(wanted)
                               ? wanted
                               : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    QFont font(family);
    font.setPointSize(design::kFontPoints);
    return font;
}

QColor ColourOf(const design::Rgb& rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

// Setting a value a control already has must cost nothing: the pump does it every millisecond.
template <typename Widget>
void SetText(Widget* widget, const QString& text) {
    if (widget->text() != text) widget->setText(text);
}

void SetEnabled(QWidget* widget, bool enabled) {
    if (widget->isEnabled() != enabled) widget->setEnabled(enabled);
}

// The system's 8-bit texts (UTF-8 here, as Qt takes them too) become the window's wide text only
// here, where they are shown; decoded as every front end decodes them.
QString WideText(const std::string& text) {
    const std::u32string decoded = DecodeUtf8(text);
    return QString::fromUcs4(decoded.data(), static_cast<qsizetype>(decoded.size()));
}

void SetWindowColour(QWidget* widget, const QColor& colour) {
    if (widget->palette().color(QPalette::Window) == colour) return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
}

}  // namespace

QColor TForm3::StartColour() { return QPalette().color(QPalette::Button); }
QColor TForm3::RestColour() { return ColourOf(design::kRestColour); }
QColor TForm3::DeviceLostColour() { return ColourOf(design::kDeviceLostColour); }

// The desktops Qt runs on here have no system colour for an active title bar's gradient.
QColor TForm3::PanelColour() { return ColourOf(design::kPanelColour); }

TForm3::TForm3(std::unique_ptr<CuePlayer> cues, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm3>()), cues_(std::move(cues)) {
    Form3 = this;
    ui->setupUi(this);

    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromLatin1(design::kCaption));
    setFixedSize(design::kClientWidth, design::kClientHeight);
    for (const design::Placement& place : design::kLayout) {
        if (auto* control = findChild<QWidget*>(QString::fromLatin1(place.control))) {
            control->setGeometry(place.left, place.top, place.width, place.height);
        }
    }
    setFont(WindowFont());
    ui->Label1->adjustSize();  // the label sizes itself to its text
    setAutoFillBackground(true);
    ShowWindowColour(StartColour());
    SetWindowColour(ui->Panel1, PanelColour());

    // A label with an accessible name is heard as that name instead of its text, so the labels
    // (Label1 too) carry only a description: a screen reader says what they show.
    StatusPanel0 = new QLabel(ui->StatusBar1);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setAccessibleDescription(tr("Status"));
    StatusPanel0->setFixedWidth(design::kStatusPanelWidths[0]);
    StatusPanel1 = new QLabel(ui->StatusBar1);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel1->setAccessibleDescription(tr("Status detail"));
    StatusPanel1->setFixedWidth(design::kStatusPanelWidths[1]);
    for (QLabel* panel : {StatusPanel0, StatusPanel1}) {
        panel->setTextFormat(Qt::PlainText);
        ui->StatusBar1->addWidget(panel);
    }

    // Return and Enter click the focused push button, as Space does; Qt's buttons take them only
    // where they may become a dialog's default button.
    // The arrows on them move to the next or previous tab stop (see eventFilter).
    for (QPushButton* button : {ui->Button1, ui->Button5}) {
        button->setAutoDefault(true);
        button->installEventFilter(this);
    }
    connect(ui->Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
    connect(ui->Button5, &QPushButton::clicked, this, &TForm3::Button5Click);
    // Whether the ID box is empty, kept as it changes (by the user or by the program): asking the
    // box for its text was the dearest part of an idle tick.
    idBoxEmpty_ = ui->Edit1->text().isEmpty();
    connect(ui->Edit1, &QLineEdit::textChanged, this,
            [this](const QString& text) { idBoxEmpty_ = text.isEmpty(); });

    // Started now; its ticks arrive only once the event loop runs.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(kBusyInterval);  // the first tick settles the rate
    connect(Timer1, &QTimer::timeout, this, &TForm3::Timer1Timer);
    Timer1->start();

    // A failure here is shown once the event loop runs, and the window is still created without
    // what was left undone.
    try {
        FormCreate();
    } catch (...) {
        PostException(CurrentExceptionMessage());
    }
}

TForm3::~TForm3() {
    if (ReaderThread) ReaderThread->Shutdown();
    if (Form3 == this) Form3 = nullptr;
}

void TForm3::FormCreate() {
    Form3->ui->Memo1->clear();
    // The reader only posts the change; the window applies it on its own thread. Posted by name,
    // so that the queued call is built entirely inside Qt.
    ReaderThread = std::make_unique<ReadThread>(
        false, [this] { QMetaObject::invokeMethod(this, "DeviceLost", Qt::QueuedConnection); });
}

void TForm3::ApplyDisconnectedState() {
    if (!ui->Memo1->isEmpty()) ui->Memo1->clear();
    if (!idBoxEmpty_) ui->Edit1->setText(QString());
    SetText(StatusPanel0, QString());
    SetText(StatusPanel1, QString());
    SetEnabled(ui->Button5, false);
}

void TForm3::ApplyRestColour() { ShowWindowColour(RestColour()); }

void TForm3::ShowWindowColour(const QColor& colour) {
    // Every tick asks for the rest colour. Reading the palette back costs more than the rest of
    // an idle tick (QWidget::palette() asks the style whether the window is active), so the
    // colour last shown is kept here; nothing else sets this window's palette.
    if (colour == windowColour_) return;
    windowColour_ = colour;
    SetWindowColour(this, colour);
}

void TForm3::ApplyIdentifiedState(const std::string& modelText, const std::string& uniqueIdText,
                                  MassStorageSwitch massStorage) {
    if (massStorage != MassStorageSwitch::Unchanged) {
        SetEnabled(ui->Button5, massStorage == MassStorageSwitch::Allowed);
    }
    SetText(ui->Label1, WideText(modelText));
    ui->Label1->adjustSize();
    SetText(ui->Edit1, WideText(uniqueIdText));
}

void TForm3::ApplyDeviceLostState() {
    SetText(ui->Label1, QString::fromLatin1(kDeviceLostText));
    ui->Label1->adjustSize();
    ShowWindowColour(DeviceLostColour());
}

void TForm3::AppendLogLine(const std::string& line) {
    QString oneLine = WideText(line);
    ShowLineBreaksAsSpaces(reinterpret_cast<char16_t*>(oneLine.data()),
                           static_cast<std::size_t>(oneLine.size()));
    ui->Memo1->appendLine(oneLine);
}

void TForm3::Button1Click() {
    const ConnectResult result = Connect(*this);
    switch (result.outcome) {
        case ConnectOutcome::NoDevice:
            qCInfo(lcConnect, "Connect: no controller %04x:%04x found", kVendorId, kProductId);
            return;
        case ConnectOutcome::OpenFailed:
            qCInfo(lcConnect,
                   "Connect: the controller could not be opened (%ls); on Linux, check that the "
                   "udev rule granting access to its hidraw node is installed",
                   result.reason.empty() ? L"no reason given" : result.reason.c_str());
            return;
        case ConnectOutcome::Opened:
            qCInfo(lcConnect, "Connect: controller opened, asking it to identify itself");
            UpdateTimer1();
            return;
    }
}

void TForm3::Button1MouseEnter() {
    if (cues_) cues_->Play(kHoverCueFile);
}

void TForm3::Button1MouseDown() {
    if (cues_) cues_->Play(kPressCueFile);
}

void TForm3::Button5Click() { SendCommand(cmdMassStorage); }

void TForm3::Timer1Timer() {
    PumpTick(*this);
    UpdateTimer1();
}

void TForm3::DeviceLost() {
    ApplyDeviceLostState();
    // The slower rate from now on: the grey shows until the next tick, for a frame.
    UpdateTimer1();
}

void TForm3::UpdateTimer1() {
    const auto interval = PumpInterval();
    if (Timer1->intervalAsDuration() == interval) return;
    // Precise at 1 ms; the slower rate may be moved a little to share the machine's wake-ups.
    Timer1->setTimerType(interval == kBusyInterval ? Qt::PreciseTimer : Qt::CoarseTimer);
    Timer1->setInterval(interval);  // restarts it if it runs
}

void TForm3::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (cuesPrepared_) return;
    cuesPrepared_ = true;
    // Queued, so that the frame reaches the screen before the sound system loads; the pointer
    // cannot reach the button that soon.
    QTimer::singleShot(0, this, [this] {
        if (cues_) cues_->Prepare();
    });
}

bool TForm3::eventFilter(QObject* watched, QEvent* event) {
    // Qt's buttons move on with Left and Right only; Up and Down do the same, as in a dialog on
    // Windows.
    if ((watched == ui->Button1 || watched == ui->Button5) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            focusNextPrevChild(key == Qt::Key_Down);
            return true;
        }
    }
    if (watched == ui->Button1) {
        if (event->type() == QEvent::Enter) Button1MouseEnter();
        // The second press of a double-click arrives as a double-click event alone.
        if (event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonDblClick) {
            Button1MouseDown();
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ravavu
