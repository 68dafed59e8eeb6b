#pragma once
// The review before an import: one row per file with its target and details, editable in place
// under the details dialog's rules, what stands in the way and what to do about it. And the report
// afterwards, whose text can be copied.
#include "library/ImportService.h"

#include <QDialog>
#include <functional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

class TFormImport : public QDialog {
    Q_OBJECT
public:
    // Columns of the review table.
    enum Column { ColFile, ColTarget, ColQueryWord, ColUnit, ColCode, ColDate, ColStatus, ColChoice, ColValidity, ColumnCount };

    TFormImport(ImportService &service, ImportService::ScanOptions options, QWidget *parent = nullptr);

    // Scans `paths` (files and folders) and adds their rows.
    void AddPaths(const QStringList &paths);
    // The rows as the clerk left them.
    std::vector<ImportService::Row> Rows() const { return m_rows; }
    ImportService::SubFolders SubFolderMode() const;

    QLabel *LblTarget = nullptr, *LblSummary = nullptr;
    QRadioButton *RbSubCategories = nullptr, *RbIntoTarget = nullptr;
    QPushButton *BtnAddFiles = nullptr, *BtnAddFolder = nullptr, *BtnStart = nullptr, *BtnCancel = nullptr;
    QTableWidget *GridRows = nullptr;

    // Runs `work` off the window's thread behind a progress display with counts and a cancel
    // button, the window kept responsive and repainted; returns when the work has ended. Errors
    // of the work are raised here.
    static void RunWithProgress(QWidget *parent, const QString &title, const QString &what,
                                const std::function<void(const ImportService::Progress &)> &work);

private:
    void Fill();
    void FillRow(int row);
    void CellChanged(int row, int column);
    void ChoiceChanged(int row, int index);
    void Rescan();
    void UpdateSummary();

    ImportService &m_service;
    ImportService::ScanOptions m_options;
    QStringList m_paths;
    std::vector<ImportService::Row> m_rows;
    bool m_filling = false;
};

class TFormImportReport : public QDialog {
    Q_OBJECT
public:
    TFormImportReport(const QString &text, QWidget *parent = nullptr);
    QPlainTextEdit *MemReport = nullptr;
    QPushButton *BtnCopy = nullptr, *BtnOk = nullptr;
};
