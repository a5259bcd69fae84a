// The attachment row of the record details form: a link with the attached
// file's name and Delete and Save buttons, or an Attach File button when the
// record has none. Choosing a file only marks the row changed; the form
// stores the file when the record is saved.
#pragma once

#include <QString>

#include "core/AttachmentCipher.h"
#include "views/FieldWnd.h"

class QLabel;

class CAttachmentFieldWnd : public CFieldWnd
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxAttachmentSize = static_cast<qint64>(CAttachmentCipher::kMaxFileSize);

    CAttachmentFieldWnd(int id, int valueId, QWidget* parent = nullptr);

    // The file name shown; empty shows the Attach File button. Clears the
    // chosen path.
    void SetValue(const QString& name) override;
    QString GetValue() const override { return m_name; }

    // Attach File: the file dialog, the size check, then the chosen path.
    void OnAttachFile();
    // Takes a chosen file as the Attach File button would; false (and
    // message 24) when the file is over the limit or unreadable.
    bool ChooseFile(const QString& path);
    void OnDelete();
    // Shows a choice made earlier (a file chosen, or the attachment deleted:
    // an empty path) as still to be saved.
    void KeepChoice(const QString& name, const QString& chosenPath);

    const QString& GetChosenPath() const { return m_chosenPath; }
    bool IsChanged() const { return m_bChanged; }
    void ResetChanged() { m_bChanged = false; }

    QLabel* Link() const { return m_link; }
    CColoredButton* AttachButton() const { return m_attach; }
    CColoredButton* DeleteButton() const { return m_deleteButton; }
    CColoredButton* SaveButton() const { return m_save; }

signals:
    void attachmentOpen();
    void attachmentSaveAs();

private:
    QString m_name;
    QString m_chosenPath;
    QLabel* m_link = nullptr;
    CColoredButton* m_attach = nullptr;
    CColoredButton* m_deleteButton = nullptr;
    CColoredButton* m_save = nullptr;
    bool m_bChanged = false;
};
