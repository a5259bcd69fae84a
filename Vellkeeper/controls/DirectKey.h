// A key press given to one control alone. A key sent through the
// application is offered to the window's shortcuts first; a command that
// passes its own key on to a control would then get it back and run again.
#pragma once

class QWidget;

namespace vk {

// The control handles a press of Delete as if typed: its event filters and
// the window's shortcuts do not see it.
void DeliverDeleteKey(QWidget* control);

} // namespace vk
