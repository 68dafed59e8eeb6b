#pragma once
// The library-location command of the command bar (路径设置): the folder picker, the copy
// question, the copy with its progress display, and the switch of the shared library folder.
#include "storage/LibraryPlace.h"

#include <QObject>

class TRzBitBtn;

class TLocationCommand : public QObject {
    Q_OBJECT
public:
    // The button is made without a parent; the main window places it.
    explicit TLocationCommand(SharedPlace place, QObject *parent = nullptr);

    TRzBitBtn *RzBitBtn3 = nullptr;

    void RzBitBtn3Click();

signals:
    // The library folder is now `lawDirPath` (also when the move kept the old one).
    void libraryMoved(const QString &lawDirPath);

private:
    SharedPlace m_place;
};
