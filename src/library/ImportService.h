#pragma once
// Adding many files at once: chosen files and folders are scanned into review rows (target
// category, details read from each document, what stands in the way), the clerk looks them over,
// then the import adds each row as the single add does, several conversions at a time. Each file
// is either fully added (page, original, row) or not at all.
#include "library/DocumentService.h"
#include "storage/LawDatabase.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class ImportService {
public:
    // The catalogue `catalogue` names (the window's connection's source()) is opened by the scan
    // and by each worker of the import on their own threads (a connection serves one thread), so
    // both may run off the window's thread; `settingsFile` holds the remembered issuing units.
    ImportService(QString lawDirPath, CatalogueSource catalogue, QString settingsFile);
    // The catalogue the settings file names: its [Server], else the file `databaseFile`.
    ImportService(QString lawDirPath, const QString &databaseFile, QString settingsFile);

    // Sub-folders of a chosen folder: categories of their own below the target, or all files into
    // the target itself.
    enum class SubFolders { AsCategories, IntoTarget };

    enum class Status {
        Ready,       // can be imported
        Duplicate,   // the same bytes are in the library (or earlier in this import) already
        NameTaken,   // the target category has a document of this name
        Unreadable,  // cannot be read
        Damaged,     // LibreOffice cannot open it
        Protected,   // has an open password
        Empty,       // a file of no bytes
        BadName,     // its name cannot be stored (the program's own, or too long)
        Excluded,    // left alone, never read: a link, a FIFO, a device, a hidden or lock file
    };
    enum class Choice { Import, Skip, KeepBoth, Replace };

    struct Row {
        QString source;          // full path of the file
        QString categoryId;      // the existing category it goes into ("0": top), or the nearest existing one
        QString categoryPath;    // that category's RelFolder
        QStringList newFolders;  // sub-categories still to make below it, top-down
        QString targetText;      // the target as the clerk reads it ("法规\\2024\\通知")
        QString queryWord, callUnit, callCode, callDate; // callDate in its stored form
        QStringList readFields;  // which details came from the document: "QueryWord", "CallUnit", ...
        QMap<QString, QString> doubts; // of those, the ones the reader is unsure of -> why
        // What the text says of validity (a later date from which it holds, documents it
        // repeals), shown to the clerk as a suggestion; nothing is set from it.
        QString validitySuggestion;
        QString suggestedSince;       // a date after the scan's day from which it holds: 尚未生效
        QStringList suggestedRepeals; // titles it repeals
        QStringList suggestedRepealCodes; // the number written beside each (may be empty)
        bool keepValidity = false;    // the clerk keeps the suggestion: applied once imported
        QString storedName;      // the name it gets
        Status status = Status::Ready;
        QString reason;          // why it cannot be imported, or what it clashes with
        QString duplicateOf;     // the document (or file of this import) with the same bytes
        Choice choice = Choice::Import;
        int recognisedPages = 0; // pages of a scan whose text was recognised for the details
        QString note;            // what the clerk should know of an importable file (a PDF without text)
        qint64 size = -1;        // the file's size at the scan
        // The page the scan converted a Word or Excel file to (in the service's scratch folder),
        // taken by the import while the source is unchanged; and the source's size and time then.
        QString page;
        qint64 pageSourceSize = -1;
        qint64 pageSourceTime = 0;
        bool importable() const { return status != Status::Unreadable && status != Status::Damaged
                                         && status != Status::Protected && status != Status::Empty
                                         && status != Status::BadName && status != Status::Excluded; }
    };

    struct ScanOptions {
        QString categoryId = QStringLiteral("0");
        QString categoryPath;
        QString categoryName; // as shown, for targetText
        SubFolders subFolders = SubFolders::AsCategories;
        int workers = 0;      // threads; 0: two more than the converter's LibreOffice workers
    };
    // Called with files done and the files found; false cancels (the rows so far come back).
    using Progress = std::function<bool(int done, int total, const QString &current)>;

    // Lists the files of `paths` (files and folders, recursively) into review rows and reads the
    // details of each from its text. Nothing in the library changes.
    std::vector<Row> Scan(const QStringList &paths, const ScanOptions &options, const Progress &progress = {});

    // The row's name and status again after the clerk changed its choice or its target.
    void Recheck(std::vector<Row> &rows);

    // The details dialog's rules for a row's fields: the notice for the first field that breaks
    // them, or empty.
    static QString DetailsProblem(const Row &row);

    struct Outcome {
        QString source, storedName, targetText, reason;
        QString note; // as the row's
    };
    struct Report {
        std::vector<Outcome> added, skipped, failed;
        bool cancelled = false;
        QStringList newCategories; // RelFolders of the categories made
        int scans = 0, recognisedPages = 0; // added scans, and their pages whose text was recognised
        int searchable = 0; // scanned PDFs kept as searchable copies (ScanLayer), the scans in their companion folders
        struct Category {
            QString parentId, name;
            TMyData data;
        };
        std::vector<Category> madeCategories; // the same, parents before their children
        QStringList warnings; // what went wrong after the files were in (the remembered units)
        // The report as text for the clerk to read and copy.
        QString Text() const;
    };
    // Adds the rows (skipped ones are reported as skipped). `progress` is called from the thread
    // that runs Import, at least after every file; returning false stops: files being made are
    // taken back, finished ones stay.
    Report Import(std::vector<Row> rows, const Progress &progress = {});

    static QString StatusText(Status status);

    // A file above this size is asked about before it goes in: the setting [Config] LargeFileMB
    // of the settings file (megabytes), 200 when it is missing or no positive number.
    static qint64 AskAboveBytes(const QString &settingsFile);
    // "2.0 GB", "350 MB", "12 KB".
    static QString SizeText(qint64 bytes);
    // The question for the files (path, size) above `limit`, or empty when there are none.
    static QString LargeFilesQuestion(const std::vector<std::pair<QString, qint64>> &files, qint64 limit);
    // The rows that would go in with a file above `limit`.
    static std::vector<int> LargeRows(const std::vector<Row> &rows, qint64 limit);
    // The library's settings file ("LawConfig.ini"), in the application folder.
    const QString &SettingsFile() const { return m_settingsFile; }

    // Drops the pages the scans converted (the import does it when it ends).
    void DropPages();

private:
    void assignNames(std::vector<Row> &rows, AdoConnection &db, const std::function<void()> &tick = {});
    QString m_lawDir, m_settingsFile;
    CatalogueSource m_catalogue;
    void applyKeptValidity(const std::vector<Row> &rows, const std::vector<std::pair<int, QString>> &kept);
    // The scans' pages, kept until the import takes or drops them.
    std::shared_ptr<QTemporaryDir> m_pages;
    QString m_pageToken;
    std::atomic<int> m_pageCount{0};
};
