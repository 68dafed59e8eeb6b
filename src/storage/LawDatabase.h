#pragma once
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

// The library database "Law.mdb" (an SQLite file) and the statement objects every command runs
// through. Values always travel as bound parameters; columns are read as text.

class AdoConnection {
public:
    AdoConnection();
    ~AdoConnection();
    AdoConnection(const AdoConnection &) = delete;
    AdoConnection &operator=(const AdoConnection &) = delete;

    // Opens an existing database file read-write; never creates one. Throws ZDatabaseError with
    // the engine's message when the file is missing, unreadable or no database.
    void open(const QString &fileName);
    void close();
    bool isOpen() const;
    QSqlDatabase database() const;

    // Runs `work` in one transaction: committed when it returns, rolled back when it throws.
    template <typename F> void inTransaction(F &&work);

private:
    void begin();
    void commit();
    void rollback();
    QString m_name;
};

// One statement at a time: each use closes the object, sets the statement and opens or executes it.
class AdoQuery {
public:
    explicit AdoQuery(AdoConnection &connection) : m_connection(connection) {}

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

private:
    AdoConnection &m_connection;
    QSqlQuery m_query;
    QStringList m_columns; // column names of the open result, read once per statement
    bool m_eof = true;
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

// Schema of a new library database; the top category's row is its first row.
void createSchema(AdoConnection &db, const QString &topCategoryName);

void selectAllTypes(AdoQuery &q);                                                            // 1
void selectTypeByName(AdoQuery &q, qint64 parentId, const QString &name);                    // 2
void selectGreatestChildCode(AdoQuery &q, qint64 parentId);                                  // 3
void selectTypeCode(AdoQuery &q, qint64 objId);                                              // 4
void insertType(AdoQuery &q, qint64 parentId, const QString &name, const QString &code);     // 5
void selectInsertedType(AdoQuery &q, qint64 parentId, const QString &name);                  // 6
void renameType(AdoQuery &q, const QString &name, qint64 objId);                             // 7
void updateDocumentPaths(AdoQuery &q, const QString &newPath, qint64 parentId);              // 8
void deleteType(AdoQuery &q, qint64 objId);                                                  // 9
void deleteDocumentsOfType(AdoQuery &q, qint64 parentId);                                    // 10

struct LawInfoValues {
    qint64 parentId = 0;
    QString fileName, queryWord, callUnit, callCode, callDate, path, objName;
};
void insertDocument(AdoQuery &q, const LawInfoValues &v);                                    // 11
void selectDocumentByName(AdoQuery &q, qint64 parentId, const QString &fileName);            // 12
void selectDocumentsByCode(AdoQuery &q, const QString &codePrefix);                          // 13
void selectDocument(AdoQuery &q, qint64 id);                                                 // 14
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

} // namespace LawSql
