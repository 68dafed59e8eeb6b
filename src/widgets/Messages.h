#pragma once
#include <QList>
#include <QString>
#include <functional>

class QDialog;
class QWidget;

// Every message box of the program goes through here, so that the captions, icons and buttons
// follow one rule and tests can read what was shown and choose the answers.
namespace Msg {

enum class Icon { Information, Error };
enum class Buttons { Ok, OkCancel };

struct Record {
    QString text;
    QString caption;
    Icon icon;
    Buttons buttons;
};

// Application title: the program file's name without its last extension. Caption of the
// standard error box.
QString applicationTitle();
void setApplicationTitle(const QString &title);

// A notice with an OK button; caption "信息" unless given.
void notice(const QString &text, const QString &caption = QStringLiteral("信息"));
// A question with OK and Cancel; true only for OK.
bool question(const QString &text, const QString &caption = QStringLiteral("信息"));
// The standard error box: the text with the full-stop rule, the application title, an error icon.
void showError(const QString &text);
// The full-stop rule: a "." is appended when the last character sorts after ".".
QString withFullStop(const QString &text);

// Runs `handler`; an error it raises ends it and is shown in the standard error box. No exception
// may cross Qt's event loop.
void guarded(const std::function<void()> &handler);

// Test seam. While a seam is installed no box is shown: every message is recorded and the next
// scripted answer is taken (true = OK); with no answer left, OK.
struct Seam {
    QList<Record> shown;
    QList<bool> answers;
};
void installSeam(Seam *seam);

// Modal dialogs: shown with exec(), or, under a test hook, handed to the hook, which fills the
// dialog in and returns its result.
using ModalHook = std::function<int(QDialog *)>;
int runModal(QDialog *dialog);
void setModalHook(ModalHook hook);

// The desktop's "open" for files the program does not show itself. False when the desktop has no
// program for the file (or none could be started). When the desktop finds no program only
// after a while, `failureNotice` is shown then.
using OpenHook = std::function<void(const QString &path)>;
bool openWithDesktop(const QString &path, const QString &failureNotice = QString());
void setOpenHook(OpenHook hook);
// A test hook that also gives the desktop's answer.
using OpenResultHook = std::function<bool(const QString &path)>;
void setOpenResultHook(OpenResultHook hook);

} // namespace Msg
