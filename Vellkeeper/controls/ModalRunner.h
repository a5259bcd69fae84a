// Every modal dialog of the start-up and unlock roads is run through one
// process-wide runner: the real program runs the dialog's own event loop,
// tests install a runner that drives the dialog with clicks and keys and
// reads its result, so no test ever blocks in exec().
#pragma once

#include <functional>

class QDialog;

namespace vk {

using ModalRunner = std::function<int(QDialog&)>;

// Runs the dialog modally and answers its result code; once the program is
// ending (vk::IsProgramEnding) it answers Rejected without showing it.
int RunModal(QDialog& dialog);
// Installs a runner (an empty one restores exec()) and returns the old one.
ModalRunner SetModalRunner(ModalRunner runner);

} // namespace vk
