/*
 * Keeps each intent as a small text file of escaped "key=value" lines closed by "end", with an
 * flock on it while its Intent lives. The kernel drops that lock when the process dies, so Left
 * can tell abandoned intents from running ones by trying to lock them without waiting. It passes
 * each complete one on with its descriptor still open, and the caller ends it with Done or
 * Release. NamedPaths reads the same files without locking, so it sees running changes too.
 */
#include "storage/Journal.h"

#include "storage/Errors.h"
#include "storage/FolderOps.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString kPrefix = QStringLiteral(".zelvora-journal-");

// A raw line end in a value would break the line format. "=" stays as it is because readers split
// at the first one, so a value may hold it but a key must not.
QString escapeValue(const QString &v)
{
    QString out;
    for (const QChar c : v) {
        if (c == QLatin1Char('\\')) out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n')) out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r')) out += QStringLiteral("\\r");
        else out += c;
    }
    return out;
}

// Goes left to right in one pass, so an escaped backslash followed by "n" comes back as those two
// characters, not as a line end.
QString unescapeValue(const QString &v)
{
    QString out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == QLatin1Char('\\') && i + 1 < v.size()) {
            const QChar n = v[++i];
            out += n == QLatin1Char('n') ? QChar('\n') : n == QLatin1Char('r') ? QChar('\r') : n;
        } else {
            out += v[i];
        }
    }
    return out;
}

// Returns a descriptor the caller must close, or -1 when the file can't be opened, is a symbolic
// link or, without `wait`, is locked elsewhere. O_CLOEXEC keeps a program started meanwhile from
// inheriting the lock.
int openLocked(const QString &path, bool wait)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

namespace Journal {

bool IsIntentName(const QString &name)
{
    return name.startsWith(kPrefix);
}

Intent::Intent(const QString &lawDir, const QString &kind, const Fields &fields)
{
    QByteArray text = "kind=" + escapeValue(kind).toUtf8() + '\n';
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        text += escapeValue(it.key()).toUtf8() + '=' + escapeValue(it.value()).toUtf8() + '\n';
    text += "end\n"; // a file cut short has no end line and is taken as never written
    m_path = QDir(lawDir).filePath(kPrefix + QUuid::createUuid().toString(QUuid::Id128).left(16));
    FolderOps::WriteFileChecked(m_path, text);
    m_fd = openLocked(m_path, true);
}

// Without finish() the file stays and just loses its lock, which is how an interrupted change
// becomes visible to Left.
Intent::~Intent()
{
    if (m_fd >= 0) ::close(m_fd);
}

void Intent::finish()
{
    if (m_path.isEmpty()) return;
    // Removed while still locked: unlocking first would let another program's Left take a finished
    // change for an abandoned one.
    QFile::remove(m_path);
    m_path.clear();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

std::vector<Pending> Left(const QString &lawDir)
{
    std::vector<Pending> out;
    // QDir::Hidden is needed because the names start with a dot. Time order reversed gives the
    // oldest intent first.
    const QStringList names = QDir(lawDir).entryList({kPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System,
                                                     QDir::Time | QDir::Reversed);
    for (const QString &name : names) {
        Pending p;
        p.path = QDir(lawDir).filePath(name);
        p.fd = openLocked(p.path, false);
        if (p.fd < 0) continue; // a running change holds it
        QFile f(p.path);
        if (!f.open(QIODevice::ReadOnly)) {
            ::close(p.fd);
            continue;
        }
        const QList<QByteArray> lines = f.readAll().split('\n');
        bool complete = false;
        for (const QByteArray &raw : lines) {
            const QString line = QString::fromUtf8(raw);
            if (line == QLatin1String("end")) {
                complete = true;
                break;
            }
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq <= 0) continue;
            const QString key = unescapeValue(line.left(eq)), value = unescapeValue(line.mid(eq + 1));
            if (key == QLatin1String("kind")) p.kind = value;
            else p.fields.insert(key, value);
        }
        if (!complete) {
            // Ended before its first step: nothing was changed.
            Done(p);
            continue;
        }
        // Pending has no destructor, so the lock lasts until the caller passes the entry to Done
        // or Release.
        out.push_back(std::move(p));
    }
    return out;
}

QSet<QString> NamedPaths(const QString &lawDir)
{
    QSet<QString> out;
    const QStringList names = QDir(lawDir).entryList({kPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        QFile f(QDir(lawDir).filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &raw : f.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // Each value goes in, the kind's included, and no "end" line is required.
            if (eq > 0) out.insert(unescapeValue(line.mid(eq + 1)));
        }
    }
    return out;
}

void Done(Pending &pending)
{
    QFile::remove(pending.path);
    Release(pending);
}

void Release(Pending &pending)
{
    if (pending.fd >= 0) ::close(pending.fd);
    pending.fd = -1;
}

} // namespace Journal

namespace StepHook {

void Reached(const char *step)
{
    // Both settings are read once, at the first step reached; later changes to the environment
    // have no effect.
    static const QByteArray killAt = qgetenv("ZELVORA_TEST_KILL_AT");
    static const int delayMs = qEnvironmentVariableIntValue("ZELVORA_TEST_STEP_DELAY_MS");
    if (delayMs > 0) ::usleep(useconds_t(delayMs) * 1000);
    // SIGKILL can't be caught and runs no destructors, so the intent file stays behind with its
    // lock gone.
    if (!killAt.isEmpty() && killAt == step) ::raise(SIGKILL);
}

} // namespace StepHook
