#include "storage/LawDatabase.h"

#include "storage/Errors.h"
#include "storage/FolderOps.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <libpq-fe.h>
#include <poll.h>
#include <pwd.h>
#include <unistd.h>
#include <sys/socket.h>

namespace {

QAtomicInt g_connectionCounter;

// The advisory lock of the whole catalogue and the class of the per-category locks.
constexpr qint64 kCatalogueLockKey = 0x5A454C564F5241; // "ZELVORA"
constexpr int kCategoryLockClass = 0x5A56;
// The channel on which programs tell each other that the catalogue changed.
const char *const kChangeChannel = "zelvora_catalogue";

// The engine speaks English; the user is told in Chinese what happened and what to do.
QString engineMessage(const QSqlError &e)
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty()) text = e.text().trimmed();
    bool isNumber = false;
    const int code = e.nativeErrorCode().toInt(&isNumber) & 0xFF;
    const QString lower = text.toLower();
    auto is = [&](int c, const char *words) { return (isNumber && code == c) || lower.contains(QLatin1String(words)); };
    if (is(5, "database is locked") || is(6, "table is locked"))
        return QStringLiteral("数据库正被其他程序使用（已锁定），请稍后再试");
    if (is(13, "database or disk is full"))
        return QStringLiteral("数据库所在的磁盘已满，请腾出磁盘空间后再试");
    if (is(8, "readonly database"))
        return QStringLiteral("数据库是只读的，不能保存更改，请检查数据库文件及其文件夹的写入权限");
    if (is(10, "disk i/o error"))
        return QStringLiteral("读写数据库文件时出错（可能是磁盘已满或磁盘故障），请腾出磁盘空间或检查磁盘后再试");
    if (is(11, "malformed"))
        return QStringLiteral("数据库文件已损坏，请用备份的数据库文件替换它");
    if (is(26, "not a database"))
        return QStringLiteral("文件不是数据库文件");
    if (is(14, "unable to open database"))
        return QStringLiteral("无法打开数据库文件，请检查文件是否存在以及读写权限");
    if (lower.contains(QLatin1String("constraint failed")))
        return QStringLiteral("记录与数据库中已有的记录冲突，没有保存");
    // A refusal that the database's own rules (a trigger) word: their author's text.
    if (isNumber && code == 19 && !text.isEmpty()) return text;
    if (lower.contains(QLatin1String("no such table")) || lower.contains(QLatin1String("no such column")))
        return QStringLiteral("数据库的结构不完整（缺少表或字段），请使用本程序附带的数据库文件");
    return QStringLiteral("数据库操作失败（错误代码 %1），请稍后再试；若仍然失败，请检查数据库文件")
        .arg(e.nativeErrorCode().isEmpty() ? QStringLiteral("未知") : e.nativeErrorCode());
}

// A server that stops answering (stopped, frozen, cut off) leaves libpq waiting in a blocking
// read for as long as it lasts; the server's own statement_timeout cannot end that. Every wait
// for the server is watched: one that runs past its limit has its socket shut down, which ends
// the wait with a lost connection.
class WaitWatch {
public:
    static WaitWatch &instance()
    {
        static WaitWatch watch;
        return watch;
    }
    quint64 arm(int fd, int limitMs)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const quint64 id = ++m_next;
        m_armed[id] = {fd, std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs), false};
        if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
        m_wake.notify_all();
        return id;
    }
    // True when the wait ran out and its socket was shut down.
    bool disarm(quint64 id)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_armed.find(id);
        if (it == m_armed.end()) return false;
        const bool fired = it->second.fired;
        m_armed.erase(it);
        return fired;
    }
    ~WaitWatch()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
            m_wake.notify_all();
        }
        if (m_thread.joinable()) m_thread.join();
    }

private:
    struct Entry {
        int fd;
        std::chrono::steady_clock::time_point deadline;
        bool fired;
    };
    void run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_stop) {
            auto next = std::chrono::steady_clock::now() + std::chrono::hours(1);
            const auto now = std::chrono::steady_clock::now();
            for (auto &[id, e] : m_armed) {
                if (e.fired) continue;
                if (e.deadline <= now) {
                    // Under the lock: the wait cannot end and its socket be reused meanwhile.
                    ::shutdown(e.fd, SHUT_RDWR);
                    e.fired = true;
                } else {
                    next = std::min(next, e.deadline);
                }
            }
            m_wake.wait_until(lock, next);
        }
    }
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::map<quint64, Entry> m_armed;
    quint64 m_next = 0;
    bool m_stop = false;
    std::thread m_thread;
};

PGconn *pgConnection(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    // Qt 6 names the handle's type after the struct behind libpq's typedef.
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.constData());
}

// Why a connection attempt failed, for the clerk and the administrator: libpq says it in English.
QString connectionProblem(const QString &libpqText, const ServerSettings &s)
{
    const QString lower = libpqText.toLower();
    auto has = [&](const char *words) { return lower.contains(QLatin1String(words)); };
    if (has("no password supplied"))
        return QStringLiteral("服务器要求密码，请在 ~/.pgpass 中设置密码（一行“主机:端口:数据库:用户名:密码”，"
                              "文件权限只许本人读写：chmod 600 ~/.pgpass）");
    if (has("password authentication failed") || has("authentication failed"))
        return QStringLiteral("服务器不接受用户“%1”的密码，请检查 ~/.pgpass 中的密码").arg(s.user);
    if (has("could not translate host name") || has("name or service not known") || has("temporary failure in name resolution"))
        return QStringLiteral("找不到服务器“%1”，请检查 LawConfig.ini 中 [Server] 的 Host").arg(s.host);
    if (has("database \"") && has("does not exist"))
        return QStringLiteral("服务器上没有数据库“%1”，请检查 LawConfig.ini 中 [Server] 的 Database").arg(s.database);
    if (has("role \"") && has("does not exist"))
        return QStringLiteral("服务器上没有用户“%1”，请检查 LawConfig.ini 中 [Server] 的 User").arg(s.user);
    if (has("no pg_hba.conf entry") || has("permission denied"))
        return QStringLiteral("服务器不允许用户“%1”从本机连接，请联系管理员").arg(s.user);
    if (has("timeout expired") || has("timed out"))
        return QStringLiteral("数据库服务器在 %1 秒内没有响应，请稍后再试或联系管理员").arg(s.connectTimeoutS);
    if (has("connection refused") || has("no such file or directory") || has("server closed the connection")
        || has("no route to host") || has("network is unreachable") || has("could not connect"))
        return QStringLiteral("数据库服务器没有运行或无法到达，请稍后再试或联系管理员");
    if (has("too many connections") || has("remaining connection slots"))
        return QStringLiteral("数据库服务器的连接数已满，请稍后再试或联系管理员");
    if (has("definition of service") || has("service file"))
        return QStringLiteral("找不到数据库服务“%1”的定义，请检查 pg_service.conf").arg(s.service);
    if (has("ssl"))
        return QStringLiteral("与数据库服务器的加密连接没有建立，请联系管理员");
    return QStringLiteral("无法连接数据库服务器，请稍后再试或联系管理员");
}

// libpq's refusals of a connection that is not encrypted or whose certificate does not check out,
// said in Chinese with what to do; empty for other failures.
QString tlsFailureText(const QString &libpqText)
{
    const QString t = libpqText.toLower();
    if (t.contains(QLatin1String("root certificate file")))
        return QStringLiteral("找不到用来检查服务器证书的根证书文件，请在“LawConfig.ini”的[Server]中用SSLRootCert指定签发服务器证书的根证书");
    if (t.contains(QLatin1String("does not support ssl")))
        return QStringLiteral("服务器不接受加密连接，程序拒绝以不加密的方式连接其他计算机上的服务器；请管理员在服务器上启用SSL");
    if (t.contains(QLatin1String("certificate verify failed")) || t.contains(QLatin1String("server certificate for"))
        || t.contains(QLatin1String("does not match host name")))
        return QStringLiteral("服务器的证书未通过检查（不是所指定的根证书签发的，或与服务器名称不符），连接已拒绝；请联系管理员");
    if (t.contains(QLatin1String("no encryption")))
        return QStringLiteral("服务器只接受加密连接，请把[Server]的SSLMode设为verify-full");
    return QString();
}

} // namespace

AdoConnection::ServerWait::ServerWait(AdoConnection &db) : m_db(db)
{
    if (db.m_engine != Engine::PostgreSQL || !QSqlDatabase::contains(db.m_name)) return;
    PGconn *conn = pgConnection(QSqlDatabase::database(db.m_name, false));
    if (!conn || PQstatus(conn) != CONNECTION_OK) return;
    const int fd = PQsocket(conn);
    if (fd < 0) return;
    m_id = WaitWatch::instance().arm(fd, db.m_server.effectiveStatementTimeoutMs() + kServerGraceMs);
}

AdoConnection::ServerWait::~ServerWait()
{
    // The statement failed already (its socket was shut down); the next one connects anew.
    if (m_id != 0 && WaitWatch::instance().disarm(m_id)) m_db.m_lost = true;
}

AdoConnection::AdoConnection()
    : m_name(QStringLiteral("ADOConnection%1").arg(g_connectionCounter.fetchAndAddRelaxed(1)))
{
}

AdoConnection::~AdoConnection()
{
    close();
    QSqlDatabase::removeDatabase(m_name);
}

QString AdoConnection::lostConnectionText(const QString &detail)
{
    QString text = QStringLiteral("与数据库服务器的连接已经断开（或服务器长时间没有响应），刚才的操作没有完成；"
                                  "再操作一次时程序会重新连接");
    if (!detail.isEmpty()) text += QStringLiteral("（") + detail + QStringLiteral("）");
    return text;
}

QString AdoConnection::lockTimeoutText()
{
    return QStringLiteral("其他用户正在修改政策法规目录（已锁定），等待超时，这次操作没有做任何修改，请稍后再试");
}

QSqlDatabase AdoConnection::handle(const QString &driver)
{
    // The same handle serves every opening with one driver; a change of engine needs a new one.
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.driverName() == driver) return db;
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    return QSqlDatabase::addDatabase(driver, m_name);
}

void AdoConnection::open(const QString &fileName, int lockTimeoutMs, bool checkSchema)
{
    close();
    // The program never creates its database: check first, then open in read-write mode only.
    const QFileInfo fi(fileName);
    if (!fi.exists())
        throw ZDatabaseError(QStringLiteral("找不到数据库文件“%1”").arg(fileName));
    if (!fi.isFile())
        throw ZDatabaseError(QStringLiteral("“%1”不是数据库文件").arg(fileName));

    QSqlDatabase db = handle(QStringLiteral("QSQLITE"));
    m_engine = Engine::SQLite;
    m_file = fi.absoluteFilePath();
    m_lockTimeoutMs = lockTimeoutMs;
    const QUrl url = QUrl::fromLocalFile(fi.absoluteFilePath());
    db.setDatabaseName(url.toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw"));
    // A second program on the same file waits for its turn rather than failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(lockTimeoutMs));
    if (!db.open())
        throw ZDatabaseError(QStringLiteral("无法打开数据库“%1”：%2").arg(fileName, engineMessage(db.lastError())));
    ++m_generation;
    // Opening is lazy in SQLite; reading the schema version now makes a file that is no database
    // fail here.
    try {
        if (checkSchema) {
            readSchemaVersion(QStringLiteral("“%1”").arg(fileName));
            upgradeIfOlder(fi.absoluteFilePath());
            m_changeSession = LawSql::startChangeSession(*this, LawSql::systemUser());
        } else {
            execDirect(QStringLiteral("select count(*) from sqlite_master"));
        }
    } catch (...) {
        close();
        throw;
    }
}

void AdoConnection::openServer(const ServerSettings &s, bool checkSchema)
{
    close();
    const QString where = s.describe();
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        throw ZDatabaseError(QStringLiteral("无法连接%1：没有安装PostgreSQL数据库驱动（libqt6sql6-psql）").arg(where));
    QSqlDatabase db = handle(QStringLiteral("QPSQL"));
    m_engine = Engine::PostgreSQL;
    m_server = s;
    m_lockTimeoutMs = s.lockTimeoutMs;
    if (!s.host.isEmpty()) db.setHostName(s.host);
    if (s.port > 0) db.setPort(s.port);
    if (!s.database.isEmpty()) db.setDatabaseName(s.database);
    if (!s.user.isEmpty()) db.setUserName(s.user);
    db.setConnectOptions(s.connectOptions());
    if (!db.open()) {
        const QString detail = db.lastError().text().trimmed();
        const QString tls = tlsFailureText(detail);
        throw ZDatabaseError(QStringLiteral("无法连接%1：%2").arg(where, tls.isEmpty() ? connectionProblem(detail, s)
                                                                                  : tls + QStringLiteral("（") + detail + QStringLiteral("）")));
    }
    ++m_generation;
    m_lost = false;
    if (PGconn *conn = pgConnection(db)) {
        m_encrypted = PQsslInUse(conn) == 1;
        // The host libpq reached, also when a service file named it.
        const QString reached = QString::fromUtf8(PQhost(conn));
        m_plainRemoteHost = !m_encrypted && !ServerSettings::isThisMachine(reached) ? reached : QString();
    }
    try {
        // No statement waits longer than this on the server; the watch bounds it from here too.
        execDirect(QStringLiteral("set statement_timeout = %1").arg(s.effectiveStatementTimeoutMs()));
        // Text is exchanged as UTF-8 and dates never depend on the server's settings.
        execDirect(QStringLiteral("set client_encoding = 'UTF8'"));
        // The catalogue's scans are short: starting parallel workers for them costs more than it
        // saves (measured: the general search over 100,000 rows 45 ms with, 29 ms without).
        execDirect(QStringLiteral("set max_parallel_workers_per_gather = 0"));
        if (checkSchema) {
            readSchemaVersion(where);
            upgradeIfOlder(QString());
        }
    } catch (...) {
        close();
        throw;
    }
}

CatalogueSource CatalogueSource::configured(const QString &settingsFile, const QString &databaseFile)
{
    CatalogueSource source;
    source.server = ServerSettings::fromIni(settingsFile);
    source.lockTimeoutMs = source.server.lockTimeoutMs;
    if (!source.onServer()) source.file = databaseFile;
    return source;
}

void AdoConnection::upgradeIfOlder(const QString &databaseFile)
{
    if (m_schemaVersion >= kSchemaVersion) return;
    LawSql::upgradeSchema(*this, databaseFile);
    m_schemaVersion = kSchemaVersion;
}

QString AdoConnection::plainConnectionWarning() const
{
    if (m_plainRemoteHost.isEmpty()) return QString();
    return QStringLiteral("与服务器“%1”的连接没有加密，政策法规目录和登录信息在网络上可被他人看到；"
                          "请管理员在服务器上启用SSL，并在“LawConfig.ini”的[Server]中设置SSLMode=verify-full和SSLRootCert")
        .arg(m_plainRemoteHost);
}

void AdoConnection::openConfigured(const QString &settingsFile, const QString &databaseFile)
{
    openSource(CatalogueSource::configured(settingsFile, databaseFile));
}

void AdoConnection::openSource(const CatalogueSource &source)
{
    if (source.onServer()) openServer(source.server);
    else if (!source.file.isEmpty()) open(source.file, source.lockTimeoutMs);
    else throw ZDatabaseError(QStringLiteral("数据库没有打开"));
}

CatalogueSource AdoConnection::source() const
{
    CatalogueSource s;
    s.lockTimeoutMs = m_lockTimeoutMs;
    if (m_engine == Engine::PostgreSQL) s.server = m_server;
    else s.file = m_file;
    return s;
}

void AdoConnection::readSchemaVersion(const QString &where)
{
    ServerWait wait(*this);
    QSqlQuery probe(database());
    if (probe.exec(QStringLiteral("select max(Version) from ZvSchema")) && probe.next()) {
        m_schemaVersion = probe.value(0).toInt();
    } else {
        const QString msg = engineMessage(probe.lastError());
        probe = QSqlQuery();
        // A library file written before versions were kept has the tables but no version.
        QSqlQuery tables(database());
        if (m_engine == Engine::SQLite && tables.exec(QStringLiteral("select count(*) from LawType where 0"))) {
            m_schemaVersion = 1;
        } else if (m_engine == Engine::PostgreSQL) {
            throw ZDatabaseError(QStringLiteral("%1中还没有政策法规目录，请先用“zelvora-mkdb --server”建立").arg(where));
        } else {
            throw ZDatabaseError(QStringLiteral("无法打开数据库%1：%2").arg(where, msg));
        }
    }
    if (m_schemaVersion > kSchemaVersion)
        throw ZDatabaseError(QStringLiteral("数据库%1的版本（%2）比本程序能读的版本（%3）新，请使用新版本的程序")
                                 .arg(where)
                                 .arg(m_schemaVersion)
                                 .arg(kSchemaVersion));
}

int AdoConnection::schemaVersion()
{
    database();
    return m_schemaVersion;
}

void AdoConnection::dropStatements()
{
    m_statements.clear();
}

void AdoConnection::close()
{
    dropStatements();
    m_transactionDepth = 0;
    m_changed = false;
    m_changeSession = false;
    m_marked = false;
    m_encrypted = false;
    m_plainRemoteHost.clear();
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        // A server connection that was lost counts as closed but still holds libpq's handle.
        if (db.isOpen() || m_engine == Engine::PostgreSQL) db.close();
    }
}

bool AdoConnection::isOpen() const
{
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

QSqlDatabase AdoConnection::database() const
{
    if (!QSqlDatabase::contains(m_name) || !QSqlDatabase::database(m_name, false).isOpen())
        throw ZDatabaseError(QStringLiteral("数据库没有打开"));
    return QSqlDatabase::database(m_name, false);
}

bool AdoConnection::connectionLost() const
{
    // The driver counts a connection as open only while libpq calls it good: ask libpq itself.
    if (m_engine != Engine::PostgreSQL || !QSqlDatabase::contains(m_name)) return false;
    const QSqlDatabase db = QSqlDatabase::database(m_name, false);
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid()) return false;
    PGconn *conn = pgConnection(db);
    if (conn == nullptr) return qstrcmp(handle.typeName(), "PGconn*") == 0 || qstrcmp(handle.typeName(), "pg_conn*") == 0;
    // A session the server ended may still look fine until libpq reads the end of the stream;
    // reading what is waiting (it never blocks) settles it.
    // A server that restarted sends its farewell and then closes: the close is seen by the read
    // after the one that takes the farewell.
    for (int i = 0; i < 3 && PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE; ++i) {
        pollfd p{PQsocket(conn), POLLIN, 0};
        if (p.fd < 0 || ::poll(&p, 1, 0) <= 0) break;
        PQconsumeInput(conn);
    }
    return PQstatus(conn) == CONNECTION_BAD;
}

QString AdoConnection::changeChannel()
{
    return QLatin1String(kChangeChannel);
}

int AdoConnection::takeChangeNotices()
{
    if (m_engine != Engine::PostgreSQL || !QSqlDatabase::contains(m_name)) return 0;
    PGconn *conn = pgConnection(QSqlDatabase::database(m_name, false));
    if (!conn || PQstatus(conn) != CONNECTION_OK) return 0;
    PQconsumeInput(conn);
    int n = 0;
    const int self = PQbackendPID(conn);
    while (PGnotify *notice = PQnotifies(conn)) {
        if (qstrcmp(notice->relname, kChangeChannel) == 0 && notice->be_pid != self) ++n;
        PQfreemem(notice);
    }
    return n;
}

void AdoConnection::ensureConnected()
{
    if (m_engine != Engine::PostgreSQL || m_transactionDepth > 0) return;
    if (!m_lost && !connectionLost()) return;
    // After the server ended the session every statement fails until the connection is new.
    const ServerSettings settings = m_server;
    openServer(settings, m_schemaVersion != 0);
}

ZDatabaseError AdoConnection::failure(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    if (m_engine == Engine::PostgreSQL) {
        const QString serverText = error.databaseText().trimmed().isEmpty() ? error.text().trimmed()
                                                                           : error.databaseText().trimmed();
        if (code == QLatin1String("55P03")) return ZDatabaseError(lockTimeoutText());
        if (connectionLost() || code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P"))) {
            m_lost = true;
            // libpq's English says nothing the clerk can act on.
            return ZDatabaseError(lostConnectionText(QString()));
        }
        // The server's codes are SQLSTATEs: a few get the texts the file's errors get.
        if (code == QLatin1String("23505") || code == QLatin1String("23503"))
            return ZDatabaseError(QStringLiteral("记录与数据库中已有的记录冲突，没有保存"));
        if (code == QLatin1String("53100"))
            return ZDatabaseError(QStringLiteral("数据库服务器的磁盘已满，请联系管理员腾出磁盘空间后再试"));
        if (code == QLatin1String("42501"))
            return ZDatabaseError(QStringLiteral("您在这个政策法规目录中没有做这项修改的权限，服务器拒绝了它，没有做任何修改；"
                                                 "需要时请资料库的管理员给您相应的角色"));
        if (code == QLatin1String("P0001") && !serverText.isEmpty()) return ZDatabaseError(serverText); // a trigger's own refusal
        if (code == QLatin1String("42P01") || code == QLatin1String("42703"))
            return ZDatabaseError(QStringLiteral("数据库的结构不完整（缺少表或字段），请用“zelvora-mkdb --server”建立目录"));
        return ZDatabaseError(QStringLiteral("数据库服务器操作失败（错误代码 %1）：%2")
                                  .arg(code.isEmpty() ? QStringLiteral("未知") : code, serverText));
    } else if (code == QLatin1String("5") || code == QLatin1String("6")) {
        return ZDatabaseError(lockTimeoutText());
    }
    return ZDatabaseError(engineMessage(error));
}

void AdoConnection::execDirect(const QString &sql)
{
    ensureConnected();
    ServerWait wait(*this);
    QSqlQuery q(database());
    if (!q.exec(sql)) throw failure(q.lastError());
}

QSqlQuery AdoConnection::takeStatement(const QString &sql, bool *prepared)
{
    auto it = m_statements.find(sql);
    if (it != m_statements.end() && !it->empty()) {
        QSqlQuery q = std::move(it->back());
        it->pop_back();
        *prepared = true;
        return q;
    }
    *prepared = false;
    QSqlQuery q(database());
    // The server driver reads a forward-only result row by row, one message each; a whole result
    // at once is faster for lists of thousands of rows. The file's rows are read in place.
    q.setForwardOnly(!onServer());
    return q;
}

void AdoConnection::giveBack(const QString &sql, QSqlQuery &&query, int generation)
{
    if (generation != m_generation || !isOpen()) return;
    // A finished statement holds no rows and, on the file, no read lock. The server's driver
    // keeps the last result with its statement: one of many rows (a list of a million IDs) is
    // not kept, so its memory goes with it.
    if (m_engine == Engine::PostgreSQL && query.isSelect() && query.size() > 10000) return;
    query.finish();
    // Searches make statements of many shapes: past a few hundred the new ones are not kept.
    if (!m_statements.contains(sql) && m_statements.size() >= 256) return;
    std::vector<QSqlQuery> &pool = m_statements[sql];
    if (pool.size() < 4) pool.push_back(std::move(query));
}

void AdoConnection::notifyOthers()
{
    // Delivered to the listening programs when the transaction (or this statement) commits.
    ServerWait wait(*this);
    QSqlQuery q(database());
    q.prepare(QStringLiteral("select 1 from pg_notify(?, '')"));
    q.addBindValue(QLatin1String(kChangeChannel));
    if (!q.exec()) throw failure(q.lastError());
}

void AdoConnection::noteChange()
{
    if (m_engine != Engine::PostgreSQL) return; // the file's change counter tells the others
    if (m_transactionDepth > 0) {
        m_changed = true;
        return;
    }
    try {
        notifyOthers();
    } catch (const ZError &) {
        // The change itself is stored; the others read it at their next reading.
    }
}

void AdoConnection::markChanges(ChangeMark mark)
{
    if (m_transactionDepth == 0) throw ZError(QStringLiteral("变更的种类只能在一次修改之中标明"));
    const QString word = mark == ChangeMark::Replaced   ? QStringLiteral("replaced")
                         : mark == ChangeMark::Restored ? QStringLiteral("restored")
                                                        : QString();
    AdoQuery q(*this);
    if (onServer()) {
        q.open(QStringLiteral("select set_config('zelvora.change_mark', ?, true)"), {word});
    } else if (m_changeSession) {
        q.exec(QStringLiteral("update temp.ZvSession set Mark = ?"), {word.isEmpty() ? QVariant() : QVariant(word)});
        m_marked = !word.isEmpty();
    }
}

void AdoConnection::begin()
{
    ensureConnected();
    QSqlDatabase db = database();
    ServerWait wait(*this);
    if (m_transactionDepth == 0 && !db.transaction()) throw failure(db.lastError());
    ++m_transactionDepth;
}

void AdoConnection::commit()
{
    QSqlDatabase db = database();
    if (m_transactionDepth > 1) {
        --m_transactionDepth;
        return;
    }
    if (m_changed) {
        try {
            notifyOthers();
        } catch (...) {
            m_transactionDepth = 0;
            m_changed = false;
            db.rollback();
            throw;
        }
    }
    m_transactionDepth = 0;
    m_changed = false;
    if (m_marked) {
        // A mark lasts for its transaction, as the server's does.
        m_marked = false;
        QSqlQuery clear(db);
        if (!clear.exec(QStringLiteral("update temp.ZvSession set Mark = null"))) {
            const ZDatabaseError e = failure(clear.lastError());
            db.rollback();
            throw e;
        }
    }
    ServerWait wait(*this);
    if (!db.commit()) {
        const ZDatabaseError e = failure(db.lastError());
        db.rollback();
        throw e;
    }
}

void AdoConnection::rollback()
{
    if (m_transactionDepth > 1) {
        --m_transactionDepth;
        return;
    }
    m_transactionDepth = 0;
    m_changed = false;
    m_marked = false; // the mark goes with the transaction
    ServerWait wait(*this);
    if (isOpen()) database().rollback();
}

CatalogueTransaction::CatalogueTransaction(AdoConnection &db, CatalogueLock lock) : m_db(db)
{
    if (m_db.m_transactionDepth > 0) throw ZError(QStringLiteral("目录修改不能嵌套在另一个事务中"));
    m_db.ensureConnected();
    try {
        begin(lock);
    } catch (...) {
        // The lock was not granted (or the server is gone): nothing has changed.
        if (m_open) m_db.rollback();
        m_open = false;
        throw;
    }
}

void CatalogueTransaction::begin(CatalogueLock lock)
{
    QSqlDatabase sql = m_db.database();
    AdoConnection::ServerWait wait(m_db);
    QSqlQuery q(sql);
    if (m_db.onServer()) {
        if (!sql.transaction()) throw m_db.failure(sql.lastError());
        m_db.m_transactionDepth = 1;
        m_open = true;
        // The wait for the lock ends after LockTimeout with SQLSTATE 55P03, nothing changed.
        q.prepare(QStringLiteral("select set_config('lock_timeout', ?, true)"));
        q.addBindValue(QStringLiteral("%1ms").arg(m_db.lockTimeoutMs()));
        if (!q.exec()) throw m_db.failure(q.lastError());
        q.prepare(lock == CatalogueLock::Categories ? QStringLiteral("select 1 from pg_advisory_xact_lock(?)")
                                                    : QStringLiteral("select 1 from pg_advisory_xact_lock_shared(?)"));
        q.addBindValue(kCatalogueLockKey);
        if (!q.exec()) throw m_db.failure(q.lastError());
    } else {
        // An immediate transaction takes the file's write lock now, waiting as long as the busy
        // timeout allows, so every check of the change sees the rows no one else is changing.
        if (!q.exec(QStringLiteral("begin immediate"))) throw m_db.failure(q.lastError());
        m_db.m_transactionDepth = 1;
        m_open = true;
    }
}

CatalogueTransaction::~CatalogueTransaction()
{
    if (m_open) m_db.rollback();
}

void CatalogueTransaction::lockCategories(std::vector<qint64> ids)
{
    if (!m_db.onServer()) return;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    AdoConnection::ServerWait wait(m_db);
    for (const qint64 id : ids) {
        QSqlQuery q(m_db.database());
        q.prepare(QStringLiteral("select 1 from pg_advisory_xact_lock(?, ?)"));
        q.addBindValue(kCategoryLockClass);
        q.addBindValue(int(id));
        if (!q.exec()) throw m_db.failure(q.lastError());
    }
}

void CatalogueTransaction::commit()
{
    if (!m_open) return;
    // Every change of the catalogue is announced, even one that found nothing to change.
    if (m_db.onServer()) m_db.m_changed = true;
    m_open = false;
    m_db.commit();
}

void AdoQuery::close()
{
    if (!m_sql.isEmpty()) m_connection.giveBack(m_sql, std::move(m_query), m_generation);
    m_query = QSqlQuery();
    m_sql.clear();
    m_columns.clear();
    m_rows.clear();
    m_buffered = false;
    m_eof = true;
    m_rowsAffected = 0;
}

void AdoQuery::open(const QString &sql, const QVariantList &values)
{
    close();
    m_connection.ensureConnected();
    AdoConnection::ServerWait wait(m_connection);
    bool prepared = false;
    m_query = m_connection.takeStatement(sql, &prepared);
    m_generation = m_connection.generation();
    if (!prepared && !m_query.prepare(sql)) {
        const ZDatabaseError e = m_connection.failure(m_query.lastError());
        m_query = QSqlQuery();
        throw e;
    }
    m_sql = sql;
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        // A null text is stored as the empty text: text columns never hold NULL.
        if (v.typeId() == QMetaType::QString && v.toString().isNull()) m_query.bindValue(i, QString(QLatin1String("")));
        else m_query.bindValue(i, v);
    }
    if (!m_query.exec()) {
        const ZDatabaseError e = m_connection.failure(m_query.lastError());
        // A statement that failed is not kept: its connection may be gone.
        m_query = QSqlQuery();
        m_sql.clear();
        throw e;
    }
    m_rowsAffected = m_query.numRowsAffected();
    {
        const QString verb = sql.trimmed().left(6).toLower();
        if (verb == QLatin1String("insert") || verb == QLatin1String("update") || verb == QLatin1String("delete"))
            m_connection.noteChange();
    }
    if (m_query.isSelect()) {
        const QSqlRecord rec = m_query.record();
        for (int i = 0; i < rec.count(); ++i) m_columns << rec.fieldName(i);
    }
    m_buffered = false;
    const QString verb = sql.trimmed().left(6).toLower();
    if (m_query.isSelect() && (verb == QLatin1String("insert") || verb == QLatin1String("update") || verb == QLatin1String("delete"))) {
        // A change that returns rows is read to its end at once: on the file an unfinished
        // statement would keep its transaction from committing.
        m_rows.clear();
        while (m_query.next()) {
            QVariantList row;
            for (int i = 0; i < m_columns.size(); ++i) row << m_query.value(i);
            m_rows << row;
        }
        m_query.finish();
        m_buffered = true;
        m_row = 0;
        m_eof = m_rows.isEmpty();
        return;
    }
    m_eof = !(m_query.isSelect() && m_query.next());
}

void AdoQuery::next()
{
    if (m_eof) return;
    if (m_buffered) m_eof = ++m_row >= m_rows.size();
    else m_eof = !m_query.next();
}

QString AdoQuery::fieldAsString(const QString &column) const
{
    if (m_eof) throw ZDatabaseError(QStringLiteral("没有当前记录"));
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].compare(column, Qt::CaseInsensitive) == 0) return fieldAsString(i);
    throw ZDatabaseError(QStringLiteral("找不到字段“%1”").arg(column));
}

QString AdoQuery::fieldAsString(int position) const
{
    if (m_eof) throw ZDatabaseError(QStringLiteral("没有当前记录"));
    const QVariant v = m_buffered ? m_rows.value(m_row).value(position) : m_query.value(position);
    if (v.isNull()) return QString(QLatin1String(""));
    return v.toString();
}

qint64 AdoQuery::fieldAsInteger(const QString &column) const
{
    return fieldAsString(column).trimmed().toLongLong();
}

namespace LawSql {

namespace {

// Runs every schema step above `version`, in order.
void applySteps(AdoConnection &db, int version)
{
    for (const SchemaStep &step : schemaSteps())
        if (step.to > version) step.apply(db);
}

// A text compared as SQLite's NOCASE compares it: ASCII letters without case, all else exact.
QString folded(const AdoQuery &q, const char *expression)
{
    return q.onServer() ? QStringLiteral("zv_fold(%1)").arg(QLatin1String(expression)) : QLatin1String(expression);
}

} // namespace

QString systemUser()
{
    if (const passwd *pw = ::getpwuid(::geteuid())) return QString::fromLocal8Bit(pw->pw_name);
    const QString named = qEnvironmentVariable("USER");
    return named.isEmpty() ? QString::number(::geteuid()) : named;
}

void createSchema(AdoConnection &db, const QString &topCategoryName)
{
    AdoQuery q(db);
    // Text compares ignore letter case, as the description's engine does; ObjID and ID are never
    // reused, so every row's ParentID stays below its own ObjID.
    q.exec(QStringLiteral(
        "create table LawType ("
        " ObjID integer primary key autoincrement,"
        " ParentID integer not null default 0,"
        " ObjType integer not null default 1,"
        " Objjc text collate nocase not null default '',"
        " ObjName text collate nocase not null default '')"));
    q.exec(QStringLiteral(
        "create table LawInfo ("
        " ID integer primary key autoincrement,"
        " ParentID integer not null default 0,"
        " FileName text collate nocase not null default '',"
        " QueryWord text collate nocase not null default '',"
        " CallUnit text collate nocase not null default '',"
        " CallCode text collate nocase not null default '',"
        " CallDate text collate nocase not null default '',"
        " Path text collate nocase not null default '',"
        " ObjName text collate nocase not null default '')"));
    q.exec(QStringLiteral("create index LawTypeParent on LawType (ParentID, ObjName)"));
    q.exec(QStringLiteral("create index LawInfoParent on LawInfo (ParentID, FileName)"));
    q.exec(QStringLiteral("create index LawInfoCode on LawInfo (ObjName)"));
    q.exec(QStringLiteral("create table ZvSchema (Version integer not null)"));
    q.exec(QStringLiteral("insert into ZvSchema (Version) values (?)"), {AdoConnection::kSchemaVersion});
    q.exec(QStringLiteral("insert into LawType (ParentID, ObjType, Objjc, ObjName) values (0, 0, ?, '')"),
           {topCategoryName});
    q.close();
    applySteps(db, 1);
}

int upgradeSchema(AdoConnection &db, const QString &databaseFile)
{
    const int from = db.schemaVersion();
    if (from >= AdoConnection::kSchemaVersion) return from;
    if (!databaseFile.isEmpty()) {
        // The copy of the file as it was, before anything of it changes; written under a scratch
        // name and renamed, so a kill leaves no half copy under the kept name.
        const QString backup = QStringLiteral("%1.bak-%2").arg(databaseFile).arg(from);
        if (!QFileInfo::exists(backup)) {
            const QString scratch = FolderOps::ScratchPath(QFileInfo(databaseFile).absolutePath());
            try {
                copyDatabaseTo(db, scratch);
            } catch (const ZError &e) {
                QFile::remove(scratch);
                throw ZDatabaseError(QStringLiteral("无法升级数据库“%1”：不能写入备份“%2”（%3）")
                                         .arg(databaseFile, backup, e.message()));
            }
            if (!FolderOps::SyncFileSystem(QFileInfo(databaseFile).absolutePath()) || !QFile::rename(scratch, backup)) {
                QFile::remove(scratch);
                throw ZDatabaseError(QStringLiteral("无法升级数据库“%1”：不能写入备份“%2”").arg(databaseFile, backup));
            }
        }
    }
    try {
        CatalogueTransaction change(db, CatalogueLock::Categories);
        // Another program may have upgraded the catalogue while this one waited for the lock.
        int version = 1;
        {
            QSqlQuery probe(db.database());
            if (probe.exec(QStringLiteral("select max(Version) from ZvSchema")) && probe.next())
                version = probe.value(0).toInt();
            else
                db.execDirect(QStringLiteral("create table ZvSchema (Version integer not null)"));
        }
        if (version < AdoConnection::kSchemaVersion) {
            applySteps(db, version);
            db.execDirect(QStringLiteral("delete from ZvSchema"));
            db.execDirect(QStringLiteral("insert into ZvSchema (Version) values (%1)").arg(AdoConnection::kSchemaVersion));
        }
        change.commit();
    } catch (const ZError &e) {
        throw ZDatabaseError(db.onServer()
                                 ? QStringLiteral("服务器上的目录是旧版本（%1），无法升级：%2。请管理员运行“zelvora-mkdb --server”升级")
                                       .arg(from)
                                       .arg(e.message())
                                 : QStringLiteral("无法升级数据库“%1”：%2").arg(databaseFile, e.message()));
    }
    return from;
}

QString createServerSchema(AdoConnection &db, const QString &topCategoryName)
{
    // The version the catalogue has, if any (a failed probe outside a transaction costs nothing).
    int version = 0;
    {
        QSqlQuery probe(db.database());
        if (probe.exec(QStringLiteral("select to_regclass('zvschema') is not null")) && probe.next()
            && probe.value(0).toBool()) {
            QSqlQuery v(db.database());
            if (v.exec(QStringLiteral("select max(Version) from ZvSchema")) && v.next()) version = v.value(0).toInt();
        }
    }
    if (version > AdoConnection::kSchemaVersion)
        throw ZError(QStringLiteral("服务器上的目录版本（%1）比本程序的版本（%2）新，没有做任何修改")
                         .arg(version)
                         .arg(AdoConnection::kSchemaVersion));
    if (version == AdoConnection::kSchemaVersion) return QStringLiteral("current");
    if (version > 0) {
        upgradeSchema(db, QString());
        return QStringLiteral("upgraded");
    }

    // Schema statements go unprepared; they run in one transaction, so a failure leaves nothing.
    db.inTransaction([&] {
        // Text columns compare bytewise whatever the server's locale, and zv_fold folds ASCII
        // letters only, as the library file's NOCASE does; the unique indexes keep two clerks from
        // giving one level two categories of one name or two categories one code.
        db.execDirect(QStringLiteral(
            "create function zv_fold(text) returns text language sql immutable strict parallel safe"
            " as $$ select lower($1 collate \"C\") $$"));
        db.execDirect(QStringLiteral(
            "create table LawType ("
            " ObjID integer generated by default as identity primary key,"
            " ParentID integer not null default 0,"
            " ObjType integer not null default 1,"
            " Objjc text collate \"C\" not null default '',"
            " ObjName text collate \"C\" not null default '')"));
        db.execDirect(QStringLiteral(
            "create table LawInfo ("
            " ID integer generated by default as identity primary key,"
            " ParentID integer not null default 0,"
            " FileName text collate \"C\" not null default '',"
            " QueryWord text collate \"C\" not null default '',"
            " CallUnit text collate \"C\" not null default '',"
            " CallCode text collate \"C\" not null default '',"
            " CallDate text collate \"C\" not null default '',"
            " Path text collate \"C\" not null default '',"
            " ObjName text collate \"C\" not null default '')"));
        db.execDirect(QStringLiteral("create unique index LawTypeName on LawType (ParentID, zv_fold(Objjc))"));
        db.execDirect(QStringLiteral("create unique index LawTypeCode on LawType (ObjName)"));
        db.execDirect(QStringLiteral("create index LawTypeParent on LawType (ParentID, ObjName)"));
        db.execDirect(QStringLiteral("create index LawInfoParent on LawInfo (ParentID, zv_fold(FileName))"));
        db.execDirect(QStringLiteral("create index LawInfoCode on LawInfo (ObjName, ID)"));
        db.execDirect(QStringLiteral("create index LawInfoPath on LawInfo (zv_fold(Path))"));
        db.execDirect(QStringLiteral("create table ZvSchema (Version integer not null)"));
        AdoQuery q(db);
        q.exec(QStringLiteral("insert into ZvSchema (Version) values (?)"), {AdoConnection::kSchemaVersion});
        q.exec(QStringLiteral("insert into LawType (ParentID, ObjType, Objjc, ObjName) values (0, 0, ?, '')"),
               {topCategoryName});
        q.close();
        applySteps(db, 1);
    });
    return QStringLiteral("created");
}

namespace {

const char *roleSuffix(Role role)
{
    switch (role) {
    case Role::Reader: return "_reader";
    case Role::Editor: return "_editor";
    case Role::Admin: return "_admin";
    }
    return "_reader";
}

// A role name made of the database's name: quoted by the server itself (format %I), never by us.
QString quotedRole(AdoConnection &db, Role role)
{
    AdoQuery q(db);
    q.open(QStringLiteral("select format('%I', current_database() || ?)"), {QLatin1String(roleSuffix(role))});
    return q.fieldAsString(0);
}

bool loginExists(AdoConnection &db, const QString &user)
{
    AdoQuery q(db);
    q.open(QStringLiteral("select 1 from pg_roles where rolname = ? and rolcanlogin"), {user});
    return !q.eof();
}

QString quotedName(AdoConnection &db, const QString &name)
{
    AdoQuery q(db);
    q.open(QStringLiteral("select format('%I', ?::text)"), {name});
    return q.fieldAsString(0);
}

} // namespace

QString roleName(AdoConnection &db, Role role)
{
    AdoQuery q(db);
    q.open(QStringLiteral("select current_database() || ?"), {QLatin1String(roleSuffix(role))});
    return q.fieldAsString(0);
}

void setUpRoles(AdoConnection &db)
{
    if (!db.onServer()) return;
    db.inTransaction([&] {
        const QString reader = quotedRole(db, Role::Reader), editor = quotedRole(db, Role::Editor),
                      admin = quotedRole(db, Role::Admin);
        for (Role r : {Role::Reader, Role::Editor, Role::Admin}) {
            AdoQuery q(db);
            q.open(QStringLiteral("select 1 from pg_roles where rolname = current_database() || ?"), {QLatin1String(roleSuffix(r))});
            if (q.eof()) db.execDirect(QStringLiteral("create role %1 nologin").arg(quotedRole(db, r)));
        }
        // Every table of the catalogue, those added by later versions too: readers read, editors
        // and administrators change documents and what belongs to them.
        const QString all = QStringLiteral("all tables in schema ") + quotedName(db, QStringLiteral("public"));
        db.execDirect(QStringLiteral("revoke all on %1 from public").arg(all));
        db.execDirect(QStringLiteral("revoke all on %1 from %2, %3, %4").arg(all, reader, editor, admin));
        db.execDirect(QStringLiteral("grant select on %1 to %2, %3, %4").arg(all, reader, editor, admin));
        db.execDirect(QStringLiteral("grant insert, update, delete on %1 to %2, %3").arg(all, editor, admin));
        // The category tree: editors add and rename (the name only); deleting is the administrator's.
        db.execDirect(QStringLiteral("revoke update, delete on LawType from %1").arg(editor));
        db.execDirect(QStringLiteral("grant update (Objjc) on LawType to %1").arg(editor));
        // The schema's version is the schema tool's; the change record is the server's own.
        db.execDirect(QStringLiteral("revoke insert, update, delete on ZvSchema from %1, %2").arg(editor, admin));
        AdoQuery record(db);
        record.open(QStringLiteral("select to_regclass('zvchange') is not null"));
        const QString has = record.fieldAsString(0).toLower();
        record.close();
        if (has == QLatin1String("true") || has == QLatin1String("t"))
            db.execDirect(QStringLiteral("revoke insert, update, delete, truncate on ZvChange from %1, %2").arg(editor, admin));
        // The recycle bin: editors put into it and restore from it (which marks the entry restored);
        // emptying it for good is the administrator's.
        record.open(QStringLiteral("select to_regclass('zvbin') is not null"));
        const QString hasBin = record.fieldAsString(0).toLower();
        record.close();
        if (hasBin == QLatin1String("true") || hasBin == QLatin1String("t")) {
            db.execDirect(QStringLiteral("revoke update, delete on ZvBin, ZvBinDocument from %1").arg(editor));
            db.execDirect(QStringLiteral("grant update (Restored) on ZvBin to %1").arg(editor));
        }
    });
}

void grantRole(AdoConnection &db, Role role, const QString &user)
{
    if (!loginExists(db, user))
        throw ZError(QStringLiteral("服务器上没有登录名“%1”，请先建立它（CREATE ROLE … LOGIN）").arg(user));
    db.inTransaction([&] {
        const QString who = quotedName(db, user);
        for (Role r : {Role::Reader, Role::Editor, Role::Admin})
            if (r != role) db.execDirect(QStringLiteral("revoke %1 from %2").arg(quotedRole(db, r), who));
        db.execDirect(QStringLiteral("grant %1 to %2").arg(quotedRole(db, role), who));
    });
}

void revokeRoles(AdoConnection &db, const QString &user)
{
    if (!loginExists(db, user))
        throw ZError(QStringLiteral("服务器上没有登录名“%1”").arg(user));
    db.inTransaction([&] {
        const QString who = quotedName(db, user);
        for (Role r : {Role::Reader, Role::Editor, Role::Admin})
            db.execDirect(QStringLiteral("revoke %1 from %2").arg(quotedRole(db, r), who));
    });
}

Rights readRights(AdoConnection &db)
{
    Rights r;
    if (!db.onServer()) return r;
    AdoQuery q(db);
    q.open(QStringLiteral("select has_table_privilege('LawInfo', 'INSERT') and has_table_privilege('LawInfo', 'UPDATE')"
                          " and has_table_privilege('LawInfo', 'DELETE'),"
                          " has_table_privilege('LawType', 'INSERT') and has_column_privilege('LawType', 'objjc', 'UPDATE'),"
                          " has_table_privilege('LawType', 'DELETE') and has_table_privilege('LawType', 'UPDATE')"));
    auto yes = [&](int i) { const QString v = q.fieldAsString(i).toLower(); return v == QLatin1String("true") || v == QLatin1String("t") || v == QLatin1String("1"); };
    r.changeDocuments = yes(0);
    r.addCategories = yes(1);
    r.deleteCategories = yes(2);
    return r;
}

QString readerOnlyText()
{
    return QStringLiteral("您在这个政策法规目录中只能查看和查询，不能修改；需要时请资料库的管理员给您编辑的角色");
}

QString adminOnlyText()
{
    return QStringLiteral("只有资料库的管理员才能删除类别和修复资料库");
}

QString missingCatalogueText()
{
    return QStringLiteral("政策法规目录没有打开，请先点击“重新连接”");
}

bool holdsLibraryRows(AdoConnection &db)
{
    AdoQuery q(db);
    q.open(QStringLiteral("select (select count(*) from LawType) + (select count(*) from LawInfo) * 2"));
    return !q.eof() && q.fieldAsString(0).toLongLong() > 1;
}

void copyDatabaseTo(AdoConnection &db, const QString &fileName)
{
    // VACUUM INTO reads inside one transaction: the copy is whole even while another program
    // writes, unlike a copy of the file's bytes.
    AdoQuery q(db);
    q.exec(QStringLiteral("vacuum into ?"), {fileName});
}

QString likePrefix(const QString &prefix)
{
    QString p = prefix;
    p.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    p.replace(QLatin1Char('%'), QLatin1String("\\%"));
    p.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return p + QLatin1Char('%');
}

QString likeIgnoringCase(const AdoConnection &db, const char *column, const QString &pattern)
{
    if (!db.onServer()) return QStringLiteral("%1 like ?").arg(QLatin1String(column));
    // The server's LIKE takes "\" as its escape unless told otherwise; the file's has none. A
    // pattern without ASCII letters matches the same with letter case or without, and faster.
    const bool letters = std::any_of(pattern.cbegin(), pattern.cend(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    });
    if (!letters) return QStringLiteral("%1 like ? escape ''").arg(QLatin1String(column));
    return QStringLiteral("zv_fold(%1) like zv_fold(?) escape ''").arg(QLatin1String(column));
}

QString likeWithEscape(const AdoConnection &, const char *column)
{
    // Codes are digits: letter case plays no part, and the plain column keeps its index.
    return QStringLiteral("%1 like ? escape '\\'").arg(QLatin1String(column));
}

QString documentOrder(bool byCode)
{
    return byCode ? QStringLiteral(" order by ObjName, ID") : QStringLiteral(" order by ID");
}

void selectAllTypes(AdoQuery &q)
{
    q.open(QStringLiteral("select parentID,objtype,objname,objjc,objID from LawType  order by ParentID,ObjID"));
}

void selectTypeByName(AdoQuery &q, qint64 parentId, const QString &name)
{
    q.open(QStringLiteral("select * from LawType where ParentID = ? and %1 = %2")
               .arg(folded(q, "Objjc"), q.onServer() ? QStringLiteral("zv_fold(?)") : QStringLiteral("?")),
           {parentId, name});
}

void selectGreatestChildCode(AdoQuery &q, qint64 parentId)
{
    q.open(QStringLiteral("select ObjName from LawType where ParentID = ? order by ObjName desc limit 1"), {parentId});
}

void selectTypeCode(AdoQuery &q, qint64 objId)
{
    q.open(QStringLiteral("select ObjName from LawType where ObjID = ?"), {objId});
}

void selectType(AdoQuery &q, qint64 objId)
{
    q.open(QStringLiteral("select ParentID, ObjType, Objjc, ObjName from LawType where ObjID = ?"), {objId});
}

void selectFirstChild(AdoQuery &q, qint64 parentId)
{
    q.open(QStringLiteral("select ObjID from LawType where ParentID = ? and ObjType = 1 order by ObjID limit 1"),
           {parentId});
}

void insertType(AdoQuery &q, qint64 parentId, const QString &name, const QString &code)
{
    q.exec(QStringLiteral("insert into LawType (ParentID, ObjType, Objjc, ObjName) values (?, 1, ?, ?) returning ObjID"),
           {parentId, name, code});
}

void selectInsertedType(AdoQuery &q, qint64 parentId, const QString &name)
{
    q.open(QStringLiteral("select * from LawType where ParentID = ? and ObjType = 1 and %1 = %2 order by ObjID desc")
               .arg(folded(q, "Objjc"), q.onServer() ? QStringLiteral("zv_fold(?)") : QStringLiteral("?")),
           {parentId, name});
}

void renameType(AdoQuery &q, const QString &name, qint64 objId)
{
    q.exec(QStringLiteral("update LawType set Objjc = ? where ObjID = ?"), {name, objId});
}

void updateDocumentPaths(AdoQuery &q, const QString &newPath, qint64 parentId)
{
    q.exec(QStringLiteral("update LawInfo set Path = ? where ParentID = ?"), {newPath, parentId});
}

void deleteType(AdoQuery &q, qint64 objId)
{
    q.exec(QStringLiteral("delete from LawType where ObjID = ?"), {objId});
}

void deleteDocumentsOfType(AdoQuery &q, qint64 parentId)
{
    q.exec(QStringLiteral("delete from LawInfo where ParentID = ?"), {parentId});
}

void insertDocument(AdoQuery &q, const LawInfoValues &v)
{
    q.exec(QStringLiteral("insert into LawInfo (ParentID, FileName, QueryWord, CallUnit, CallCode, CallDate, Path, ObjName)"
                          " values (?, ?, ?, ?, ?, ?, ?, ?) returning ID"),
           {v.parentId, v.fileName, v.queryWord, v.callUnit, v.callCode, v.callDate, v.path, v.objName});
}

void selectDocumentByName(AdoQuery &q, qint64 parentId, const QString &fileName)
{
    q.open(QStringLiteral("select * from LawInfo where ParentID = ? and %1 = %2 order by ID")
               .arg(folded(q, "FileName"), q.onServer() ? QStringLiteral("zv_fold(?)") : QStringLiteral("?")),
           {parentId, fileName});
}

void selectDocumentsByCode(AdoQuery &q, const QString &codePrefix)
{
    // The whole library in the order of its rows; a branch in code order, as its index gives it.
    if (codePrefix.isEmpty()) q.open(QStringLiteral("select * from LawInfo order by ID"));
    else
        q.open(QStringLiteral("select * from LawInfo where ObjName like ? escape '\\' order by ObjName, ID"),
               {likePrefix(codePrefix)});
}

void selectDocument(AdoQuery &q, qint64 id)
{
    q.open(QStringLiteral("select * from LawInfo where ID = ?"), {id});
}

void selectDocumentForChange(AdoQuery &q, qint64 id)
{
    q.open(q.onServer() ? QStringLiteral("select * from LawInfo where ID = ? for update")
                        : QStringLiteral("select * from LawInfo where ID = ?"),
           {id});
}

void updateDocumentDetails(AdoQuery &q, const QString &queryWord, const QString &callUnit, const QString &callCode,
                           const QString &callDate, qint64 id)
{
    q.exec(QStringLiteral("update LawInfo set QueryWord = ?, CallUnit = ?, CallCode = ?, CallDate = ? where ID = ?"),
           {queryWord, callUnit, callCode, callDate, id});
}

void deleteDocument(AdoQuery &q, qint64 id)
{
    q.exec(QStringLiteral("delete from LawInfo where ID = ?"), {id});
}

void deleteDocumentByNameAndCode(AdoQuery &q, const QString &fileName, const QString &code)
{
    q.exec(QStringLiteral("delete from LawInfo where %1 = %2 and ObjName = ?")
               .arg(folded(q, "FileName"), q.onServer() ? QStringLiteral("zv_fold(?)") : QStringLiteral("?")),
           {fileName, code});
}

void moveDocument(AdoQuery &q, qint64 id, qint64 parentId, const QString &path, const QString &code)
{
    q.exec(QStringLiteral("update LawInfo set ParentID = ?, Path = ?, ObjName = ? where ID = ?"),
           {parentId, path, code, id});
}

void selectTypeName(AdoQuery &q, qint64 objId)
{
    q.open(QStringLiteral("select ObjJC from LawType where ObjID = ?"), {objId});
}

void selectNewestDocumentByName(AdoQuery &q, qint64 parentId, const QString &fileName)
{
    q.open(QStringLiteral("select * from LawInfo where ParentID = ? and FileName = ? order by ID desc limit 1"),
           {parentId, fileName});
}

void selectAllDocumentPlaces(AdoQuery &q)
{
    q.open(QStringLiteral("select ID, ParentID, Path, FileName from LawInfo order by ID"));
}

void renameDocumentFolders(AdoQuery &q, const QString &oldFolder, const QString &newFolder)
{
    // substr counts characters as SQLite does (a character beyond the BMP is one, not two UTF-16
    // units), so the engine measures the old folder itself.
    if (q.onServer())
        q.exec(QStringLiteral("update LawInfo set Path = ? || substr(Path, length(?) + 1)"
                              " where zv_fold(Path) = zv_fold(?) or zv_fold(Path) like zv_fold(?) escape '\\'"),
               {newFolder, oldFolder, oldFolder, likePrefix(oldFolder + QLatin1Char('\\'))});
    else
        q.exec(QStringLiteral("update LawInfo set Path = ? || substr(Path, length(?) + 1) where Path = ? or Path like ? escape '\\'"),
               {newFolder, oldFolder, oldFolder, likePrefix(oldFolder + QLatin1Char('\\'))});
}

} // namespace LawSql
