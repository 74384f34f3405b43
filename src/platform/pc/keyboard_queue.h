// The BIOS keyboard queue: a ring of 16 slots that holds at most 15
// keystrokes, filled by the backend, emptied by BiosTakeKey.
#pragma once

#include <cstdint>

class KeyboardQueue {
 public:
  static constexpr int Capacity = 15;

  // Queues a keystroke; false (and nothing queued) when the queue is full.
  bool Push(std::uint16_t key);
  bool Empty() const { return head_ == tail_; }
  int Size() const { return (tail_ - head_ + Slots) % Slots; }
  // Takes the oldest keystroke; 0 when empty.
  std::uint16_t Pop();
  void Clear() { head_ = tail_ = 0; }

 private:
  static constexpr int Slots = Capacity + 1;
  std::uint16_t keys_[Slots] = {};
  int head_ = 0, tail_ = 0;
};

inline KeyboardQueue KeyQueue;
