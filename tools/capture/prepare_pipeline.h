// Frames made ready for an encoder on threads of their own, pipelined with
// it: the caller pushes each frame as the run makes it (a copy is kept),
// workers fill encoder pictures of their own, several frames at once, and
// the caller takes them back in the order they were pushed. The frames are
// filled as they would be one after another, so the encoder gets the same
// pictures in the same order and writes the same bytes.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/picture/frame.h"

class PreparePipeline {
 public:
  // Worker w (0 to workers - 1) fills out from frame; each worker only
  // ever runs its own w, so what it keeps per w needs no lock.
  using Fill = std::function<void(int worker, const Frame& frame, AVFrame* out)>;

  ~PreparePipeline() { Stop(); }

  // Pictures in the encoder's format, width and height; false and a reason.
  bool Start(int workers, int format, int width, int height, Fill fill, std::string& error);
  bool Running() const { return !threads_.empty(); }
  // Frames pushed and not yet taken back.
  int Pending() const { return pushed_ - taken_; }
  int Capacity() const { return static_cast<int>(slots_.size()); }
  // Called only while Pending() < Capacity().
  void Push(const Frame& frame);
  // Whether the oldest frame pending is filled.
  bool OldestReady();
  // Waits for the oldest frame pending and gives its picture, valid until
  // Release; nullptr if it could not be filled (out of memory). Called only
  // while Pending() > 0.
  AVFrame* Oldest();
  void Release();
  // Ends the workers; what is pending is dropped.
  void Stop();

 private:
  enum class State { Free, Queued, Filling, Ready };
  struct Slot {
    std::uint8_t Plane[320 * 200];
    DacColour Dac[256];
    Frame Copy;
    AVFrame* Picture = nullptr;
    State Now = State::Free;
    bool Failed = false;
  };
  void Work(int worker);

  Fill fill_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable queued_, filled_;
  int pushed_ = 0, taken_ = 0, next_ = 0;  // next_: the next frame a worker takes
  bool stopping_ = false;
};
