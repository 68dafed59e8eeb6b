#pragma once
// The renames of one change of the library's files, so that they can be taken back in reverse
// order when the rows or the commit fail.
#include "storage/FolderOps.h"

#include <QFile>
#include <QString>
#include <utility>
#include <vector>

class FileSwaps {
public:
    bool rename(const QString &from, const QString &to)
    {
        if (!FolderOps::RenameNoReplace(from, to)) return false;
        m_done.push_back({from, to});
        return true;
    }
    void undo()
    {
        for (auto it = m_done.rbegin(); it != m_done.rend(); ++it) FolderOps::RenameNoReplace(it->second, it->first);
        m_done.clear();
    }

    // Removes a scratch copy or a kept-back original: a folder with its content, a file or a link.
    static void remove(const QString &path)
    {
        if (path.isEmpty() || !FolderOps::ExistsNoFollow(path)) return;
        if (FolderOps::IsRealFolder(path)) FolderOps::DeleteFolderTree(path, true);
        else QFile::remove(path);
    }

private:
    std::vector<std::pair<QString, QString>> m_done;
};
