#include "ErrorBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <cstdio>
#include <exception>

namespace ravavu {

namespace {

// Messages whose box has not been shown yet, oldest first. User-interface thread only.
QStringList& PendingExceptions() {
    static QStringList pending;
    return pending;
}
bool showingException = false;

}  // namespace

// One box at a time: an exception raised while a box is open (its own event loop runs the
// handlers) is shown once that box has closed.
void ShowPendingExceptions() {
    if (showingException) return;
    showingException = true;
    struct Done {
        ~Done() { showingException = false; }
    } done;
    while (!PendingExceptions().isEmpty()) ShowException(PendingExceptions().takeFirst());
}

QString CurrentExceptionMessage() {
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        // Anything else is shown as the platform's exception with an empty message.
        return QString();
    }
}

void ShowException(const QString& message) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        // No application object to show a box with (its construction failed).
        std::fprintf(stderr, "ravavu: %s\n", message.toLocal8Bit().constData());
        return;
    }
    QMessageBox::critical(nullptr, QApplication::applicationName(), message);
}

void PostException(const QString& message) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        ShowException(message);
        return;
    }
    PendingExceptions().append(message);
    QMetaObject::invokeMethod(app, &ShowPendingExceptions, Qt::QueuedConnection);
}

}  // namespace ravavu
