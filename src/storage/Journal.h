#pragma once
// Intents of changes that take several steps (a folder renamed and rows rewritten, a file placed
// and a row recorded). The intent is written to the library folder before the first step and
// removed after the last; a program ended in between leaves it behind, and the next start
// finishes or undoes the change from it. While its change runs, the intent file is locked, so a
// second program on the same library never takes a running change for a broken one.
#include <QMap>
#include <QSet>
#include <QString>
#include <vector>

namespace Journal {

using Fields = QMap<QString, QString>;

// One recorded intent.
class Intent {
public:
    // Writes the intent of `kind` with its fields into `lawDir` and locks it. Throws ZError when it
    // cannot be written: the change must not start then.
    Intent(const QString &lawDir, const QString &kind, const Fields &fields);
    ~Intent();
    Intent(const Intent &) = delete;
    Intent &operator=(const Intent &) = delete;

    // The change is complete (or was taken back completely): the intent goes.
    void finish();

private:
    QString m_path;
    int m_fd = -1;
};

// An intent left behind, locked by the caller while it exists.
struct Pending {
    QString path;
    QString kind;
    Fields fields;
    int fd = -1;
};

// The intents in `lawDir` that no running change holds, each locked for the caller.
std::vector<Pending> Left(const QString &lawDir);
// Removes the intent once its change was finished or undone, and unlocks it.
void Done(Pending &pending);
// Unlocks an intent that stays (its change could not be mended now).
void Release(Pending &pending);

// Every path that an intent in `lawDir` names, running changes included: their scratch entries
// are not left over.
QSet<QString> NamedPaths(const QString &lawDir);

// Whether `name` is an intent file's name.
bool IsIntentName(const QString &name);

} // namespace Journal

// Test hooks of the multi-step changes: with ZELVORA_TEST_KILL_AT set to a step's name the
// process kills itself there, as a power cut or a killed program would end it; with
// ZELVORA_TEST_STEP_DELAY_MS each step waits that long, so that kills at random moments fall
// between the steps. Without them a step costs one comparison.
namespace StepHook {
void Reached(const char *step);
}
