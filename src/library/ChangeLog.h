#pragma once
// The library's change record as the server keeps it (table ZvChange, written by its triggers):
// who changed what and when, read back filtered, and written out for the office's files. A library
// file keeps no record: its lists are empty.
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
        QString what;    // the kind in words, e.g. "修改文件信息"
        QString changes; // "主题词：旧 → 新；…", or the row's name for an addition or deletion
    };
    struct Filter {
        QString login;      // empty: every clerk
        QDate from, to;     // null: no bound; both days included (the server's time zone)
        QString categoryId; // empty: the whole library; else that category and its documents
        QString documentId; // empty: every document
    };

    // Whether this catalogue keeps a record (a server catalogue of version 4 or later).
    bool kept();
    // The entries, newest first; at most `limit`.
    std::vector<Entry> List(const Filter &filter, int limit = 10000);
    // Writes the entries as a CSV file (UTF-8, Excel opens it) with a header line. Throws ZError.
    static void Export(const std::vector<Entry> &entries, const QString &file);

    // The kind's words.
    static QString KindText(const QString &kind);
    // The logins found in the record, in order, for a clerk filter.
    QStringList Logins();
    // The categories (ID, name) a filter can name, by name.
    std::vector<std::pair<QString, QString>> Categories();
    // Why a library file shows no record.
    static QString NotKeptText();

private:
    AdoConnection &m_db;
};
