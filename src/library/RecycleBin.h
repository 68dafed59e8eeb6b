#pragma once
// The recycle bin (回收站): a deleted document or category goes into the bin inside the library
// folder (".zvbin/<entry>/", its file with the companion folder and the original, or the whole
// category folder) and its rows into the bin's tables, whence it can be restored into its old
// category (made again when it is gone) or emptied for good. Every step is recorded as an intent
// first, so a program ended half-way is finished or undone at the next start (Mend). Nothing here
// shows anything.
#include "storage/Journal.h"
#include "storage/LawDatabase.h"

#include <QDateTime>
#include <exception>
#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

class RecycleBin {
public:
    RecycleBin(AdoConnection &db, QString lawDirPath);

    // The bin's folder in the library folder: the program's own, no category and no document.
    static QString FolderName();
    // How many days an entry is kept when LawConfig.ini does not say ([Config] RecycleDays).
    static constexpr int kDefaultDays = 30;
    // The days the settings file names (a whole number of at least 1), else the default.
    static int KeptDays(const QString &settingsFile);

    // Puts documents into the bin, one entry each; a document deleted meanwhile is passed over.
    // Throws ZError when one cannot go (the documents before it are in the bin, it and those
    // after it stay where they are).
    void PutDocuments(const QStringList &ids);
    // Puts a category with its documents and its whole folder into the bin. Refused (ZError,
    // nothing changed) when a category stands below it; nothing happens when it is gone already.
    void PutCategory(const QString &id);

    struct Entry {
        QString id;
        bool category = false;
        QString name;     // the document's file name or the category's name
        QString place;    // the category it was in, "A/B" ("" for the top)
        QString placeName; // the same as the tree shows it, from the top category's name: "政策法规/A/B"
        QDateTime deletedAt;
        QString deletedBy; // the login on a server; empty on a library file
        int documents = 0;
    };
    // What the bin holds, the newest first.
    std::vector<Entry> List();
    // How many documents category `id` holds (for the delete question).
    int DocumentCount(const QString &categoryId);

    // Restores an entry into its old category, which is made again (with the categories above it)
    // when it is gone; a category entry comes back as that category. Returns the category it went
    // into. Throws ZError (nothing restored) when another clerk restored or emptied it meanwhile,
    // or when a file of the same name stands in the category now.
    QString Restore(const QString &entryId);

    // Whether this clerk may empty the bin (on a server: the administrator).
    bool MayEmpty();
    // Empties the bin for good (every entry, or those of `entryIds`); returns how many went.
    int Empty(const QStringList &entryIds = {});
    // Empties the entries deleted more than `days` ago (at start). Returns how many went.
    int Expire(int days, const QDateTime &now = QDateTime::currentDateTimeUtc());
    // At start: the entries older than the settings file's days go, when this clerk may empty the
    // bin (on a server the administrator's program does it). A failure costs nothing but the delay.
    int ExpireAtStart(const QString &settingsFile);

    // Finishes or undoes a bin change that a program ended half-way (an intent of kind "bin-doc",
    // "bin-type", "bin-restore" or "bin-empty"). True when the intent is settled.
    bool Mend(const QString &kind, const QMap<QString, QString> &fields);
    static bool IsBinKind(const QString &kind) { return kind.startsWith(QLatin1String("bin-")); }

    // The question before deleting documents: the first one's name and the count.
    static QString DeleteQuestion(const QString &firstName, int count);
    // The question before deleting a category holding `count` documents.
    static QString CategoryQuestion(const QString &name, int count);
    // The question before emptying `count` entries.
    static QString EmptyQuestion(int count);
    // An entry that another clerk restored or emptied meanwhile.
    static QString GoneText(const QString &name);

private:
    QString binFolder() const;
    QString ensureBinFolder() const;
    QString newEntryName() const;
    void putDocument(const QString &id);
    void keepRow(qint64 binId, qint64 documentId);
    QString ensureCategory(const QString &relFolder, qint64 knownId);
    int emptyWhere(const QString &condition, const QVariantList &values);
    [[noreturn]] void mendAndRethrow(const QString &kind, const Journal::Fields &fields, Journal::Intent &intent,
                                     std::exception_ptr failure);
    AdoConnection &m_db;
    QString m_lawDir;
};
