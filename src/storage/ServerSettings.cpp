/*
 * Builds the settings of a database server from a settings file or a connection text, and turns
 * them into the option string for the driver. Both readers fill a ServerSettings member by member,
 * throw ZError at the first value they refuse, and end in checkDriver, which tests the TLS values,
 * driver and service and normalises some of them in place. The const methods then derive what is
 * asked of the server: effectiveSslMode chooses a mode when none is set, and connectOptions builds
 * on its answer.
 */
#include "storage/ServerSettings.h"

#include "storage/Errors.h"
#include "storage/IniFile.h"

#include <QStringList>

#include <algorithm>

namespace {

const QString kSection = QStringLiteral("Server");

// Blanks around the number are allowed. Text that is empty, not a number, too large for an int or
// below `minimum` throws, with the text quoted as it was given.
int numberOf(const QString &key, const QString &text, int minimum)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < minimum)
        throw ZError(QStringLiteral("服务器设置“%1”的值“%2”无效").arg(key, text));
    return n;
}

// libpq reads these words itself; none of them may carry a space or a quote through our options.
bool plainWord(const QString &s)
{
    for (const QChar c : s)
        if (c.isSpace() || c == QLatin1Char('\'') || c == QLatin1Char('\\') || c.unicode() < 0x20) return false;
    return true;
}

const QStringList kSslModes = {QStringLiteral("disable"), QStringLiteral("allow"), QStringLiteral("prefer"),
                               QStringLiteral("require"), QStringLiteral("verify-ca"), QStringLiteral("verify-full")};

// A value inside libpq's single quotes; the driver turns ';' into a blank, so a path holding one
// (or a control character) cannot be passed.
bool quotableValue(const QString &s)
{
    for (const QChar c : s)
        if (c == QLatin1Char(';') || c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
    return true;
}

// Backslashes are doubled first: in the other order the one put before a quote would be doubled
// too, and the quote would end the value early. So a'b becomes 'a\'b'.
QString quoted(QString value)
{
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

void checkTls(ServerSettings &s)
{
    if (!s.sslMode.isEmpty()) {
        // The mode is stored back in this form because effectiveSslMode passes it on unchanged:
        // "Require" becomes "require".
        const QString mode = s.sslMode.trimmed().toLower();
        if (!kSslModes.contains(mode))
            throw ZError(QStringLiteral("服务器设置中的加密方式“%1”无效，应为 disable、allow、prefer、require、verify-ca 或 verify-full")
                             .arg(s.sslMode));
        s.sslMode = mode;
    }
    if (!quotableValue(s.sslRootCert))
        throw ZError(QStringLiteral("服务器设置中的根证书文件名“%1”含有分号或控制字符，不能使用").arg(s.sslRootCert));
}

// The TLS values are checked even when no driver is named; the service name is checked only after
// the driver has proved to be QPSQL.
void checkDriver(ServerSettings &s)
{
    checkTls(s);
    if (s.driver.isEmpty()) return;
    if (s.driver.compare(QStringLiteral("QPSQL"), Qt::CaseInsensitive) != 0)
        throw ZError(QStringLiteral("不支持数据库驱动“%1”，只能使用QPSQL").arg(s.driver));
    s.driver = QStringLiteral("QPSQL");
    if (!plainWord(s.service)) throw ZError(QStringLiteral("服务器设置中的服务名称“%1”无效").arg(s.service));
}

} // namespace

ServerSettings ServerSettings::fromIni(const QString &iniFile)
{
    ServerSettings s;
    auto read = [&](const char *key) { return IniFile::readString(iniFile, kSection, QLatin1String(key)); };
    s.driver = read("Driver");
    s.service = read("Service");
    s.host = read("Host");
    s.database = read("Database");
    s.user = read("User");
    s.sslMode = read("SSLMode");
    s.sslRootCert = read("SSLRootCert");
    // An empty text must not reach numberOf, which would throw; skipping it keeps the member's
    // default, as with the timeouts below.
    if (const QString port = read("Port"); !port.isEmpty()) s.port = numberOf(QStringLiteral("Port"), port, 1);
    if (const QString t = read("LockTimeout"); !t.isEmpty())
        s.lockTimeoutMs = numberOf(QStringLiteral("LockTimeout"), t, 1);
    if (const QString t = read("StatementTimeout"); !t.isEmpty())
        s.statementTimeoutMs = numberOf(QStringLiteral("StatementTimeout"), t, 100);
    if (const QString t = read("ConnectTimeout"); !t.isEmpty())
        s.connectTimeoutS = numberOf(QStringLiteral("ConnectTimeout"), t, 2);
    // A password in a shared settings file would be readable by everyone who reads the library.
    if (!read("Password").isEmpty())
        throw ZError(QStringLiteral("“LawConfig.ini”中不能保存数据库密码，请把密码写在用户自己的“.pgpass”文件中"));
    checkDriver(s);
    return s;
}

ServerSettings ServerSettings::fromConnectionText(const QString &text)
{
    ServerSettings s;
    // Set before the final check, because checkDriver skips the service name when the driver is
    // empty.
    s.driver = QStringLiteral("QPSQL");
    // Blanks separate the pairs and quotes have no meaning here, so a value cannot contain a
    // blank. A key given twice keeps its last value.
    for (const QString &part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        // This refuses "x" (no sign, -1) and "=x" (no name, 0). Only the first sign splits, so a
        // value may hold more of them.
        if (eq <= 0) throw ZError(QStringLiteral("连接参数“%1”无效，应为“名称=值”").arg(part));
        const QString key = part.left(eq).trimmed().toLower();
        const QString value = part.mid(eq + 1);
        if (key == QLatin1String("host")) s.host = value;
        else if (key == QLatin1String("port")) s.port = numberOf(QStringLiteral("port"), value, 1);
        else if (key == QLatin1String("dbname") || key == QLatin1String("database")) s.database = value;
        else if (key == QLatin1String("user")) s.user = value;
        else if (key == QLatin1String("service")) s.service = value;
        else if (key == QLatin1String("sslmode")) s.sslMode = value;
        else if (key == QLatin1String("sslrootcert")) s.sslRootCert = value;
        else if (key == QLatin1String("lock_timeout")) s.lockTimeoutMs = numberOf(QStringLiteral("lock_timeout"), value, 1);
        else if (key == QLatin1String("password"))
            throw ZError(QStringLiteral("命令行中不能给出数据库密码，请把密码写在“.pgpass”文件中"));
        else throw ZError(QStringLiteral("不认识的连接参数“%1”").arg(key));
    }
    checkDriver(s);
    return s;
}

QString ServerSettings::connectOptions() const
{
    QStringList options;
    if (!service.isEmpty()) options << QStringLiteral("service=") + service;
    if (const QString mode = effectiveSslMode(); !mode.isEmpty()) options << QStringLiteral("sslmode=") + mode;
    // The quotes hold a path with a blank together once the separators have become blanks.
    if (!sslRootCert.isEmpty()) options << QStringLiteral("sslrootcert=") + quoted(sslRootCert);
    // A server that does not answer must not hang the program: the connection attempt is
    // bounded, and over TCP a peer that vanished is noticed by keepalives within half a minute.
    options << QStringLiteral("connect_timeout=%1").arg(connectTimeoutS);
    // Ten idle seconds, then three unanswered probes five seconds apart: 10 + 3 × 5 = 25 seconds.
    options << QStringLiteral("keepalives=1") << QStringLiteral("keepalives_idle=10")
            << QStringLiteral("keepalives_interval=5") << QStringLiteral("keepalives_count=3");
    options << QStringLiteral("application_name=zelvora");
    return options.join(QLatin1Char(';'));
}

int ServerSettings::effectiveStatementTimeoutMs() const
{
    // The defaults give max(30000, 15000) = 30000; a lock wait of 60000 raises the limit to 65000.
    return std::max(statementTimeoutMs, lockTimeoutMs + 5000);
}

bool ServerSettings::isThisMachine(const QString &host)
{
    const QString h = host.trimmed().toLower();
    if (h.isEmpty() || h.startsWith(QLatin1Char('/')) || h.startsWith(QLatin1Char('@'))) return true;
    if (h == QLatin1String("localhost") || h.endsWith(QLatin1String(".localhost")) || h == QLatin1String("::1")
        || h == QLatin1String("[::1]"))
        return true;
    // 127.0.0.0/8 is this machine's loopback.
    const QStringList parts = h.split(QLatin1Char('.'));
    // All four parts are required, so a host name that merely begins with "127." counts as another
    // machine.
    if (parts.size() != 4 || parts[0] != QLatin1String("127")) return false;
    for (const QString &p : parts) {
        bool ok = false;
        const int n = p.toInt(&ok);
        if (!ok || n < 0 || n > 255) return false;
    }
    return true;
}

QString ServerSettings::effectiveSslMode() const
{
    if (!sslMode.isEmpty()) return sslMode;
    // A service file names its own host and sslmode; the program does not overrule it.
    if (!service.isEmpty() && host.isEmpty()) return QString();
    // libpq takes a list of hosts; one of another machine is enough to ask for a checked TLS.
    for (const QString &h : host.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!isThisMachine(h)) return QStringLiteral("verify-full");
    // Reached with an empty host or a list naming only this machine; connectOptions then leaves
    // sslmode out.
    return QString();
}

QString ServerSettings::describe() const
{
    if (!service.isEmpty()) return QStringLiteral("数据库服务“%1”").arg(service);
    QString where = host.isEmpty() ? QStringLiteral("本机") : host;
    if (port > 0) where += QLatin1Char(':') + QString::number(port);
    // Both values go in with one call, so a "%2" inside the host text is not replaced by the
    // database name.
    return QStringLiteral("服务器“%1”上的数据库“%2”").arg(where, database);
}
