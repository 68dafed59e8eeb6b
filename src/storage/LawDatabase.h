#pragma once
#include "storage/Errors.h"
#include "storage/ServerSettings.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

// The library's catalogue: the file "Law.mdb" (SQLite) or, for an office, a database on a
// PostgreSQL server. Values always travel as bound parameters; columns are read as text. The
// statements give the same results on both engines (letter case, orders, patterns).

// How to reach one catalogue: what a connection was opened from, so that a service working on a
// thread of its own (a connection serves one thread) opens the same catalogue the window uses.
struct CatalogueSource {
    QString file;          // the library file, when no server is named
    ServerSettings server; // set: the catalogue on the server
    int lockTimeoutMs = 10000;

    bool onServer() const { return server.isSet(); }
    bool isSet() const { return onServer() || !file.isEmpty(); }
    // What the settings file names: [Server] when set, else the file. Throws ZError for a
    // [Server] section the program cannot use.
    static CatalogueSource configured(const QString &settingsFile, const QString &databaseFile);
};

class AdoConnection {
public:
    enum class Engine { SQLite, PostgreSQL };
    // The schema this program reads and writes; a catalogue of a newer one is refused, an older one
    // is brought up to it when opened (LawSql::schemaSteps holds one step per version above 1).
    static constexpr int kSchemaVersion = 7;

    AdoConnection();
    ~AdoConnection();
    AdoConnection(const AdoConnection &) = delete;
    AdoConnection &operator=(const AdoConnection &) = delete;

    // Opens an existing database file read-write; never creates one. Throws ZDatabaseError with
    // the engine's message when the file is missing, unreadable or no database.
    // `checkSchema` false: the schema tool's opening of a file or server it is about to fill.
    void open(const QString &fileName, int lockTimeoutMs = 10000, bool checkSchema = true);
    // Opens the catalogue on a server. Throws ZDatabaseError when the server cannot be reached or
    // holds no catalogue of a version this program knows.
    void openServer(const ServerSettings &settings, bool checkSchema = true);
    // Opens what the settings file names: [Server] when set, else the file.
    void openConfigured(const QString &settingsFile, const QString &databaseFile);
    // Opens the catalogue `source` names (another connection's source()).
    void openSource(const CatalogueSource &source);
    // What this connection was last opened from (empty before the first opening).
    CatalogueSource source() const;
    void close();
    bool isOpen() const;
    QSqlDatabase database() const;

    Engine engine() const { return m_engine; }
    bool onServer() const { return m_engine == Engine::PostgreSQL; }
    int lockTimeoutMs() const { return m_lockTimeoutMs; }
    // Counts the openings of this connection; a watcher subscribes again after a reconnect.
    int generation() const { return m_generation; }
    bool inTransaction() const { return m_transactionDepth > 0; }

    // On the server: whether the connection is encrypted (TLS), and the host of another machine it
    // reaches in the clear (empty when it is encrypted or this machine's).
    bool encrypted() const { return m_encrypted; }
    QString plainRemoteHost() const { return m_plainRemoteHost; }
    // The warning for a connection to another machine in the clear; empty when there is none.
    QString plainConnectionWarning() const;

    // The catalogue's schema version (1 for a file written before versions were kept).
    int schemaVersion();

    // Runs `work` in one transaction: committed when it returns, rolled back when it throws.
    template <typename F> void inTransaction(F &&work);

    // What the change record calls the changes of the open transaction from here on (until the
    // transaction ends or another mark is given): a replace of a document's file ("document-
    // replaced" instead of an edit, also when the row stays as it was) or a restore from the recycle
    // bin ("document-restored", "category-restored" instead of an addition). Throws ZError outside
    // a transaction. On the server any client can do the same inside its transaction:
    //     select set_config('zelvora.change_mark', 'restored', true)   -- or 'replaced', '' to end
    enum class ChangeMark { None, Replaced, Restored };
    void markChanges(ChangeMark mark);

    // Runs a statement without preparing it (schema changes; the server refuses them prepared).
    void execDirect(const QString &sql);

    // Before a statement: a server connection that was lost is opened again (never inside a
    // transaction, whose work is gone with the connection).
    void ensureConnected();
    // Whether the server connection is gone (the server ended it, restarted, or gave no answer).
    bool serverConnectionLost() const { return m_engine == Engine::PostgreSQL && (m_lost || connectionLost()); }
    // Reads what the server sent without waiting and counts the change notices of other programs
    // among it (those the driver has not handed on yet).
    int takeChangeNotices();
    // The channel on which programs tell each other that the catalogue changed.
    static QString changeChannel();

    // The error to raise for a failed statement: a lost connection and a lock wait that ran out
    // get texts of their own.
    ZDatabaseError failure(const QSqlError &error);

    // Prepared statements kept for the connection's lifetime, one set per statement text.
    QSqlQuery takeStatement(const QString &sql, bool *prepared);
    void giveBack(const QString &sql, QSqlQuery &&query, int generation);

    // Bounds one wait for the server (a statement, a commit): when the server gives no answer
    // within the statement limit and a few seconds more, the connection is cut and counts as
    // lost, so the window never hangs on a stopped server. Nothing on the file.
    class ServerWait {
    public:
        explicit ServerWait(AdoConnection &db);
        ~ServerWait();
        ServerWait(const ServerWait &) = delete;
        ServerWait &operator=(const ServerWait &) = delete;

    private:
        AdoConnection &m_db;
        quint64 m_id = 0;
    };
    // How much longer than the server's own statement limit the program waits for an answer.
    static constexpr int kServerGraceMs = 3000;

    // Texts of the two faults every caller may meet.
    static QString lostConnectionText(const QString &detail);
    static QString lockTimeoutText();

private:
    friend class CatalogueTransaction;
    friend class AdoQuery;
    void begin();
    void commit();
    void rollback();
    void readSchemaVersion(const QString &where);
    void upgradeIfOlder(const QString &databaseFile);
    QSqlDatabase handle(const QString &driver);
    bool connectionLost() const;
    void dropStatements();
    // A statement that changed rows: the other programs are told at once, or when the open
    // transaction commits.
    void noteChange();
    void notifyOthers();

    QString m_name;
    QString m_file;
    Engine m_engine = Engine::SQLite;
    ServerSettings m_server;
    int m_lockTimeoutMs = 10000;
    int m_generation = 0;
    int m_transactionDepth = 0;
    int m_schemaVersion = 0;
    bool m_lost = false;
    // A change ran in the open transaction: its commit tells the other programs.
    bool m_changed = false;
    bool m_encrypted = false;
    // On the file: the connection names its user in the change record (LawSql::startChangeSession),
    // and a mark is set in the open transaction.
    bool m_changeSession = false;
    bool m_marked = false;
    QString m_plainRemoteHost;
    QHash<QString, std::vector<QSqlQuery>> m_statements;
};

// Which part of the catalogue a change holds still: the category tree (one clerk at a time) or
// the documents (clerks side by side, never during a category change).
enum class CatalogueLock { Categories, Documents };

// One change of the catalogue: a transaction that holds the catalogue lock from its start. Every
// check of the change runs inside it; file work runs under it, before the commit, so that it can
// be taken back when the rows or the commit fail. Rolled back when it ends uncommitted.
// On the server: READ COMMITTED with a transaction-scoped advisory lock (exclusive for category
// changes, shared for document changes) waiting at most LockTimeout; on the file: an immediate
// transaction waiting for the file lock as long.
class CatalogueTransaction {
public:
    CatalogueTransaction(AdoConnection &db, CatalogueLock lock);
    ~CatalogueTransaction();
    CatalogueTransaction(const CatalogueTransaction &) = delete;
    CatalogueTransaction &operator=(const CatalogueTransaction &) = delete;

    // Holds one category's documents against a second document change in it (ascending ids, so
    // that two clerks never wait for each other in a circle). The file lock covers it already.
    void lockCategories(std::vector<qint64> ids);
    // Commits, telling the other programs that the catalogue changed. Throws on failure (rolled
    // back then).
    void commit();

private:
    void begin(CatalogueLock lock);
    AdoConnection &m_db;
    bool m_open = false;
};

// One statement at a time: each use closes the object, sets the statement and opens or executes it.
class AdoQuery {
public:
    explicit AdoQuery(AdoConnection &connection) : m_connection(connection) {}
    ~AdoQuery() { close(); }
    AdoQuery(const AdoQuery &) = delete;
    AdoQuery &operator=(const AdoQuery &) = delete;

    AdoConnection &connection() const { return m_connection; }
    bool onServer() const { return m_connection.onServer(); }

    void close();
    // Prepares `sql` with `values` bound in order and runs it. Throws ZDatabaseError on failure.
    void open(const QString &sql, const QVariantList &values = {});
    void exec(const QString &sql, const QVariantList &values = {}) { open(sql, values); }

    bool eof() const { return m_eof; }
    void next();
    // A column of the current row by name (letter case ignored) as text; "" for NULL.
    QString fieldAsString(const QString &column) const;
    QString fieldAsString(int position) const;
    qint64 fieldAsInteger(const QString &column) const;
    // The number of rows the last change touched.
    int rowsAffected() const { return m_rowsAffected; }

private:
    AdoConnection &m_connection;
    QSqlQuery m_query;
    QString m_sql;
    int m_generation = -1;
    QStringList m_columns; // column names of the open result, read once per statement
    bool m_eof = true;
    int m_rowsAffected = 0;
    // The rows of a change that returns rows, read at once.
    bool m_buffered = false;
    QList<QVariantList> m_rows;
    qsizetype m_row = 0;
};

template <typename F> void AdoConnection::inTransaction(F &&work)
{
    begin();
    try {
        work();
    } catch (...) {
        rollback();
        throw;
    }
    commit();
}

// The statement catalogue. Each function runs its statement on the object it is given; the caller
// reads the result from it.
namespace LawSql {

// Schema of a new library database file; the top category's row is its first row. Every upgrade
// step runs after the first version's tables, so a new file has the schema an upgraded one has.
void createSchema(AdoConnection &db, const QString &topCategoryName);

// One step of the catalogue's schema: brings a catalogue of version `to - 1` to `to`. It runs
// inside the upgrade's transaction, sends DDL through execDirect and writes each dialect
// (db.onServer()). Steps only add tables, indexes, triggers and functions of their own: the first
// version's LawType and LawInfo stay as they are, since other programs read them.
struct SchemaStep {
    int to;
    void (*apply)(AdoConnection &db);
};
// The steps in ascending order of `to`; the last one's `to` is AdoConnection::kSchemaVersion.
const std::vector<SchemaStep> &schemaSteps();
// Runs every step above the catalogue's version in one transaction, after re-reading the version
// under the catalogue lock (another program may have upgraded meanwhile). For a library file,
// `databaseFile` names it, and a copy "<file>.bak-<old version>" is written beside it first.
// Returns the version the catalogue had.
int upgradeSchema(AdoConnection &db, const QString &databaseFile);
// On a library file: this connection's changes are recorded with `user` (the system user), and its
// marks (AdoConnection::markChanges) name their kind. Nothing on the server, whose record takes the
// login, nor on a file without a record.
// Returns whether the session was started.
bool startChangeSession(AdoConnection &db, const QString &user);
// The system user this program runs as.
QString systemUser();
// Creates the catalogue on a server (or brings an older one up to this program's version).
// Returns what was done ("created", "current", "upgraded"). Throws ZError for a newer schema.
QString createServerSchema(AdoConnection &db, const QString &topCategoryName);

// The office's three roles on a server catalogue, named after its database ("law_reader",
// "law_editor", "law_admin"): readers see and search; editors also add, edit, move and delete
// documents and add and rename categories; administrators may do everything, deleting categories
// included. The server holds them to it by table and column privileges. Made (or brought up to date
// for tables added since) by the schema tool; the one who runs it owns the catalogue.
enum class Role { Reader, Editor, Admin };
QString roleName(AdoConnection &db, Role role);
void setUpRoles(AdoConnection &db);
// Gives the login `user` (which must exist) the one role, taking the other two from it; revokes all
// three. Throws ZError (Chinese) for a login that does not exist.
void grantRole(AdoConnection &db, Role role, const QString &user);
void revokeRoles(AdoConnection &db, const QString &user);

// What the connected clerk may do, as the server's privileges say; everything on a library file.
struct Rights {
    bool changeDocuments = true;  // add, import, edit, move, delete documents
    bool addCategories = true;    // add and rename categories
    bool deleteCategories = true; // delete categories, the library check's repairs
};
Rights readRights(AdoConnection &db);
// Why a command is not offered: for a clerk who may only read, and for deleting categories.
QString readerOnlyText();
QString adminOnlyText();
// Why the commands that need the catalogue are not offered while it could not be opened.
QString missingCatalogueText();

void selectAllTypes(AdoQuery &q);                                                            // 1
void selectTypeByName(AdoQuery &q, qint64 parentId, const QString &name);                    // 2
void selectGreatestChildCode(AdoQuery &q, qint64 parentId);                                  // 3
void selectTypeCode(AdoQuery &q, qint64 objId);                                              // 4
// Inserts and returns the new row's ObjID as the result's only column.
void insertType(AdoQuery &q, qint64 parentId, const QString &name, const QString &code);     // 5
void selectInsertedType(AdoQuery &q, qint64 parentId, const QString &name);                  // 6
void renameType(AdoQuery &q, const QString &name, qint64 objId);                             // 7
void updateDocumentPaths(AdoQuery &q, const QString &newPath, qint64 parentId);              // 8
void deleteType(AdoQuery &q, qint64 objId);                                                  // 9
void deleteDocumentsOfType(AdoQuery &q, qint64 parentId);                                    // 10

// One category row (ParentID, ObjType, Objjc, ObjName) by its ObjID.
void selectType(AdoQuery &q, qint64 objId);
// The first child category of a category, if any.
void selectFirstChild(AdoQuery &q, qint64 parentId);

struct LawInfoValues {
    qint64 parentId = 0;
    QString fileName, queryWord, callUnit, callCode, callDate, path, objName;
};
// Inserts and returns the new row's ID as the result's only column.
void insertDocument(AdoQuery &q, const LawInfoValues &v);                                    // 11
void selectDocumentByName(AdoQuery &q, qint64 parentId, const QString &fileName);            // 12
// The branch's documents in code order (ObjName, ID); the whole library's in ID order.
void selectDocumentsByCode(AdoQuery &q, const QString &codePrefix);                          // 13
void selectDocument(AdoQuery &q, qint64 id);                                                 // 14
// The same row, held against other changes until the transaction ends (on the server).
void selectDocumentForChange(AdoQuery &q, qint64 id);
void updateDocumentDetails(AdoQuery &q, const QString &queryWord, const QString &callUnit,
                           const QString &callCode, const QString &callDate, qint64 id);     // 15
void deleteDocument(AdoQuery &q, qint64 id);                                                 // 16
void deleteDocumentByNameAndCode(AdoQuery &q, const QString &fileName, const QString &code); // 17
void moveDocument(AdoQuery &q, qint64 id, qint64 parentId, const QString &path, const QString &code); // 18

// The name of one category.
void selectTypeName(AdoQuery &q, qint64 objId);
// The newest row of that name in the category (letter case ignored): the one just inserted.
void selectNewestDocumentByName(AdoQuery &q, qint64 parentId, const QString &fileName);
// Every document's ID, ParentID, Path and FileName, and every category's ObjID, ParentID, ObjJC.
void selectAllDocumentPlaces(AdoQuery &q);
// Carries a renamed category's folder into its whole branch: every document whose Path is the old
// folder or lies below it gets the new folder in its place.
void renameDocumentFolders(AdoQuery &q, const QString &oldFolder, const QString &newFolder);

// Whether the library holds anything the user made: a category besides the top one, or a document.
bool holdsLibraryRows(AdoConnection &db);
// Writes a consistent copy of the whole database into the new file `fileName` (it must not exist).
void copyDatabaseTo(AdoConnection &db, const QString &fileName);

// A LIKE pattern that matches `prefix` literally followed by anything ("\" is the escape).
QString likePrefix(const QString &prefix);

// Pieces of the search statement, in the engine's dialect: `column` LIKE a bound pattern whose
// "%" and "_" are wildcards and "\" a plain character, letter case ignored for ASCII.
QString likeIgnoringCase(const AdoConnection &db, const char *column, const QString &pattern);
// `column` LIKE a bound prefix pattern from likePrefix().
QString likeWithEscape(const AdoConnection &db, const char *column);
// The order of a document list: by code when a branch is chosen, else by ID.
QString documentOrder(bool byCode);

} // namespace LawSql
