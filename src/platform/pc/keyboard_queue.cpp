/*
 * Keystrokes leave at the head in the order they entered at the tail.
 */
#include "platform/pc/keyboard_queue.h"

bool KeyboardQueue::Push(std::uint16_t key) {
  // Head 0, tail 15: next is 0, full.
  const int next = (tail_ + 1) % Slots;
  if (next == head_) return false;  // full: the PC beeps and drops it
  keys_[tail_] = key;
  tail_ = next;
  return true;
}

std::uint16_t KeyboardQueue::Pop() {
  if (Empty()) return 0;
  const std::uint16_t key = keys_[head_];
  head_ = (head_ + 1) % Slots;
  return key;
}
