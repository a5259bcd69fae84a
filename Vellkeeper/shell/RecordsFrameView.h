// The records view of the main frame: the record list pane and the record
// details form in the two columns of the inner splitter.
#pragma once

#include "shell/FrameView.h"

#include <memory>

class CDatabaseObj;
class CRecordDetailsForm;
class CRecordListPane;
class CResourceImageList;
class IRecordViewHost;

class CRecordsFrameView : public IFrameView {
public:
    CRecordsFrameView(IRecordViewHost& host, std::shared_ptr<CDatabaseObj> wallet, int securityMode,
                      const CResourceImageList* icons, const CResourceImageList* formIcons = nullptr);

    QWidget* LeftPane() override;
    QWidget* RightPane() override;
    bool PromptSaveChanges() override;
    bool IsEditing() const override;
    bool HandleCommand(EFrameCommand command) override;
    void Activated() override;
    void RefreshContents() override;

    CRecordListPane* ListPane() const { return m_list; }
    CRecordDetailsForm* Form() const { return m_form; }

    // Registers the view as number 0 (the frame does it when nothing else
    // registered that number first).
    static void Register();

private:
    CRecordListPane* m_list;
    CRecordDetailsForm* m_form;
    int m_nSecurityMode;
};
