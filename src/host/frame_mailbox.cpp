#include "host/frame_mailbox.h"

#include <atomic>
#include <cstdint>

#include "host/frame.h"

namespace vyr {

namespace {

constexpr std::uint32_t kFresh = 4;  // the middle slot holds an unread frame
constexpr std::uint32_t kSlotMask = 3;

// Three slots: one the writer fills, one in the middle, one the reader shows.
// Only the middle index is shared; a swap through it passes a slot over.
alignas(64) Pixel565 Slots[3][640 * 480];
std::uint32_t WriteSlot = 0;                 // writer's own
std::atomic<std::uint32_t> MiddleSlot{1};
std::uint32_t ReadSlot = 2;                  // reader's own
bool AnyTaken = false;                       // reader's own

} // namespace

void MailboxPut(const Pixel565* pixels) {
    CopyPixels(pixels, Slots[WriteSlot], kFrameBytes);
    // Sequentially consistent: the copied pixels are released to the reader,
    // and the main thread's clear-then-take of its wake-up flag cannot miss
    // a frame put here. Take back whichever slot
    // was in the middle (an unread older frame is simply dropped).
    std::uint32_t old = MiddleSlot.exchange(WriteSlot | kFresh);
    WriteSlot = old & kSlotMask;
}

const Pixel565* MailboxTake() {
    if (!(MiddleSlot.load() & kFresh)) return nullptr;
    std::uint32_t old = MiddleSlot.exchange(ReadSlot);
    ReadSlot = old & kSlotMask;
    AnyTaken = true;
    return Slots[ReadSlot];
}

const Pixel565* MailboxLastTaken() { return AnyTaken ? Slots[ReadSlot] : nullptr; }

} // namespace vyr
