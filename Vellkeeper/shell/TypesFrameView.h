// The types view of the main frame: the types list pane and the types
// details pane in the two columns of the inner splitter. The type the
// details pane shows is the view's one current type: the list highlights
// it, and Trash deletes it.
#pragma once

#include "core/UID.h"
#include "shell/FrameView.h"

#include <memory>

class CDatabaseObj;
class CMainFrame;
class CTypesDetailsPane;
class CTypesListPane;

class CTypesFrameView : public IFrameView {
public:
    CTypesFrameView(CMainFrame& frame, std::shared_ptr<CDatabaseObj> wallet);

    QWidget* LeftPane() override;
    QWidget* RightPane() override;
    bool PromptSaveChanges() override;
    bool IsEditing() const override;
    bool HandleCommand(EFrameCommand command) override;
    void Activated() override;
    void RefreshContents() override;

    CTypesListPane* ListPane() const { return m_list; }
    CTypesDetailsPane* DetailsPane() const { return m_details; }

    // Registers the view as number 5, with the caption button "  Add Type ".
    static void Register();

private:
    void ShowListed(const CUID& type);
    // The list's highlight on the type the details pane shows.
    void FollowDetails();

    CMainFrame& m_frame;
    std::shared_ptr<CDatabaseObj> m_wallet;
    CTypesListPane* m_list;
    CTypesDetailsPane* m_details;
};
