#pragma once
// A window of the program while a call waits on the host: how often it was painted, and whether
// under the wait cursor.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>

class WaitWatch : public QWidget {
public:
    int paints = 0;
    bool waitCursor = false;

    // Shown and exposed; the paints of its showing are not counted.
    bool showExposed()
    {
        resize(200, 100);
        show();
        if (!QTest::qWaitForWindowExposed(this))
            return false;
        QCoreApplication::processEvents();
        paints = 0;
        return true;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        const QCursor *c = QGuiApplication::overrideCursor();
        waitCursor = waitCursor || (c && c->shape() == Qt::WaitCursor);
    }
};
