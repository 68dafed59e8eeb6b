#pragma once
// What a long command shows while it works: the wait cursor and a progress display.
#include <QApplication>
#include <QProgressDialog>

// The wait cursor from `start()` (or construction) until the end of the scope, whatever happens.
class WaitCursor {
public:
    explicit WaitCursor(bool now = true)
    {
        if (now) start();
    }
    ~WaitCursor()
    {
        if (m_on) QApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
    void start()
    {
        if (m_on) return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_on = true;
    }

private:
    bool m_on = false;
};

// A progress display that shows only once the work takes longer than `delayMs`, and stays until it
// is closed (the work decides when it is done, not the value). No cancel button when
// `cancelText` is empty.
inline void setUpProgress(QProgressDialog &progress, const QString &title, const QString &cancelText, int delayMs)
{
    progress.setWindowTitle(title);
    if (cancelText.isEmpty()) progress.setCancelButton(nullptr);
    else progress.setCancelButtonText(cancelText);
    progress.setMinimumDuration(delayMs);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);
}

// Bytes done as a value out of 1000, for a display whose maximum is 1000.
inline int perMille(qint64 done, qint64 total)
{
    return total > 0 ? int(std::min<qint64>(1000, done * 1000 / total)) : 0;
}
