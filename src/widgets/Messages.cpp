/*
 * Puts up message boxes, runs modal dialogs and hands files to the desktop, with a switch on each
 * route for tests. Notices, questions and errors all end in show(), which either records the
 * message in the installed seam or runs a real box. guarded() turns an exception from a handler
 * into a showError() call. The seam, the hooks and the title are globals of this file that stay in
 * force until they are set again.
 */
#include "widgets/Messages.h"

#include "storage/Errors.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <exception>

namespace Msg {
namespace {

QString g_title;
// Not owned: the seam must outlive its installation, and installing null brings the real boxes
// back.
Seam *g_seam = nullptr;
ModalHook g_modalHook;
OpenHook g_openHook;
OpenResultHook g_openResultHook;

bool show(const QString &text, const QString &caption, Icon icon, Buttons buttons)
{
    if (g_seam) {
        g_seam->shown.append({text, caption, icon, buttons});
        bool answer = true;
        // A notice uses up an answer too. With answers {false}, a notice followed by a question
        // takes false for the notice, and the question then gets true.
        if (!g_seam->answers.isEmpty()) answer = g_seam->answers.takeFirst();
        return buttons == Buttons::Ok ? true : answer;
    }
    QMessageBox box(icon == Icon::Error ? QMessageBox::Critical : QMessageBox::Information, caption, text,
                    buttons == Buttons::Ok ? QMessageBox::Ok : (QMessageBox::Ok | QMessageBox::Cancel),
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
    // Escape or closing an OK/Cancel box yields Cancel, so it counts as false.
    return box.exec() == QMessageBox::Ok;
}

} // namespace

QString applicationTitle() { return g_title; }
void setApplicationTitle(const QString &title) { g_title = title; }

void notice(const QString &text, const QString &caption)
{
    show(text, caption, Icon::Information, Buttons::Ok);
}

bool question(const QString &text, const QString &caption)
{
    return show(text, caption, Icon::Information, Buttons::OkCancel);
}

QString withFullStop(const QString &text)
{
    // Compares character codes: "Error 5" becomes "Error 5.", while a text ending in "." or "!"
    // stays as it is.
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) return text + QLatin1Char('.');
    return text;
}

void showError(const QString &text)
{
    show(withFullStop(text), g_title, Icon::Error, Buttons::Ok);
}

void guarded(const std::function<void()> &handler)
{
    // ZError is caught first so that its own message() is used; the last clause takes whatever is
    // not a std::exception.
    try {
        handler();
    } catch (const ZError &e) {
        showError(e.message());
    } catch (const std::exception &e) {
        showError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        showError(QStringLiteral("未知错误"));
    }
}

void installSeam(Seam *seam) { g_seam = seam; }

int runModal(QDialog *dialog)
{
    if (g_modalHook) return g_modalHook(dialog);
    return dialog->exec();
}

void setModalHook(ModalHook hook) { g_modalHook = std::move(hook); }

bool openWithDesktop(const QString &path, const QString &failureNotice)
{
    // The hook that gives an answer wins over the plain one, and failureNotice is not used under
    // either.
    if (g_openResultHook) return g_openResultHook(path);
    if (g_openHook) {
        g_openHook(path);
        return true;
    }
    // The desktop's opener says by its exit code whether it found a program for the file; the
    // desktop services only say whether the opener started. It is not waited for: it may run
    // as long as the program it opens.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // Without an application there is no event loop to report the opener's end. This route does
    // not use failureNotice.
    if (opener.isEmpty() || !QCoreApplication::instance()) return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments({QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
    // Nobody reads the output, which QProcess would otherwise gather in memory as long as the
    // program runs.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, [process, failureNotice](int code, QProcess::ExitStatus status) {
        // Deleted later, not here, because the process is still emitting this signal.
        process->deleteLater();
        if (status == QProcess::NormalExit && code != 0 && !failureNotice.isEmpty()) notice(failureNotice);
    });
    process->start();
    // Blocks the caller for up to ten seconds, but just for the start, not for the opener's
    // result.
    if (!process->waitForStarted(10000)) {
        delete process;
        return false;
    }
    return true;
}

void setOpenHook(OpenHook hook) { g_openHook = std::move(hook); }
void setOpenResultHook(OpenResultHook hook) { g_openResultHook = std::move(hook); }

} // namespace Msg
