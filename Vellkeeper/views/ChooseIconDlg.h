// "Choose Icon": picks the icon of a record or a type, and manages the
// user's own icons: pictures added from files become 96 x 96 PNG icons in
// the Icons folder (their original beside them in "SyncIcons", from where the
// cloud sync sends them), and user icons that nothing uses can be deleted.
//
// The dialog lists one icon list of the program (the 48-pixel one unless the
// caller gives another) and works with icon ids throughout.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>

class CDatabaseObj;
class CResourceImageList;
class QListWidget;
class QPushButton;

class CChooseIconDlg : public QDialog
{
    Q_OBJECT
public:
    // What the chooser needs of the program: its icon list of a size (48 or
    // 64), and the reload of both lists after the Icons folder changed.
    struct SProgramIcons
    {
        std::function<const CResourceImageList*(int size)> list;
        std::function<void()> reload;
    };
    static void SetProgramIcons(SProgramIcons icons);
    static const CResourceImageList* ProgramIcons(int size);
    // The file picker of Add icon (several files at once); the program's is
    // an open-file dialog. Tests give their own.
    using FilePicker = std::function<QStringList(QWidget* parent)>;
    static void SetFilePicker(FilePicker picker);

    explicit CChooseIconDlg(std::shared_ptr<CDatabaseObj> wallet, QWidget* parent = nullptr, int listSize = 48);

    // Selects the icon with this id; an id no image has leaves the
    // selection as it is.
    void SetSelectedIcon(int iconId);
    int GetSelectedIconId() const { return m_nSelectedId; }

    // Add icon: the picked files, each made into the next free user icon.
    void OnAddIcon();
    void AddIconFiles(const QStringList& files);
    // Delete icon: the selected user icon, when nothing uses it.
    void OnDeleteIcon();

    // The first id from 1001 on whose file is not in the folder.
    static int NextIconId(const QString& iconsFolder);
    // A record (its own icon when it has its own labels, else its type's; no
    // type counts as icon 0) or a type uses the icon, deleted ones included.
    static bool IsIconInUse(CDatabaseObj& wallet, int iconId);
    // Writes the picture as icon `iconId`: the thumbnail into the folder,
    // then the original into its "SyncIcons". False (nothing written) when
    // the file is not a picture the image readers know.
    static bool WriteIcon(const QString& source, const QString& iconsFolder, int iconId);

    QListWidget* List() const { return m_list; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* DeleteButton() const { return m_delete; }

private:
    void FillList();
    void OnSelectionChanged();
    void UpdateDeleteButton();

    std::shared_ptr<CDatabaseObj> m_wallet;
    int m_nListSize;
    int m_nSelectedId = 0;
    QListWidget* m_list;
    QPushButton* m_ok;
    QPushButton* m_add;
    QPushButton* m_delete;
    QPushButton* m_cancel;
};
