// Hand-over of whole frames from the drawing thread to the presenting
// thread: three 640x480 slots, the latest frame wins, neither side waits.
// One writer and one reader at a time.
#pragma once

#include "core/types.h"

namespace vyr {

// Copies the 640x480 frame into the mailbox, replacing an unread one.
void MailboxPut(const Pixel565* pixels);
// The newest frame not yet taken, or null; valid until the next take.
const Pixel565* MailboxTake();
// The frame most recently taken (null before the first), e.g. to repaint.
const Pixel565* MailboxLastTaken();

} // namespace vyr
