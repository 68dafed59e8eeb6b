#pragma once
// The library's change record (table ZvChange): who changed what and when, read back filtered, and
// written out for the office's files. On the server its triggers write it with the login; in a
// library file its triggers write it with the system user of this program (unknown for a change
// another program made).
#include "storage/LawDatabase.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class ChangeLog {
public:
    explicit ChangeLog(AdoConnection &db) : m_db(db) {}

    struct Entry {
        QString id, at, login, kind, documentId, categoryId;
        QString oldCategoryId; // a document's category before the change (a move: the one it left)
        QString what;    // the kind in words, e.g. "修改文件信息"
        QString changes; // "主题词：旧 → 新；…", or the row's name for an addition or deletion
    };
    struct Filter {
        QString login;      // empty: every clerk
        bool unknownLogin = false; // only the changes whose user is not known (another program on a file)
        QDate from, to;     // null: no bound; both days included (the server's time zone)
        QString categoryId; // empty: the whole library; else that category and its documents (also those moved out)
        QString documentId; // empty: every document
    };

    // Whether this catalogue keeps a record (a server catalogue of version 4 or later, a file of 5).
    bool kept();
    // The entries, newest first; at most `limit`.
    std::vector<Entry> List(const Filter &filter, int limit = 10000);
    // Writes the entries as a CSV file (UTF-8, Excel opens it) with a header line. Throws ZError.
    static void Export(const std::vector<Entry> &entries, const QString &file);

    // The kind's words.
    static QString KindText(const QString &kind);
    // The logins found in the record, in order, for a clerk filter (not those unknown).
    QStringList Logins();
    // The categories (ID, name) a filter can name, by name.
    std::vector<std::pair<QString, QString>> Categories();
    // Whether the record holds changes of an unknown user.
    bool HasUnknownLogins();
    // How the list names an unknown user.
    static QString UnknownLoginText();
    // Why a catalogue shows no record.
    static QString NotKeptText();

private:
    AdoConnection &m_db;
};
