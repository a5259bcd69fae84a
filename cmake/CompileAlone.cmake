# Files kept out of their target's batches in the unity build (see
# VELLKEEP_UNITY in the top CMakeLists.txt). A file goes here when it defines a
# file-local name (in an unnamed namespace or static) that another file of the
# same target also defines, and renaming one of them is not the clearer fix: in
# a batch both land in one unnamed namespace and the compiler reports a
# redefinition or an ambiguous call. Such an error names both files' lines.
# Files that collide with the target's batches but not with each other are
# compiled together (vk_compile_together, one batch per call); a file that
# collides with all of those is compiled alone (vk_compile_alone). Add the file
# below, under its target, or give one helper a name of its own.

vk_compile_together(core_tests
  tests/core/Attachment_test.cpp
  tests/core/CrashSafety_test.cpp
  tests/core/WalletObject_test.cpp
)

vk_compile_alone(exchange_tests
  tests/exchange/ImportDriver_test.cpp
)

# In a batch it would move the later files into batches where
# OneWriter_test.cpp and ShareFrame_test.cpp meet, whose share names collide.
vk_compile_alone(frame_tests
  tests/frame/LongListPaint_test.cpp
)

# Batched with the rest they too would move OneWriter_test.cpp and
# ShareFrame_test.cpp into one batch.
vk_compile_together(frame_tests
  tests/frame/FrameRandomWalk_test.cpp
  tests/frame/OneCurrentRecord_test.cpp
)

# The same: kept out of the batches where OneWriter_test.cpp and
# ShareFrame_test.cpp would meet.
vk_compile_together(frame_tests
  tests/frame/HandheldSyncEnd_test.cpp
  tests/frame/TypeChangedElsewhere_test.cpp
)

vk_compile_together(legacydb_tests
  tests/legacydb/DatabaseFile_test.cpp
  tests/legacydb/Items_test.cpp
)

vk_compile_together(views_tests
  tests/views/ChooseIconDlg_test.cpp
  tests/views/Gallery_test.cpp
)

vk_compile_together(views_tests
  tests/views/RecordViewsGallery_test.cpp
  tests/views/TypeEditors_test.cpp
)

vk_compile_together(vkcloud
  Vellkeeper/cloud/CloudAccountRequests.cpp
  Vellkeeper/cloud/CloudSyncData.cpp
  Vellkeeper/cloud/CloudSyncUpload.cpp
  Vellkeeper/cloud/SyncDiffCodec.cpp
)

vk_compile_together(vkcore
  Vellkeeper/core/AppPrefMgr.cpp
  Vellkeeper/core/AttachmentContentEnd.cpp
  Vellkeeper/core/CloudAccountService.cpp
  Vellkeeper/core/DatabaseObjItems.cpp
  Vellkeeper/core/PasswordChange.cpp
)

vk_compile_alone(vkcore
  Vellkeeper/core/GuiServices.cpp
)

vk_compile_alone(vkdevicesync
  Vellkeeper/devicesync/HandheldDatabase.cpp
  Vellkeeper/devicesync/XmlDeviceDatabase.cpp
)

vk_compile_together(vkui
  Vellkeeper/cloud/ui/AccountDialogs.cpp
  Vellkeeper/controls/GuiCall.cpp
  Vellkeeper/devicesync/ui/SyncInfoView.cpp
  Vellkeeper/shell/AnchorPane.cpp
  Vellkeeper/shell/MainFrame.cpp
  Vellkeeper/shell/MainFrameHandheld.cpp
  Vellkeeper/shell/MainFrameRecordHost.cpp
  Vellkeeper/views/DefineCategoryDlg.cpp
)

vk_compile_together(vkui
  Vellkeeper/controls/UnlockGate.cpp
  Vellkeeper/shell/MainFrameWork.cpp
  Vellkeeper/views/DefineTypeDlg.cpp
)

vk_compile_together(vkui
  Vellkeeper/shell/SettingsAccount.cpp
  Vellkeeper/views/EditItemsDlg.cpp
)

vk_compile_together(vkui
  Vellkeeper/shell/SettingsGeneral.cpp
  Vellkeeper/views/TypesDetailsPane.cpp
)

vk_compile_together(vkui
  Vellkeeper/views/ChangePwdDialog.cpp
  Vellkeeper/views/ChooseIconDlg.cpp
)

vk_compile_alone(vkui
  Vellkeeper/shell/SettingsSync.cpp
  Vellkeeper/shell/VellkeeperApp.cpp
  Vellkeeper/views/RecordDetailsForm.cpp
  Vellkeeper/views/RecordListPane.cpp
  Vellkeeper/views/UnlockAttempt.cpp
)

vk_compile_alone(vkzip
  platform/zip/ZipHandles.cpp
)

vk_unity_groups()
