#include "storage/ServerSettings.h"

#include "storage/Errors.h"
#include "storage/IniFile.h"

#include <QStringList>

#include <algorithm>

namespace {

const QString kSection = QStringLiteral("Server");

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

void checkDriver(ServerSettings &s)
{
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
    s.driver = QStringLiteral("QPSQL");
    for (const QString &part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq <= 0) throw ZError(QStringLiteral("连接参数“%1”无效，应为“名称=值”").arg(part));
        const QString key = part.left(eq).trimmed().toLower();
        const QString value = part.mid(eq + 1);
        if (key == QLatin1String("host")) s.host = value;
        else if (key == QLatin1String("port")) s.port = numberOf(QStringLiteral("port"), value, 1);
        else if (key == QLatin1String("dbname") || key == QLatin1String("database")) s.database = value;
        else if (key == QLatin1String("user")) s.user = value;
        else if (key == QLatin1String("service")) s.service = value;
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
    // A server that does not answer must not hang the program: the connection attempt is
    // bounded, and over TCP a peer that vanished is noticed by keepalives within half a minute.
    options << QStringLiteral("connect_timeout=%1").arg(connectTimeoutS);
    options << QStringLiteral("keepalives=1") << QStringLiteral("keepalives_idle=10")
            << QStringLiteral("keepalives_interval=5") << QStringLiteral("keepalives_count=3");
    options << QStringLiteral("application_name=zelvora");
    return options.join(QLatin1Char(';'));
}

int ServerSettings::effectiveStatementTimeoutMs() const
{
    return std::max(statementTimeoutMs, lockTimeoutMs + 5000);
}

QString ServerSettings::describe() const
{
    if (!service.isEmpty()) return QStringLiteral("数据库服务“%1”").arg(service);
    QString where = host.isEmpty() ? QStringLiteral("本机") : host;
    if (port > 0) where += QLatin1Char(':') + QString::number(port);
    return QStringLiteral("服务器“%1”上的数据库“%2”").arg(where, database);
}
