// Lists records: the duplicates about to be deleted (Yes / No), or, in
// import mode, what an import has just added (OK).
#pragma once

#include "controls/VellDialogEx.h"

#include <QStringList>
#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

class CConfirmationDlg : public CVellDialogEx {
    Q_OBJECT
public:
    explicit CConfirmationDlg(QWidget* parent = nullptr);

    // The names shown (each record's description), then the mode.
    void SetItems(const QStringList& names);
    void SetImportMode(bool importMode);
    // Import mode: the rows of the file skipped as too short, told below the
    // count of items imported.
    void SetSkippedRows(int rows);

    QString Text() const;
    QListWidget* List() const { return m_list; }
    QPushButton* YesButton() const { return m_yes; }
    QPushButton* NoButton() const { return m_no; }

    // Shows the dialog modally on the interface thread (waiting there when
    // called from a worker); true when the user chose "Yes".
    static bool Ask(QWidget* parent, const QStringList& names, bool importMode, int skippedRows = 0);
    // How a record without a name is listed.
    static QString NamelessText();
    // The words that tell of rows an import skipped as too short.
    static QString SkippedRowsText(int rows);
    // How a dialog is run; tests replace it to answer without a modal loop.
    using Runner = std::function<int(CConfirmationDlg& dialog)>;
    static void SetRunner(Runner runner);

private:
    void UpdateText();

    QLabel* m_text;
    QListWidget* m_list;
    QPushButton* m_yes;
    QPushButton* m_no;
    bool m_bImportMode = false;
    int m_skippedRows = 0;
};
