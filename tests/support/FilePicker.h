// Stands in for the person at the program's file dialogs: notes the folder
// each one starts in, and picks `choose` when it is set, else cancels.
#pragma once

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QString>
#include <QStringList>

#include "controls/ModalRunner.h"

namespace vktest {

class FilePicker {
public:
    FilePicker()
    {
        vk::SetModalRunner([this](QDialog& dialog) {
            auto* files = qobject_cast<QFileDialog*>(&dialog);
            if (!files)
                return int(QDialog::Rejected);
            startedIn << files->directory().absolutePath();
            if (choose.isEmpty())
                return int(QDialog::Rejected);
            files->selectFile(choose);
            static_cast<QDialog*>(files)->accept();
            return files->result();
        });
    }
    ~FilePicker() { vk::SetModalRunner({}); }
    FilePicker(const FilePicker&) = delete;
    FilePicker& operator=(const FilePicker&) = delete;

    QStringList startedIn;  // each dialog's folder, in order
    QString choose;         // the file the person picks; empty: Cancel
};

} // namespace vktest
