// The strip along the bottom of the details column: Make Local, Duplicate,
// Share and Trash for a record shown read-only, Save and Cancel while it is
// edited. Every button hands its command to the frame.
#pragma once

#include <QWidget>

class CColorBGButton;
class CPngButton;
class IRecordViewHost;

class CRecordToolbar : public QWidget
{
    Q_OBJECT
public:
    CRecordToolbar(IRecordViewHost& host, QWidget* parent = nullptr);

    // Records: Make Local is hidden when nothing syncs. Types: only Trash.
    void SetUpForRecords();
    void SetUpForTypes();
    // Read-only shows Make Local, Duplicate, Share and Trash; edit mode
    // shows Save and Cancel.
    void SetEditMode(bool edit);
    void SetMakeLocalCaption(bool keptLocal);

    CPngButton* MakeLocalButton() const { return m_makeLocal; }
    CPngButton* DuplicateButton() const { return m_duplicate; }
    CPngButton* ShareButton() const { return m_share; }
    CPngButton* TrashButton() const { return m_trash; }
    CColorBGButton* SaveButton() const { return m_save; }
    CColorBGButton* CancelButton() const { return m_cancel; }

private:
    bool SyncsNothing() const;

    IRecordViewHost& m_host;
    CPngButton* m_makeLocal;
    CPngButton* m_duplicate;
    CPngButton* m_share;
    CPngButton* m_trash;
    CColorBGButton* m_save;
    CColorBGButton* m_cancel;
};
