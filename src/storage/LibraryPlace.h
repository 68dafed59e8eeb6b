#pragma once
// Where the program's files are: the application folder and the library folder. One value is
// shared by the main window and its panes; when the library moves, every pane sees the new folder
// at its next command.
#include "storage/LawDatabase.h"

#include <QString>
#include <memory>

struct LibraryPlace {
    QString appDir;     // ends with "/"
    QString lawDirPath; // no "/" at its end
    // What the clerk may change, as the catalogue said at connect.
    LawSql::Rights rights;
    // Whether the catalogue is open; while it is not, the commands that need it are not offered.
    bool catalogueOpen = false;

    // "LawConfig.ini" beside the program.
    QString settingsFile() const { return appDir + QStringLiteral("LawConfig.ini"); }
};

using SharedPlace = std::shared_ptr<LibraryPlace>;
