#pragma once
// Moving the library to another folder. Document rows keep their folders relative to the library
// folder, so a move is a copy of the whole library folder, then the switch: the new folder becomes
// the library folder of this run and is stored as `LawDir` in "LawConfig.ini". The old library is
// never changed. Nothing here shows anything: the copy question comes in as a callback, and what
// the window must tell the user comes back as a value.
#include "storage/FolderOps.h"

#include <QString>
#include <functional>
#include <utility>
#include <vector>

class LocationService {
public:
    // `lawDirPath`: the current library folder; `settingsFile`: the full path of "LawConfig.ini".
    LocationService(QString lawDirPath, QString settingsFile);

    // The folder chosen in the picker: the text without blanks around it and without one
    // trailing "/" (the file-system root stays "/").
    static QString ChosenFolder(const QString &typed);

    // Whether `typed` names the current library folder: compared after ChosenFolder with Latin
    // letters in upper case, or the same folder on disk under another spelling (a link, "..", a
    // doubled separator).
    bool IsCurrent(const QString &typed) const;

    // The notice that refuses `typed` as the new library folder, or empty when it may be used
    // (the current folder itself is never refused: choosing it changes nothing).
    QString ChoiceProblem(const QString &typed) const;

    enum class PathKind { Folder, Missing, NotFolder };
    // What stands at `path` (links followed).
    static PathKind KindOf(const QString &path);
    // Creates the folder with its missing parents; ZError with the reason when that fails.
    static void CreateFolder(const QString &path);

    // The notice for a path that names a file, not a folder.
    static QString NotFolderText(const QString &path);
    // The question before a missing folder is created, and the copy question.
    static QString MissingFolderQuestion(const QString &path);
    static QString CopyQuestion();

    // A size for people: "512 字节", "1.5 KB", "23.4 MB", "1.2 GB".
    static QString SizeText(qint64 bytes);
    // The progress display's text for a copy: the file being copied, the files and the bytes.
    static QString ProgressText(const FolderOps::CopyProgressInfo &info);

    enum class Outcome {
        Unchanged,  // the current folder again: nothing asked, nothing changed
        Refused,    // a folder that cannot take the library; `notice` says why
        Declined,   // Cancel at the copy question
        Moved,      // copied completely and switched; the setting is written
        Incomplete, // not everything could be copied; no switch; `notice` lists what
        Cancelled,  // the user stopped the copy; no switch; `notice` says what was left
    };
    struct MoveResult {
        Outcome outcome = Outcome::Unchanged;
        QString lawDirPath; // the library folder from now on
        QString notice;     // what the window tells the user; empty for nothing
        FolderOps::CopyReport report;
    };

    // The whole command after the picker closed with `typed`: asks `confirmCopy` with
    // CopyQuestion(), copies the library into the new folder (existing entries there are kept,
    // folders are merged), and only when everything was copied writes the setting and returns the
    // new folder. Throws ZError when the setting cannot be written (no switch then either).
    MoveResult Move(const QString &typed, const std::function<bool(const QString &question)> &confirmCopy,
                    const FolderOps::CopyProgressDetail &progress = {}) const;

    // The program's own folders, each with the words that name it in a notice; none may hold the
    // library.
    std::vector<std::pair<QString, QString>> OwnFolders() const;

private:
    QString m_lawDir;
    QString m_settingsFile;
};
