#pragma once
// A scanned PDF made searchable: the kept document becomes a copy of the scan whose recognised
// pages carry their text, invisible, over the pictures, so that a viewer finds, selects and copies
// it and other programs read it; the scan as it came stays in the document's companion folder
// under its own name, as an Office original does. Done as one change with its intent: a program
// ended half-way leaves the scan or the copy as the document, never neither, and the original is
// kept either way.
#include <QMap>
#include <QString>
#include <atomic>

namespace ScanLayer {

// Whether new imports make their scans searchable: "[Config] ScanTextLayer" in the library's
// settings file, on unless it says 0.
bool Enabled(const QString &settingsFile);

enum class Outcome {
    Searchable, // the document is the searchable copy; the scan is kept in the companion folder
    NotNeeded,  // nothing recognised to lay over (no scan, text of its own, protected): unchanged
    Failed,     // the copy could not be made or kept: the document stays the scan as it came
};

// Makes the stored PDF `storedName` of the category folder `relFolder` searchable from the text
// recognised for it (ScanText). Every file written is checked; nothing is lost on any failure.
Outcome MakeSearchable(const QString &lawDir, const QString &relFolder, const QString &storedName,
                       const std::atomic<bool> *cancel = nullptr);

// The intent's kind, and the mending of a change a program ended half-way: the copy swapped in
// keeps its original, a copy never swapped in goes (with the original's copy, when the change
// made the companion folder for it). True when the intent is settled.
inline constexpr const char *kIntentKind = "scan-layer";
bool Mend(const QString &lawDir, const QMap<QString, QString> &fields);

} // namespace ScanLayer
