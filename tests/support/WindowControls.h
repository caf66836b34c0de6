// The main window's controls, found by their object names, for tests that drive the window.
#pragma once

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "LogMemo.h"

namespace ravavu::test {

class WindowControls {
public:
    virtual ~WindowControls() = default;

    template <typename T>
    T* find(const char* name) const {
        return Window()->findChild<T*>(QString::fromLatin1(name));
    }
    QLabel* label() const { return find<QLabel>("Label1"); }
    QLineEdit* edit() const { return find<QLineEdit>("Edit1"); }
    LogMemo* memo() const { return find<LogMemo>("Memo1"); }
    QPushButton* connectButton() const { return find<QPushButton>("Button1"); }
    QPushButton* massStorageButton() const { return find<QPushButton>("Button5"); }
    QTimer* timer() const { return find<QTimer>("Timer1"); }
    QColor background() const { return Window()->palette().color(QPalette::Window); }
    QStringList logLines() const {
        const QString text = memo()->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

protected:
    // The main window the controls are looked up in.
    virtual QWidget* Window() const = 0;
};

}  // namespace ravavu::test
