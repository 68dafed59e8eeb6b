#pragma once
// The library check command of the command bar (检查资料库): the core lists the rows and files that
// do not go together, the user picks the repairs; the tree is read again when anything changed.
#include "storage/LawDatabase.h"
#include "storage/LibraryPlace.h"

#include <QObject>

class TRzBitBtn;

class TLibraryCheckCommand : public QObject {
    Q_OBJECT
public:
    // The button is made without a parent; the main window places it.
    TLibraryCheckCommand(AdoConnection &db, SharedPlace place, QObject *parent = nullptr);

    TRzBitBtn *BtnCheck = nullptr;

    void BtnCheckClick();
    // `afterUncleanEnd`: run at start because the last run did not end cleanly (silent when all is well).
    void CheckLibrary(bool afterUncleanEnd);

signals:
    // Rows or categories were recorded or removed: the tree and the list must be read again.
    void libraryChanged();

private:
    AdoConnection &m_db;
    SharedPlace m_place;
};
