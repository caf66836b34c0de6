/*
 * Runs the SHUTDOWN_PROBE program as a child process once per data row, with that row's arguments,
 * and waits for it to finish. Each row then requires a normal exit with code 0, the row's report
 * text in the merged output, and no mention of the reader never blocking, so each verdict comes
 * from how a whole separate process ends.
 */
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

// Closing the window while the reader is blocked on an open controller ends the program with
// exit code 0, and the reader touches nothing after shutdown began.
class ShutdownTest : public QObject {
    Q_OBJECT

private slots:
    void closeWhileTheReaderIsBlocked_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("report");
        // An empty report is contained in any output, so this row rests on the exit code alone.
        QTest::newRow("ends while the read is pending") << QStringList() << QByteArray();
        QTest::newRow("the pending read returns after close")
            << QStringList{"--wake"} << QByteArray("exited=1 queued=0 handle-kept=1");
    }

    void closeWhileTheReaderIsBlocked() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, report);
        QProcess probe;
        // Merged so that readAll returns the standard output and error streams together.
        probe.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        clock.start();
        probe.start(QStringLiteral(SHUTDOWN_PROBE), arguments);
        QVERIFY(probe.waitForFinished(30000));
        qInfo("the program ended %lld ms after it started",
              static_cast<long long>(clock.elapsed()));
        const QByteArray output = probe.readAll();
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        QVERIFY2(output.contains(report), output.constData());
        QVERIFY2(!output.contains("never blocked"), output.constData());
    }
};

QTEST_GUILESS_MAIN(ShutdownTest)
#include "ShutdownTest.moc"
